#pragma once
// Ends the run at once, from any thread: for an interruption and for errors after which no
// orderly end is possible. The message is logged at ERROR in the log file, every output file
// still under its temporary name is removed, then the output folder's lock file, and the console
// gets the message if it takes it at once; the process ends with status 255 within a second,
// without running static destructors (see common/end_at_once.h).
#include <string>

[[noreturn]] void abort_run(const std::string& message);

// The same, but the files under their temporary names stay there, as a failed lane leaves
// them; no line is logged for an empty message.
[[noreturn]] void fail_run_at_once(const std::string& message);
