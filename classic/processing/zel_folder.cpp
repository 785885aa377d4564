#include "classic/processing/zel_folder.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Why what path leads to cannot be looked at: the error met, or that path is a link (named as
// label) that leads nowhere. Empty when it can.
std::string unreachable(const fs::path& path, const std::string& label)
{
    std::error_code error;
    const fs::file_type type = fs::status(path, error).type();
    if (!error)
        return {};
    std::error_code link_error;
    if (type == fs::file_type::not_found && fs::is_symlink(fs::symlink_status(path, link_error)))
        return label + " is a link to " + fs::read_symlink(path, link_error).string() + ", which leads nowhere";
    return error.message();
}

} // namespace

std::string zel_folder_fault(const std::string& tile_folder)
{
    const std::string fault = "Cannot reach the zel folder of tile folder " + tile_folder + ": ";
    if (const std::string reason = unreachable(tile_folder, "it"); !reason.empty())
        return fault + reason;
    const fs::path zel = fs::path(tile_folder) / "zel";
    std::error_code error;
    if (fs::symlink_status(zel, error).type() == fs::file_type::not_found)
        return {};
    if (error)
        return fault + error.message();
    const std::string reason = unreachable(zel, "zel");
    return reason.empty() ? reason : fault + reason;
}
