// Choice and reading of the run metadata file.
#include "converter/app/metadata.h"

#include "converter/app/logger.h"

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The exact warning text; tests look for it anywhere in the captured log.
const char* const Warn_text = "[WARN] Multiple tagged metadata files found. Specify a flowcell id.";

// A fresh run folder and a logger writing into a string for each test.
class MetadataTest : public ::testing::Test {
protected:
    // Creates or truncates the file and returns its path. The temporary stream is flushed and
    // closed at the end of its statement, so the file is complete before the caller uses it.
    fs::path write(const std::string& name, const std::string& text = "")
    {
        std::ofstream(folder_ / name, std::ios::binary) << text;
        return folder_ / name;
    }
    bool warned() const { return log_.text().find(Warn_text) != std::string::npos; }

    // folder_ is declared after dir_ and members initialise in declaration order, so dir_ already
    // exists when folder_ copies its path.
    test_support::TempDir dir_{"quillon-metadata"};
    const fs::path folder_ = dir_.path();
    test_support::LogCapture log_;
};

// One choice case: regular files and folders to create, the flowcell id passed, the expected file
// (relative to the run folder), and whether the warning appears.
struct ChoiceCase {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::string flowcell_id;
    std::string chosen; // empty: no file
    bool warn;
};

class MetadataChoiceTest : public MetadataTest, public ::testing::WithParamInterface<ChoiceCase> {};

// Each file holds its own name as flowcell id, but the choice must depend only on file names.
TEST_P(MetadataChoiceTest, ChoosesByName)
{
    const ChoiceCase& c = GetParam();
    for (const std::string& name : c.files)
        write(name, "<Flow_Cell_ID>" + name + "</Flow_Cell_ID>");
    for (const std::string& name : c.folders)
        fs::create_directories(folder_ / name);

    const fs::path chosen = find_metadata_file(c.flowcell_id, folder_);
    EXPECT_EQ(chosen, c.chosen.empty() ? fs::path() : folder_ / c.chosen);
    EXPECT_EQ(warned(), c.warn) << log_.text();
}

// Rows list files and folders side by side. The last three rows show that a folder never counts,
// even with a candidate's name.
INSTANTIATE_TEST_SUITE_P(
    Table, MetadataChoiceTest,
    ::testing::Values(
        // One tagged file wins over the untagged one.
        ChoiceCase{{"metadata.xml", "FC1_metadata.xml"}, {}, "", "FC1_metadata.xml", false},
        // Two tagged files: the WARN line, and the untagged file wins.
        ChoiceCase{{"run_metadata.xml", "FCA_metadata.xml", "FCB_metadata.xml"}, {}, "", "run_metadata.xml", true},
        // A flowcell id that begins one tagged name picks it, without a warning.
        ChoiceCase{{"run_metadata.xml", "FCA_metadata.xml", "FCB_metadata.xml"}, {}, "FCB", "FCB_metadata.xml", false},
        // An id that begins no name leaves the untagged file; matching is case-sensitive.
        ChoiceCase{{"run_metadata.xml", "fca_metadata.xml"}, {}, "FCA", "run_metadata.xml", false},
        // A name shorter than the id never matches.
        ChoiceCase{{"FC_metadata.xml"}, {}, "FC_metadata.xml_longer", "", false},
        // "_metadata.xml" alone, other endings and other cases are no candidates.
        ChoiceCase{{"_metadata.xml", "xmetadata.xml", "METADATA.XML", "notes.txt"}, {}, "", "", false},
        ChoiceCase{{"_metadata.xml", "metadata.xml"}, {}, "", "metadata.xml", false},
        // Folders are skipped, whatever their names; sub-folders are not searched.
        ChoiceCase{{}, {"metadata.xml", "FC9_metadata.xml"}, "", "", false},
        ChoiceCase{{"run_metadata.xml"}, {"FC9_metadata.xml"}, "", "run_metadata.xml", false},
        ChoiceCase{{}, {"sub"}, "", "", false}));

// With two tagged files and no untagged one, a file is still returned alongside the warning. The
// test does not pin which of the two, so it accepts either.
TEST_F(MetadataTest, TwoTaggedFilesAloneWarnAndGiveOneOfThem)
{
    write("FCA_metadata.xml");
    write("FCB_metadata.xml");
    const fs::path chosen = find_metadata_file("", folder_);
    EXPECT_TRUE(chosen == folder_ / "FCA_metadata.xml" || chosen == folder_ / "FCB_metadata.xml");
    EXPECT_TRUE(warned());
}

// Neither a file inside a sub-folder nor a link whose target is a folder counts. A link is judged
// by what it points to, not by its own name.
TEST_F(MetadataTest, FolderFileAndLinkToFolderAreSkipped)
{
    fs::create_directories(folder_ / "sub");
    write("sub/metadata.xml");
    fs::create_directory_symlink(folder_ / "sub", folder_ / "metadata.xml");
    EXPECT_EQ(find_metadata_file("", folder_), fs::path());
}

// metadata_file holds the full path of the chosen file. The run id "R9" is the fourth field of the
// run folder name.
TEST_F(MetadataTest, ReadFillsTheIdsFromTheChosenFile)
{
    write("run_metadata.xml", "<Run>\n  <Flow_Cell_ID>FC77</Flow_Cell_ID>\n"
                              "  <Instrument_ID>INS3</Instrument_ID>\n"
                              "  <Run_Folder_Name>20240101_INS3_0042_R9_FC77</Run_Folder_Name>\n</Run>\n");
    Metadata metadata;
    ASSERT_TRUE(metadata.read(folder_, ""));
    EXPECT_EQ(metadata.metadata_file, folder_ / "run_metadata.xml");
    EXPECT_EQ(metadata.flowcell_id, "FC77");
    EXPECT_EQ(metadata.instrument_id, "INS3");
    EXPECT_EQ(metadata.run_id, "R9");
}

// Covers both an existing empty folder and a folder that does not exist. In each, read fails,
// metadata_file stays empty and the ids keep the Default_ constants.
TEST_F(MetadataTest, NoFileKeepsTheDefaults)
{
    for (const fs::path& folder : {folder_, folder_ / "missing"}) {
        Metadata metadata;
        EXPECT_FALSE(metadata.read(folder, ""));
        EXPECT_TRUE(metadata.metadata_file.empty());
        EXPECT_EQ(metadata.flowcell_id, Default_flowcell_id);
        EXPECT_EQ(metadata.instrument_id, Default_instrument_id);
        EXPECT_EQ(metadata.run_id, Default_run_id);
    }
}

// parse_metadata succeeds on an empty file or one without the elements. The ids become empty
// strings, unlike a failed read, which keeps the defaults.
TEST_F(MetadataTest, MissingElementsAndAnEmptyFileGiveEmptyIds)
{
    for (const std::string& text : {std::string(), std::string("<Other>x</Other>")}) {
        Metadata metadata;
        ASSERT_TRUE(metadata.parse_metadata(write("metadata.xml", text)));
        EXPECT_EQ(metadata.flowcell_id, "");
        EXPECT_EQ(metadata.instrument_id, "");
        EXPECT_EQ(metadata.run_id, "");
    }
}

// Traced from the table: with fewer than four fields the name is kept whole, as in "A_B". An empty
// fourth field that ends the name also keeps it whole, as in "A_B_C_" and "A___". But "A____",
// whose empty fourth field is followed by another '_', gives an empty run id.
TEST_F(MetadataTest, RunIdIsTheFourthFieldOfTheRunFolderName)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"A_B_C_D_E", "D"},   {"A_B", "A_B"},    {"A__C_D", "D"}, {"A_B_C", "A_B_C"},
        {"A_B_C_", "A_B_C_"}, {"A_B_C_D_", "D"}, {"_B_C_D", "D"}, {"A_B__", "A_B__"},
        {"A___", "A___"},     {"A____", ""},     {"", ""}};
    for (const auto& [name, run_id] : cases) {
        Metadata metadata;
        ASSERT_TRUE(metadata.parse_metadata(write("metadata.xml", "<Run_Folder_Name>" + name + "</Run_Folder_Name>")));
        EXPECT_EQ(metadata.run_id, run_id) << name;
    }
}

// Exact, case-sensitive tags are searched, taking the first opening and the first closing. A
// missing tag, or a closing before the opening, gives empty. A self-closing element before the
// first full one also gives empty. Text is returned untrimmed and unescaped.
TEST(FindXmlTag, TakesTheTextBetweenTheFirstOpeningAndTheFirstClosing)
{
    struct Case {
        std::string xml;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"<a><T>x y</T></a>", "x y"},
        {"<T>\n  X \r\n</T>", "\n  X \r\n"}, // blanks and line breaks are kept
        {"<T></T>", ""},
        {"<T>one</T><T>two</T>", "one"},
        {"<T>a<T>b</T>", "a<T>b"},
        {"</T>a<T>b</T>", ""}, // closing before opening
        {"<T>open only", ""},
        {"closing only</T>", ""},
        {"<t>case</t>", ""},
        {"<T_X>longer</T_X>", ""},
        {"<T>&amp;</T>", "&amp;"}, // no unescaping
        {"<T/><T>x</T>", ""},      // an empty element first
        {"<T \r\n\t/><T>x</T>", ""},
        {"<T>x</T><T/>", "x"},
        {"<TX/><T>x</T>", "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(find_xml_tag(c.xml, "T"), c.text) << c.xml;
}

// parse_metadata follows the same closing-before-opening rule: the instrument id is empty while
// the flowcell id is still read.
TEST_F(MetadataTest, InstrumentIdClosedBeforeOpenedIsEmpty)
{
    Metadata metadata;
    ASSERT_TRUE(metadata.parse_metadata(
        write("metadata.xml", "<Flow_Cell_ID>F</Flow_Cell_ID></Instrument_ID>I<Instrument_ID>")));
    EXPECT_EQ(metadata.flowcell_id, "F");
    EXPECT_EQ(metadata.instrument_id, "");
}

// A broken link is still recorded as the chosen file, yet reading fails. A failed parse_metadata,
// on a folder or a missing path, leaves the ids at their defaults.
TEST_F(MetadataTest, BrokenLinkAndFolderAreNotReadable)
{
    fs::create_symlink(folder_ / "nowhere", folder_ / "metadata.xml");
    Metadata metadata;
    EXPECT_FALSE(metadata.read(folder_, ""));
    EXPECT_EQ(metadata.metadata_file, folder_ / "metadata.xml");
    EXPECT_EQ(metadata.flowcell_id, Default_flowcell_id);

    fs::create_directories(folder_ / "dir");
    EXPECT_FALSE(metadata.parse_metadata(folder_ / "dir"));
    EXPECT_FALSE(metadata.parse_metadata(folder_ / "missing.xml"));
    EXPECT_EQ(metadata.flowcell_id, Default_flowcell_id);
}

// Opening a FIFO for reading blocks until a writer appears. The read therefore runs on its own
// thread with a ten-second limit, so a blocking open fails the test instead of hanging it.
TEST_F(MetadataTest, FifoIsNotOpened)
{
    const fs::path fifo = folder_ / "metadata.xml";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Metadata metadata;
    // std::launch::async gives the call its own thread, whose future waits in its destructor. That
    // is why a blocked reader must be released before the test can end.
    auto result = std::async(std::launch::async, [&] { return metadata.read(folder_, ""); });
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Release a reader blocked in open: a writer that comes and goes gives it end of file.
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            close(fd);
        // Waits for the thread to end before metadata, which the lambda holds by reference, goes
        // out of scope.
        result.wait();
        FAIL() << "reading a FIFO blocked";
    }
    EXPECT_FALSE(result.get());
    // The FIFO is still chosen as the metadata file; only reading it is refused.
    EXPECT_EQ(metadata.metadata_file, fifo);
}

} // namespace
