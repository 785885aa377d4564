#pragma once
// An output sub-folder that stands as a symbolic link. Labs link FASTQs or Metrics to another
// disk on purpose, so the run follows the link, but never in silence: each program logs a WARN
// with the text of warning().
//   for (const FolderLink& link : FolderLink::find(output, {output / "FASTQs", output / "Metrics" / "L01"}))
//       log_warn() << link.warning();
#include <filesystem>
#include <string>
#include <vector>

struct FolderLink {
    std::filesystem::path name;   // relative to the output folder, "Metrics/L01"
    std::filesystem::path target; // the real folder it leads to

    // "Output sub-folder FASTQs is a link to /disk2/fastqs: its files are written there"
    std::string warning() const;

    // Every folder from output down to each of folders (paths inside output) that is a link,
    // once each, in the order met.
    static std::vector<FolderLink> find(const std::filesystem::path& output,
                                        const std::vector<std::filesystem::path>& folders);
};
