/*
 * Builds the run's sub-folder paths, reads the run metadata file, appends inflated gzip FASTQ data
 * to an open output, cleans text, complements bases and measures a zero-border edit distance, and
 * reads the memory size and the limit of open files. parse_metadata chooses a file with
 * path_exists, reads it whole with read_regular_file and takes each id with find_element.
 * copy_fastq_data is append_fastq_data followed by removal of the source. within_distance answers
 * a limit question on LevenshteinDistance's measure with two rows of the caller's scratch instead
 * of the whole table.
 */
#include "classic/framework/utilities.h"

#include "common/base_code.h"
#include "common/empty_element.h"
#include "common/regular_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <vector>

namespace classic {

const std::string data_tag = "Base_Calls";
const std::string fastq_tag = "FASTQs";

std::string get_data_directory(const std::string& folder)
{
    return folder + "/" + data_tag;
}

std::string get_fastq_directory(const std::string& folder)
{
    return folder + "/" + fastq_tag;
}

std::string get_metrics_directory(const std::string& folder)
{
    return folder + "/" + "Metrics";
}

std::string get_log_metrics_directory(const std::string& folder)
{
    return folder + "/" + "Logs/Analysis/Metrics";
}

std::string get_log_directory(const std::string& folder)
{
    return folder + "/" + "Logs/Analysis";
}

namespace {

bool path_exists(const std::string& path)
{
    // Passing an error code keeps exists from throwing: a path whose status cannot be read counts
    // as absent.
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// The text between "<tag>" and "</tag>"; a closing text before the opening one gives the rest
// of the file. An empty element "<tag/>" before them, or without them, gives "". False, value
// unchanged, when the element is missing.
bool find_element(const std::string& text, const std::string& tag, std::string& value)
{
    const std::string opening = "<" + tag + ">";
    const auto open = text.find(opening);
    const auto close = text.find("</" + tag + ">");
    const bool paired = open != std::string::npos && close != std::string::npos;
    // The empty element wins only when it comes first: in "<T/><T>x</T>" the value is "", in
    // "<T>x</T><T/>" it is "x".
    if (const auto empty = empty_element_at(text, tag); empty != std::string::npos && (!paired || empty < open)) {
        value.clear();
        return true;
    }
    if (!paired)
        return false;
    const auto begin = open + opening.size();
    // A closing tag before the opening gives close < begin, so the substring runs to the end of
    // text; "<T></T>" gives "".
    value = close >= begin ? text.substr(begin, close - begin) : text.substr(begin);
    return true;
}

} // namespace

bool read_regular_file(const std::string& path, std::string& text)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    // The size sizes the string once; the resize to gcount below keeps only the bytes actually
    // read if the file shrank in between.
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.resize(size);
    in.read(text.data(), static_cast<std::streamsize>(size));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return true;
}

bool parse_metadata(const std::string& folder, const std::string& prefix, std::string& instrument_id,
                    std::string& run_id, std::string& flowcell_id, MetadataFile* found)
{
    MetadataFile unused;
    // Without a caller's record the findings go to a local one and are dropped.
    MetadataFile& file = found != nullptr ? *found : unused;
    instrument_id = "INSID";
    flowcell_id = "FCLID";
    run_id = "1";
    std::string path;
    // The first candidate that exists is taken even when it is a folder; the read below then fails
    // and the defaults stay.
    for (const std::string& candidate :
         {folder + "/" + prefix + "_metadata.xml", folder + "/" + "metadata.xml", folder + "/" + "run_metadata.xml"}) {
        if (path_exists(candidate)) {
            path = candidate;
            break;
        }
    }
    if (path.empty())
        return false;
    file.path = path;
    std::string text;
    file.readable = read_regular_file(path, text);
    // A file that exists but cannot be read still counts as found, so true is returned with every
    // id at its default.
    if (!file.readable)
        return true;
    if (!find_element(text, "Instrument_ID", instrument_id))
        file.missing.push_back("Instrument_ID");
    const bool named = find_element(text, "Run_Folder_Name", run_id);
    if (!named)
        file.missing.push_back("Run_Folder_Name");
    if (!find_element(text, "Flow_Cell_ID", flowcell_id))
        file.missing.push_back("Flow_Cell_ID");
    // Empty fields count: "A__C_D" splits into "A", "", "C", "D" and the run id becomes "D";
    // "A_B_C" has three fields and stays whole.
    if (named) {
        std::vector<std::string> fields;
        std::istringstream parts(run_id);
        for (std::string field; std::getline(parts, field, '_');)
            fields.push_back(field);
        if (fields.size() >= 4)
            run_id = fields[3];
    }
    return true;
}

bool copy_fastq_data(GzFile output, const std::string& source)
{
    std::error_code error;
    if (!std::filesystem::exists(source, error))
        return true;
    if (!append_fastq_data(output, source))
        return false;
    // The source is removed only after a full, clean copy; a failed removal returns false although
    // the output already holds the data.
    std::filesystem::remove(source, error);
    return !error;
}

bool append_fastq_data(GzFile output, const std::string& source)
{
    constexpr unsigned buffer_size = 2048000;
    std::error_code error;
    if (!std::filesystem::exists(source, error))
        return true;
    // Only a regular file is read, and opened without waiting: a pipe put at the name would
    // hold the merge up for good.
    struct stat file {};
    const int fd = open_regular_file(source, O_RDONLY, file);
    if (fd < 0)
        return false;
    GzFile input = gz_dopen(fd, "rb");
    // Without a stream the descriptor is closed here; once input exists, gz_close below is its
    // only close.
    if (input == nullptr) {
        ::close(fd);
        return false;
    }
    std::vector<char> buffer(buffer_size);
    bool copied = true;
    for (;;) {
        // got is the count of inflated bytes: negative for a read error, 0 at the end of the data.
        const int got = gz_read(input, buffer.data(), buffer_size);
        if (got < 0) {
            copied = false;
            break;
        }
        if (got == 0)
            break;
        // A short write counts as a failure, since the output would lack part of the source.
        if (gz_write(output, buffer.data(), static_cast<unsigned>(got)) != got) {
            copied = false;
            break;
        }
    }
    // A stream that ends inside a member only shows at the close.
    if (gz_close(input) != Gz_ok)
        copied = false;
    return copied;
}

std::string& trim(std::string& s)
{
    s.erase(std::remove_if(s.begin(), s.end(),
                           [](char c) {
                               // Bytes are tested as unsigned so that isspace never gets a
                               // negative value; erase-remove keeps the order of the bytes left.
                               const auto byte = static_cast<unsigned char>(c);
                               return byte >= 0x7F || std::isspace(byte) != 0;
                           }),
            s.end());
    return s;
}

std::string str_tolower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

char complement(char ch)
{
    return base_code::complement_of(ch);
}

void reverse_complement(std::string& s)
{
    const std::size_t length = s.size();
    // Both ends are swapped and complemented together, and the middle letter of an odd length is
    // complemented alone: "ACG" becomes "CGT".
    for (std::size_t i = 0; i < length / 2; ++i) {
        const char left = s[i];
        s[i] = complement(s[length - 1 - i]);
        s[length - 1 - i] = complement(left);
    }
    if (length % 2 == 1)
        s[length / 2] = complement(s[length / 2]);
}

std::uint64_t LevenshteinDistance(const char* a, std::uint64_t la, const char* b, std::uint64_t lb,
                                  std::vector<std::uint64_t>& scratch)
{
    const std::uint64_t columns = la + 1;
    // Row 0 and column 0 stay 0 from assign, which makes skipped leading letters free. Example: a
    // = "AC", b = "C": cell (1,1) is 1 + min(0, 0, 0) = 1, cell (1,2) matches 'C' and takes the
    // diagonal 0, so the result is 0.
    scratch.assign((la + 1) * (lb + 1), 0);
    for (std::uint64_t j = 1; j <= lb; ++j) {
        for (std::uint64_t i = 1; i <= la; ++i) {
            const std::uint64_t diagonal = scratch[(j - 1) * columns + i - 1];
            if (a[i - 1] == b[j - 1]) {
                scratch[j * columns + i] = diagonal;
            } else {
                scratch[j * columns + i] =
                    1 + std::min({diagonal, scratch[j * columns + i - 1], scratch[(j - 1) * columns + i]});
            }
        }
    }
    return scratch[lb * columns + la];
}

bool within_distance(const char* a, std::uint64_t la, const char* b, std::uint64_t lb, std::uint64_t limit,
                     std::vector<std::uint64_t>& scratch)
{
    // Read from their ends, the leading letters that LevenshteinDistance skips for nothing
    // become trailing ones: the distance is the least cell of the last row or column of the
    // ordinary table of the reversed texts, whose cells start at 0 only in the corner. A cell
    // more than limit off the diagonal exceeds the limit, and once a whole row of the band
    // does, so does every later cell. Only band cells are written and read.
    if (la == 0 || lb <= limit)
        return true; // the first row (or a last row that is the first) holds a cell <= limit
    // cap stands for any value beyond the limit: cells are clamped to it, and cells outside the
    // previous row's band read as it.
    const std::uint64_t cap = limit + 1;
    // prev and cur are two rows of lb + 1 cells that swap after each row; scratch only grows.
    if (scratch.size() < 2 * (lb + 1))
        scratch.resize(2 * (lb + 1));
    std::uint64_t* prev = scratch.data();
    std::uint64_t* cur = prev + lb + 1;
    // Row 0 of the reversed table: j letters of b against none of a cost j. Only the band is set,
    // and limit < lb here.
    for (std::uint64_t j = 0; j <= limit; ++j)
        prev[j] = j;
    for (std::uint64_t i = 1; i <= la; ++i) {
        // Row i covers columns i - limit to i + limit, clipped to the table: with limit 2, row 5
        // covers columns 3 to 7.
        const std::uint64_t lo = i > limit ? i - limit : 0;
        const std::uint64_t hi = std::min(lb, i + limit);
        // Once the band starts past the last column, no cell of this or any later row is in the
        // table.
        if (lo > lb)
            return false;
        std::uint64_t row_min = cap;
        for (std::uint64_t j = lo; j <= hi; ++j) {
            std::uint64_t cell = i; // first column: i letters of a left out
            if (j > 0) {
                // prev[j] was written only when j lay in the previous row's band, that is j <= i -
                // 1 + limit.
                const std::uint64_t up = j <= i - 1 + limit ? prev[j] : cap;
                const std::uint64_t left = j - 1 >= lo ? cur[j - 1] : cap;
                const std::uint64_t cost = a[la - i] == b[lb - j] ? 0 : 1;
                cell = std::min({up + 1, left + 1, prev[j - 1] + cost, cap});
            }
            cur[j] = cell;
            // Reaching the last row or column within the limit means the rest of the original
            // texts' leading letters can be skipped for nothing.
            if (cell <= limit && (i == la || j == lb))
                return true;
            row_min = std::min(row_min, cell);
        }
        if (row_min > limit)
            return false;
        std::swap(prev, cur);
    }
    return false;
}

std::uint64_t getTotalSystemMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 when the value is unknown, so a non-positive count or size yields 0.
    if (pages <= 0 || page_size <= 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

std::uint64_t raise_open_file_limit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::numeric_limits<std::uint64_t>::max();
    // setrlimit is tried only when the soft limit is below the hard one; when it is refused, the
    // old soft limit is what gets returned.
    if (limit.rlim_cur != limit.rlim_max) {
        const rlim_t soft = limit.rlim_cur;
        limit.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            limit.rlim_cur = soft;
    }
    return limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<std::uint64_t>::max()
                                           : static_cast<std::uint64_t>(limit.rlim_cur);
}

} // namespace classic
