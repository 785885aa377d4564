#include "converter/app/out_of_memory.h"

#include "common/memory_failure.h"
#include "converter/app/logger.h"
#include "converter/app/run_abort.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace {

// The ERROR texts for the current step, built when the step is named, so that a memory failure
// that ends the process at once needs no memory to be reported.
struct StepMessages {
    std::string allocation;
    std::string thread;

    const std::string& of(const std::exception& error) const
    {
        return is_thread_start_failure(error) ? thread : allocation;
    }
};

std::atomic<std::shared_ptr<const StepMessages>> step_messages;
std::terminate_handler earlier_handler = nullptr;

// The run's one memory ERROR: not yet written, being written by the thread reporter, written.
enum ReportState { Unreported, Reporting, Reported };
std::atomic<ReportState> report_state{Unreported};
std::atomic<std::thread::id> reporter;

// Whether the ERROR is still to be written when the process ends at once. A thread that is
// writing it is waited for a moment, unless it is the one that ends the process.
bool claim_last_report()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (report_state == Reporting && reporter.load() != std::this_thread::get_id() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return report_state.exchange(Reported) != Reported;
}

[[noreturn]] void end_on_termination()
{
    // One thread ends the process; any other that terminates meanwhile waits for it.
    static std::atomic_flag ending;
    if (ending.test_and_set())
        for (;;)
            pause();
    const std::shared_ptr<const StepMessages> messages = step_messages.load();
    const std::string* message = nullptr;
    try {
        if (const std::exception_ptr error = std::current_exception())
            std::rethrow_exception(error);
    } catch (const std::exception& error) {
        if (messages && is_memory_failure(error))
            message = &messages->of(error);
    } catch (...) {
    }
    if (!message) {
        if (earlier_handler)
            earlier_handler();
        std::abort();
    }
    static const std::string none;
    fail_run_at_once(claim_last_report() ? *message : none);
}

} // namespace

void set_run_step(const std::string& step)
{
    const std::system_error thread(std::make_error_code(std::errc::resource_unavailable_try_again));
    step_messages.store(std::make_shared<const StepMessages>(
        StepMessages{out_of_memory_message(step, std::bad_alloc()), out_of_memory_message(step, thread)}));
}

bool report_out_of_memory(const std::exception& error)
{
    if (!is_memory_failure(error))
        return false;
    const std::shared_ptr<const StepMessages> messages = step_messages.load();
    ReportState state = Unreported;
    if (!messages || !report_state.compare_exchange_strong(state, Reporting))
        return true;
    reporter = std::this_thread::get_id();
    // A line that cannot be built is tried again further up.
    try {
        log_error() << messages->of(error);
    } catch (...) {
        report_state = Unreported;
        throw;
    }
    report_state = Reported;
    return true;
}

bool report_out_of_memory(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return report_out_of_memory(failure);
    } catch (...) {
    }
    return false;
}

void end_memory_failures_as_such()
{
    earlier_handler = std::set_terminate(end_on_termination);
}
