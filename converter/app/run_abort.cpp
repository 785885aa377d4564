/*
 * Both functions end through log_error_and_end with status 255; only the final flag differs.
 */
#include "converter/app/run_abort.h"

#include "converter/app/logger.h"

void abort_run(const std::string& message)
{
    log_error_and_end(255, message, true);
}

void fail_run_at_once(const std::string& message)
{
    log_error_and_end(255, message, false);
}
