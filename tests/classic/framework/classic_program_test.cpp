// The built quillon-classic as a user runs it: command lines, exit statuses, log lines and what
// it creates on disk.
#include "classic/framework/utilities.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tools/runsim/fault_injector.h"
#include "tools/runsim/run_generator.h"
#include "tools/runsim/zel_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;
using test_support::ProgramRun;

namespace {

// Each test gets its own fixture, so dir_ is a fresh temporary folder per test, and every
// generated run, output folder and working directory lives inside it.
class ClassicProgram : public ::testing::Test {
protected:
    // Builds the small generated run at dir_/run with its zel files in a subfolder. With the
    // default true, the program reports processing folder/Base_Calls (see
    // GeneratedRunSetsUpLogsAndMakesItsFolders); false leaves that folder out. Calling it again
    // writes to the same dir_/run, so tests that need a clean run remove that folder first.
    runsim::RunTruth make_run(bool base_calls = true)
    {
        runsim::RunRecipe recipe = runsim::RunRecipe::small();
        recipe.out = dir_.path() / "run";
        recipe.manifest.clear();
        recipe.zel_subfolder = true;
        recipe.base_calls_folder = base_calls;
        return runsim::generate_run(recipe);
    }
    // The program under a time limit, so that a hang fails the test instead of stalling it.
    ProgramRun classic(const std::vector<std::string>& args)
    {
        // timeout sends TERM after 120 seconds and KILL 10 seconds later if the program ignores
        // it. A hung run then ends with timeout's own status rather than 0 or 1, so the status
        // checks fail instead of the test stalling.
        std::vector<std::string> limited = {"-k", "10", "120", QUILLON_CLASSIC_BINARY};
        limited.insert(limited.end(), args.begin(), args.end());
        // The temporary folder is the working directory, so relative files the program might write
        // land inside it.
        return test_support::run_program("timeout", limited, dir_.path());
    }
    // The three needles are searched independently, and each ends in a line feed so it matches a
    // whole line end. For example, errors = 1 needs "\t1 errors\n" somewhere in the output.
    static bool ends_with_summary(const ProgramRun& run, int errors)
    {
        return run.has_line_containing("] [INFO] \tRun complete\n") &&
               run.has_line_containing("\t" + std::to_string(errors) + " errors\n") &&
               run.has_line_containing("\t0 exceptions\n");
    }

    // Removed with the fixture, so nothing a test generates outlives it.
    test_support::TempDir dir_{"classic-program"};
};

// Two shapes: --version alone, and --version after the complete pair --input folder. Both must
// print exactly the version line and nothing else.
TEST_F(ClassicProgram, VersionAloneAndLastPrintsOnlyTheVersion)
{
    const runsim::RunTruth truth = make_run();
    for (const auto& args : {std::vector<std::string>{"--version"},
                             std::vector<std::string>{"--input", truth.run_folder.string(), "--version"}}) {
        const ProgramRun run = classic(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "quillon version 5.11.0\n");
    }
    // Checked after both runs: printing the version never starts logging into the run folder.
    EXPECT_FALSE(fs::exists(truth.run_folder / "quillon.log"));

    // Inside a pair it is an ordinary name, refused.
    const ProgramRun paired = classic({"--input", truth.run_folder.string(), "--version", "x"});
    // Here --version sits in the name slot of a name/value pair whose value is "x", so it is
    // looked up as a parameter and reported as unknown.
    EXPECT_EQ(paired.status, 1);
    EXPECT_TRUE(paired.has_line_containing("] [ERROR] \tUnknown parameter --version\n")) << paired.out;
}

TEST_F(ClassicProgram, UsageForHelpOrWithoutInput)
{
    // With no arguments at all, the usage is printed at INFO and the missing --input counts as the
    // run's single error.
    const ProgramRun none = classic({});
    EXPECT_EQ(none.status, 1);
    // The needle spans two lines, so it proves the usage's first entry follows the Usage heading
    // directly.
    EXPECT_TRUE(none.has_line_containing("] [INFO] \tUsage:\n\t--flowcellid\t\t\tThe flowcell identification.\n"));
    EXPECT_TRUE(none.has_line_containing("(default 0)\n\n"));
    EXPECT_TRUE(none.has_line_containing("] [ERROR] \tCannot find parameter --input \n"));
    EXPECT_TRUE(ends_with_summary(none, 1));

    const runsim::RunTruth truth = make_run();
    // --help is honoured even where it stands as --input's value. Nothing is written into the
    // generated run folder.
    const ProgramRun help = classic({"--input", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.has_line_containing("\tUsage:\n"));
    EXPECT_FALSE(fs::exists(truth.run_folder / "quillon.log"));

    // A name given last without its value is refused, never dropped.
    const ProgramRun lone = classic({"--input", truth.run_folder.string(), "--umitag"});
    // An odd argument count leaves --umitag without a value. The run prints the usage, ends with
    // status 1 and never opens a log.
    EXPECT_EQ(lone.status, 1);
    EXPECT_TRUE(lone.has_line_containing("\tUsage:\n"));
    EXPECT_TRUE(lone.has_line_containing("] [ERROR] \tThe last argument --umitag has no value\n")) << lone.out;
    EXPECT_FALSE(fs::exists(truth.run_folder / "quillon.log"));
}

// Ids that would split a read name or lead a file out of the output folder, and an empty
// flowcell id, end the run at set-up, before any output file is made.
TEST_F(ClassicProgram, IdsThatBreakNamesOrPathsAreRefused)
{
    const runsim::RunTruth truth = make_run();
    const fs::path out = dir_.path() / "out";
    // The suffix that every error for an id read from the metadata file carries, naming that file.
    const std::string source = " from metadata file " + truth.metadata_file.string();
    const std::string rule =
        ": an id must not be \".\" or \"..\" nor contain '/', ':', white space or control characters";
    // The generator's metadata file with one id replaced.
    const auto metadata = [&](std::string runsim::RunIdentity::*id, const std::string& value) {
        // Copies the generator's identity so that only the chosen member changes and the other ids
        // stay valid.
        runsim::RunIdentity identity = truth.identity;
        identity.*id = value;
        return identity.metadata_xml();
    };
    // An empty option means the case's metadata text is written over the run's metadata file
    // instead.
    struct Case {
        std::string option, value; // no option: the metadata file is the case's
        std::string metadata;
        std::string error;
    };
    // The three command-line cases come first, while the metadata file is still the generator's.
    // Each later case overwrites the file completely, so no case inherits another's damage.
    const std::vector<Case> cases = {
        {"--flowcell_id", "../../x", "",
         "Invalid flowcell id \"../../x\" from the command line (--flowcell_id)" + rule},
        {"--flowcellid", "a b", "", "Invalid flowcell id \"a b\" from the command line (--flowcellid)" + rule},
        {"--flowcellid", "FC:7", "", "Invalid flowcell id \"FC:7\" from the command line (--flowcellid)" + rule},
        {"", "", "<Run_Folder_Name>D_I_N_a\nb_F</Run_Folder_Name>", "Invalid run id \"a\\x0ab\"" + source + rule},
        {"", "", metadata(&runsim::RunIdentity::instrument_id, "a:b"), "Invalid instrument id \"a:b\"" + source + rule},
        {"", "", metadata(&runsim::RunIdentity::run_id, "a:b"), "Invalid run id \"a:b\"" + source + rule},
        {"", "", metadata(&runsim::RunIdentity::flowcell_id, "a:b"), "Invalid flowcell id \"a:b\"" + source + rule},
        // Without one, every run's files would be named alike.
        {"", "", metadata(&runsim::RunIdentity::flowcell_id, ""),
         "No flowcell id in metadata file " + truth.metadata_file.string() + ": give one with --flowcellid"},
    };
    // Guards against the loop passing without checking anything.
    ASSERT_FALSE(cases.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Clears the previous case's output, so the existence check below reflects this case
        // alone.
        fs::remove_all(out);
        std::vector<std::string> args = {"--input", truth.run_folder.string(), "--output", out.string()};
        // A command-line id is appended as an option/value pair. Otherwise the metadata file is
        // truncated and rewritten before the program starts.
        if (!c.option.empty())
            args.insert(args.end(), {c.option, c.value});
        else
            std::ofstream(truth.metadata_file, std::ios::trunc) << c.metadata;
        const ProgramRun run = classic(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.has_line_containing("] [ERROR] \t" + c.error + "\n")) << run.out;
        // For command-line ids not even the output folder may appear. For metadata ids only the
        // FASTQs folder is checked.
        EXPECT_FALSE(fs::exists(c.option.empty() ? out / "FASTQs" : out));
    }
}

TEST_F(ClassicProgram, MissingRunFolderIsRefusedAndNeverCreated)
{
    const fs::path missing = dir_.path() / "no-such-run";
    // The path is inside the temporary folder and never made, so the check below proves that
    // rejecting --input creates nothing, not even a log folder.
    const ProgramRun run = classic({"--input", missing.string(), "--threadsperlane", "2"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.has_line_containing("\tInvalid parameter value, --input " + missing.string() + "\n"));
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(ClassicProgram, GeneratedRunSetsUpLogsAndMakesItsFolders)
{
    const runsim::RunTruth truth = make_run();
    const std::string folder = truth.run_folder.string();
    // Two threads per lane; the run must succeed with status 0.
    const ProgramRun run = classic({"--input", folder, "--threadsperlane", "2"});
    EXPECT_EQ(run.status, 0) << run.out;
    // The cycle counts are those of the small recipe's generated reads.
    for (const std::string& line :
         {std::string("\tquillon version 5.11.0\n"), "\tinstrument_id " + truth.identity.instrument_id + "\n",
          "\tflowcell_id " + truth.identity.flowcell_id + "\n", "\tprocessing " + folder + "/Base_Calls\n",
          std::string("\tRead 1 cycle_count 30\n"), std::string("\tRead 2 cycle_count 8\n"),
          std::string("\tRead 4 cycle_count 30\n"), "\tQuillon Sheet is valid. " + folder + "/SampleSheetUsed.csv\n",
          std::string("\tcreate_fastq elapsed time: ")})
        EXPECT_TRUE(run.has_line_containing(line)) << line << run.out;
    EXPECT_TRUE(ends_with_summary(run, 0));
    // The log file holds the same lines as the console, from the command line on.
    const std::string logged = test_support::read_whole_file(truth.run_folder / "quillon.log");
    ASSERT_FALSE(logged.empty());
    // The log is compared from its first INFO line onward, so any text before that line need not
    // match. The rest must appear verbatim in the console output.
    EXPECT_NE(run.out.find(logged.substr(logged.find("] [INFO] \t"))), std::string::npos);
    // One metrics folder per lane of the generated run, plus the FASTQs folder.
    for (const char* made : {"FASTQs", "Metrics/L01", "Metrics/L02"})
        EXPECT_TRUE(fs::is_directory(truth.run_folder / made)) << made;
}

TEST_F(ClassicProgram, LongFlowcellSpellingPutsTheLogUnderLogsAnalysis)
{
    // A run without the base-calls folder, converted into a separate output folder with the
    // flowcell id given in its long spelling.
    const runsim::RunTruth truth = make_run(false);
    const fs::path output = dir_.path() / "out";
    const ProgramRun run = classic({"--input", truth.run_folder.string(), "--output", output.string(), "--flowcell_id",
                                    "FCX", "--threadsperlane", "1"});
    EXPECT_EQ(run.status, 0) << run.out;
    // The log is named after the given flowcell id and sits under output/Logs/Analysis, never at
    // the output folder's root.
    EXPECT_TRUE(fs::is_regular_file(output / "Logs" / "Analysis" / "FCX_quillon.log"));
    EXPECT_FALSE(fs::exists(output / "quillon.log"));
}

TEST_F(ClassicProgram, RunWithoutMetadataTilesOrReadsEndsWithItsError)
{
    for (const char* error : {"Cannot find metadata.xml for this input.", "No runs found for this input.",
                              "No reads found for this input."}) {
        // Each damage starts from a freshly generated run, since the previous pass renamed or
        // removed files in dir_/run.
        fs::remove_all(dir_.path() / "run");
        const runsim::RunTruth truth = make_run();
        const std::string damage = error;
        for (const auto& lane : truth.lanes) {
            for (const runsim::TileTruth& tile : lane) {
                // "No runs": every tile keeps its folder but its zel folder is renamed to calls.
                // "No reads": every zel file gets a .old suffix, so none is found. "Cannot"
                // touches no tile.
                if (damage.starts_with("No runs")) // tile folders without their zel folder
                    fs::rename(tile.zel_files[0].parent_path(), tile.folder / "calls");
                else if (damage.starts_with("No reads"))
                    for (const fs::path& file : tile.zel_files)
                        fs::rename(file, file.string() + ".old");
            }
        }
        if (damage.starts_with("Cannot"))
            fs::remove(truth.metadata_file);
        const ProgramRun run = classic({"--input", truth.run_folder.string(), "--threadsperlane", "2"});
        EXPECT_EQ(run.status, 1) << error;
        EXPECT_TRUE(run.has_line_containing("] [ERROR] \t" + damage + "\n")) << run.out;
        EXPECT_TRUE(ends_with_summary(run, 1));
    }
}

TEST_F(ClassicProgram, ReadsAreFoundInEitherLayoutAndBadHeadersEndTheRun)
{
    // In this run only the first tile changes layout; all other tiles keep theirs.
    const runsim::RunTruth truth = make_run();
    // The first tile's reads moved to Read<n>/called_bases.zel: the same cycle counts.
    const runsim::TileTruth& first = truth.lanes[0][0];
    // The 0-based index becomes Read1, Read2 and so on, beside where the file was.
    for (std::size_t read = 0; read < first.zel_files.size(); ++read) {
        const fs::path folder = first.zel_files[read].parent_path() / ("Read" + std::to_string(read + 1));
        fs::create_directory(folder);
        fs::rename(first.zel_files[read], folder / "called_bases.zel");
    }
    const ProgramRun moved = classic({"--input", truth.run_folder.string(), "--threadsperlane", "2"});
    // Read 4's cycle count is still reported, so the moved files were found and read.
    EXPECT_TRUE(moved.has_line_containing("\tRead 4 cycle_count 30\n")) << moved.out;

    const runsim::RunTruth bad = make_run();
    // fault.file is the file the injector damaged, which the ERROR must name.
    const runsim::FaultReport fault = runsim::inject_fault(bad, runsim::Fault::WrongFileType);
    const ProgramRun run = classic({"--input", bad.run_folder.string(), "--threadsperlane", "2"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.has_line_containing("] [ERROR] \tIncorrect file type " + fault.file.string() + "\n")) << run.out;
    // Searching again from just past the first match finds nothing, so the error is reported
    // exactly once.
    EXPECT_EQ(run.out.find("Incorrect file type", run.out.find("Incorrect file type") + 1), std::string::npos);
    EXPECT_TRUE(ends_with_summary(run, 1));
}

// Inputs that are no regular file, or that no reading should trust, end the run at once with an
// ERROR that names them, never a wait on a pipe or an endless read.
TEST_F(ClassicProgram, UnreadableInputsEndAtOnceNamingThem)
{
    const struct {
        const char* option; // the option given the path, or empty when the path is the first tile's R1.zel
        const char* made;   // what stands at the path
        const char* error;  // the ERROR text, followed by the path
    } cases[] = {
        {"--samplesheet", "folder", "Cannot open samplesheet "},
        {"--designsheet", "folder", "Cannot open quillonsheet "},
        {"--samplesheet", "pipe", "Cannot open samplesheet "},
        {"--designsheet", "pipe", "Cannot open quillonsheet "},
        {"--samplesheet", "/dev/zero", "Cannot open samplesheet "},
        {"", "pipe", "Cannot open input file "},
        {"", "cycles past 32 bits", "Incorrect file format for base call file "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.made);
        fs::remove_all(dir_.path() / "run");
        const runsim::RunTruth truth = make_run();
        const std::string made = c.made;
        // Option cases put their object at dir_/input. Other cases replace the first tile's first
        // base-call file in the run.
        fs::path path = *c.option != '\0' ? dir_.path() / "input" : truth.lanes[0][0].zel_files[0];
        // Clears whatever stands at the path, so create_directory and mkfifo can make theirs.
        fs::remove_all(path);
        if (made == "folder")
            fs::create_directory(path);
        else if (made == "pipe")
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        else if (made == "cycles past 32 bits")
            runsim::write_zel_file(path,
                                   {.version = 2, .spots = 0, .cycles = 20, .extra_cycles = 1ull << 31, .text = ""}, {},
                                   {.storage = runsim::ZelStorage::Plain});
        else
            path = made;
        // timeout with no -k: TERM after 30 seconds. A read stuck on a pipe or an endless device
        // would then end with timeout's status, not 1.
        std::vector<std::string> args{
            "30", QUILLON_CLASSIC_BINARY, "--input", truth.run_folder.string(), "--threadsperlane", "2"};
        // Only option cases add an argument; the damaged zel cases sit inside the run folder
        // itself.
        if (*c.option != '\0')
            args.insert(args.end(), {c.option, path.string()});
        const ProgramRun run = test_support::run_program("timeout", args, dir_.path());
        EXPECT_EQ(run.status, 1);
        // The path must follow the error text directly.
        EXPECT_TRUE(run.has_line_containing("] [ERROR] \t" + std::string(c.error) + path.string())) << run.out;
        EXPECT_TRUE(ends_with_summary(run, 1));
    }
}

// The controls' key tables need about 7 GB a megabase: a file whose tables would pass the
// machine's memory is refused from its sequence lengths, before any table is built.
TEST_F(ClassicProgram, ControlsBeyondTheMachinesMemoryAreRefusedAtOnce)
{
    const runsim::RunTruth truth = make_run();
    // The integer division truncates before multiplying. With 16e9 bytes of memory: 16e9 / 6e6 =
    // 2666, times 1000 plus 1,000,000 gives 3,666,000 bases. At about 7 GB a megabase that is
    // roughly 25.7 GB, well past the machine.
    const std::uint64_t bases = classic::getTotalSystemMemory() / 6'000'000 * 1000 + 1'000'000;
    const fs::path controls = dir_.path() / "controls.fasta";
    {
        std::ofstream out(controls);
        // A fixed seed makes the control sequence the same in every run.
        std::mt19937 random(3);
        out << ">control\n";
        // Lines of 80 letters: a line feed follows every 80th base.
        for (std::uint64_t b = 0; b < bases; ++b)
            out << "ACGT"[random() % 4] << (b % 80 == 79 ? "\n" : "");
    }
    const ProgramRun run =
        test_support::run_program("timeout",
                                  {"30", QUILLON_CLASSIC_BINARY, "--input", truth.run_folder.string(),
                                   "--threadsperlane", "2", "--controlsfile", controls.string()},
                                  dir_.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.has_line_containing("] [ERROR] \tThe key tables of the controls file " + controls.string() +
                                        " need an estimated "))
        << run.out;
    EXPECT_TRUE(run.has_line_containing(" GB of memory, more than the ")) << run.out;
    // That line is never logged, so the file is refused before any table is built.
    EXPECT_FALSE(run.has_line_containing("load_controls hash count"));
#if !defined(__SANITIZE_ADDRESS__) // the address sanitizer cannot run under an address-space limit
    // Under an address-space limit the tables are weighed against that limit.
    const ProgramRun limited = test_support::run_program("sh",
                                                         {"-c", "ulimit -v 2097152 && exec timeout 30 \"$0\" \"$@\"",
                                                          QUILLON_CLASSIC_BINARY, "--input", truth.run_folder.string(),
                                                          "--threadsperlane", "2", "--controlsfile", controls.string()},
                                                         dir_.path());
    // ulimit -v counts kilobytes: 2097152 KiB is 2,147,483,648 bytes, printed as 2.1 GB. The
    // arguments after the -c script become $0 and $@, and exec keeps the limit on timeout and the
    // program it starts.
    EXPECT_TRUE(limited.has_line_containing(" more than the 2.1 GB this process may use under its address-space "
                                            "limit (ulimit -v)\n"))
        << limited.out;
#endif
}

} // namespace
