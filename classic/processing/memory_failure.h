#pragma once
// Whether an exception tells that the process ran out of memory: an allocation that failed, or
// a thread that could not be started (its stack could not be mapped, or the process may start
// no more threads), which the run takes alike. Such an exception is never blamed on an input
// file:
//   catch (const std::exception& error) {
//       if (is_memory_failure(error))
//           throw;
//       ... the file's fault ...
#include <exception>
#include <new>
#include <system_error>

// A thread that could not be started.
inline bool is_thread_start_failure(const std::exception& error)
{
    const auto* system = dynamic_cast<const std::system_error*>(&error);
    return system != nullptr && system->code() == std::errc::resource_unavailable_try_again;
}

inline bool is_memory_failure(const std::exception& error)
{
    return dynamic_cast<const std::bad_alloc*>(&error) != nullptr || is_thread_start_failure(error);
}
