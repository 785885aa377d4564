#pragma once
// Output files written under a temporary name, the final name followed by ".partial", in the
// folder of the final name, and renamed to the final name once complete. A file under its
// final name is therefore never one that an interrupted or killed run cut short.
//
// Every temporary file is created anew: whatever stands at its name (a file of an earlier run, a
// link someone put there) is removed, and the file is created exclusively, never through a
// link, so that no file outside the folder is ever written. The rename to the final name
// replaces whatever stands there.
//
// A file's data is flushed to the disk through the descriptor that wrote it before that is closed
// (DescriptorStream::close and gz_close do it), and a file is renamed only while its temporary
// name still leads to that very file: a file or a pipe someone put in its place is never given a
// final name, nor waited for. sync_folders then flushes the folders that the renames changed:
// once it returned, a crash or a power cut leaves every published file whole under its final
// name.
//
// The registry is process-wide. An interrupted run removes every file still under its
// temporary name (discard_all); from then on nothing is opened or renamed any more. Nothing done
// under the registry's lock waits for anything but the file system.
//
//   DescriptorStream out;
//   if (const int error = PartialFiles::open(out, "FC1_L01_Read1.fastq.gz", false)) ...
//   ... write, close (which flushes it to the disk) ...
//   std::string why;
//   if (!PartialFiles::publish("FC1_L01_Read1.fastq.gz", why)) ...
//   ... every file published ...
//   std::vector<std::string> errors;
//   if (!PartialFiles::sync_folders(output_folder, errors)) ... the run fails ...
#include "common/descriptor_stream.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class PartialFiles {
public:
    static constexpr const char* Suffix = ".partial";
    // The error of a temporary name that no longer leads to the file written through it.
    static constexpr int Replaced = ESTALE;

    // The text of an error number that open or create returned.
    static std::string error_text(int error);

    // final_path with Suffix appended to its file name.
    static std::filesystem::path partial_path(const std::filesystem::path& final_path);

    // Opens the temporary file of final_path for binary output. With append, a file that is
    // registered already (an earlier lane's, for merged lanes) is extended, provided the name
    // still leads to that very file (else Replaced; whatever stands there is opened without
    // waiting and never written); otherwise the temporary file is created anew and a file
    // under the final name is removed, so that an earlier run's output never passes for this
    // run's. Returns 0, or the system error number (EISDIR for a folder under either name).
    static int open(DescriptorStream& out, const std::filesystem::path& final_path, bool append);

    // The same for a writer of its own (a gzip file, say): removes a file under the final name,
    // creates the temporary file anew and calls make with its descriptor, under the registry's
    // lock. make returns 0, having taken the descriptor over, or a system error number, and
    // the file is then removed. On 0 the file is registered. Returns the first error, or 0.
    //   PartialFiles::create(name, [&](int fd) { file = gz_dopen(fd, "wb"); ... });
    static int create(const std::filesystem::path& final_path, const std::function<int(int fd)>& make);

    // Renames the temporary file, closed and flushed, to final_path and remembers its folder
    // for sync_folders. False, with the reason in error, when its temporary name no longer
    // leads to the file created for it (a regular file, the same device and inode), the rename
    // fails or the file is not registered; the file then stays under its temporary name.
    static bool publish(const std::filesystem::path& final_path, std::string& error);

    // Whether the file could be published now: it is registered and its temporary name still
    // leads to it. False with the reason in error. The files of a lane are checked together
    // before any of them is renamed.
    static bool check(const std::filesystem::path& final_path, std::string& error);

    // Flushes to the disk every folder a file was published into, and the folders between it
    // and top (the output folder, or the folder that holds it when the run made it), so that the
    // renames outlast a crash. A folder the run may write into but not read (a drop box) cannot
    // be opened to be flushed: its whole file system is flushed instead (syncfs) through
    // file_system_fd, a descriptor open on a file there (the output folder's lock file). One
    // message per folder that cannot be flushed is appended to errors.
    static bool sync_folders(const std::filesystem::path& top, std::vector<std::string>& errors,
                             int file_system_fd = -1);

    // Forgets the file without renaming it: it stays under its temporary name, for
    // inspection, and is no longer removed by discard_all. False when it is not registered.
    static bool leave(const std::filesystem::path& final_path);

    // Publishes every registered file, none when one of them fails the check; one message per
    // failure is appended to errors.
    static bool publish_all(std::vector<std::string>& errors);

    // Removes the temporary file of final_path and forgets it.
    static void discard(const std::filesystem::path& final_path);

    // Removes every registered temporary file; later opens and renames fail.
    static void discard_all();

    // Forgets every registered file and published folder without touching them (for tests that
    // act as several runs).
    static void forget_all();
};
