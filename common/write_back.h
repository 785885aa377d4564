#pragma once
// Starts the write-back to the disk of an output file while it grows, a few megabytes at a
// time, so that the flush before its rename (see partial_files.h) finds little left to write.
//   WriteBack write_back;
//   ... write to fd ...
//   write_back.written(fd);   // after each write or flush
#include <sys/types.h>

class WriteBack {
public:
    // How much is written before its write-back is started.
    static constexpr off_t Step = off_t(8) << 20;

    // Starts the write-back of what fd's offset has passed since the last start, once that
    // is Step or more. It only starts it: a failure shows at the flush.
    void written(int fd);

private:
    off_t started_ = 0; // write-back started up to here
};
