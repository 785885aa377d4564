// The converter's command line: grammar, messages on standard error and the usage text.
#include "converter/app/config.h"
#include "tests/converter/app/config_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using config_test::Args;
using config_test::CerrCapture;

namespace {

// Holds what one parse_args call produced: its return value and all the text that CerrCapture
// collected while it ran.
struct Parsed {
    bool ok;
    std::string err;
};

// Builds an argc/argv pair from the strings and runs parse_args with the capture active. The
// Config is taken by reference so callers can check the fields it filled. The captured text is
// read before the capture goes out of scope, so it holds everything parse_args wrote.
Parsed parse(Config& config, std::vector<std::string> args)
{
    CerrCapture err;
    Args argv(std::move(args));
    const bool ok = config.parse_args(argv.argc(), argv.argv());
    return {ok, err.str()};
}

// A command line that parse_args must refuse, and the exact error output it must produce. An empty
// message means nothing may be written at all.
struct RejectedCase {
    std::vector<std::string> args;
    std::string message; // the whole of standard error
};

// Table-driven fixture: each row of the instantiation below becomes one test.
class RejectedCommandLine : public ::testing::TestWithParam<RejectedCase> {};

// Each row gets a fresh default Config, so values parsed by one row cannot affect the next.
TEST_P(RejectedCommandLine, FailsWithItsMessage)
{
    Config config;
    const Parsed parsed = parse(config, GetParam().args);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.err, GetParam().message);
}

// The two integer-failure prefixes. The offending text follows each prefix verbatim, then a
// newline.
const std::string expecting = "Command line option: expecting integer value but got ";
const std::string out_of_range = "Command line option: integer value out of range: ";

// An empty command line fails silently. A single '-' does not count as an option. An unknown name,
// a wrongly cased name, a comma list for an integer, or a missing or empty value is reported with
// the option's name. A malformed value list is reported with an empty name, even for an unknown
// option. Integer bounds are pinned from both sides: k refuses 3 and 13, maxgap refuses 14 and
// 257, and threads refuses 2147483648, one past the largest int. Huge and very negative numbers
// are reported as out of range, not wrapped.
INSTANTIATE_TEST_SUITE_P(
    Grammar, RejectedCommandLine,
    ::testing::Values(
        RejectedCase{{}, ""}, RejectedCase{{"input"}, "Expecting option beginning with '--', but got: input\n"},
        RejectedCase{{"-"}, "Expecting option beginning with '--', but got: -\n"},
        RejectedCase{{"--input=a", "-k=5"}, "Expecting option beginning with '--', but got: -k=5\n"},
        RejectedCase{{"--minchain=5"}, "Invalid option: minchain\n"},
        RejectedCase{{"--Input=a"}, "Invalid option: Input\n"}, RejectedCase{{"--"}, "Invalid option: \n"},
        RejectedCase{{"--threads=2,3"}, "Invalid option: threads\n"},
        RejectedCase{{"--input"}, "Invalid option: input\n"}, RejectedCase{{"--input="}, "Invalid option: input\n"},
        RejectedCase{{"--input=a,,b"}, "Invalid option: \n"}, RejectedCase{{"--input=,a"}, "Invalid option: \n"},
        RejectedCase{{"--input=\"\""}, "Invalid option: \n"}, RejectedCase{{"--input=\"a\"b"}, "Invalid option: \n"},
        RejectedCase{{"--bogus=a,,b"}, "Invalid option: \n"},
        RejectedCase{{"--input=\"a", "b"}, "Command line option: missing terminating '\"'\n"},
        // The quoted value closes in the next argument, and a second value follows it.
        RejectedCase{{"--input=\"a", "b\",c"}, "Invalid option: input\n"},
        RejectedCase{{"--k=13"}, out_of_range + "13\n"}, RejectedCase{{"--k=3"}, out_of_range + "3\n"},
        RejectedCase{{"--k=x"}, expecting + "x\n"}, RejectedCase{{"--k=-"}, expecting + "-\n"},
        RejectedCase{{"--maxgap=14"}, out_of_range + "14\n"}, RejectedCase{{"--maxgap=257"}, out_of_range + "257\n"},
        RejectedCase{{"--repeat=0"}, out_of_range + "0\n"}, RejectedCase{{"--threads=-1"}, out_of_range + "-1\n"},
        RejectedCase{{"--threads=2147483648"}, out_of_range + "2147483648\n"},
        RejectedCase{{"--repeat=99999999999999999999999"}, out_of_range + "99999999999999999999999\n"},
        RejectedCase{{"--maxgap=-4294967200"}, out_of_range + "-4294967200\n"},
        // Parsing stops at the first bad option.
        RejectedCase{{"--k=x", "--bogus"}, expecting + "x\n"}));

// Sets every value option and flag in one call. Note that --debug=yes is accepted and sets the
// DEBUG level. Threads may be 0, and repeat may be the largest int. Maxgap 256 is the top accepted
// value, since 257 is refused above.
TEST(CommandLine, ValueOptionsAndFlagsFillTheConfiguration)
{
    Config config;
    const Parsed parsed = parse(config, {"--input=run", "--output=out", "--controlsfile=c.fa", "--samplesheet=s.csv",
                                         "--designsheet=d.csv", "--flowcellid=FC7", "--logutctime", "--trimadapters",
                                         "--threads=0", "--uncompressed", "--k=4", "--debug=yes", "--oscores",
                                         "--repeat=2147483647", "--mutate", "--maxgap=256"});
    // ASSERT ends the test on failure and prints the captured error, so the cause shows in the
    // test output.
    ASSERT_TRUE(parsed.ok) << parsed.err;
    // A successful parse must also write nothing.
    EXPECT_EQ(parsed.err, "");
    EXPECT_EQ(config.input_folder, "run");
    EXPECT_EQ(config.output_folder, "out");
    EXPECT_EQ(config.controls_file, "c.fa");
    EXPECT_EQ(config.sample_sheet_file, "s.csv");
    EXPECT_EQ(config.design_sheet_file, "d.csv");
    EXPECT_EQ(config.flowcell_id, "FC7");
    EXPECT_TRUE(config.log_utc_time);
    EXPECT_TRUE(config.trim_adapters);
    EXPECT_EQ(config.threads, 0);
    EXPECT_FALSE(config.compress);
    EXPECT_EQ(config.k, 4);
    EXPECT_EQ(config.log_level, DEBUG);
    EXPECT_TRUE(config.oscores);
    EXPECT_EQ(config.repeat, 2147483647);
    EXPECT_TRUE(config.mutate_enabled);
    EXPECT_EQ(config.maxgap, 256);
    // No option sets minchain ("--minchain=5" is refused above), so it keeps 3 after a full parse.
    EXPECT_EQ(config.minchain, 3);
}

// An argument list and the text expected in input_folder after parsing it.
struct ValueCase {
    std::vector<std::string> args;
    std::string input;
};

class InputValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(InputValue, IsReadAsGiven)
{
    Config config;
    const Parsed parsed = parse(config, GetParam().args);
    ASSERT_TRUE(parsed.ok) << parsed.err;
    // input_folder is compared through string(), so the expected text must match exactly, with no
    // path normalisation on the expected side.
    EXPECT_EQ(config.input_folder.string(), GetParam().input);
}

// A trailing comma is dropped. Quotes keep a comma inside the value and are themselves removed. A
// quote inside an unquoted value stays literal. Every '=' after the first belongs to the value. An
// argument holding only the closing quote still adds its joining blank, which gives "a ".
INSTANTIATE_TEST_SUITE_P(Grammar, InputValue,
                         ::testing::Values(ValueCase{{"--input=a"}, "a"}, ValueCase{{"--input=a,"}, "a"},
                                           ValueCase{{"--input=\"a,b\""}, "a,b"}, ValueCase{{"--input=\"a\","}, "a"},
                                           ValueCase{{"--input=a\"b"}, "a\"b"}, ValueCase{{"--input=x=y"}, "x=y"},
                                           // A quoted value spanning arguments: one blank per break, nothing dropped.
                                           ValueCase{{"--input=\"my", "run\""}, "my run"},
                                           ValueCase{{"--input=\"a", "b", "c\""}, "a b c"},
                                           ValueCase{{"--input=\"a", "--k=5\""}, "a --k=5"},
                                           ValueCase{{"--input=\"a", "\""}, "a "},
                                           // A later option overrides an earlier one.
                                           ValueCase{{"--input=a", "--input=b"}, "b"},
                                           // Parsing goes on with the argument after the closing quote.
                                           ValueCase{{"--input=\"a", "b\"", "--input=c"}, "c"}));

// The parse is lenient: " 7" gives 7, "+20" gives 20, and "3x" gives 3. Text with no leading
// digits, such as "x" or "-", is refused by the table above.
TEST(CommandLine, IntegerValuesAcceptLeadingBlanksSignAndTrailingText)
{
    Config config;
    ASSERT_TRUE(parse(config, {"--k= 7", "--maxgap=+20", "--threads=3x"}).ok);
    EXPECT_EQ(config.k, 7);
    EXPECT_EQ(config.maxgap, 20);
    EXPECT_EQ(config.threads, 3);
}

// Expected tail of the usage text for the failing-initialize test. Its threads, k, maxgap and
// trim-adapters values match those that test passes, which shows the usage prints current values
// rather than fixed defaults.
const std::string usage_tail =
    "  --flowcellid=id          the flowcell identification . . . . . default (determined from metadata xml file)\n"
    "  --trimadapters           trim adapters from read 3' end  . . . default true\n"
    "  --threads=N              max number of concurrent threads. . . default 3\n"
    "  --logutctime             for timestamps, use universal time. . default false\n"
    "INTERNAL USE:\n"
    "  --k=N           kmer size (must range from 4 to 12) . . . . .. default 5\n"
    "  --maxgap=N      maximum gap between minimizers before a chain\n"
    "                  is split into primary and secondary chains . . default 20\n"
    "  --debug         log debug information  . . . . . . . . . . . . default false\n"
    "  --repeat=N      repeat (N) times on given zel files  . . . . . default 1\n"
    "  --oscores       report observed qscore (oscore)  . . . . . . . default false\n"
    "  --uncompressed  No gzip compression on output files  . . . . . default false\n"
    "  --mutate        generate mutations for testing . . . . . . . . default false\n";

// Expected head of the usage text, beginning with a blank line. It is kept separate so the
// no-argument test can check just this prefix.
const std::string usage_head =
    "\nUSAGE: quillon [OPTIONS]\n\n"
    "OPTIONS:\n"
    "  --input=folder           path to the input (<run_folder>). . . (required)\n"
    "  --output=folder          path to the output folder . . . . . . default <run_folder>\n"
    "  --controlsfile=filepath  path to control fasta file  . . . . . default none\n"
    "  --samplesheet=filepath   path to sample sheet file . . . . . . default <run_folder>/SampleSheetUsed.csv\n"
    "  --designsheet=filepath   path to quillon design sheet file . default <run_folder>/quillon_params.csv\n";

// The usage shows the values parsed before the failure, and only after the message.
TEST(CommandLine, FailedInitializePrintsTheMessageThenTheUsageWithCurrentValues)
{
    // Unlike parse_args, initialize also prints the usage after a refused command line.
    Config config;
    CerrCapture err;
    // The bad option comes last, so every value before it has been stored by the time parsing
    // fails.
    Args argv({"--threads=3", "--k=5", "--maxgap=20", "--trimadapters", "--debug", "--minchain=5"});
    EXPECT_FALSE(config.initialize(argv.argc(), argv.argv()));
    // The whole output is exactly the message, then the head, then the tail. Any extra or
    // reordered text fails the test.
    EXPECT_EQ(err.str(), "Invalid option: minchain\n" + usage_head + usage_tail);
}

// An empty command line makes parse_args fail without a message, so initialize's output starts
// directly with the usage.
TEST(CommandLine, NoArgumentsPrintTheUsageAlone)
{
    Config config;
    CerrCapture err;
    Args argv({});
    EXPECT_FALSE(config.initialize(argv.argc(), argv.argv()));
    // rfind from position 0 can only match at index 0, so this checks that the output starts with
    // the head. The tail, with its default values, is left unchecked.
    EXPECT_EQ(err.str().rfind(usage_head, 0), 0u) << err.str();
}

} // namespace
