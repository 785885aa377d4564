#pragma once
// A run's log file, for both programs. Whatever stands at the log's name is never followed: a
// link there, or a file of more than one name (a hard link), would have the run write over a
// file elsewhere, so either is refused without being touched; so is a pipe or any other file that
// is not a regular one, which could hold the run up.
//
// A run's log is first added to the end of the log under its name, so that a run refused at its
// set-up leaves an earlier run's log whole. A run that set-up accepts then starts its log anew,
// as a new file that takes the name (with the lines it logged so far): a log is never emptied in
// place, so a line another run still adds to its own log never lands in this one.
//   DescriptorStream file;
//   if (const int error = open_log_file(path, file)) ... the log cannot be written: error says why
//   ... set-up lines, kept in setup_text too ...
//   if (const int error = start_log_anew(path, file, setup_text)) ...
#include "common/descriptor_stream.h"

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string_view>

// Opens path for appending, created when missing, and attaches it to out. Returns 0, or the
// system error number: ELOOP for a link at the name, EMLINK for a file that has other names
// too, ENXIO for a file that is not a regular one.
int open_log_file(const std::filesystem::path& path, DescriptorStream& out);

// Makes a new file holding text, gives it the name path (replacing the file there) and attaches
// out to it. Returns 0, or the system error number; out is then left as it was.
int start_log_anew(const std::filesystem::path& path, DescriptorStream& out, std::string_view text);

// How long the last line of a run that ends at once waits for the log's lock, which a thread
// blocked on a console nobody reads may hold for good, before it goes past it.
inline constexpr std::chrono::milliseconds Last_line_lock_wait{100};

// Writes text to fd in pieces of at most PIPE_BUF bytes, each only if fd takes it at once: what
// is left when it does not is dropped. True when all of it was written.
bool write_without_waiting(int fd, std::string_view text);

// Writes a run's last line, text, to the console descriptor fd under stream. When the caller
// holds the log's lock (held) and fd takes a write at once, what the stream still holds goes
// first; text then goes as write_without_waiting sends it. Without the lock the stream is left
// alone.
void write_last_line(std::ostream& stream, int fd, std::string_view text, bool held);
