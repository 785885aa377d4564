#pragma once
// Runs one set-up step; an exception out of it fails the step like any logged error:
// ERROR "Exception detected during initialization: " + its text, log flushed, false. Memory
// that runs out is no fault of the step: it goes on to the run, which reports it.
#include "common/memory_failure.h"
#include "converter/app/logger.h"

#include <exception>

template <typename Step>
bool guarded_step(Step&& step)
{
    try {
        return step();
    } catch (const std::exception& e) {
        if (is_memory_failure(e))
            throw;
        log_error() << "Exception detected during initialization: " << e.what();
        log_flush();
        return false;
    }
}
