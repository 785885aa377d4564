#pragma once
// The ids of a run (instrument, run and flowcell) go into every FASTQ read name and, the
// flowcell id, into file names: white space would end a read name early, a control character
// break a line, ':' add a field to the name, and '/', "." or ".." lead a file name out of its
// folder. An empty flowcell id would name every run's files alike.
//
//   std::vector<std::string> warnings;
//   if (const std::string error = run_identifier::check_empty(instrument, run, flowcell, source, warnings);
//       !error.empty())
//       refuse(error);
//   if (!run_identifier::fits_read_name(flowcell) || !run_identifier::is_file_name_part(flowcell))
//       refuse("Invalid flowcell id " + run_identifier::printable(flowcell));
#include <string>
#include <vector>

namespace run_identifier {

// Whether the id can stand as one field of a read name: no blank, line end or other control
// character, no ':'.
bool fits_read_name(const std::string& id);

// Whether the id can stand as one component of a path: not "." or "..", no '/'.
bool is_file_name_part(const std::string& id);

// The rule for empty ids, given the ids the run would use (the command line's flowcell id
// already in place) and the metadata file they came from ("metadata file \"metadata.xml\""):
// an empty flowcell id refuses the run, and the ERROR text saying so is returned; each empty
// instrument or run id, whose field of the read names stays empty, adds a WARN text to
// warnings. An empty text when the run may go on.
std::string check_empty(const std::string& instrument_id, const std::string& run_id, const std::string& flowcell_id,
                        const std::string& metadata_source, std::vector<std::string>& warnings);

// The id for a message: in double quotes, '"' and '\' escaped and control characters written as
// \xHH, so that it cannot break the line.
std::string printable(const std::string& id);

} // namespace run_identifier
