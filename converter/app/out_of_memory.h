#pragma once
// Memory that runs out, a thread that cannot be started included, ends the run with one ERROR
// that names what the run was doing, and never blames an input file: "The run ran out of
// memory while converting lane 1", followed by " (a thread could not be started)" for a thread.
// The main thread names each step as it comes to it; a thread of a lane keeps its failure for
// the lane's main thread, which reports it. Only the first report of the process is logged.
//   set_run_step("converting lane 1");
//   catch (const std::exception& error) {
//       if (!report_out_of_memory(error))
//           ... the error's own message ...
//
// A memory failure that would end the process through std::terminate (a worker thread that the
// task scheduler cannot start, which it reports past the end of the thread that starts it)
// ends the run at once with that ERROR and status 255 instead, the unfinished FASTQ files left
// under their temporary names as a failed lane leaves them (end_memory_failures_as_such).
#include <exception>
#include <string>

// What the run is doing, in words that follow "while".
void set_run_step(const std::string& step);

// Whether the error tells that memory ran out; when it does, the run's ERROR for it is logged
// unless one was logged already.
bool report_out_of_memory(const std::exception& error);
// The same for a kept exception; false for none.
bool report_out_of_memory(const std::exception_ptr& error);

// Has std::terminate end the run as above when the exception it ends on is a memory failure;
// any other end goes on as before.
void end_memory_failures_as_such();
