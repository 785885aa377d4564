#pragma once
// Ends the run at once, from any thread: for an interruption and for errors after which no
// orderly end is possible. Every output file still under its temporary name is removed, then
// the output folder's lock file as at a normal end; the message is logged at ERROR, in the log
// file and on the console if it takes it at once (Logger::write_last_line); and the process
// ends with status 255 within a second, without running static destructors, which would
// destroy objects that the reader, writer and worker threads still use.
#include <string>

[[noreturn]] void abort_run(const std::string& message);

// The same, but the files under their temporary names stay there, as a failed lane leaves
// them; no line is logged for an empty message.
[[noreturn]] void fail_run_at_once(const std::string& message);
