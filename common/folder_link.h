#pragma once
// An output sub-folder that stands as a symbolic link. Labs link FASTQs or Metrics to another
// disk on purpose, so the run follows the link, but never in silence: each program logs a WARN
// with the text of warning(). A link that leads to no folder (a disk not mounted, a file) is
// refused with the text of refusal() before the run makes anything there.
//   for (const FolderLink& link : FolderLink::find(output, {output / "FASTQs", output / "Metrics" / "L01"}))
//       link.fault.empty() ? log_warn() << link.warning() : refuse(link.refusal());
#include <filesystem>
#include <string>
#include <vector>

struct FolderLink {
    std::filesystem::path name;   // relative to the output folder, "Metrics/L01"
    std::filesystem::path target; // the real folder it leads to; the link's own text when it leads nowhere
    // Empty when the link leads to a folder, else why not: "which is not a folder", "which
    // leads nowhere", or "which cannot be reached: <error>".
    std::string fault;

    // "Output sub-folder FASTQs is a link to /disk2/fastqs: its files are written there", or
    // with another text after the colon.
    std::string warning(const std::string& use = "its files are written there") const;
    // "Output sub-folder FASTQs is a link to /x/y, which leads nowhere"
    std::string refusal() const;

    // Every folder from output down to each of folders (paths inside output) that is a link,
    // once each, in the order met.
    static std::vector<FolderLink> find(const std::filesystem::path& output,
                                        const std::vector<std::filesystem::path>& folders);
};
