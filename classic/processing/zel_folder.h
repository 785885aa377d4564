#pragma once
// The zel folder of a tile folder, which holds the tile's base-call and positions files. A tile
// folder without one is no tile, and the run passes it over with a WARN; but one whose zel
// folder is there and cannot be reached (a tile folder the run's user may not search, a link to
// a disk not mounted, an I/O error) would lose the tile's reads in silence, so the run ends on it.
//   if (const std::string fault = zel_folder_fault(tile_folder); !fault.empty())
//       refuse(fault);
#include <string>

// "Cannot reach the zel folder of tile folder <tile_folder>: <reason>", the reason being the
// error met or that the tile folder ("it") or zel is a link that leads nowhere. Empty when the
// zel folder can be looked at: a folder, something else (a file), or nothing at all.
std::string zel_folder_fault(const std::string& tile_folder);
