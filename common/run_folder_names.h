#pragma once
// The names of a run folder's lane and tile folders, which both programs take as lanes and
// tiles, and the warning both give for a lane folder they do not convert.
//
//   if (run_folder_names::is_lane_name(name) && !converted(name))
//       warn(run_folder_names::ignored_lane_folder(path));
#include <string>

namespace run_folder_names {

// "L" and two digits, for example "L01".
bool is_lane_name(const std::string& name);
// "S", two digits, "_T", three digits, for example "S01_T001".
bool is_tile_name(const std::string& name);

// The warning for a lane folder of another lane than 1 and 2, naming its path.
std::string ignored_lane_folder(const std::string& path);

} // namespace run_folder_names
