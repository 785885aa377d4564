/*
 * Finds the run's metadata file in a folder and pulls three ids out of it by plain text search.
 * find_metadata_file sorts the folder's non-folder entries into untagged and tagged names and
 * picks one path. Metadata::read stores that path and hands it to parse_metadata, which reads the
 * whole file into a string, fills the ids through find_xml_tag, then cuts run_id down to one
 * field. A step that fails returns false before any id is assigned.
 */
#include "converter/app/metadata.h"

#include "common/empty_element.h"
#include "converter/app/logger.h"

#include <cstdint>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The fields of the text between the delimiters; a delimiter at the very end adds no field.
std::vector<std::string> split_fields(const std::string& text, char delimiter)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Example: "a__b_" split on '_' gives "a", "", "b"; the last delimiter moves start to the
    // text's size, so no empty field follows it. An empty text gives no fields.
    while (start < text.size()) {
        const std::size_t end = text.find(delimiter, start);
        if (end == std::string::npos) {
            fields.push_back(text.substr(start));
            break;
        }
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

bool is_tagged_name(std::string_view name, const std::string& flowcell_id)
{
    const std::string_view extension = Metadata_extension;
    // The name must be longer than the extension, so a file named just "_metadata.xml" is not
    // tagged.
    if (name.size() <= extension.size() || !name.ends_with(extension))
        return false;
    return flowcell_id.empty() || name.starts_with(flowcell_id);
}

} // namespace

fs::path find_metadata_file(const std::string& flowcell_id, const fs::path& folder)
{
    std::vector<fs::path> tagged;
    std::vector<fs::path> untagged;

    std::error_code ec;
    fs::directory_iterator entry(folder, ec);
    // A folder that cannot be listed sets ec and yields no entries, so the result is an empty
    // path. A failed step ends the loop with the entries gathered so far.
    for (; !ec && entry != fs::directory_iterator(); entry.increment(ec)) {
        std::error_code type_ec;
        // An entry whose type cannot be read counts as no folder and is judged by its name.
        if (entry->is_directory(type_ec))
            continue;
        const fs::path& path = entry->path();
        const std::string name = path.filename().string();
        // Checked before is_tagged_name, since "run_metadata.xml" also ends with the tagged
        // extension.
        if (name == Metadata_name || name == Run_metadata_name)
            untagged.push_back(path);
        else if (is_tagged_name(name, flowcell_id))
            tagged.push_back(path);
    }

    if (tagged.size() >= 2)
        log_warn() << "Multiple tagged metadata files found. Specify a flowcell id.";

    // Example: two tagged files and "metadata.xml" give "metadata.xml" and the warning; two tagged
    // files alone give the first listed.
    if (tagged.size() == 1)
        return tagged.front();
    if (!untagged.empty())
        return untagged.front();
    if (!tagged.empty())
        return tagged.front();
    return {};
}

bool Metadata::read(const fs::path& folder, const std::string& given_flowcell_id)
{
    metadata_file = find_metadata_file(given_flowcell_id, folder);
    if (metadata_file.empty())
        return false;
    return parse_metadata(metadata_file);
}

bool Metadata::parse_metadata(const fs::path& file)
{
    // Only a regular file is opened: opening a FIFO would block until a writer comes.
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return false;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec)
        return false;

    // The stream reads the file in one go through a buffer of the file's size.
    std::vector<char> buffer(static_cast<std::size_t>(size));
    std::ifstream in;
    if (!buffer.empty())
        in.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    in.open(file, std::ios::in | std::ios::binary);
    if (!in)
        return false;

    std::string text;
    char chunk[4096];
    // A short last read sets failbit, but its gcount bytes are still appended; the loop ends once
    // a read yields none.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (in.bad())
        return false;

    flowcell_id = find_xml_tag(text, Flowcell_tag);
    instrument_id = find_xml_tag(text, Instrument_tag);
    run_id = find_xml_tag(text, Runid_tag);

    // The run id is the fourth "_" field of the run folder name, when it has four or more.
    const std::vector<std::string> fields = split_fields(run_id, '_');
    // Example: "A_B_C_D_E" gives "D"; a name with fewer than four fields is kept whole.
    if (fields.size() >= 4)
        run_id = fields[3];
    return true;
}

std::string find_xml_tag(const std::string& xml, const std::string& tag)
{
    const std::string opening = "<" + tag + ">";
    const std::string closing = "</" + tag + ">";
    const std::size_t open_at = xml.find(opening);
    // Both are searched from the start of the text, so a closing tag before the opening one ends
    // in the empty result below.
    const std::size_t close_at = xml.find(closing);
    // An empty element "<tag/>" first is there and empty.
    if (open_at == std::string::npos || close_at == std::string::npos || empty_element_at(xml, tag) < open_at)
        return {};
    const std::size_t text_at = open_at + opening.size();
    if (close_at < text_at)
        return {};
    return xml.substr(text_at, close_at - text_at);
}
