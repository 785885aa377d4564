#pragma once
// One run per output folder: an exclusive lock (flock) on a lock file in the folder, held for
// the life of the object. The kernel releases it when the process ends, however it ends, so a
// killed run never leaves the folder locked. The lock file is opened for reading and writing,
// as an exclusive lock on a network folder (NFS) needs; a lock file the run creates is readable
// and writable by every user, so that another user's later run can do the same. Where writing
// is refused (another user's file of an older build, a read-only folder), reading is enough on
// a local folder. A lock file that can be neither opened nor locked refuses the run, with a
// reason that names its owner.
//
//   OutputFolderLock lock;
//   std::string why;
//   if (!lock.acquire("/data/out1", why)) ... refuse the run, why says what went wrong
#include <filesystem>
#include <string>

class OutputFolderLock {
public:
    // The lock file's name in the output folder, shared by both programs.
    static constexpr const char* FileName = ".quillon.lock";

    OutputFolderLock() = default;
    // Removes the lock file and releases the lock.
    ~OutputFolderLock();
    OutputFolderLock(const OutputFolderLock&) = delete;
    OutputFolderLock& operator=(const OutputFolderLock&) = delete;

    // Takes the lock without waiting. False, with the reason in error, when another process
    // holds it or the lock file cannot be made, opened or locked.
    bool acquire(const std::filesystem::path& folder, std::string& error);

    // The lock file's descriptor, or -1 when no lock is held: one open on the output folder's
    // file system, through which it can be flushed when the folder cannot be opened.
    int fd() const { return fd_; }

    // Removes the lock files of the locks this process holds, as a normal end does; the locks
    // themselves go with the process. For a run that ends at once, without destructors
    // (SIGINT, SIGTERM).
    static void remove_held_lock_files();

private:
    int fd_ = -1;
    std::filesystem::path path_;
};
