#include "common/log_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

int open_log_file(const std::filesystem::path& path, DescriptorStream& out)
{
    // Opened without waiting, so that a pipe at the name cannot hold the run up; a pipe that has
    // a reader, or another file that is not a regular one, is refused like a pipe without one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0)
        return errno;
    struct stat file {};
    int error = ::fstat(fd, &file) != 0 ? errno : 0;
    if (error == 0)
        error = !S_ISREG(file.st_mode) ? ENXIO : file.st_nlink > 1 ? EMLINK : 0;
    if (error == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        return error;
    }
    out.attach(fd);
    return out.is_open() ? 0 : EIO;
}

int start_log_anew(const std::filesystem::path& path, DescriptorStream& out, std::string_view text)
{
    // Made anew beside the log, never through whatever stands at the name, then renamed over it.
    std::filesystem::path fresh = path;
    fresh += ".partial";
    if (::unlink(fresh.c_str()) != 0 && errno != ENOENT)
        return errno;
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    int error = 0;
    while (error == 0 && !text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written > 0)
            text.remove_prefix(static_cast<std::size_t>(written));
        else if (written == 0 || errno != EINTR)
            error = written == 0 ? EIO : errno;
    }
    if (error == 0 && ::rename(fresh.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        ::unlink(fresh.c_str());
        return error;
    }
    out.attach(fd);
    return out.is_open() ? 0 : EIO;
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
