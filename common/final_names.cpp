/*
 * Keeps the names in the order they are added and, as it clears them, counts the removals per
 * kind, in the order kinds are first met, for removed_note.
 */
#include "common/final_names.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

void FinalNames::add(const fs::path& final_path, const std::string& kind)
{
    names_.emplace_back(final_path, kind);
}

bool FinalNames::clear(std::string& error)
{
    for (const auto& [path, kind] : names_) {
        std::error_code code;
        // symlink_status examines a link itself. When it fails, code is set and the name is
        // reported as an error below.
        const fs::file_type type = fs::symlink_status(path, code).type();
        if (type == fs::file_type::not_found || type == fs::file_type::directory)
            continue;
        // fs::remove returns false with no error when nothing stood there any more; only a set
        // code counts as a failure.
        if (code || (!fs::remove(path, code) && code)) {
            error = "'" + path.string() + "' : " + code.message();
            return false;
        }
        const auto counted = std::find_if(removed_.begin(), removed_.end(),
                                          [&kind = kind](const auto& entry) { return entry.first == kind; });
        if (counted == removed_.end())
            removed_.emplace_back(kind, 1);
        else
            ++counted->second;
    }
    return true;
}

std::string FinalNames::removed_note() const
{
    std::string note;
    int files = 0;
    for (std::size_t k = 0; k < removed_.size(); ++k) {
        // With 4 FASTQ, 6 metrics and 2 frequency, k=0 adds nothing before, k=1 adds ", " and k=2
        // adds " and ", giving "4 FASTQ, 6 metrics and 2 frequency".
        note += (k == 0                     ? ""
                 : k + 1 == removed_.size() ? " and "
                                            : ", ") +
                std::to_string(removed_[k].second) + " " + removed_[k].first;
        files += removed_[k].second;
    }
    if (files == 0)
        return "";
    return "; the files an earlier run left under names this run writes were removed before its first lane: " + note +
           (files == 1 ? " file" : " files");
}
