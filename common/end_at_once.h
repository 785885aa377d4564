#pragma once
// Ends a run at once, from any thread, in both programs: on SIGINT or SIGTERM, or after an error
// that leaves no orderly end. The order is what keeps the output folder sound, and lives here:
// 1. a watchdog ends the process half a second later, whatever holds it up then (a lock kept by
//    a thread blocked on a console nobody reads, a file system that no longer answers);
// 2. the last line goes to the log file, whole, through its descriptor, after what the log still
//    held (a regular file never waits for the console); the log's descriptor is then turned
//    away from the file, so no line of another thread reaches it any more;
// 3. the unfinished output files (unless the caller leaves them for inspection, as a failed lane
//    does) and the output folder's lock file are removed: from then on the folder belongs to the
//    next run, and nothing more of this run is written there;
// 4. the console gets the line if it takes it at once;
// 5. the process ends with status, without running static destructors, which would destroy
//    objects that other threads still use.
// What step 3 had not removed when the watchdog ended the process stays under its temporary name.
//   end_at_once(1, line, {&mutex_, &file_, echo ? &std::cout : nullptr});
#include "common/descriptor_stream.h"

#include <mutex>
#include <ostream>
#include <string_view>

// What a log offers the last line: its lock, its file and its console.
struct LastLineLog {
    std::timed_mutex* lock = nullptr; // held by every writer of the log
    DescriptorStream* file = nullptr; // the log file, or nullptr
    std::ostream* console = nullptr;  // standard output when the log echoes to it, or nullptr
};

// line is the whole line, line end included; an empty line is not written. Allocates nothing, so
// that it serves a run whose memory ran out too.
[[noreturn]] void end_at_once(int status, std::string_view line, const LastLineLog& log, bool remove_unfinished = true);
