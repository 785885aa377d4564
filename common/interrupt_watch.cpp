/*
 * Blocks SIGINT and SIGTERM, then a waiting thread takes the first of them through sigwait and
 * calls the handler once; the destructor wakes that thread with its own SIGTERM.
 */
#include "common/interrupt_watch.h"

#include <csignal>
#include <cstdlib>
#include <exception>
#include <utility>

#include <pthread.h>
#include <signal.h>

InterruptWatch::InterruptWatch(std::function<void(const char* signal_name)> handler)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    waiter_ = std::thread([this, set, handler = std::move(handler)] {
        int signal = 0;
        // sigwait returns nonzero only on error, and the wait is then retried.
        while (sigwait(&set, &signal) != 0) {
        }
        // The destructor's own SIGTERM also ends the wait, and stopping_ keeps it from reaching
        // the handler.
        if (!stopping_)
            handler(signal == SIGINT ? "SIGINT" : "SIGTERM");
    });
}

InterruptWatch::~InterruptWatch()
{
    stopping_ = true;
    pthread_kill(waiter_.native_handle(), SIGTERM);
    waiter_.join();
}

void InterruptWatch::end_process_after(int status, std::chrono::milliseconds delay)
{
    try {
        std::thread([status, delay] {
            std::this_thread::sleep_for(delay);
            std::_Exit(status);
        }).detach();
    } catch (const std::exception&) {
        // No thread or memory to spare: the caller ends the process itself, as it would have
        // anyway.
    }
}
