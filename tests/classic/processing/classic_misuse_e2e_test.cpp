// The built quillon-classic as a lab misuses it: interrupted and killed runs, a second run into
// the same output folder, a low limit of open files, outputs that cannot be written, and a
// console closed or never read. A file under its final name is always complete, and every failure exits 1.
#include "tests/classic/processing/classic_fastq_expectations.h"
#include "tests/support/full_file_system.h"
#include "tests/support/held_up_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_limit.h"
#include "tools/runsim/run_generator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace classic_e2e;
using test_support::ProgramRun;

class ClassicMisuse : public testing::Test {
protected:
    // A run without sheets; by default each lane takes half a second with one tile thread.
    void generate(int tiles = 30, int spots = 2000)
    {
        runsim::RunRecipe recipe = recipe_for(dir_.path() / "run");
        recipe.tiles = tiles;
        recipe.spots = spots;
        run_ = runsim::generate_run(recipe);
    }
    fs::path out() const { return dir_.path() / "out"; }
    std::vector<std::string> arguments(const std::string& threads_per_lane) const
    {
        return {"--input", run_.run_folder.string(), "--output", out().string(), "--threadsperlane", threads_per_lane};
    }
    // The program with both lanes at once, under a time limit, through sh -c with shell
    // commands before it and a redirection after it.
    ProgramRun classic(const std::string& before = "", const std::string& after = "",
                       const std::string& threads_per_lane = "2") const
    {
        std::vector<std::string> args = {"-c", before + "exec timeout 60 \"$0\" \"$@\"" + after,
                                         QUILLON_CLASSIC_BINARY};
        for (const std::string& arg : arguments(threads_per_lane))
            args.push_back(arg);
        return test_support::run_program("sh", args, dir_.path());
    }
    std::vector<std::string> fastq_folder(const std::string& suffix) const
    {
        std::vector<std::string> names;
        std::error_code error;
        for (fs::directory_iterator entry(out() / "FASTQs", error), end; !error && entry != end; ++entry)
            if (entry->path().filename().string().ends_with(suffix))
                names.push_back(entry->path().filename().string());
        return names;
    }

    test_support::TempDir dir_{"classic-misuse"};
    runsim::RunTruth run_;
};

std::string signal_name(int signal)
{
    return std::string("SIG") + sigabbrev_np(signal);
}

class ClassicInterrupted : public ClassicMisuse, public testing::WithParamInterface<int> {};

TEST_P(ClassicInterrupted, LeavesNoIncompleteFileRefusesASecondRunAndARerunIsExact)
{
    generate();
    std::vector<std::string> args = arguments("1");
    args.insert(args.end(), {"--threadlanes", "0"});
    fs::create_directories(dir_.path() / "first");
    const test_support::StartedProgram first =
        test_support::start_program(QUILLON_CLASSIC_BINARY, args, dir_.path() / "first");
    ASSERT_GT(first.pid, 0);
    // Mid-lane: the console shows the last set-up line (flushed with the first batch of tiles)
    // and the FASTQ files are under their temporary names.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (
        (first.output().find("\tRead 4 cycle_count 28\n") == std::string::npos || fastq_folder(".partial").empty()) &&
        std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << first.output();

    const ProgramRun second = classic();
    EXPECT_EQ(second.status, 1);
    EXPECT_TRUE(second.has_line_containing("[ERROR] \tOutput folder refused: another run is writing to " +
                                           out().string() + "\n"))
        << second.out;

    // The signal lands in lane 2, once lane 1's files have their names.
    while ((fastq_folder(".fastq.gz").empty() || fastq_folder(".partial").empty()) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    kill(first.pid, GetParam());
    const ProgramRun run = test_support::wait_for(first, 60);
    const Expected expected = expected_outputs(run_, {1, 2}, {});
    const std::vector<std::string> named = fastq_folder(".fastq.gz");
    EXPECT_FALSE(named.empty());
    for (const std::string& name : named) {
        const auto text = expected.files.find(name);
        EXPECT_TRUE(text != expected.files.end() && inflated(out() / "FASTQs" / name) == text->second) << name;
    }
    const std::string log = test_support::read_whole_file(out() / "quillon.log");
    EXPECT_EQ(log.find("--threadsperlane 2"), std::string::npos) << "the second run wrote the log";
    if (GetParam() == SIGKILL) {
        EXPECT_EQ(run.status, 128 + SIGKILL);
        EXPECT_FALSE(fastq_folder(".partial").empty());
    } else {
        EXPECT_EQ(run.status, 1) << run.err;
        const std::string error = "[ERROR] \tInterrupted by " + signal_name(GetParam()) +
                                  ": the run is stopped and its unfinished FASTQ files are removed\n";
        EXPECT_TRUE(run.has_line_containing(error)) << run.out;
        EXPECT_NE(log.find(error), std::string::npos);
        EXPECT_EQ(fastq_folder(".partial"), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(out() / ".quillon.lock"));
    }

    const ProgramRun rerun = classic();
    EXPECT_EQ(rerun.status, 0) << rerun.out << rerun.err;
    expect_fastqs(out() / "FASTQs", expected.files);
    expect_reads_millions(out() / "Metrics", expected);
}

INSTANTIATE_TEST_SUITE_P(Signals, ClassicInterrupted, testing::Values(SIGTERM, SIGINT, SIGKILL),
                         [](const testing::TestParamInfo<int>& test_info) { return signal_name(test_info.param); });

TEST_F(ClassicMisuse, OpenFileLimitIsRaisedOrTheRunRefusedBeforeAnyFile)
{
    // 2 lanes x 4 reads x (track and control file) = 16 FASTQ files, and 8 + 2 per tile thread.
    generate(2, 60);
    const ProgramRun raised = classic("ulimit -S -n 20 && ");
    EXPECT_EQ(raised.status, 0) << raised.out << raised.err;
    expect_outputs(out(), run_, {1, 2});

    fs::remove_all(out());
    const ProgramRun refused = classic("ulimit -S -n 20 && ulimit -H -n 20 && ");
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_TRUE(refused.has_line_containing("[ERROR] \tThe run needs 32 open files at once (16 FASTQ files and 16 "
                                            "others), more than the 20 this process may open\n"))
        << refused.out;
    EXPECT_TRUE(fs::is_empty(out() / "FASTQs"));
}

#if !defined(__SANITIZE_ADDRESS__) // the address sanitizer cannot run under an address-space limit
// Memory that runs out after the set-up (here 16 tile threads a lane, each with its unzip
// threads, whose stacks do not fit in 400 MB of address space) ends the run with one ERROR that
// names memory and the step, never an input file, and the lanes' files stay unfinished.
TEST_F(ClassicMisuse, MemoryThatRunsOutMidRunIsSaidAsSuch)
{
    generate();
    const ProgramRun run = classic("ulimit -s 8192 && ulimit -v 400000 && ", "", "16");
    EXPECT_EQ(run.status, 1);
    const auto error = run.out.find("] [ERROR] \tThe run ran out of memory while converting the lanes' tiles");
    EXPECT_NE(error, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("[ERROR]", run.out.find('\n', error)), std::string::npos) << run.out;
    EXPECT_FALSE(fastq_folder(".partial").empty());
    EXPECT_EQ(fastq_folder(".gz"), std::vector<std::string>{});
}
#endif

TEST_F(ClassicMisuse, ClosedConsoleIsPassedOver)
{
    generate(3, 80);
    int pipe_ends[2]; // standard output goes to a pipe nobody reads
    ASSERT_EQ(pipe(pipe_ends), 0);
    close(pipe_ends[0]);
    const ProgramRun run = classic("", " >&" + std::to_string(pipe_ends[1]));
    close(pipe_ends[1]);
    EXPECT_EQ(run.status, 0) << run.err;
    expect_outputs(out(), run_, {1, 2});
    EXPECT_TRUE(test_support::read_whole_file(out() / "quillon.log").ends_with("] [INFO] \t0 exceptions\n"));
}

// SIGTERM ends a run held up by a console nobody reads, its last line in the log before its lock
// file goes; a run refused at set-up that takes the folder at once adds its lines after it.
TEST_F(ClassicMisuse, SigtermEndsARunHeldUpByAConsoleNobodyReadsAndARefusedRunAddsToItsLog)
{
    // Without positions files every read of every tile logs an ERROR, which soon fills the console.
    generate();
    int removed = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(run_.run_folder))
        removed += entry.path().filename().string().ends_with("_positions") && fs::remove(entry.path());
    ASSERT_GT(removed, 0);
    test_support::HeldUpProgram program(QUILLON_CLASSIC_BINARY, arguments("1"), dir_.path());
    EXPECT_TRUE(test_support::eventually([&] { return program.held_up() && !fastq_folder(".partial").empty(); }));
    program.send(SIGTERM);
    ASSERT_TRUE(test_support::eventually([&] { return !fs::exists(out() / ".quillon.lock"); }));
    const ProgramRun refused = classic("", " --mistyped 1");
    EXPECT_EQ(program.end(SIGKILL, 5).status, 1);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(fastq_folder(".partial"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(out() / ".quillon.lock"));
    const std::string log = test_support::read_whole_file(out() / "quillon.log");
    const std::size_t interrupted = log.find("[ERROR] \tInterrupted by SIGTERM: the run");
    EXPECT_NE(interrupted, std::string::npos);
    EXPECT_GT(log.find("[ERROR] \tUnknown parameter --mistyped"), interrupted) << log;
    EXPECT_EQ(log.find('\0'), std::string::npos);
}

// A run refused at set-up adds its lines to the end of an earlier run's log; one that is accepted
// starts it anew.
TEST_F(ClassicMisuse, RefusedRunKeepsTheEarlierLogWhole)
{
    generate(3, 80);
    ASSERT_EQ(classic().status, 0);
    const std::string earlier = test_support::read_whole_file(out() / "quillon.log");
    EXPECT_EQ(classic("", " --mistyped 1").status, 1);
    const std::string log = test_support::read_whole_file(out() / "quillon.log");
    EXPECT_TRUE(log.starts_with(earlier) && earlier.find("Run complete") != std::string::npos);
    EXPECT_NE(log.find("[ERROR] \tUnknown parameter --mistyped", earlier.size()), std::string::npos);
    EXPECT_EQ(classic().status, 0);
    EXPECT_EQ(test_support::read_whole_file(out() / "quillon.log").find("--mistyped"), std::string::npos);
}

// A console that takes all but the run's last kilobyte holds up its summary, which SIGTERM still
// ends at once.
TEST_F(ClassicMisuse, SigtermEndsARunHeldUpInItsLastKilobyte)
{
    generate(3, 80);
    const ProgramRun whole = classic();
    ASSERT_EQ(whole.status, 0);
    fs::remove_all(out());
    test_support::HeldUpProgram program(QUILLON_CLASSIC_BINARY, arguments("2"), dir_.path(), whole.out.size() - 1000);
    EXPECT_TRUE(test_support::eventually([&] { return program.held_up(); }));
    EXPECT_EQ(program.end(SIGTERM, 5).status, 1);
    EXPECT_FALSE(fs::exists(out() / ".quillon.lock"));
    EXPECT_NE(test_support::read_whole_file(out() / "quillon.log").find("[ERROR] \tInterrupted by SIGTERM"),
              std::string::npos);
}

// A pipe put at a temporary name while lane 1 runs is neither waited for nor given a final name:
// the lane's files stay under their temporary names and the run fails.
TEST_F(ClassicMisuse, PipeAtATemporaryNameFailsItsLane)
{
    generate();
    const fs::path pipe = out() / "FASTQs" / (run_.identity.flowcell_id + "_L01_R1_Sample_Library.fastq.gz.partial");
    std::vector<std::string> args = arguments("1");
    args.insert(args.end(), {"--threadlanes", "0"});
    const test_support::StartedProgram run = test_support::start_program(QUILLON_CLASSIC_BINARY, args, dir_.path());
    ASSERT_TRUE(test_support::eventually([&] { return fs::exists(pipe); }));
    ASSERT_TRUE(fs::remove(pipe) && ::mkfifo(pipe.c_str(), 0600) == 0);
    const ProgramRun ended = test_support::wait_for(run, 60);
    EXPECT_EQ(ended.status, 1);
    EXPECT_TRUE(ended.has_line_containing(": its temporary name no longer leads to the file this run wrote there\n"))
        << ended.out;
    EXPECT_EQ(fastq_folder(".fastq.gz"), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_fifo(pipe));
}

TEST_F(ClassicMisuse, FileThatCannotBeWrittenFailsTheRunAndTheFastqFilesAreWhole)
{
    generate(3, 80);
    // The disk is full for the metrics copies, or for the log (put beside the metrics).
    const fs::path logs = out() / "Logs" / "Analysis";
    const std::string log = (logs / (run_.identity.flowcell_id + "_quillon.log")).string();
    for (const auto& [full, message, on_stderr] :
         {std::tuple{out() / "Metrics", "[ERROR] \tCannot write to output file " + (out() / "Metrics").string(), false},
          std::tuple{logs, "ERROR: Unable to write log file '" + log + "' : No space left on device\n", true}}) {
        fs::remove_all(out());
        const test_support::FullFileSystem disk(full);
        if (!disk.mounted())
            GTEST_SKIP() << "a full disk needs root to mount it";
        const ProgramRun run = classic("", " --flowcell_id " + run_.identity.flowcell_id);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE((on_stderr ? run.err : run.out).find(message), std::string::npos) << run.out << run.err;
        EXPECT_EQ(fastq_folder(".partial"), std::vector<std::string>{});
        expect_fastqs(out() / "FASTQs", expected_outputs(run_, {1, 2}, {}).files);
    }
}

} // namespace
