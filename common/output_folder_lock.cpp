#include "common/output_folder_lock.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The lock files of the locks this process holds, each removed once, by whichever end comes
// first: so a later run's lock file of the same name is never removed. Never destroyed, since
// a lock may be held by a static object.
std::mutex held_mutex;
std::set<std::filesystem::path>& held_paths = *new std::set<std::filesystem::path>;

// Opens an existing lock file, another user's included, without creating it (a shared folder
// may forbid creating over another's file). For reading and writing, as an exclusive lock on a
// network folder needs; for reading alone when writing is refused, which is enough for a
// local folder. Without waiting: a pipe put at the name must not hold the run up.
int open_existing(const std::filesystem::path& path)
{
    constexpr int flags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    const int fd = ::open(path.c_str(), O_RDWR | flags);
    if (fd >= 0 || (errno != EACCES && errno != EROFS && errno != EPERM))
        return fd;
    return ::open(path.c_str(), O_RDONLY | flags);
}

// Opens the lock file: an existing one, else a new one. Returns the descriptor, or -1 with
// errno set.
int open_lock_file(const std::filesystem::path& path)
{
    for (;;) {
        int fd = open_existing(path);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // Readable and writable by every user whatever the umask, so that another user's
            // later run, in a shared folder, can open it for writing too.
            ::fchmod(fd, 0666);
            return fd;
        }
        if (errno != EEXIST)
            return fd;
    }
}

// The user name of uid, or "uid <number>" when it has none.
std::string user_name(uid_t uid)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> text(16384);
    if (::getpwuid_r(uid, &entry, text.data(), text.size(), &found) == 0 && found != nullptr)
        return std::string("user ") + found->pw_name;
    return "uid " + std::to_string(uid);
}

} // namespace

bool OutputFolderLock::acquire(const std::filesystem::path& folder, std::string& error)
{
    const std::filesystem::path path = folder / FileName;
    // A lock file that stands and cannot be used: left by another user's run, say, of an
    // older build that made it readable by its owner alone.
    const auto refuse_standing = [&](const char* what, int code) {
        struct stat standing {};
        if (::lstat(path.c_str(), &standing) != 0)
            return false;
        error = "the lock file " + path.string() + " of " + user_name(standing.st_uid) + " cannot be " + what + ": " +
                std::strerror(code) + "; it may be removed when no run is writing into " + folder.string();
        return true;
    };
    // A run that ends removes its lock file while holding the lock. A process that opened the
    // file just before may then lock the removed file, so the lock only counts when the locked
    // file is still the one under the name; otherwise try again with the new file.
    for (;;) {
        const int fd = open_lock_file(path);
        if (fd < 0) {
            const int code = errno;
            if (!refuse_standing("opened", code))
                error = "cannot create the lock file " + path.string() + ": " + std::strerror(code);
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int code = errno;
            ::close(fd);
            if (code == EWOULDBLOCK)
                error = "another run is writing to " + folder.string();
            else if (!refuse_standing("locked", code))
                error = "cannot lock " + path.string() + ": " + std::strerror(code);
            return false;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            fd_ = fd;
            path_ = path;
            std::lock_guard lock(held_mutex);
            held_paths.insert(path);
            return true;
        }
        ::close(fd);
    }
}

void OutputFolderLock::remove_held_lock_files()
{
    std::lock_guard lock(held_mutex);
    for (const std::filesystem::path& path : held_paths)
        ::unlink(path.c_str());
    held_paths.clear();
}

OutputFolderLock::~OutputFolderLock()
{
    if (fd_ < 0)
        return;
    {
        std::lock_guard lock(held_mutex);
        if (held_paths.erase(path_) != 0)
            ::unlink(path_.c_str());
    }
    ::close(fd_);
}
