/*
 * Tests folder names against fixed lane and tile patterns by length and by the character at each
 * position, and builds the warning text for a lane left out.
 */
#include "common/run_folder_names.h"

#include <algorithm>
#include <string_view>

namespace run_folder_names {

namespace {

bool all_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

bool is_lane_name(const std::string& name)
{
    // Example: "L01" and "L99" pass; "L1" and "L001" fail on size, and "LA1" fails on digits.
    return name.size() == 3 && name[0] == 'L' && all_digits(std::string_view(name).substr(1));
}

bool is_tile_name(const std::string& name)
{
    const std::string_view text(name);
    return text.size() == 8 && text[0] == 'S' && all_digits(text.substr(1, 2)) && text.substr(3, 2) == "_T" &&
           all_digits(text.substr(5, 3));
}

std::string ignored_lane_folder(const std::string& path)
{
    return "Ignoring lane folder (only lanes 1 and 2 are converted): " + path;
}

} // namespace run_folder_names
