#pragma once
// The output folder's lock file as a built program makes and opens it, for both programs: a
// new one is writable by every user whatever the umask and held open for writing, as a lock on
// a network folder needs; another user's run opens the one a killed run left for writing too;
// one that only its owner may read refuses the run with a message naming its owner.
#include "tests/support/time_limit.h"
#include "tests/support/unread_console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace test_support {

// The access mode (O_RDONLY, O_WRONLY or O_RDWR) of a descriptor by which process pid holds
// path open, or -1 when it holds none.
inline int open_access_mode(pid_t pid, const std::filesystem::path& path)
{
    std::error_code error;
    const std::string process = "/proc/" + std::to_string(pid);
    for (std::filesystem::directory_iterator fd(process + "/fd", error), end; !error && fd != end;
         fd.increment(error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(fd->path(), unreadable) != path)
            continue;
        std::istringstream info(read_whole_file(process + "/fdinfo/" + fd->path().filename().string()));
        for (std::string key, value; info >> key >> value;)
            if (key == "flags:")
                return std::stoi(value, nullptr, 8) & O_ACCMODE;
    }
    return -1;
}

// Runs program with args, which write into out, as the test's user and then, when that is root,
// as nobody with a copy of the program in scratch. The runs that take the lock are held up by
// their console and killed. A refused run exits with refused_status and an ERROR line that
// begins with error_mark.
inline void expect_lock_file_for_every_user(const std::string& program, std::vector<std::string> args,
                                            const std::filesystem::path& out, const std::filesystem::path& scratch,
                                            const std::string& error_mark, int refused_status)
{
    namespace fs = std::filesystem;
    const fs::path lock = out / ".quillon.lock";
    // Starts the program, sees it hold the lock file open for writing, and kills it.
    const auto hold_and_kill = [&](const std::string& binary) {
        const UnreadConsole console;
        const StartedProgram run = console.start(binary, args, scratch);
        ASSERT_GT(run.pid, 0);
        EXPECT_TRUE(eventually([&] { return open_access_mode(run.pid, lock) == O_RDWR; })) << binary;
        ::kill(run.pid, SIGKILL);
        wait_for(run);
    };
    const mode_t umask_before = ::umask(077);
    hold_and_kill(program);
    ::umask(umask_before);
    EXPECT_EQ(static_cast<unsigned>(fs::status(lock).permissions()), 0666u);
    if (::geteuid() != 0)
        GTEST_SKIP() << "running as another user needs root";

    // Another user's run in a shared folder.
    for (const fs::directory_entry& entry : fs::directory_iterator(out))
        if (entry.path() != lock)
            fs::remove_all(entry.path());
    fs::permissions(out, fs::perms::all | fs::perms::sticky_bit);
    fs::copy_file(program, scratch / "program-copy", fs::copy_options::overwrite_existing);
    args.insert(args.begin(),
                {"--reuid=65534", "--regid=65534", "--clear-groups", (scratch / "program-copy").string()});
    hold_and_kill("setpriv");

    // A lock file that an older build left readable by its owner alone.
    fs::remove(lock);
    std::ofstream(lock).close();
    fs::permissions(lock, fs::perms::owner_read | fs::perms::owner_write);
    args.insert(args.begin(), {"60", "setpriv"});
    const ProgramRun refused = run_program("timeout", args, scratch);
    EXPECT_EQ(refused.status, refused_status);
    EXPECT_TRUE(refused.has_line_containing(error_mark + "Output folder refused: the lock file " + lock.string() +
                                            " of user root cannot be opened: Permission denied; it may be removed "
                                            "when no run is writing into " +
                                            out.string() + "\n"))
        << refused.out;
}

} // namespace test_support
