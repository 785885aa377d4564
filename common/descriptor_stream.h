#pragma once
// An output stream on a file descriptor that the caller opened itself, with flags an
// std::ofstream cannot give (O_EXCL, O_NOFOLLOW). It takes the descriptor over and closes it
// with the stream. For the calls the writers make it behaves as std::ofstream does: is_open,
// close (a failed close sets failbit), write, flush and the state flags. Each flush also starts
// the write-back to the disk of what reached the file (see write_back.h), and close puts the
// file's data on the disk before it lets the descriptor go, so that a file closed without error
// outlasts a crash once its name does.
//   DescriptorStream out;
//   out.attach(::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666));
//   out << text; out.close(); if (out.fail()) ...
#include "common/write_back.h"

#include <ext/stdio_filebuf.h>

#include <memory>
#include <ostream>

class DescriptorStream : public std::ostream {
public:
    DescriptorStream() : std::ostream(nullptr) {}
    DescriptorStream(const DescriptorStream&) = delete;
    DescriptorStream& operator=(const DescriptorStream&) = delete;

    // Writes to fd from now on (a file open before is closed first); the state flags are
    // cleared. A descriptor that cannot be taken over is closed and leaves badbit set.
    void attach(int fd);
    bool is_open() const { return buffer_ && buffer_->is_open(); }
    // The descriptor written to, or -1 when none is open.
    int fd() const { return is_open() ? buffer_->fd() : -1; }
    // Writes what is buffered, flushes the file's data to the disk (fdatasync) and closes the
    // descriptor; failbit when any of that fails or when nothing was open.
    void close();
    // Writes what is buffered and flushes the file's data to the disk, keeping it open; false,
    // with errno set, when either fails.
    bool sync_to_disk();
    // The system error number of the first write, flush or close that failed, or 0.
    int error_number() const { return error_number_; }

private:
    class Buffer : public __gnu_cxx::stdio_filebuf<char> {
    public:
        Buffer(int fd, int& error_number)
            : stdio_filebuf(fd, std::ios::out | std::ios::binary), error_number_(error_number)
        {
        }

    protected:
        int sync() override;
        int_type overflow(int_type c) override;

    private:
        WriteBack write_back_;
        int& error_number_;
    };

    std::unique_ptr<Buffer> buffer_;
    int error_number_ = 0;
};
