#pragma once
// Opens a run's log file, for both programs. Whatever stands at the log's name is never
// followed: a link there, or a file of more than one name (a hard link), would have the run
// write over a file elsewhere, so either is refused without being touched; so is a pipe or
// any other file that is not a regular one, which could hold the run up.
//   DescriptorStream file;
//   if (const int error = open_log_file(path, file)) ... the log cannot be written: error says why
//
// It also writes the last line of a run that ends at once (an interrupt), which must not wait
// for a console nobody reads (a stopped pager, a full pipe): a thread blocked there holds the
// log's lock, so the log waits a moment for it (Last_line_lock_wait) and then writes the line
// straight to the descriptors.
//   write_last_line(std::cout, STDOUT_FILENO, line, lock.owns_lock());
#include "common/descriptor_stream.h"

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string_view>

// Opens path for writing, created when missing and emptied, and attaches it to out. Returns
// 0, or the system error number: ELOOP for a link at the name, EMLINK for a file that has
// other names too, ENXIO for a file that is not a regular one.
int open_log_file(const std::filesystem::path& path, DescriptorStream& out);

// How long the last line waits for the log's lock before it goes past it.
inline constexpr std::chrono::milliseconds Last_line_lock_wait{100};

// Writes text to fd in pieces of at most PIPE_BUF bytes, each only if fd takes it at once: what
// is left when it does not is dropped. True when all of it was written.
bool write_without_waiting(int fd, std::string_view text);

// Writes a run's last line, text, to the descriptor fd under stream. When the caller holds the
// log's lock (held) and fd takes a write at once, what the stream still holds goes first; text
// then goes as write_without_waiting sends it. Without the lock the stream is left alone.
void write_last_line(std::ostream& stream, int fd, std::string_view text, bool held);
