#include "common/folder_link.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

std::string FolderLink::warning() const
{
    return "Output sub-folder " + name.string() + " is a link to " + target.string() + ": its files are written there";
}

namespace {

// The path without "." and ".." parts, doubled separators or a separator at the end.
fs::path plain(const fs::path& path)
{
    const fs::path normal = path.lexically_normal();
    return normal.has_filename() ? normal : normal.parent_path();
}

} // namespace

std::vector<FolderLink> FolderLink::find(const fs::path& output, const std::vector<fs::path>& folders)
{
    std::vector<FolderLink> links;
    std::vector<fs::path> seen;
    for (const fs::path& folder : folders) {
        const fs::path inside = plain(folder).lexically_relative(plain(output));
        if (inside.empty() || *inside.begin() == "..")
            continue;
        fs::path name;
        for (const fs::path& part : inside) {
            if (part == ".")
                continue;
            name /= part;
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
