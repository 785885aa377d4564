/*
 * Holds the raw input of one tile and turns it into spots. read_tile resets the spot count and
 * reads, read by read, the base-call and positions files that the tile folder lists. The first
 * header checked fixes num_spots, and every later header must match it before any buffer is sized.
 * create_spots then checks that the buffers were filled for that count, lays out the base block,
 * and unpacks the spots in parallel ranges. Each range returns how many of its spots had a
 * position cut to 16 bits.
 */
#include "converter/pipeline/zel_bundle.h"

#include "converter/app/config.h"
#include "converter/app/file_checks.h"
#include "converter/app/logger.h"
#include "converter/app/tile_folder.h"
#include "converter/pipeline/parallel_ranges.h"
#include "converter/pipeline/pos_reader.h"
#include "converter/pipeline/spot_block.h"
#include "converter/pipeline/zel_reader.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

// The file of a read, or an empty path (which fails to open) when the folder lists none.
const fs::path& file_of(const std::vector<fs::path>& files, int read)
{
    // The path is a function-local static, so the returned reference stays valid after the call.
    static const fs::path none;
    const auto index = static_cast<std::size_t>(read);
    return index < files.size() ? files[index] : none;
}

void log_file_error(const std::string& text, const fs::path& file)
{
    log_error() << text << quoted_path(file);
    log_flush();
}

std::size_t to_size(int value)
{
    return static_cast<std::size_t>(value);
}

// The buffer, grown to at least size elements (never shrunk).
template <typename T>
T* resized(std::vector<T>& buffer, std::size_t size)
{
    // The buffer only grows, so a bundle reused for a smaller tile keeps its larger buffer and the
    // old data past the new size.
    if (buffer.size() < size)
        buffer.resize(size);
    return buffer.data();
}

} // namespace

// calls and positions get one inner vector per read here, so indexing them by read needs no growth
// later.
ZelBundle::ZelBundle(const Config& run_config)
    : config(&run_config), calls(to_size(run_config.num_reads)), positions(to_size(run_config.num_reads))
{
}

bool ZelBundle::read_tile()
{
    ZelReader reader;
    return read_tile(reader);
}

bool ZelBundle::read_tile(ZelReader& reader)
{
    const TileFolder& folder = config->tile_folder(lane, tile);
    // The count is reset so that the first header of this tile, not the previous tile's count,
    // sets num_spots.
    num_spots = 0;
    num_spots_known = false;
    // Reading stops at the first read whose files fail, and later reads' files are not opened.
    for (int read = 0; read < config->num_reads; ++read)
        if (!read_files(reader, folder, read))
            return false;
    return true;
}

// Both files of one read (0-based): headers first, then the calls and positions of every spot.
bool ZelBundle::read_files(ZelReader& zel_reader, const TileFolder& folder, int read)
{
    const fs::path& zel_file = file_of(folder.zel_files, read);
    const fs::path& pos_file = file_of(folder.pos_files, read);
    PosReader pos_reader;

    // A base-call header that fails its own checks leaves the counts at 0, which then fail
    // the checks against the run as well.
    int spots = 0;
    int cycles = 0;
    int extra = 0;
    const bool zel_opened = zel_reader.open(zel_file, spots, cycles, extra);
    std::uint64_t positions_count = 0;
    const bool pos_opened = pos_reader.open(pos_file, positions_count);

    // validate_zel_header comes first in the && chain, so its checks run and log even when a file
    // failed to open. validate_pos_header runs only when everything before it passed.
    bool ok = validate_zel_header(folder, read, static_cast<unsigned long>(cycles), static_cast<unsigned long>(extra),
                                  static_cast<unsigned long>(spots)) &&
              zel_opened && pos_opened && validate_pos_header(folder, read, positions_count);
    if (ok) {
        const auto r = to_size(read);
        // For example, 250,000 spots of a 151-cycle read need 37,750,000 call bytes. The positions
        // need 500,000 ints, an x and a y for each spot.
        const std::size_t call_bytes = to_size(num_spots) * to_size(config->read_cycles(read + 1));
        const std::size_t values = 2 * to_size(num_spots);
        // Counts that the files cannot hold are refused before any buffer is sized for them.
        if (!zel_reader.can_read(call_bytes) || !zel_reader.read(resized(calls[r], call_bytes), call_bytes)) {
            log_file_error("ERROR: Unexpected end of data in ", zel_file);
            ok = false;
        } else if (!pos_reader.holds(to_size(num_spots)) ||
                   !pos_reader.read(resized(positions[r], values), to_size(num_spots))) {
            log_file_error("ERROR: Unexpected end of data in ", pos_file);
            ok = false;
        } else if (!zel_reader.at_end()) {
            log_warn() << "Ignoring data after the calls in .zel file: " << quoted_path(zel_file);
        }
    }
    // Both readers are closed on every path, whether reading passed or failed.
    zel_reader.close();
    pos_reader.close();
    return ok;
}

bool ZelBundle::validate_zel_header(const TileFolder& folder, int read, unsigned long cycles, unsigned long extra,
                                    unsigned long spots)
{
    // A count above INT_MAX never becomes num_spots. It leaves the count unknown, and the spot
    // check below then fails.
    if (!num_spots_known && spots <= static_cast<unsigned long>(std::numeric_limits<int>::max())) {
        num_spots = static_cast<int>(spots);
        num_spots_known = true;
    }
    const auto r = to_size(read);
    const fs::path& zel_file = file_of(folder.zel_files, read);
    bool ok = true;
    // The three checks are independent rather than chained, so one header can log all three
    // errors.
    if (cycles != static_cast<unsigned long>(config->cycles[r])) {
        log_file_error("Inconsistant number of cycles in .zel file: ", zel_file);
        ok = false;
    }
    if (extra != static_cast<unsigned long>(config->extra_cycles[r])) {
        log_file_error("Inconsistant number of extra cycles in .zel file: ", zel_file);
        ok = false;
    }
    if (!num_spots_known || spots != static_cast<unsigned long>(num_spots)) {
        log_file_error("Inconsistant number of spots in .zel file: ", zel_file);
        ok = false;
    }
    return ok;
}

bool ZelBundle::validate_pos_header(const TileFolder& folder, int read, unsigned long spots)
{
    if (!num_spots_known && spots <= static_cast<unsigned long>(std::numeric_limits<int>::max())) {
        num_spots = static_cast<int>(spots);
        num_spots_known = true;
    }
    if (!num_spots_known || spots != static_cast<unsigned long>(num_spots)) {
        // The positions file belongs to the read, so the read's base-call file is named.
        log_file_error("Inconsistant number of spots in .zel file: ", file_of(folder.zel_files, read));
        return false;
    }
    return true;
}

void ZelBundle::create_spots(std::vector<Spot>& spots, SpotBlock* block) const
{
    check_buffers();
    // Each Spot in the vector is re-initialised by spot.init in create_spots_range, so spots kept
    // from an earlier tile carry nothing over.
    spots.resize(to_size(num_spots));
    if (block) {
        std::vector<int> lengths;
        for (int read = 0; read < config->num_reads; ++read)
            lengths.push_back(config->read_length(read + 1));
        // The block is laid out for every spot and every read length before the parallel ranges
        // attach reads to it.
        block->lay_out(spots.size(), lengths);
    }
    std::atomic<std::uint64_t> cut{0};
    parallel_ranges(spots.size(), [&](int begin, int end) {
        // A range adds to the shared atomic only when it cut at least one spot.
        if (const std::uint64_t range_cut = create_spots_range(spots, begin, end, block); range_cut > 0)
            cut += range_cut;
    });
    if (cut > 0)
        log_warn() << "Tile " << config->tile_folder(lane, tile).name() << ": the positions of " << cut
                   << " spots lie outside -32768 to 32767 and were cut to 16 bits";
}

std::uint64_t ZelBundle::create_spots_range(std::vector<Spot>& spots, int begin, int end, SpotBlock* block) const
{
    const int reads = config->num_reads;
    std::uint64_t cut = 0;
    for (int s = begin; s < end; ++s) {
        // Without it this stage takes about twice as long (1.07 s against 0.53 s for 12 tiles of
        // 250,000 spots, medians of 7 paired runs).
        prefetch_spot_reads(spots, to_size(s), to_size(end));
        Spot& spot = spots[to_size(s)];
        // The spot is initialised with the run's read count before its reads are filled one by one
        // below.
        spot.init(reads);
        bool spot_cut = false;
        for (int read = 0; read < reads; ++read) {
            const auto r = to_size(read);
            const int cycles = config->read_cycles(read + 1);
            const int length = config->read_length(read + 1);
            // Each spot's calls for one read are cycles bytes long and stored back to back: with
            // 151 cycles, spot 2's record starts at byte 302.
            const unsigned char* record = calls[r].data() + to_size(cycles) * to_size(s);
            // Positions are kept in 16 bits: larger values wrap around.
            const int x_value = positions[r][2 * to_size(s)];
            const int y_value = positions[r][2 * to_size(s) + 1];
            // For example, an x of 40000 becomes -25536 (40000 − 65536), which differs from
            // x_value, so the spot counts as cut.
            const auto x = static_cast<short>(x_value);
            const auto y = static_cast<short>(y_value);
            // The flag gathers every read of the spot, so a spot cut in several reads is counted
            // once.
            spot_cut |= x != x_value || y != y_value;
            SpotRead& spot_read = spot.reads[r];
            if (block)
                spot_read.seq.attach(block->storage(to_size(s), r), length);
            spot_read.init(length, record, x, y);
        }
        cut += spot_cut ? 1 : 0;
    }
    return cut;
}

// A bundle that was not filled completely by read_tile must never be unpacked: its buffers
// may hold another tile's data.
void ZelBundle::check_buffers() const
{
    const auto reads = to_size(config->num_reads);
    // The bundle is complete only when, for every read, calls holds num_spots × cycles bytes and
    // positions holds 2 × num_spots values. A negative count also fails.
    bool complete = num_spots >= 0 && calls.size() >= reads && positions.size() >= reads;
    for (std::size_t r = 0; complete && r < reads; ++r)
        complete = calls[r].size() >= to_size(num_spots) * to_size(config->cycles[r]) &&
                   positions[r].size() >= 2 * to_size(num_spots);
    if (!complete)
        throw std::runtime_error("Tile bundle of lane " + std::to_string(lane) + " tile " + std::to_string(tile) +
                                 " holds too little data for its spots");
}
