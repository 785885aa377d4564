#pragma once
// Standard output that nobody reads, as a stopped pager: a pipe of one page, which a few lines
// fill, after which every write to it waits for good. For runs held up by their console.
//   UnreadConsole console;
//   const ProgramRun run = console.terminate_when_held_up(binary, args, scratch, [&] { return mid_run(); });
#include "tests/support/program_run.h"
#include "tests/support/time_limit.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace test_support {

// Whether a thread of process pid waits in a write to its standard output.
inline bool writing_standard_output(pid_t pid)
{
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (std::filesystem::directory_iterator task(tasks, error), end; !error && task != end; task.increment(error))
        if (read_whole_file(task->path() / "syscall").starts_with(std::to_string(SYS_write) + " 0x1 "))
            return true;
    return false;
}

// The pipe is closed with the object, so a program started on it must have ended by then.
class UnreadConsole {
public:
    UnreadConsole()
    {
        if (::pipe(ends_) == 0)
            ::fcntl(ends_[1], F_SETPIPE_SZ, 4096);
    }
    ~UnreadConsole()
    {
        ::close(ends_[0]);
        ::close(ends_[1]);
    }
    UnreadConsole(const UnreadConsole&) = delete;
    UnreadConsole& operator=(const UnreadConsole&) = delete;

    // Starts program with its standard output into the pipe.
    StartedProgram start(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& scratch) const
    {
        std::vector<std::string> shell = {"-c", "exec >&" + std::to_string(ends_[1]) + "; exec \"$0\" \"$@\"", program};
        shell.insert(shell.end(), args.begin(), args.end());
        return start_program("/bin/sh", shell, scratch);
    }

    // Starts program, sends it SIGTERM once a thread of it waits on the console while mid_run
    // holds (within a minute), and returns the run, killed when it has not ended 5 seconds later.
    // held_up says whether the signal came while the program was held up so.
    ProgramRun terminate_when_held_up(const std::string& program, const std::vector<std::string>& args,
                                      const std::filesystem::path& scratch, const std::function<bool()>& mid_run,
                                      bool& held_up) const
    {
        const StartedProgram started = start(program, args, scratch);
        if (started.pid <= 0)
            return {};
        held_up =
            eventually([&] { return writing_standard_output(started.pid) && mid_run(); }, std::chrono::seconds(60));
        ::kill(started.pid, SIGTERM);
        return wait_for(started, 5);
    }

private:
    int ends_[2] = {-1, -1};
};

} // namespace test_support
