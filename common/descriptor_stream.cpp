#include "common/descriptor_stream.h"

#include <cerrno>

#include <unistd.h>

namespace {

// Flushes fd's data to the disk. A file that cannot be flushed by its nature (EINVAL) is as
// safe as its file system makes it.
bool data_on_disk(int fd)
{
    return ::fdatasync(fd) == 0 || errno == EINVAL;
}

// Keeps errno (EIO when it is 0) as a stream's first error, when it has none yet.
void keep_first_error(int& error_number)
{
    if (error_number == 0)
        error_number = errno != 0 ? errno : EIO;
}

} // namespace

void DescriptorStream::attach(int fd)
{
    if (is_open())
        close();
    error_number_ = 0;
    buffer_ = std::make_unique<Buffer>(fd, error_number_);
    if (!buffer_->is_open()) {
        buffer_.reset();
        if (fd >= 0)
            ::close(fd);
    }
    rdbuf(buffer_.get());
}

void DescriptorStream::close()
{
    const bool synced = sync_to_disk();
    if (!buffer_ || !buffer_->close() || !synced) {
        if (synced)
            keep_first_error(error_number_);
        setstate(std::ios::failbit);
        errno = error_number_;
    }
}

bool DescriptorStream::sync_to_disk()
{
    if (!is_open()) {
        errno = EBADF;
        keep_first_error(error_number_);
        return false;
    }
    if (buffer_->pubsync() == 0 && data_on_disk(buffer_->fd()))
        return true;
    keep_first_error(error_number_);
    return false;
}

DescriptorStream::Buffer::int_type DescriptorStream::Buffer::overflow(int_type c)
{
    const int_type result = stdio_filebuf::overflow(c);
    if (traits_type::eq_int_type(result, traits_type::eof()))
        keep_first_error(error_number_);
    return result;
}

int DescriptorStream::Buffer::sync()
{
    const int result = stdio_filebuf::sync();
    if (result != 0)
        keep_first_error(error_number_);
    else if (is_open())
        write_back_.written(fd());
    return result;
}
