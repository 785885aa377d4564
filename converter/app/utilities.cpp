/*
 * Helpers shared across the converter. They map a read number to its role through the
 * configuration's cycle ranges, read whole files and copy them under a temporary name, turn errno
 * values into text, raise the open-file limit, count usable threads, build one-edit variants of a
 * sequence, and split or strip strings. copy_file_to depends on read_file and on PartialFiles: the
 * copy takes its final name only after it has been written and closed without error.
 */
#include "converter/app/utilities.h"

#include "common/base_code.h"
#include "common/partial_files.h"
#include "common/sample_sheet.h"
#include "converter/app/config.h"
#include "converter/app/logger.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <string_view>
#include <system_error>
#include <thread>

#include <sys/resource.h>

namespace fs = std::filesystem;

// The checks run in the order I1, I2, R1, R2, so the first range whose read matches gives the
// label; any other read gets "R" plus its number, for example read 3 gives "R3".
std::string get_read_label(const Config& config, int read)
{
    if (read == config.I1_range.read)
        return "Index1";
    if (read == config.I2_range.read)
        return "Index2";
    if (read == config.R1_range.read)
        return "Read1";
    if (read == config.R2_range.read)
        return "Read2";
    return "R" + std::to_string(read);
}

// Returns 1 or 2 for the reads that carry R1 and R2, and 0 for any other read, index reads
// included.
int get_read_number(const Config& config, int read)
{
    if (read == config.R1_range.read)
        return 1;
    if (read == config.R2_range.read)
        return 2;
    return 0;
}

bool is_index_read(const Config& config, int read)
{
    return read == config.I1_range.read || read == config.I2_range.read;
}

int get_index_number(const Config& config, int read)
{
    if (read == config.I1_range.read)
        return 1;
    if (read == config.I2_range.read)
        return 2;
    return 0;
}

// out is assigned only after a full, error-free read, so on failure it keeps its earlier contents.
bool read_file(const fs::path& path, std::string& out)
{
    // A folder opens as a stream and reads as empty; a FIFO would block: neither is a file
    // to read.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return false;
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in)
        return false;

    std::string text;
    char chunk[65536];
    // The last, partial chunk makes read return false, but gcount is above 0, so it is still
    // appended. For example, 70000 bytes are read as 65536 and then 4464. Reaching the end sets
    // failbit but not badbit, so only bad() marks a read error.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (in.bad())
        return false;
    out = std::move(text);
    return true;
}

bool copy_file_to(const fs::path& from_folder, const fs::path& file_name, const fs::path& to_folder)
{
    // Copied under the temporary name of the copy, which is renamed once complete and on the disk.
    const fs::path to = to_folder / file_name;
    std::string why;
    DescriptorStream temporary;
    std::string text;
    // A nonzero result is an errno value, which PartialFiles::error_text turns into the reason.
    if (const int error = PartialFiles::open(temporary, to, false)) {
        why = PartialFiles::error_text(error);
    } else if (!read_file(from_folder / file_name, text)) {
        why = "it cannot be read";
    } else {
        temporary.write(text.data(), static_cast<std::streamsize>(text.size()));
        // The stream is closed before fail() is checked, so an error while flushing on close also
        // counts. When no errno was recorded, EIO is reported.
        temporary.close();
        if (temporary.fail())
            why = get_system_error_message(temporary.error_number() != 0 ? temporary.error_number() : EIO);
        else
            PartialFiles::publish(to, why);
    }
    // Any failure leaves the copy under its temporary name for good and logs the reason; the
    // function returns false.
    if (!why.empty()) {
        PartialFiles::leave(to);
        log_error() << "Cannot copy file '" << file_name.string() << "' from '" << from_folder.string() << "' to '"
                    << to_folder.string() << "': " << why;
        return false;
    }
    return true;
}

namespace {

// strerror_r comes in two shapes: the XSI one fills the buffer and returns 0 on success, the
// GNU one returns the text (in the buffer or a static string).
[[maybe_unused]] const char* error_text(int result, const char* buffer)
{
    // XSI form: a result of 0 means the buffer holds the text; any other result gives nullptr,
    // which becomes "Unknown system error".
    return result == 0 ? buffer : nullptr;
}
// GNU form: the returned pointer is the text.
[[maybe_unused]] const char* error_text(const char* result, const char*)
{
    return result;
}

} // namespace

std::string get_system_error_message(int error_number)
{
    char buffer[512] = {};
    // The return type of strerror_r picks one of the two overloads at compile time, so the other
    // one is never used.
    const char* text = error_text(strerror_r(error_number, buffer, sizeof buffer), buffer);
    if (text == nullptr || *text == '\0')
        return "Unknown system error";
    return text;
}

// The soft limit is raised to the hard limit; if setrlimit refuses, the current soft limit is
// returned. The result is 0 only when getrlimit fails. An infinite limit, or one above the range
// of long, is returned as the largest long.
long raise_open_file_limit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    constexpr rlim_t Largest = static_cast<rlim_t>(std::numeric_limits<long>::max());
    return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > Largest ? std::numeric_limits<long>::max()
                                                                       : static_cast<long>(limit.rlim_cur);
}

int usable_threads()
{
    // hardware_concurrency can return 0 when the count is unknown; the result is then 1.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

bool is_new_folder_structure(const fs::path& folder)
{
    std::error_code ec;
    // An error while checking counts as the old layout.
    return fs::is_directory(folder / "Base_Calls", ec);
}

// Negative start is treated as 0, and end is cut to the sequence length. For "AC" with start 0 and
// end 5, substitutions put every other letter of base_code::Letters at positions 0 and 1, and
// insertions put each letter before position 0, 1 or 2, the last appending.
void generate_mutations(const std::string& sequence, int start, int end, bool substitutions, bool insertions,
                        bool deletions, std::vector<std::string>& out)
{
    constexpr std::string_view bases = base_code::Letters;
    const int length = static_cast<int>(sequence.size());
    const int limit = std::min(end, length);
    const int first = std::max(start, 0);

    if (substitutions) {
        for (int p = first; p < limit; ++p) {
            for (const char base : bases) {
                if (base == sequence[static_cast<std::size_t>(p)])
                    continue;
                std::string variant = sequence;
                variant[static_cast<std::size_t>(p)] = base;
                out.push_back(std::move(variant));
            }
        }
    }
    if (insertions) {
        for (int p = first; p <= limit; ++p) {
            for (const char base : bases) {
                std::string variant = sequence;
                variant.insert(static_cast<std::size_t>(p), 1, base);
                out.push_back(std::move(variant));
            }
        }
    }
    if (deletions) {
        for (int q = 0; q <= limit; ++q) {
            std::string variant = sequence;
            if (q < length)
                variant.erase(static_cast<std::size_t>(q), 1);
            out.push_back(std::move(variant));
        }
    }
}

int get_num_samples(const SampleSheet& sample_sheet, int lane)
{
    // Only samples whose Lane equals lane exactly are counted.
    const auto in_lane = [lane](const Sample& sample) { return sample.Lane == lane; };
    return static_cast<int>(std::count_if(sample_sheet.samples.begin(), sample_sheet.samples.end(), in_lane));
}

int get_peak_memory()
{
    return 0;
}

// Only the text before the first zero byte is split. Neighbouring delimiters give empty fields, so
// "a,,b" gives "a", "", "b", and empty text gives one empty field. Returns the field count.
int split_string(const std::string& text, std::vector<std::string>& out, char delimiter)
{
    out.clear();
    const std::string_view whole(text.c_str()); // up to the first zero byte
    std::size_t start = 0;
    while (true) {
        const std::size_t end = whole.find(delimiter, start);
        if (end == std::string_view::npos) {
            out.emplace_back(whole.substr(start));
            break;
        }
        out.emplace_back(whole.substr(start, end - start));
        start = end + 1;
    }
    return static_cast<int>(out.size());
}

namespace utility {

// Removes every whitespace byte and every byte of 127 or above anywhere in the text, not only at
// the ends: " a b\t" becomes "ab". The argument is changed in place and a copy is returned.
std::string trim(std::string& text)
{
    std::erase_if(text, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 127 || std::isspace(byte);
    });
    return text;
}

} // namespace utility
