#pragma once
// A built program held up by a console nobody reads, as a stopped pager: its standard output
// goes into a pipe that takes room bytes (one page by default, which a few lines fill). For what
// a run holds while it runs and how it ends. The program is killed, when it still runs, with the
// object.
//   HeldUpProgram run(QUILLON_BINARY, args, scratch);
//   eventually([&] { return run.held_up(); }); ... run.end(SIGTERM, 5).status ...
#include "tests/support/program_run.h"
#include "tests/support/time_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace test_support {

class HeldUpProgram {
public:
    HeldUpProgram(const std::string& program, std::vector<std::string> args, const std::filesystem::path& scratch,
                  std::size_t room = 4096)
    {
        // A pipe of whole pages, the part beyond room filled beforehand.
        if (::pipe(pipe_) == 0) {
            const int size = ::fcntl(pipe_[1], F_SETPIPE_SZ, static_cast<int>(std::max<std::size_t>(room, 4096)));
            const std::string filler(static_cast<std::size_t>(std::max(size, 0)) - std::min<std::size_t>(room, size),
                                     '.');
            if (!filler.empty() && ::write(pipe_[1], filler.data(), filler.size()) < 0)
                return;
        }
        args.insert(args.begin(), {"-c", "exec >&" + std::to_string(pipe_[1]) + "; exec \"$0\" \"$@\"", program});
        started_ = start_program("/bin/sh", args, scratch);
    }
    ~HeldUpProgram()
    {
        end(SIGKILL, 0);
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }
    HeldUpProgram(const HeldUpProgram&) = delete;
    HeldUpProgram& operator=(const HeldUpProgram&) = delete;

    // Whether a thread of the program waits in a write to its standard output.
    bool held_up() const
    {
        std::error_code error;
        for (std::filesystem::directory_iterator task(process() + "/task", error), end; !error && task != end;
             task.increment(error))
            if (read_whole_file(task->path() / "syscall").starts_with(std::to_string(SYS_write) + " 0x1 "))
                return true;
        return false;
    }

    // The access mode (O_RDONLY, O_WRONLY or O_RDWR) by which the program holds path open, or -1.
    int open_mode(const std::filesystem::path& path) const
    {
        std::error_code error;
        for (std::filesystem::directory_iterator fd(process() + "/fd", error), end; !error && fd != end;
             fd.increment(error)) {
            std::error_code unreadable;
            if (std::filesystem::read_symlink(fd->path(), unreadable) != path)
                continue;
            std::istringstream info(read_whole_file(process() + "/fdinfo/" + fd->path().filename().string()));
            for (std::string key, value; info >> key >> value;)
                if (key == "flags:")
                    return std::stoi(value, nullptr, 8) & O_ACCMODE;
        }
        return -1;
    }

    // Sends signal to the program, when it still runs.
    void send(int signal) const
    {
        if (started_.pid > 0)
            ::kill(started_.pid, signal);
    }

    // Sends signal, when the program still runs, and waits for its end, killing it when it has
    // not ended limit_seconds later (no limit when 0).
    ProgramRun end(int signal, int limit_seconds)
    {
        if (started_.pid <= 0)
            return {};
        ::kill(started_.pid, signal);
        ProgramRun run = wait_for(started_, limit_seconds);
        started_.pid = -1;
        return run;
    }

private:
    std::string process() const { return "/proc/" + std::to_string(started_.pid); }

    int pipe_[2] = {-1, -1};
    StartedProgram started_;
};

// The output folder's lock file as program, run with args into out, makes and opens it: a new
// one is writable by every user whatever the umask and held open for writing, as a lock on a
// network folder needs. As root, another user's run (nobody, with a copy of the program in
// scratch) opens the one a killed run left for writing too, and one that only its owner may read
// refuses the run (refused_status) with an ERROR line that begins with error_mark.
inline void expect_lock_file_for_every_user(const std::string& program, std::vector<std::string> args,
                                            const std::filesystem::path& out, const std::filesystem::path& scratch,
                                            const std::string& error_mark, int refused_status)
{
    namespace fs = std::filesystem;
    const fs::path lock = out / ".quillon.lock";
    // Starts the program, sees it hold the lock file open for writing once it is held up by its
    // console (well past making the lock file, whose mode is set just after it is opened), and
    // kills it.
    const auto holds_it_for_writing = [&](const std::string& binary) {
        const HeldUpProgram run(binary, args, scratch);
        return eventually([&] { return run.held_up() && run.open_mode(lock) == O_RDWR; });
    };
    const mode_t umask_before = ::umask(077);
    EXPECT_TRUE(holds_it_for_writing(program));
    ::umask(umask_before);
    EXPECT_EQ(static_cast<unsigned>(fs::status(lock).permissions()), 0666u);
    if (::geteuid() != 0)
        GTEST_SKIP() << "running as another user needs root";
    for (const fs::directory_entry& entry : fs::directory_iterator(out))
        if (entry.path() != lock)
            fs::remove_all(entry.path());
    fs::permissions(out, fs::perms::all | fs::perms::sticky_bit);
    fs::copy_file(program, scratch / "program-copy", fs::copy_options::overwrite_existing);
    args.insert(args.begin(),
                {"--reuid=65534", "--regid=65534", "--clear-groups", (scratch / "program-copy").string()});
    EXPECT_TRUE(holds_it_for_writing("setpriv"));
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
