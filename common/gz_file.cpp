#include "common/gz_file.h"

#include "common/write_back.h"

#include <zlib.h>

#include <cerrno>
#include <new>

#include <unistd.h>

struct GzStream {
    gzFile file = nullptr;
    int fd = -1; // the descriptor written, or -1
    WriteBack write_back;
};

namespace {

// zlib keeps running out of memory as an error of the file; it is thrown as any allocation's.
void throw_when_out_of_memory(GzFile file)
{
    int code = Z_OK;
    gzerror(file->file, &code);
    if (code == Z_MEM_ERROR)
        throw std::bad_alloc();
}

GzFile wrapped(gzFile file, int fd)
{
    return file == nullptr ? nullptr : new GzStream{file, fd, {}};
}

} // namespace

GzFile gz_open(const std::string& path, const char* mode)
{
    return wrapped(gzopen(path.c_str(), mode), -1);
}

GzFile gz_dopen(int fd, const char* mode)
{
    // Only a file being written is flushed to the disk.
    const bool writing = mode != nullptr && mode[0] != 'r';
    return wrapped(gzdopen(fd, mode), writing ? fd : -1);
}

int gz_buffer(GzFile file, unsigned size)
{
    return gzbuffer(file->file, size);
}

int gz_setparams(GzFile file, int level, int strategy)
{
    return gzsetparams(file->file, level, strategy);
}

int gz_read(GzFile file, void* buffer, unsigned size)
{
    return gzread(file->file, buffer, size);
}

int gz_write(GzFile file, const void* buffer, unsigned size)
{
    const int written = gzwrite(file->file, buffer, size);
    if (written == 0 && size > 0)
        throw_when_out_of_memory(file);
    if (file->fd >= 0)
        file->write_back.written(file->fd);
    return written;
}

int gz_flush(GzFile file, int flush)
{
    const int result = gzflush(file->file, flush);
    if (result != Z_OK)
        throw_when_out_of_memory(file);
    if (file->fd >= 0)
        file->write_back.written(file->fd);
    return result;
}

int gz_close(GzFile file)
{
    // The last member is finished first (the close then adds nothing), so that the whole file
    // reaches the disk through the descriptor that wrote it.
    int flushed = Z_OK;
    if (file->fd >= 0) {
        flushed = gzflush(file->file, Z_FINISH);
        if (flushed == Z_OK && ::fdatasync(file->fd) != 0 && errno != EINVAL)
            flushed = Z_ERRNO;
    }
    const int result = gzclose(file->file);
    delete file;
    return flushed != Z_OK ? flushed : result;
}

std::string gz_error(GzFile file)
{
    int code = Z_OK;
    const char* text = gzerror(file->file, &code);
    return code == Z_OK || text == nullptr ? std::string() : std::string(text);
}
