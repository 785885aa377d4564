#include "common/descriptor_stream.h"

#include <unistd.h>

void DescriptorStream::attach(int fd)
{
    if (is_open())
        close();
    buffer_ = std::make_unique<Buffer>(fd);
    if (!buffer_->is_open()) {
        buffer_.reset();
        if (fd >= 0)
            ::close(fd);
    }
    rdbuf(buffer_.get());
}

void DescriptorStream::close()
{
    if (!buffer_ || !buffer_->close())
        setstate(std::ios::failbit);
}

int DescriptorStream::Buffer::sync()
{
    const int result = stdio_filebuf::sync();
    if (result == 0 && is_open())
        write_back_.written(fd());
    return result;
}
