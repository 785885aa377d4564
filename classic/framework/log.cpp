/*
 * Writes timestamped, level-tagged lines to a log file and, when echo is set, to standard output,
 * counting warnings and errors as it goes. mutex_ guards the file, the counters and the closed and
 * failed flags; write_file and report_file_failure expect the caller to hold it already. After the
 * first failed open, write, flush or close, file output stops and one message goes to standard
 * error. close writes the run's counts once, however often it is called.
 */
#include "classic/framework/log.h"

#include "classic/framework/af_exception.h"
#include "classic/framework/file_system.h"
#include "common/end_at_once.h"
#include "common/log_file.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <thread>

#include <unistd.h>

namespace AlgorithmFramework {

Log::~Log()
{
    close();
}

// The lock is dropped before error_counts, which takes mutex_ itself, and taken again to close the
// file.
bool Log::close()
{
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return !file_failed_;
        closed_ = true;
    }
    error_counts("Run complete");
    std::lock_guard lock(mutex_);
    if (file_.is_open()) {
        errno = 0;
        file_.close();
        if (file_.fail())
            report_file_failure(errno);
    }
    return !file_failed_;
}

void Log::flush()
{
    std::lock_guard lock(mutex_);
    std::cout.flush();
    // A log that has already failed is not flushed again, so its failure is reported only once.
    if (file_.is_open() && !file_failed_) {
        errno = 0;
        if (!file_.flush())
            report_file_failure(errno);
    }
}

void Log::write_file(const std::string& text)
{
    if (!file_.is_open() || file_failed_)
        return;
    errno = 0;
    if (!file_.add(text))
        report_file_failure(errno);
}

void Log::report_file_failure(int error_number)
{
    // Only the first failure is printed; any later one would repeat it.
    if (file_failed_)
        return;
    file_failed_ = true;
    // The log cannot carry this message; standard error is the one place left.
    std::cerr << "ERROR: Unable to write log file '" << path_
              << "' : " << std::strerror(error_number != 0 ? error_number : EIO) << std::endl;
}

void Log::error(std::stringstream& message)
{
    std::lock_guard lock(mutex_);
    write_line(&errors, "ERROR", message);
}

void Log::warning(std::stringstream& message)
{
    std::lock_guard lock(mutex_);
    write_line(&warnings, "WARN", message);
}

void Log::status(std::stringstream& message)
{
    std::lock_guard lock(mutex_);
    // Status lines have no counter, so write_line does not flush the console for them.
    write_line(nullptr, "INFO", message);
}

void Log::exception(std::stringstream& message)
{
    {
        std::lock_guard lock(mutex_);
        write_line(&errors, "ERROR", message);
    }
    // The inner scope releases the lock before the throw. line_of has already added the newline,
    // so the exception text ends with one.
    throw AFException(message.str());
}

void Log::end_at_once(int status, std::stringstream& message)
{
    ++errors;
    const bool file_open = file_.is_open() && !file_failed_;
    ::end_at_once(status, line_of("ERROR", message),
                  {&mutex_, file_open ? &file_ : nullptr, echo ? &std::cout : nullptr});
}

std::string Log::line_of(const char* level, std::stringstream& message)
{
    if (!has_newline(message)) {
        // Without seekp, the put position could be at the start and the '\n' would overwrite the
        // first character. For example, "abc" becomes "abc\n".
        message.seekp(0, std::ios::end);
        message << '\n';
        message.flush();
    }
    return prefix(level) + message.str();
}

void Log::write_line(int* counter, const char* level, std::stringstream& message)
{
    if (counter != nullptr)
        ++*counter;
    const std::string line = line_of(level, message);
    // The file first: a console nobody reads holds up only itself.
    write_file(line);
    if (echo) {
        std::cout << line;
        // Counted lines (errors and warnings) are flushed at once; status lines wait for the next
        // flush.
        if (counter != nullptr)
            std::cout.flush();
    }
}

std::string Log::prefix(const std::string& level)
{
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::time_t seconds = static_cast<std::time_t>(now / 1'000'000'000);
    std::tm calendar{};
    gmtime_r(&seconds, &calendar);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &calendar);
    char millis[8];
    // The millisecond part comes from the sub-second nanoseconds. For example, 123456789 ns gives
    // 123 and prints as "123".
    std::snprintf(millis, sizeof millis, "%03d", static_cast<int>((now % 1'000'000'000) / 1'000'000));
    std::ostringstream text;
    text << stamp << ',' << millis << " [" << std::this_thread::get_id() << "] [" << level << "] \t";
    return text.str();
}

bool Log::has_newline(std::stringstream& message)
{
    bool result = false;
    // peek confirms the message is not empty before seeking one character back from its end.
    if (message && message.peek() != std::char_traits<char>::eof()) {
        message.seekg(-1, std::ios::end);
        result = message.get() == '\n';
    }
    // Clears the eof or fail flags set by peek or get, so that line_of can still append to the
    // message and read it.
    message.clear();
    return result;
}

void Log::open(const std::string& path, bool utc_time)
{
    std::lock_guard lock(mutex_);
    if (file_.is_open())
        file_.close();
    FileSystem::mkdir(path);
    path_ = path;
    file_failed_ = false;
    if (const int error = file_.open(path)) {
        // Setting failbit marks the stream as failed as well as setting file_failed_.
        file_.setstate(std::ios::failbit);
        report_file_failure(error);
    }
    utc = utc_time;
}

void Log::start_anew()
{
    std::lock_guard lock(mutex_);
    if (file_failed_)
        return;
    if (const int error = file_.start_anew()) {
        // The earlier log is left as it is now; nothing more of this run goes there.
        report_file_failure(error);
    }
}

void Log::error_counts(const std::string& title)
{
    std::lock_guard lock(mutex_);
    const std::string lines[] = {title, std::to_string(warnings) + " warnings", std::to_string(errors) + " errors",
                                 std::to_string(exceptions) + " exceptions"};
    // Each line's prefix is taken once, so that the console and the file hold the same text.
    std::string text;
    for (const std::string& line : lines)
        text += prefix("INFO") + line + '\n';
    write_file(text);
    if (echo)
        std::cout << text << std::flush;
}

} // namespace AlgorithmFramework
