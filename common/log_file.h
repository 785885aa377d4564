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
//   LogFile file;
//   if (const int error = file.open(path)) ... the log cannot be written: error says why
//   file.add(line);            // set-up lines, kept for the new file
//   if (const int error = file.start_anew()) ...
#include "common/descriptor_stream.h"

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

class LogFile : public DescriptorStream {
public:
    // Opens path for appending, created when missing. Returns 0, or the system error number:
    // ELOOP for a link at the name, EMLINK for a file that has other names too, ENXIO for a
    // file that is not a regular one.
    int open(const std::filesystem::path& path);
    // Writes text and flushes it; until start_anew the text is kept too. False when the file
    // failed.
    bool add(std::string_view text);
    // The run is accepted: a new file holding the text added so far takes the log's name, and
    // the stream goes on in it. Returns 0, or the system error number; the stream is then left
    // as it was. Does nothing after the first call, or on a file that failed.
    int start_anew();

private:
    std::filesystem::path path_;
    std::string kept_;
    bool started_anew_ = false;
};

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
