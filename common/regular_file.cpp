/*
 * Opens a file without waiting or following links, then checks through the same descriptor that it
 * is a regular file before clearing O_NONBLOCK. A second function writes a whole text, retrying
 * short and interrupted writes.
 */
#include "common/regular_file.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

int open_regular_file(const std::filesystem::path& path, int flags, struct stat& file)
{
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return -errno;
    // The check runs on the opened descriptor rather than on the name, so the file checked is the
    // file kept; anything not regular fails with ENXIO and is closed.
    int error = ::fstat(fd, &file) != 0 ? errno : !S_ISREG(file.st_mode) ? ENXIO : 0;
    if (error == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        return -error;
    }
    return fd;
}

int write_whole(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written > 0)
            text.remove_prefix(static_cast<std::size_t>(written));
        else if (written == 0)
            return EIO;
        else if (errno != EINTR)
            return errno;
    }
    return 0;
}
