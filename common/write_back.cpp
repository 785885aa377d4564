/*
 * Starts disk write-back of a file's newly written range, without waiting for it.
 */
#include "common/write_back.h"

#include <fcntl.h>
#include <unistd.h>

void WriteBack::written(int fd)
{
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    // A failed lseek gives -1 and so starts nothing.
    if (end < started_ + Step)
        return;
    ::sync_file_range(fd, started_, end - started_, SYNC_FILE_RANGE_WRITE);
    started_ = end;
}
