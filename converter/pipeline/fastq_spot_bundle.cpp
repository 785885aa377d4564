#include "converter/pipeline/fastq_spot_bundle.h"

#include "common/per_thread.h"
#include "converter/app/config.h"
#include "converter/app/utilities.h"
#include "converter/pipeline/spot.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace {

// The digits of a 16-bit value; returns their count (at most 6 with the sign).
std::size_t put_int(char* out, int value)
{
    return static_cast<std::size_t>(std::to_chars(out, out + 8, value).ptr - out);
}

// The lane part of a file name, empty when lanes are merged.
std::string lane_part(const Config& config, int lane)
{
    if (config.MergeLanes)
        return {};
    char text[16];
    std::snprintf(text, sizeof text, "_L%02d", lane);
    return text;
}

// Writes the record of one read of a spot into window, which holds room bytes, with the header
// text before x (prefix) and after y (read_tag); returns the record's size. A record larger than
// room is measured only: nothing is written and its size is returned.
std::size_t write_record(const Spot& spot, const SpotRead& spot_read, std::string_view prefix,
                         std::string_view read_tag, char* window, std::size_t room)
{
    const int length = spot_read.seq.length;
    char x[8];
    char y[8];
    const std::size_t x_size = put_int(x, spot_read.x);
    const std::size_t y_size = put_int(y, spot_read.y);
    const std::size_t umi_size = spot.umi.size();

    // The whole record is measured before anything is written, so the window is never
    // passed, however long the ids, the UMI or the read are.
    const std::size_t header_size =
        prefix.size() + x_size + 1 + y_size + (umi_size ? umi_size + 1 : 0) + read_tag.size() + 4;
    const std::size_t body_size = length > 0 ? 2 * static_cast<std::size_t>(length) + 4 : 6;
    if (header_size + body_size > room)
        return header_size + body_size;

    char* p = window;
    std::memcpy(p, prefix.data(), prefix.size());
    p += prefix.size();
    std::memcpy(p, x, x_size);
    p += x_size;
    *p++ = ':';
    std::memcpy(p, y, y_size);
    p += y_size;
    if (umi_size) {
        *p++ = ':';
        std::memcpy(p, spot.umi.data(), umi_size);
        p += umi_size;
    }
    std::memcpy(p, read_tag.data(), read_tag.size());
    p += read_tag.size();
    *p++ = spot_read.far_secondary ? 'Y' : 'N';
    *p++ = ':';
    *p++ = '0';
    *p++ = '\n';

    if (length > 0) {
        const auto bytes_left = [&] {
            const std::size_t left = room - static_cast<std::size_t>(p - window);
            return static_cast<int>(std::min<std::size_t>(left, std::numeric_limits<int>::max()));
        };
        spot_read.seq.get_sequence_data(p, bytes_left());
        p += length;
        *p++ = '\n';
        *p++ = '+';
        *p++ = '\n';
        spot_read.seq.get_quality_data(p, bytes_left());
        p += length;
        *p++ = '\n';
    } else {
        std::memcpy(p, "N\n+\n!\n", 6);
        p += 6;
    }
    return static_cast<std::size_t>(p - window);
}

} // namespace

FastqSpotBundle::FastqSpotBundle(const Config& run_config) : config(&run_config) {}

void FastqSpotBundle::set_spots(const std::vector<Spot*>& batch, int lane_number, int surface, int tile_number,
                                int read_number)
{
    lane = lane_number;
    read = read_number;
    // Room for any two ints, so renumbered surfaces and tiles beyond 2 and 3 digits fit.
    char tag[32];
    std::snprintf(tag, sizeof tag, "%02d%03d", surface, tile_number);
    tile = tag;
    spots.insert(spots.end(), batch.begin(), batch.end());
}

int FastqSpotBundle::get_estimated_formatted_size(const SpotRead& read)
{
    return 2 * read.seq.length + 69;
}

void FastqSpotBundle::format()
{
    set_header_text();
    const std::string_view prefix = header_prefix_;
    const std::string_view read_tag = read_tag_;
    const std::size_t read_index = static_cast<std::size_t>(read - 1);
    formatted_size = 0;
    // Room for the planned text at once: growing step by step would leave much unused.
    grow_text(estimated_size + Window_size);
    const std::size_t count = spots.size();
    for (std::size_t k = 0; k < count; ++k) {
        // The spots of a sample lie all over the tile: what the next records need is fetched
        // from memory in stages while this one is written. Without it formatting takes about
        // twice as long (6.4 s against 3.0 s for 8 tiles of 400,000 spots, medians of 3 paired
        // runs).
        if (k + 8 < count)
            __builtin_prefetch(spots[k + 8]);
        if (k + 4 < count)
            __builtin_prefetch(spots[k + 4]->reads.data() + read_index);
        if (k + 1 < count) {
            const TwoBitSeq& next = spots[k + 1]->reads[read_index].seq;
            __builtin_prefetch(next.packed.data());
            for (int at = 0; at < next.length; at += 64)
                __builtin_prefetch(next.qual.data() + at);
        }
        Spot*& spot = spots[k];
        const SpotRead& spot_read = spot->reads[read_index];
        const std::size_t needed = formatted_size + Window_size;
        if (formatted.size() < needed)
            grow_text(std::max(needed, formatted.size() + formatted.size() / 2));
        std::size_t size = write_record(*spot, spot_read, prefix, read_tag, formatted.data() + formatted_size,
                                        formatted.size() - formatted_size);
        // A record longer than the window is measured, then written into the text grown for it.
        if (size > formatted.size() - formatted_size) {
            grow_text(std::max(formatted_size + size, formatted.size() + formatted.size() / 2));
            size = write_record(*spot, spot_read, prefix, read_tag, formatted.data() + formatted_size,
                                formatted.size() - formatted_size);
        }
        formatted_size += size;
        spot = nullptr;
    }
}

void FastqSpotBundle::set_header_text()
{
    header_prefix_.clear();
    header_prefix_ += '@';
    header_prefix_ += config->instrument_id;
    header_prefix_ += ':';
    header_prefix_ += config->run_id;
    header_prefix_ += ':';
    header_prefix_ += config->flowcell_id;
    header_prefix_ += ':';
    header_prefix_ += std::to_string(lane);
    header_prefix_ += ':';
    header_prefix_ += tile;
    header_prefix_ += ':';
    read_tag_ = ' ' + std::to_string(read) + ':';
}

void FastqSpotBundle::grow_text(std::size_t size)
{
    if (formatted.size() >= size)
        return;
    // Exactly as much as asked for: a resize alone would double the capacity, and the buffers
    // serve bundle after bundle.
    formatted.reserve(size);
    formatted.resize(size);
}

void FastqSpotBundle::compress()
{
    if (!compressor)
        compressor.emplace();
    compress(*compressor);
}

void FastqSpotBundle::compress(block_gzip::Compressor& codec)
{
    // The member is built in a buffer of the thread's, as large as the compressor may need,
    // and kept at its own size: a member is much smaller than its text.
    std::vector<char>& scratch = per_thread<std::vector<char>, FastqSpotBundle>();
    const std::size_t size = codec.compress(formatted.data(), formatted_size, scratch);
    // Only a complete member may reach a file: its size field must cover the whole member and
    // its trailer must carry the text's length.
    const auto* member = reinterpret_cast<const unsigned char*>(scratch.data());
    if (size < block_gzip::Min_member_size || size > scratch.size() ||
        block_gzip::recorded_member_size(member) != size ||
        block_gzip::recorded_text_size(member, size) != static_cast<std::uint32_t>(formatted_size))
        throw std::runtime_error("ERROR: zng_deflate() failed");
    compressed.assign(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(size));
    compressed_size = size;
}

std::filesystem::path FastqSpotBundle::get_sample_fastq_filename(const Config& config, int lane, int read,
                                                                 const std::string& sample)
{
    std::string name =
        config.flowcell_id + lane_part(config, lane) + "_" + get_read_label(config, read) + "_Sample_Library";
    if (!sample.empty())
        name += "_" + sample;
    return name + ".fastq";
}

std::filesystem::path FastqSpotBundle::get_control_fastq_filename(const Config& config, int lane, int read)
{
    return config.flowcell_id + lane_part(config, lane) + "_" + get_read_label(config, read) + "_Control_Library.fastq";
}
