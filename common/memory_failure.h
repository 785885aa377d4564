#pragma once
// Whether an exception tells that the process ran out of memory: an allocation that failed, or
// a thread that could not be started (its stack could not be mapped, or the process may start
// no more threads), which the run takes alike. Such an exception is never blamed on an input
// file:
//   catch (const std::exception& error) {
//       if (is_memory_failure(error))
//           throw;
//       ... the file's fault ...
// The run then ends with one ERROR, out_of_memory_message, that names what it was doing.
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

// A thread that could not be started: std::thread's std::system_error, or the task
// scheduler's own report of a worker thread it could not start, a std::runtime_error whose
// text begins with "pthread_create has failed".
inline bool is_thread_start_failure(const std::exception& error)
{
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return system->code() == std::errc::resource_unavailable_try_again;
    constexpr char Scheduler_text[] = "pthread_create has failed";
    return dynamic_cast<const std::runtime_error*>(&error) != nullptr &&
           std::strncmp(error.what(), Scheduler_text, sizeof Scheduler_text - 1) == 0;
}

inline bool is_memory_failure(const std::exception& error)
{
    return dynamic_cast<const std::bad_alloc*>(&error) != nullptr || is_thread_start_failure(error);
}

// The ERROR text of a run that ran out of memory while doing step, e.g. "converting lane 1".
inline std::string out_of_memory_message(const std::string& step, const std::exception& error)
{
    return "The run ran out of memory while " + step +
           (is_thread_start_failure(error) ? " (a thread could not be started)" : "");
}
