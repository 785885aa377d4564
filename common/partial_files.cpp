#include "common/partial_files.h"

#include "common/folders_below.h"
#include "common/regular_file.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Which file a temporary name led to when it was created.
using FileId = std::pair<dev_t, ino_t>;

std::mutex registry_mutex;
std::map<fs::path, FileId> registered; // final path -> its temporary file
std::set<fs::path> published_folders;  // the folders of the files renamed so far
bool discarded = false;                // set once the run was interrupted

// Tries to create a temporary file anew; something may take the name again in between.
constexpr int Create_attempts = 8;

} // namespace

fs::path PartialFiles::partial_path(const fs::path& final_path)
{
    fs::path path = final_path;
    path += Suffix;
    return path;
}

namespace {

// Makes way for a new temporary file of final_path: a file under the final name is removed.
// The caller holds the registry's lock. Returns 0 or the system error number.
int clear_final_name(const fs::path& final_path)
{
    if (discarded)
        return ECANCELED;
    // A link is a file like any other here, whatever it leads to: only a folder stays.
    std::error_code error;
    const fs::file_type type = fs::symlink_status(final_path, error).type();
    if (type == fs::file_type::directory)
        return EISDIR;
    if (type != fs::file_type::not_found && !fs::remove(final_path, error) && error)
        return error.value();
    return 0;
}

// Creates the temporary file of final_path anew and registers it: whatever stands at its name
// is removed, and the file is created exclusively without following a link, so that nothing
// else is ever written through the name. The caller holds the registry's lock. Returns the
// descriptor, or minus the system error number.
int create_registered(const fs::path& final_path)
{
    if (const int error = clear_final_name(final_path))
        return -error;
    const fs::path partial = PartialFiles::partial_path(final_path);
    for (int attempt = 0; attempt < Create_attempts; ++attempt) {
        if (::unlink(partial.c_str()) != 0 && errno != ENOENT)
            return -errno;
        const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        struct stat file {};
        if (fd >= 0 && ::fstat(fd, &file) == 0) {
            registered[final_path] = {file.st_dev, file.st_ino};
            return fd;
        }
        if (fd >= 0 || errno != EEXIST) {
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            return -error;
        }
    }
    return -EEXIST;
}

// Whether the temporary name of final_path still leads to the file created for it: a regular
// file of the same device and inode, not a link. Looked at without opening it, so that nothing
// put at the name is waited for. Returns 0, Replaced or the system error number.
int check_registered(const fs::path& final_path, const FileId& id)
{
    struct stat file {};
    if (::lstat(PartialFiles::partial_path(final_path).c_str(), &file) != 0)
        return errno == ENOENT ? PartialFiles::Replaced : errno;
    return S_ISREG(file.st_mode) && FileId{file.st_dev, file.st_ino} == id ? 0 : PartialFiles::Replaced;
}

// Opens the registered temporary file of final_path for appending, provided its name still
// leads to the file created for it. Opened without waiting and without following a link, so that
// a pipe or a link put in its place neither holds the run up nor is ever written. Returns the
// descriptor, or minus the system error number (Replaced for another file at the name).
int reopen_registered(const fs::path& final_path, const FileId& id)
{
    struct stat file {};
    const int fd = open_regular_file(PartialFiles::partial_path(final_path), O_WRONLY | O_APPEND, file);
    // A link, a pipe or nothing at all at the name is not the file.
    if (fd == -ELOOP || fd == -ENXIO || fd == -ENOENT)
        return -PartialFiles::Replaced;
    if (fd >= 0 && FileId{file.st_dev, file.st_ino} != id) {
        ::close(fd);
        return -PartialFiles::Replaced;
    }
    return fd;
}

// Flushes the folder's entries to the disk; a folder that cannot be opened for it (one the run
// may write into but not read) with its whole file system, through file_system_fd when that is
// open on the same file system. Returns 0 or the system error number.
int sync_folder(const fs::path& folder, int file_system_fd)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat named {};
        struct stat open_file {};
        if (error != EACCES || file_system_fd < 0 || ::stat(folder.c_str(), &named) != 0 ||
            ::fstat(file_system_fd, &open_file) != 0 || named.st_dev != open_file.st_dev)
            return error;
        return ::syncfs(file_system_fd) == 0 ? 0 : errno;
    }
    // A file system that cannot flush a folder (EINVAL) keeps its renames as well as it can.
    const int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return error;
}

// The folders of the published files, and those from top down to each that lies
// inside it. The caller holds the registry's lock.
std::set<fs::path> folders_to_sync(const fs::path& top)
{
    std::set<fs::path> folders;
    for (const fs::path& published : published_folders) {
        folders.insert(published.empty() ? fs::path(".") : published.lexically_normal());
        for (const fs::path& step : folders_below(top, published)) {
            const fs::path folder = (top / step).lexically_normal();
            // The parent of the first step is top itself; the others are steps too.
            const fs::path parent = folder.parent_path();
            folders.insert(folder);
            folders.insert(parent.empty() ? fs::path(".") : parent);
        }
    }
    return folders;
}

} // namespace

int PartialFiles::open(DescriptorStream& out, const fs::path& final_path, bool append)
{
    // The file is created under the lock, so that an interruption removes every file it sees
    // registered and no file appears after it.
    std::lock_guard lock(registry_mutex);
    if (discarded)
        return ECANCELED;
    const auto earlier = append ? registered.find(final_path) : registered.end();
    const int fd =
        earlier != registered.end() ? reopen_registered(final_path, earlier->second) : create_registered(final_path);
    if (fd < 0)
        return -fd;
    out.attach(fd);
    return out.is_open() ? 0 : EIO;
}

int PartialFiles::create(const fs::path& final_path, const std::function<int(int fd)>& make)
{
    std::lock_guard lock(registry_mutex);
    if (discarded)
        return ECANCELED;
    const int fd = create_registered(final_path);
    if (fd < 0)
        return -fd;
    if (const int error = make(fd)) {
        ::close(fd);
        registered.erase(final_path);
        ::unlink(partial_path(final_path).c_str());
        return error;
    }
    return 0;
}

std::string PartialFiles::error_text(int error)
{
    if (error == Replaced)
        return "its temporary name no longer leads to the file this run wrote there";
    return std::system_category().message(error);
}

bool PartialFiles::publish(const fs::path& final_path, std::string& error)
{
    std::lock_guard lock(registry_mutex);
    const auto file = registered.find(final_path);
    if (discarded || file == registered.end()) {
        error = std::make_error_code(std::errc::operation_canceled).message();
        return false;
    }
    const FileId id = file->second;
    registered.erase(file);
    if (const int mismatch = check_registered(final_path, id)) {
        error = error_text(mismatch);
        return false;
    }
    std::error_code code;
    fs::rename(partial_path(final_path), final_path, code);
    if (code) {
        error = code.message();
        return false;
    }
    published_folders.insert(final_path.parent_path());
    return true;
}

bool PartialFiles::check(const fs::path& final_path, std::string& error)
{
    std::lock_guard lock(registry_mutex);
    const auto entry = registered.find(final_path);
    const int code = discarded || entry == registered.end() ? ECANCELED : check_registered(final_path, entry->second);
    if (code != 0)
        error = error_text(code);
    return code == 0;
}

bool PartialFiles::sync_folders(const fs::path& top, std::vector<std::string>& errors, int file_system_fd)
{
    std::set<fs::path> folders;
    {
        std::lock_guard lock(registry_mutex);
        folders = folders_to_sync(top);
    }
    bool ok = true;
    for (const fs::path& folder : folders) {
        if (const int error = sync_folder(folder, file_system_fd)) {
            errors.push_back("Cannot flush the folder '" + folder.string() +
                             "' to the disk: " + std::system_category().message(error));
            ok = false;
        }
    }
    return ok;
}

bool PartialFiles::leave(const fs::path& final_path)
{
    std::lock_guard lock(registry_mutex);
    return registered.erase(final_path) != 0;
}

bool PartialFiles::publish_all(std::vector<std::string>& errors)
{
    std::vector<fs::path> files;
    {
        std::lock_guard lock(registry_mutex);
        for (const auto& entry : registered)
            files.push_back(entry.first);
    }
    // Every file is checked before the first is renamed.
    bool ok = true;
    for (const bool renaming : {false, true}) {
        for (const fs::path& file : files) {
            std::string error;
            if (!(renaming ? publish(file, error) : check(file, error))) {
                errors.push_back("Cannot rename '" + partial_path(file).string() + "' to '" + file.filename().string() +
                                 "' : " + error);
                ok = false;
            }
        }
        if (!ok)
            return false;
    }
    return true;
}

void PartialFiles::discard(const fs::path& final_path)
{
    std::lock_guard lock(registry_mutex);
    std::error_code ignored;
    if (registered.erase(final_path) != 0)
        fs::remove(partial_path(final_path), ignored);
}

void PartialFiles::discard_all()
{
    std::lock_guard lock(registry_mutex);
    discarded = true;
    for (const auto& entry : registered) {
        std::error_code ignored;
        fs::remove(partial_path(entry.first), ignored);
    }
    registered.clear();
}

void PartialFiles::forget_all()
{
    std::lock_guard lock(registry_mutex);
    registered.clear();
    published_folders.clear();
    discarded = false;
}
