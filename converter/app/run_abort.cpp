#include "converter/app/run_abort.h"

#include "common/interrupt_watch.h"
#include "common/output_folder_lock.h"
#include "common/partial_files.h"
#include "converter/app/logger.h"

#include <cstdlib>

void abort_run(const std::string& message)
{
    // The files first: nothing that follows may keep them.
    PartialFiles::discard_all();
    fail_run_at_once(message);
}

void fail_run_at_once(const std::string& message)
{
    // The line never waits for a console nobody reads, and no longer than half a second for the
    // log file; a line that cannot be built is not written.
    OutputFolderLock::remove_held_lock_files();
    InterruptWatch::end_process_after(255);
    try {
        if (!message.empty())
            log_last_error(message);
    } catch (...) {
    }
    std::_Exit(255);
}
