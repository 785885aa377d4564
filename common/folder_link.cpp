/*
 * Walks the steps from output down to each folder, once per name, and records each step that is a
 * symbolic link with its target and, through link_fault, what is wrong with it.
 */
#include "common/folder_link.h"

#include "common/folders_below.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Why the link at path does not lead to a folder; empty when it does.
std::string link_fault(const fs::path& path)
{
    std::error_code error;
    // fs::status follows the link. A missing target yields not_found with error set too, so that
    // case is checked before error.
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found)
        return "which leads nowhere";
    if (error)
        return "which cannot be reached: " + error.message();
    return fs::is_directory(status) ? "" : "which is not a folder";
}

} // namespace

std::string FolderLink::warning(const std::string& use) const
{
    return "Output sub-folder " + name.string() + " is a link to " + target.string() + ": " + use;
}

std::string FolderLink::refusal() const
{
    return "Output sub-folder " + name.string() + " is a link to " + target.string() + ", " + fault;
}

std::vector<FolderLink> FolderLink::find(const fs::path& output, const std::vector<fs::path>& folders)
{
    std::vector<FolderLink> links;
    std::vector<fs::path> seen;
    for (const fs::path& folder : folders) {
        for (const fs::path& name : folders_below(output, folder)) {
            // A step shared by several folders, such as Metrics for Metrics/L01 and Metrics/L02,
            // is examined only once.
            if (std::find(seen.begin(), seen.end(), name) != seen.end())
                continue;
            seen.push_back(name);
            std::error_code error;
            if (!fs::is_symlink(fs::symlink_status(output / name, error)))
                continue;
            // When canonical fails, as for a link that leads nowhere, the link's own text from
            // read_symlink is stored as the target.
            fs::path target = fs::canonical(output / name, error);
            links.push_back({name, error ? fs::read_symlink(output / name, error) : target, link_fault(output / name)});
        }
    }
    return links;
}
