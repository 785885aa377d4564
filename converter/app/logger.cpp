/*
 * Sends each log line to every registered stream under one mutex, counts ERROR lines and reports a
 * stream that stops writing once, on standard error. LogLine builds a line in its stream, with a
 * time, thread and level prefix, and hands it to the default logger when destroyed. The free
 * functions reach that logger through a weak pointer, so after it is gone they write nothing or
 * return a default. log_error_and_end builds its line on the stack and ends the process through
 * end_at_once.
 */
#include "converter/app/logger.h"

#include "common/end_at_once.h"
#include "common/log_file.h"
#include "converter/app/utilities.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <pthread.h>
#include <unistd.h>

// LogLine compares against this before locking the logger, so a line below the minimum costs no
// prefix and no write.
int Logger::min_level_ = INFO;
// A weak pointer, so it does not keep the logger alive.
std::weak_ptr<Logger> Logger::default_logger_;

const char* log_level_word(LogLevel level)
{
    switch (level) {
    case DEBUG:
        return "DEBUG";
    case INFO:
        return "INFO";
    case WARN:
        return "WARN";
    case ERROR:
        return "ERROR";
    }
    // Reached only by a value outside the four enumerators.
    return "INFO";
}

void Logger::add_stream(std::shared_ptr<std::ostream> stream, std::string name)
{
    std::lock_guard lock(mutex_);
    streams_.push_back({std::move(stream), std::move(name)});
}

void Logger::add_stream(std::ostream& stream, std::string name)
{
    std::lock_guard lock(mutex_);
    // The no-op deleter leaves the caller's stream unowned; the last flag marks it as a console.
    streams_.push_back({std::shared_ptr<std::ostream>(&stream, [](std::ostream*) {}), std::move(name), false, true});
}

void Logger::add_log_file(std::shared_ptr<LogFile> file, std::string name)
{
    std::lock_guard lock(mutex_);
    // write_line, flush_to_disk and start_log_anew find the log file among the streams by
    // comparing with this pointer.
    log_file_ = file;
    log_name_ = name;
    streams_.push_back({std::move(file), std::move(name)});
}

bool Logger::start_log_anew()
{
    std::lock_guard lock(mutex_);
    if (!log_file_)
        return !failed_;
    // A nonzero result is an error number. Marking the stream bad and failed keeps check_streams
    // from reporting it a second time.
    if (const int error = log_file_->start_anew()) {
        // The earlier log is left as it is now; nothing more of this run goes there.
        log_file_->setstate(std::ios::badbit);
        for (Stream& stream : streams_)
            stream.failed = stream.failed || stream.out == log_file_;
        report_failure(log_name_, error);
    }
    return !failed_;
}

bool Logger::flush_to_disk()
{
    std::lock_guard lock(mutex_);
    // Cleared so that check_streams reports the error number of this call's writes, not one left
    // from earlier.
    errno = 0;
    for (const Stream& stream : streams_) {
        stream.out->flush();
        // Only a healthy log file is synced; a failed sync sets badbit, which check_streams then
        // reports.
        if (stream.out == log_file_ && !stream.failed && *stream.out && !log_file_->sync_to_disk())
            stream.out->setstate(std::ios::badbit);
    }
    check_streams();
    return !failed_;
}

void Logger::add_unwritable(const std::string& name, int error_number)
{
    std::lock_guard lock(mutex_);
    report_failure(name, error_number);
}

void Logger::flush()
{
    std::lock_guard lock(mutex_);
    errno = 0;
    for (const Stream& stream : streams_)
        stream.out->flush();
    check_streams();
}

void Logger::write_line(const std::string& line, LogLevel level)
{
    std::lock_guard lock(mutex_);
    if (level >= ERROR)
        ++errors_;
    errno = 0;
    // The files first, the log file flushed at once: a console nobody reads holds up only itself.
    for (const bool console : {false, true}) {
        for (const Stream& stream : streams_) {
            if (stream.console != console)
                continue;
            if (stream.out == log_file_) {
                log_file_->add(line + '\n');
                continue;
            }
            *stream.out << line << '\n';
            // Streams other than the log file are flushed only for WARN and ERROR lines.
            if (level >= WARN)
                stream.out->flush();
        }
    }
    check_streams();
}

void Logger::end_at_once(int status, std::string_view line, bool remove_unfinished)
{
    if (!line.empty())
        ++errors_;
    bool echoed = false;
    // Whether standard output is one of the consoles, so the final line also goes there.
    for (const Stream& stream : streams_)
        echoed = echoed || (stream.console && stream.out.get() == &std::cout);
    ::end_at_once(status, line, {&mutex_, log_file_.get(), echoed ? &std::cout : nullptr}, remove_unfinished);
}

void Logger::check_streams()
{
    // Taken first, before any later call can change errno.
    const int error_number = errno;
    for (Stream& stream : streams_) {
        // Each stream is marked and reported at most once.
        if (stream.failed || *stream.out)
            continue;
        stream.failed = true;
        // A console closed by its reader (output piped into head) does not stop the run, nor
        // does it change its status: the log file still gets every line.
        if (!stream.console)
            report_failure(stream.name, error_number);
    }
}

void Logger::report_failure(const std::string& name, int error_number)
{
    // failed_ is what flush_to_disk, start_log_anew and log_recorded_errors report.
    failed_ = true;
    // The log cannot carry this message; standard error is the one place left.
    std::cerr << "ERROR: Unable to write " << name << " : "
              << get_system_error_message(error_number ? error_number : EIO) << std::endl;
}

std::tm localtime(std::time_t seconds)
{
    std::tm result{};
    // The reentrant calls fill a result the caller owns, so threads do not share a static buffer.
    localtime_r(&seconds, &result);
    return result;
}

std::tm gmtime(std::time_t seconds)
{
    std::tm result{};
    gmtime_r(&seconds, &result);
    return result;
}

std::size_t format_line_prefix(LinePrefix& out, LogLevel level, bool utc)
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto since_epoch = now.time_since_epoch();
    const auto whole = duration_cast<seconds>(since_epoch);
    const auto millis = duration_cast<milliseconds>(since_epoch - whole).count();
    const std::tm calendar = utc ? gmtime(whole.count()) : localtime(whole.count());

    // The thread's id as std::thread::id prints it: the native handle's number.
    const std::size_t length = std::strftime(out.data(), out.size(), "%Y-%m-%d %H:%M:%S", &calendar);
    const int rest =
        std::snprintf(out.data() + length, out.size() - length, ",%03d [%lu] [%s] ", static_cast<int>(millis),
                      static_cast<unsigned long>(pthread_self()), log_level_word(level));
    // snprintf returns the length it would have written, so this keeps at most size - 1; a
    // negative result counts as 0.
    return std::min(length + static_cast<std::size_t>(std::max(rest, 0)), out.size() - 1);
}

std::string log_line_prefix(LogLevel level, bool utc)
{
    LinePrefix prefix;
    return std::string(prefix.data(), format_line_prefix(prefix, level, utc));
}

LogLine::LogLine(LogLevel level) : level_(level)
{
    // Such a line keeps no logger, so its destructor writes nothing.
    if (Logger::min_level_ > level)
        return;
    logger_ = Logger::default_logger_.lock();
    if (logger_)
        text_ << log_line_prefix(level, logger_->utc);
}

LogLine::~LogLine()
{
    if (logger_)
        logger_->write_line(text_.str(), level_);
}

void log_flush()
{
    if (auto logger = Logger::default_logger_.lock())
        logger->flush();
}

void log_error_and_end(int status, std::string_view text, bool remove_unfinished)
{
    const auto logger = Logger::default_logger_.lock();
    // Built on the stack: memory may have run out. No line for no text.
    std::array<char, 1024> line;
    std::size_t length = 0;
    if (!text.empty()) {
        LinePrefix prefix;
        const std::size_t prefix_length = format_line_prefix(prefix, ERROR, logger && logger->utc);
        // The text is cut so that prefix, text and newline fit the 1024 bytes: a prefix of 50
        // leaves at most 973 bytes of text.
        const std::size_t text_length = std::min(text.size(), line.size() - prefix_length - 1);
        std::memcpy(line.data(), prefix.data(), prefix_length);
        std::memcpy(line.data() + prefix_length, text.data(), text_length);
        line[prefix_length + text_length] = '\n';
        length = prefix_length + text_length + 1;
    }
    const std::string_view whole(line.data(), length);
    if (logger)
        logger->end_at_once(status, whole, remove_unfinished);
    ::end_at_once(status, whole, {nullptr, nullptr, &std::cout}, remove_unfinished);
}

bool log_flush_to_disk()
{
    const auto logger = Logger::default_logger_.lock();
    // True when there is no logger.
    return !logger || logger->flush_to_disk();
}

bool log_recorded_errors()
{
    const auto logger = Logger::default_logger_.lock();
    // True when an ERROR line was logged or any stream failed.
    return logger && (logger->errors() > 0 || logger->failed());
}
