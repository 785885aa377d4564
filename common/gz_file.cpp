#include "common/gz_file.h"

#include <zlib.h>

#include <new>

namespace {

// zlib keeps running out of memory as an error of the file; it is thrown as any allocation's.
void throw_when_out_of_memory(GzFile file)
{
    int code = Z_OK;
    gzerror(file, &code);
    if (code == Z_MEM_ERROR)
        throw std::bad_alloc();
}

} // namespace

GzFile gz_open(const std::string& path, const char* mode)
{
    return gzopen(path.c_str(), mode);
}

GzFile gz_dopen(int fd, const char* mode)
{
    return gzdopen(fd, mode);
}

int gz_buffer(GzFile file, unsigned size)
{
    return gzbuffer(file, size);
}

int gz_setparams(GzFile file, int level, int strategy)
{
    return gzsetparams(file, level, strategy);
}

int gz_read(GzFile file, void* buffer, unsigned size)
{
    return gzread(file, buffer, size);
}

int gz_write(GzFile file, const void* buffer, unsigned size)
{
    const int written = gzwrite(file, buffer, size);
    if (written == 0 && size > 0)
        throw_when_out_of_memory(file);
    return written;
}

int gz_flush(GzFile file, int flush)
{
    const int result = gzflush(file, flush);
    if (result != Z_OK)
        throw_when_out_of_memory(file);
    return result;
}

int gz_close(GzFile file)
{
    return gzclose(file);
}

std::string gz_error(GzFile file)
{
    int code = Z_OK;
    const char* text = gzerror(file, &code);
    return code == Z_OK || text == nullptr ? std::string() : std::string(text);
}
