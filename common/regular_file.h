#pragma once
// Opens a file that must be a regular one, without waiting and without following a link: a
// pipe, a device or a link someone put at the name can neither hold the run up nor be written
// through. Once opened, the descriptor waits as usual.
//   struct stat file {};
//   const int fd = open_regular_file(path, O_WRONLY | O_APPEND, file);
//   if (fd < 0) ... -fd is the system error number ...
#include <filesystem>
#include <string_view>

#include <sys/stat.h>

// Opens path with flags (O_NONBLOCK, O_NOFOLLOW and O_CLOEXEC added; O_CREAT takes mode 0666)
// and fills file with its status. Returns the descriptor, or minus the system error number:
// ELOOP for a link, ENXIO for a file that is not a regular one (a pipe without a reader
// included).
int open_regular_file(const std::filesystem::path& path, int flags, struct stat& file);

// Writes the whole text to fd, which never keeps a writer waiting for long (a regular file).
// Returns 0 or the system error number.
int write_whole(int fd, std::string_view text);
