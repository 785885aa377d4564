#include "common/folder_link.h"

#include "common/folders_below.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

std::string FolderLink::warning() const
{
    return "Output sub-folder " + name.string() + " is a link to " + target.string() + ": its files are written there";
}

std::vector<FolderLink> FolderLink::find(const fs::path& output, const std::vector<fs::path>& folders)
{
    std::vector<FolderLink> links;
    std::vector<fs::path> seen;
    for (const fs::path& folder : folders) {
        for (const fs::path& name : folders_below(output, folder)) {
            if (std::find(seen.begin(), seen.end(), name) != seen.end())
                continue;
            seen.push_back(name);
            std::error_code error;
            if (!fs::is_symlink(fs::symlink_status(output / name, error)))
                continue;
            fs::path target = fs::canonical(output / name, error);
            links.push_back({name, error ? fs::read_symlink(output / name, error) : target});
        }
    }
    return links;
}
