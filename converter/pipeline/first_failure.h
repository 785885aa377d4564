#pragma once
// The first exception that the threads of a stage hand in, kept for the thread that answers
// for the stage:
//   thread:   catch (...) { failure.keep(std::current_exception()); }
//   answering: failure.rethrow();  // when one was kept
#include <exception>
#include <mutex>
#include <utility>

class FirstFailure {
public:
    void keep(std::exception_ptr error)
    {
        std::lock_guard lock(mutex_);
        if (!error_)
            error_ = std::move(error);
    }

    // The kept exception, or none.
    std::exception_ptr get() const
    {
        std::lock_guard lock(mutex_);
        return error_;
    }

    void rethrow() const
    {
        if (const std::exception_ptr error = get())
            std::rethrow_exception(error);
    }

private:
    mutable std::mutex mutex_;
    std::exception_ptr error_;
};
