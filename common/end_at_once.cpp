/*
 * Carries out the header's steps in their order, writing the last line through the log's raw
 * descriptor instead of the stream.
 */
#include "common/end_at_once.h"

#include "common/interrupt_watch.h"
#include "common/log_file.h"
#include "common/output_folder_lock.h"
#include "common/partial_files.h"
#include "common/regular_file.h"

#include <cstdlib>
#include <iostream>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Points fd at nowhere: later writes through it succeed and reach no file.
void turn_away(int fd)
{
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere >= 0) {
        ::dup2(nowhere, fd);
        ::close(nowhere);
    }
}

} // namespace

void end_at_once(int status, std::string_view line, const LastLineLog& log, bool remove_unfinished)
{
    InterruptWatch::end_process_after(status);
    std::unique_lock<std::timed_mutex> held;
    // The wait is bounded by Last_line_lock_wait: when a writer keeps the lock longer, held stays
    // empty and the run ends all the same.
    if (log.lock != nullptr)
        held = std::unique_lock(*log.lock, Last_line_lock_wait);
    if (log.file != nullptr && log.file->is_open() && !line.empty()) {
        const int fd = log.file->fd();
        // What the stream still buffers is pushed out only under the lock, since another writer
        // may be using that buffer otherwise.
        if (held)
            log.file->flush();
        write_whole(fd, line);
        turn_away(fd);
    }
    if (remove_unfinished)
        PartialFiles::discard_all();
    OutputFolderLock::remove_held_lock_files();
    if (log.console != nullptr && !line.empty())
        write_last_line(*log.console, STDOUT_FILENO, line, held.owns_lock());
    std::_Exit(status);
}
