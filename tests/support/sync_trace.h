#pragma once
// A program run under strace, and its trace checked against what exit 0 promises: each file
// that took a final name was flushed (fdatasync) before its rename, its folder (fsync) after the
// last rename, and the log at the end.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace test_support {

// command (the program and its arguments) under a time limit and strace, which writes the
// flushes and renames into trace; fault adds strace options, such as a failure to inject. The
// leak checker of a sanitized build cannot work under strace and is turned off.
inline ProgramRun run_traced(const std::filesystem::path& trace, const std::vector<std::string>& command,
                             const std::filesystem::path& scratch, const std::vector<std::string>& fault = {})
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> args = {"120", "env",
                                     std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"};
    args.insert(args.end(), {"strace", "-f", "-y", "-qq", "--seccomp-bpf", "-o", trace.string()});
    args.insert(args.end(), {"-e", "trace=fdatasync,fsync,rename,renameat,renameat2"});
    args.insert(args.end(), fault.begin(), fault.end());
    args.insert(args.end(), command.begin(), command.end());
    return run_program("timeout", args, scratch);
}

// Every file below output (the log and the lock file aside) took its name through a rename
// that the trace shows after a flush of the file, and the folders of the renamed files were
// flushed after the last rename.
inline void expect_published_files_flushed(const std::filesystem::path& trace, const std::filesystem::path& output)
{
    namespace fs = std::filesystem;
    std::map<fs::path, int> flushed; // real path -> the last call that flushed it
    std::set<fs::path> published;
    std::set<fs::path> folders;
    std::map<int, std::string> cut; // a thread's call that another's line cut in two
    int call_number = 0;
    int last_rename = 0;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        int pid = 0;
        std::string call;
        fields >> pid >> std::ws;
        std::getline(fields, call);
        if (const std::size_t at = call.find(" <unfinished ...>"); at != std::string::npos) {
            cut[pid] = call.substr(0, at);
            continue;
        }
        if (call.starts_with("<... "))
            call = cut[pid] + call.substr(call.find('>') + 1);
        if (!call.ends_with("= 0"))
            continue;
        ++call_number;
        // "fdatasync(5</out/a.partial>) = 0", "fsync(5</out>) = 0", "rename(\"/out/a.partial\", \"/out/a\") = 0"
        if (call.starts_with("fdatasync(") || call.starts_with("fsync(")) {
            const std::size_t path = call.find('<') + 1;
            flushed[call.substr(path, call.rfind(">)") - path)] = call_number;
        } else if (call.starts_with("rename")) {
            const std::size_t from_at = call.find('"') + 1;
            const std::size_t to_at = call.find('"', call.find('"', from_at) + 1) + 1;
            const fs::path from = fs::weakly_canonical(call.substr(from_at, call.find('"', from_at) - from_at));
            const fs::path to = fs::weakly_canonical(call.substr(to_at, call.find('"', to_at) - to_at));
            // The log takes its name when the run starts it anew, and is flushed at the end.
            EXPECT_TRUE(flushed.count(from) == 1 || to.string().ends_with("quillon.log"))
                << to << " was not flushed before its rename";
            published.insert(to);
            folders.insert(to.parent_path());
            last_rename = call_number;
        }
    }
    std::set<fs::path> files;
    int logs = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(output)) {
        if (entry.path().string().ends_with("quillon.log")) {
            ++logs;
            EXPECT_GT(flushed[fs::canonical(entry.path())], last_rename) << entry.path() << " was not flushed";
        } else if (entry.is_regular_file() && entry.path().filename() != ".quillon.lock") {
            files.insert(fs::canonical(entry.path()));
        }
    }
    EXPECT_EQ(logs, 1);
    EXPECT_FALSE(files.empty());
    EXPECT_TRUE(std::includes(published.begin(), published.end(), files.begin(), files.end()));
    for (const fs::path& folder : folders)
        EXPECT_GT(flushed[folder], last_rename) << folder << " was not flushed after the last rename";
}

} // namespace test_support
