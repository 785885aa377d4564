#pragma once
// The folders that lead from a top folder down to a folder inside it, one path per step,
// relative to the top folder: what a run may have made, or found as links, on the way to where
// it writes.
//   folders_below("out", "out/Metrics/L01/")  // {"Metrics", "Metrics/L01"}
//   folders_below("out", "elsewhere")         // {}: not inside out
#include <filesystem>
#include <vector>

// Compared as written, without asking the file system: "." and ".." parts and a separator at the
// end are taken out first. Empty for top itself and for a folder outside it.
std::vector<std::filesystem::path> folders_below(const std::filesystem::path& top, const std::filesystem::path& folder);
