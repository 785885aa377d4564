#include "common/log_file.h"

#include "common/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

int LogFile::open(const std::filesystem::path& path)
{
    struct stat file {};
    const int fd = open_regular_file(path, O_WRONLY | O_CREAT | O_APPEND, file);
    if (fd < 0)
        return -fd;
    if (file.st_nlink > 1) {
        ::close(fd);
        return EMLINK;
    }
    path_ = path;
    kept_.clear();
    started_anew_ = false;
    attach(fd);
    return is_open() ? 0 : EIO;
}

bool LogFile::add(std::string_view text)
{
    write(text.data(), static_cast<std::streamsize>(text.size()));
    flush();
    if (good() && !started_anew_)
        kept_ += text;
    return good();
}

int LogFile::start_anew()
{
    if (started_anew_ || !is_open() || !good())
        return 0;
    // Made anew beside the log, never through whatever stands at the name, then renamed over it.
    std::filesystem::path fresh = path_;
    fresh += ".partial";
    if (::unlink(fresh.c_str()) != 0 && errno != ENOENT)
        return errno;
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    int error = write_whole(fd, kept_);
    if (error == 0 && ::rename(fresh.c_str(), path_.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        ::unlink(fresh.c_str());
        return error;
    }
    started_anew_ = true;
    kept_ = std::string();
    attach(fd);
    return is_open() ? 0 : EIO;
}

namespace {

// Whether fd takes a write at once: a pipe with room, a console that is not stopped, a file.
bool writable_at_once(int fd)
{
    pollfd wanted{fd, POLLOUT, 0};
    return ::poll(&wanted, 1, 0) == 1 && (wanted.revents & POLLOUT) != 0;
}

} // namespace

bool write_without_waiting(int fd, std::string_view text)
{
    // A pipe with room takes PIPE_BUF bytes without waiting.
    while (!text.empty() && writable_at_once(fd)) {
        const ssize_t written = ::write(fd, text.data(), std::min<std::size_t>(text.size(), PIPE_BUF));
        if (written < 0 && errno != EINTR)
            return false;
        text.remove_prefix(std::max<ssize_t>(written, 0));
    }
    return text.empty();
}

void write_last_line(std::ostream& stream, int fd, std::string_view text, bool held)
{
    if (held && writable_at_once(fd))
        stream.flush();
    write_without_waiting(fd, text);
}
