/*
 * Checks run ids byte by byte against the rules for read names and path components, sorts empty
 * ids into one refusal or into warnings, and quotes an id for a message.
 */
#include "common/run_identifier.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace run_identifier {

bool fits_read_name(const std::string& id)
{
    return std::none_of(id.begin(), id.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes up to 0x20 cover the space and every control character; bytes from 0x80 up pass,
        // so multibyte UTF-8 text is kept.
        return byte <= 0x20 || byte == 0x7f || c == ':';
    });
}

bool is_file_name_part(const std::string& id)
{
    return id != "." && id != ".." && id.find('/') == std::string::npos;
}

std::string check_empty(const std::string& instrument_id, const std::string& run_id, const std::string& flowcell_id,
                        const std::string& metadata_source, std::vector<std::string>& warnings)
{
    // The flowcell id is checked first, so when it is empty the other ids add no warnings.
    if (flowcell_id.empty())
        return "No flowcell id in " + metadata_source + ": give one with --flowcellid";
    const std::pair<const char*, const std::string*> ids[] = {{"instrument id", &instrument_id}, {"run id", &run_id}};
    for (const auto& [name, id] : ids)
        if (id->empty())
            warnings.push_back(std::string("No ") + name + " in " + metadata_source +
                               ": the FASTQ read names go without it");
    return {};
}

std::string printable(const std::string& id)
{
    std::string out = "\"";
    for (const char c : id) {
        const auto byte = static_cast<unsigned char>(c);
        // Example: a tab becomes the four characters \x09, while a space passes unchanged because
        // only bytes below 0x20 and 0x7f are escaped.
        if (byte < 0x20 || byte == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
    }
    return out + "\"";
}

} // namespace run_identifier
