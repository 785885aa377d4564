// The built quillon-classic in an output folder that others can write to: links at the names of
// its temporary files and of its log are never written through, a link to a folder at a final
// name is replaced, a linked sub-folder is followed with a WARN (refused when it leads to no
// folder), and a lock file that another user's run left there does not stop the next run, which
// opens it for writing. Every published file and its folder are flushed to the disk before the
// run ends.
#include "tests/classic/processing/classic_fastq_expectations.h"
#include "tests/support/held_up_program.h"
#include "tests/support/sync_trace.h"
#include "tests/support/temp_dir.h"
#include "tools/runsim/run_generator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include <unistd.h>

namespace {

using namespace classic_e2e;

TEST(ClassicSharedFolder, LinksAtTemporaryNamesAndAtTheLogsNameAreNeverWrittenThrough)
{
    test_support::TempDir dir("classic-links");
    const runsim::RunTruth run = runsim::generate_run(recipe_for(dir.path() / "run"));
    const fs::path out = dir.path() / "out";
    const fs::path outside = dir.path() / "outside.txt";
    const std::string kept = "a file outside the output folder\n";
    const std::string& flowcell = run.identity.flowcell_id;
    const fs::path names[] = {out / "FASTQs" / (flowcell + "_L01_R1_Sample_Library.fastq.gz.partial"),
                              out / "Metrics" / (flowcell + "_L02_R4_Control_Library_Metrics.csv.partial"),
                              out / "quillon.log"};
    for (const auto& [symbolic, refusal] :
         {std::pair{true, "Too many levels of symbolic links"}, std::pair{false, "Too many links"}}) {
        SCOPED_TRACE(refusal);
        fs::remove_all(out);
        std::ofstream(outside) << kept;
        for (const fs::path& name : names) {
            fs::create_directories(name.parent_path());
            symbolic ? fs::create_symlink(outside, name) : fs::create_hard_link(outside, name);
        }
        const auto result = convert(run.run_folder, out, 1, 2, dir.path());
        // A log that is not the log's own file is an unwritable log; the files are written anew.
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("ERROR: Unable to write log file '" + names[2].string() + "' : " + refusal),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(test_support::read_whole_file(outside), kept);
        expect_outputs(out, run, {1, 2});
    }
}

// The metrics go into Metrics itself: a linked Metrics/L01 stays empty, and its WARN says so.
TEST(ClassicSharedFolder, LinksToFoldersAtFinalNamesAreReplacedAndALinkedSubFolderIsFollowed)
{
    test_support::TempDir dir("classic-folder-links");
    runsim::RunRecipe recipe = recipe_for(dir.path() / "run");
    recipe.base_calls_folder = true;
    const runsim::RunTruth run = runsim::generate_run(recipe);
    const fs::path out = dir.path() / "out";
    const fs::path outside = dir.path() / "outside";
    const fs::path disk = dir.path() / "disk";
    const fs::path lane_metrics = dir.path() / "lane-metrics";
    fs::create_directories(outside / "kept");
    fs::create_directories(disk);
    fs::create_directories(lane_metrics);
    fs::create_directories(out / "Metrics");
    fs::create_directory_symlink(disk, out / "FASTQs");
    fs::create_directory_symlink(lane_metrics, out / "Metrics" / "L01");
    const std::string& flowcell = run.identity.flowcell_id;
    for (const fs::path& name : {disk / (flowcell + "_L01_R1_Sample_Library.fastq.gz"),
                                 out / "Metrics" / (flowcell + "_L02_R4_Control_Library_Metrics.csv")})
        fs::create_directory_symlink(outside, name);
    const auto result = convert(run.run_folder, out, 1, 2, dir.path());
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    const std::string warning = "[WARN] \tOutput sub-folder FASTQs is a link to " + disk.string() + ": its files";
    EXPECT_NE(result.out.find(warning), std::string::npos) << result.out;
    EXPECT_NE(test_support::read_whole_file(out / "quillon.log").find(warning), std::string::npos);
    EXPECT_TRUE(result.has_line_containing("[WARN] \tOutput sub-folder Metrics/L01 is a link to " +
                                           lane_metrics.string() + ": the run writes no file there\n"))
        << result.out;
    EXPECT_TRUE(fs::is_empty(lane_metrics));
    EXPECT_TRUE(fs::is_directory(outside / "kept"));
    expect_outputs(out, run, {1, 2});
}

// A link at an output sub-folder's name that leads to no folder (a disk not mounted, a file) is
// refused at set-up: nothing but the log is made.
TEST(ClassicSharedFolder, LinkedSubFolderThatIsNoFolderIsRefusedBeforeAnyFile)
{
    test_support::TempDir dir("classic-bad-links");
    const runsim::RunTruth run = runsim::generate_run(recipe_for(dir.path() / "run"));
    const fs::path out = dir.path() / "out";
    const fs::path file = dir.path() / "file";
    std::ofstream(file) << "kept\n";
    for (const auto& [name, target, fault] : {std::tuple{"FASTQs", dir.path() / "unmounted", "which leads nowhere"},
                                              std::tuple{"Metrics", file, "which is not a folder"}}) {
        SCOPED_TRACE(name);
        fs::remove_all(out);
        fs::create_directories(out);
        fs::create_symlink(target, out / name);
        const auto result = convert(run.run_folder, out, 1, 2, dir.path());
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(result.has_line_containing("[ERROR] \tOutput sub-folder " + std::string(name) + " is a link to " +
                                               target.string() + ", " + fault + "\n"))
            << result.out;
        std::set<std::string> made;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(out))
            made.insert(entry.path().lexically_relative(out).string());
        EXPECT_EQ(made, (std::set<std::string>{name, "quillon.log"}));
    }
}

// Samples and merged lanes: every file that took a final name was flushed before its rename, its
// folder after the last rename and the log at the end. A flush that fails is a failed write: no
// file of the lane takes its final name.
TEST(ClassicDurableOutput, PublishedFilesAndTheirFoldersAreFlushedBeforeTheRunEnds)
{
    test_support::TempDir dir("classic-sync");
    runsim::RunRecipe recipe = recipe_for(dir.path() / "run");
    recipe.samples = 2;
    recipe.sample_sheet = "SampleSheetUsed.csv";
    const runsim::RunTruth run = runsim::generate_run(recipe);
    std::string text = test_support::read_whole_file(run.sample_sheet);
    text.insert(text.find("[Quillon Settings]\n") + 19, "MergeLanes,True\n");
    std::ofstream(run.sample_sheet, std::ios::trunc) << text;
    const fs::path out = dir.path() / "out";
    const auto result = test_support::run_traced(
        dir.path() / "trace",
        {QUILLON_CLASSIC_BINARY, "--input", run.run_folder.string(), "--output", out.string(), "--threadsperlane", "2"},
        dir.path());
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    test_support::expect_published_files_flushed(dir.path() / "trace", out);

    const auto fifth_fails =
        test_support::run_traced(dir.path() / "trace",
                                 {QUILLON_CLASSIC_BINARY, "--input", run.run_folder.string(), "--output", out.string(),
                                  "--threadsperlane", "2", "--threadlanes", "0"},
                                 dir.path(), {"-e", "inject=fdatasync:error=EIO:when=5"});
    EXPECT_EQ(fifth_fails.status, 1);
    EXPECT_TRUE(fifth_fails.has_line_containing("[ERROR] \tCannot write to output file ")) << fifth_fails.out;
    std::size_t partial = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(out / "FASTQs")) {
        EXPECT_TRUE(entry.path().extension() == ".partial") << entry.path();
        partial += entry.path().extension() == ".partial";
    }
    EXPECT_GT(partial, 5u);
}

TEST(ClassicSharedFolder, LockFileOfAnotherUserDoesNotBlock)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "running as another user needs root";
    test_support::TempDir dir("classic-shared");
    const runsim::RunTruth run = runsim::generate_run(recipe_for(dir.path() / "run"));
    // A drop box holding root's lock file, which others may write into but not list; the run is
    // nobody's, with a copy of the program, and its folder is flushed through its file system.
    const fs::path out = dir.path() / "out";
    fs::create_directories(out);
    fs::permissions(out, fs::perms::owner_all | fs::perms::group_write | fs::perms::group_exec |
                             fs::perms::others_write | fs::perms::others_exec | fs::perms::sticky_bit);
    std::ofstream(out / ".quillon.lock").close();
    fs::copy_file(QUILLON_CLASSIC_BINARY, dir.path() / "quillon-classic");
    const auto result = test_support::run_program(
        "setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", (dir.path() / "quillon-classic").string(), "--input",
         run.run_folder.string(), "--output", out.string(), "--threadsperlane", "2"},
        dir.path());
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    expect_outputs(out, run, {1, 2});
}

TEST(ClassicSharedFolder, LockFileIsOpenForWritingToEveryUserAndAnUnreadableOneIsRefused)
{
    test_support::TempDir dir("classic-lock");
    const runsim::RunTruth run = runsim::generate_run(recipe_for(dir.path() / "run"));
    const fs::path out = dir.path() / "out";
    test_support::expect_lock_file_for_every_user(
        QUILLON_CLASSIC_BINARY, {"--input", run.run_folder.string(), "--output", out.string(), "--threadsperlane", "2"},
        out, dir.path(), "[ERROR] \t", 1);
}

} // namespace
