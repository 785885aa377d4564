#include "common/folders_below.h"

namespace fs = std::filesystem;

namespace {

// The path without "." and ".." parts, doubled separators or a separator at the end; "." for
// the current folder.
fs::path plain(const fs::path& path)
{
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename())
        normal = normal.parent_path();
    return normal.empty() ? fs::path(".") : normal;
}

} // namespace

std::vector<fs::path> folders_below(const fs::path& top, const fs::path& folder)
{
    const fs::path inside = plain(folder).lexically_relative(plain(top));
    std::vector<fs::path> steps;
    if (inside.empty() || *inside.begin() == "..")
        return steps;
    fs::path step;
    for (const fs::path& part : inside)
        if (part != ".")
            steps.push_back(step /= part);
    return steps;
}
