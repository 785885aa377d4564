// Lanes: the tile threads of one lane, the lane's gzip FASTQ files, and the text of a FASTQ
// record.
//
// A lane runs its tiles in batches of threads_per_lane tile threads, one slot each. After a
// batch every started thread is joined, then the slots are written in slot order (so every file
// holds the lane's tiles in order) and every file is sync-flushed. An exception on a tile thread
// is kept until the batch is joined, then goes on from the lane; the lane's files are closed on
// that path too.
//
// Every FASTQ file is written under its name + ".partial" and renamed when the lane has closed
// it, so a file under its own name is always complete. A lane that lost a tile (skipped for an
// error) leaves its files under their temporary names.
#include "classic/processing/create_fastq.h"

#include "classic/framework/utilities.h"
#include "classic/processing/fastq_names.h"
#include "classic/processing/thread_group.h"
#include "common/partial_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

namespace {

// Each FASTQ file is opened with this gz buffer size, 256 KiB, so every open file holds its own
// buffer of this size.
constexpr unsigned Gz_buffer_bytes = 262144;
// Compression level 4 is set on each file together with strategy 0 right after opening and before
// anything is written.
constexpr int Gz_level = 4;
constexpr int Gz_default_strategy = 0;
// Files open besides the FASTQ files: the standard streams, the log, the output folder's lock
// and a few spare; and per tile thread a base-call and a positions file.
constexpr std::uint64_t Other_open_files = 8;
// check_open_files multiplies this by the number of tile threads that can run at once.
constexpr std::uint64_t Open_files_per_tile_thread = 2;

// The control file (control true) or the track file of read r of a lane.
std::string track_file_name(CreateFastq& run, std::uint64_t lane, std::uint64_t r, bool control)
{
    // Control files take the control library. Other track files take the lane's sample library
    // when the lane has no demultiplexed outputs, and the undetermined library when it has some.
    const std::string& library = control                        ? classic::control_library
                                 : run.lane_demux[lane].empty() ? classic::sample_library_of_lane
                                                                : classic::undetermined_library;
    // Opening, closing, error messages, final-name clearing and renaming all rebuild the name
    // through this call. It must therefore give the same text each time for a lane and read.
    return classic::fastq_file_name(classic::get_fastq_directory(run.output), run.file_prefix, classic::lane_name(lane),
                                    run.get_track_name(r), library);
}

// Appends the text in pieces that the gz layer accepts; false when a piece is refused.
bool write_all(GzFile file, const std::string& text)
{
    // The text goes in pieces of at most Gz_max_chunk, because gz_write takes an unsigned length
    // and returns an int. A text of two and a half chunks takes three calls.
    for (std::size_t done = 0; done < text.size();) {
        const auto piece = static_cast<unsigned>(std::min<std::size_t>(text.size() - done, Gz_max_chunk));
        // A short write counts as a refusal; every caller turns false into log_exception.
        if (gz_write(file, text.data() + done, piece) != static_cast<int>(piece))
            return false;
        done += piece;
    }
    return true;
}

// Closes whatever is still open when a lane ends early; the ordinary end closes each file with
// its result checked.
class OpenFiles {
public:
    // Holds references to the lane's file lists, not copies. Built before the files are opened, it
    // lets a throw during opening, writing or flushing close what is already open while the stack
    // unwinds.
    OpenFiles(std::vector<GzFile>& controls, std::vector<GzFile>& tracks,
              std::map<std::pair<short, int>, Demux>& outputs)
        : controls_(controls), tracks_(tracks), outputs_(outputs)
    {
    }
    ~OpenFiles()
    {
        for (GzFile& file : controls_)
            close_quietly(file);
        for (GzFile& file : tracks_)
            close_quietly(file);
        for (auto& [key, out] : outputs_)
            close_quietly(out.file);
    }
    OpenFiles(const OpenFiles&) = delete;
    OpenFiles& operator=(const OpenFiles&) = delete;

private:
    // The result of gz_close is ignored here. The handle is set to null so that no file is closed
    // twice.
    static void close_quietly(GzFile& file)
    {
        if (file != nullptr)
            gz_close(file);
        file = nullptr;
    }

    std::vector<GzFile>& controls_;
    std::vector<GzFile>& tracks_;
    std::map<std::pair<short, int>, Demux>& outputs_;
};

// Empties what a slot's read held for the previous tile and resets every field of its counts.
void reset_read(ReadData& read, const std::map<std::string, bool>& classes, const std::map<std::string, bool>& samples)
{
    // A slot is reused for tile after tile, so every container left from the previous tile is
    // emptied or zeroed here.
    read.sample_lengths.clear();
    read.control_lengths.clear();
    read.sample_qualities.fill(0);
    read.control_qualities.fill(0);
    read.clean_control_spots.clear();
    auto empty_all = [](auto& by_name) {
        for (auto& entry : by_name)
            entry.second.clear();
    };
    auto zero_all = [](auto& by_name) {
        for (auto& entry : by_name)
            entry.second.fill(0);
    };
    empty_all(read.control_lengths_by_class);
    zero_all(read.control_qualities_by_class);
    empty_all(read.clean_control_spots_by_class);
    empty_all(read.sample_lengths_by_id);
    zero_all(read.sample_qualities_by_id);
    // operator[] gives every known control class and sample an entry, even one the previous tile
    // never reached. Entries for other names stay, but empty.
    for (const auto& [name, used] : classes) {
        read.control_lengths_by_class[name];
        read.control_qualities_by_class[name];
        read.clean_control_spots_by_class[name];
    }
    for (const auto& [name, used] : samples) {
        read.sample_lengths_by_id[name];
        read.sample_qualities_by_id[name];
    }
    // Counts are replaced by a fresh object and then given one entry per class and sample.
    read.counts = Counts();
    read.counts.initialize(classes, samples);
    read.control_fastq.clear();
    read.sample_fastq.clear();
}

} // namespace

void CreateFastq::thread_work(const std::string& lane_name, std::vector<std::pair<std::uint64_t, std::string>> tiles)
{
    // The lane number is the text after the first character, less one: "L3" gives 3 and k 2. Text
    // with no leading digits gives 0, which wraps to the largest value and fails the bound check
    // below.
    const std::uint64_t k =
        std::strtoul(lane_name.c_str() + std::min<std::size_t>(1, lane_name.size()), nullptr, 10) - 1;
    if (k >= lane_tiles.size() || k >= lane_demux.size() || k >= lane_counts.size() || k >= lost_tiles.size())
        log_exception("Invalid lane " + lane_name);
    const std::uint64_t reads = read_numbers.size();
    std::vector<TileData>& slots = lane_tiles[k];
    // Each slot holds one ZelData and one ReadData per read, so a tile thread indexes its slot by
    // read.
    slots.assign(threads_per_lane, TileData());
    for (TileData& slot : slots) {
        slot.zel_data.resize(reads);
        slot.read_data.resize(reads);
    }

    std::vector<GzFile> control_files(reads, nullptr);
    std::vector<GzFile> tracks(reads, nullptr);
    // Constructed before open_lane_outputs, so files opened before a failed open are still closed.
    OpenFiles open_files(control_files, tracks, lane_demux[k]);
    open_lane_outputs(k, control_files, tracks);

    // Each tile thread writes only its own slot's entry, and the lane thread reads it only after
    // join. The threads therefore share no entry.
    std::vector<std::string> lost(threads_per_lane); // per slot: the tag of a tile skipped, or ""
    ThreadGroup threads;
    // Writing waits for join because write reads the slots the threads filled. Each slot's counts
    // are then re-initialized after write has passed them to update_counts.
    auto finish_batch = [&](std::uint64_t used) {
        threads.join();
        for (std::uint64_t s = 0; s < used; ++s) {
            if (!lost[s].empty())
                lost_tiles[k].push_back(lost[s]);
            lost[s].clear();
            write(k, s, control_files, tracks);
            for (ReadData& read : slots[s].read_data)
                read.counts.initialize(control_classes, sample_names);
        }
        flush(k, control_files, tracks);
        log->flush();
    };
    std::uint64_t slot = 0;
    for (const auto& [number, folder] : tiles) {
        // slot is captured by value, so each thread keeps the index it started with after the loop
        // advances it.
        threads.start([this, k, slot, &lost, number = number, folder = folder] {
            if (!output_fastq(k, slot, number, folder))
                lost[slot] = get_tag(folder, k, number);
        });
        // With threads_per_lane 4 and 10 tiles, the batches hold 4, 4 and 2 tiles; the last is
        // finished after the loop.
        if (++slot == threads_per_lane) {
            finish_batch(slot);
            slot = 0;
        }
    }
    if (slot > 0)
        finish_batch(slot);

    // Reached only when no batch threw. On a throw, OpenFiles closes the files without a rename.
    close_lane_outputs(k, control_files, tracks);
    slots.clear();
    // The tags are joined with ", ", as in "a, b", after the files are closed and left under their
    // temporary names.
    if (lost_tiles_of(k)) {
        std::string tags;
        for (const std::string& tag : lost_tiles[k])
            tags += (tags.empty() ? "" : ", ") + tag;
        log_warning("Lane " + lane_name + " lost tiles " + tags +
                    ": its FASTQ and metrics files and the run's frequency files are incomplete and left under "
                    "their names ending in " +
                    PartialFiles::Suffix +
                    (design_sheet.quillon_settings.MergeLanes ? "; its FASTQ files are not merged" : "") +
                    cleared_names.removed_note());
    }
}

// Output names are stored before anything is opened, so closing, leaving and publishing use the
// same names.
void CreateFastq::open_lane_outputs(std::uint64_t lane, std::vector<GzFile>& control_files, std::vector<GzFile>& tracks)
{
    auto& outputs = lane_demux[lane];
    for (auto& [key, out] : outputs)
        out.file_name = sample_output_name(lane, key, out);
    auto open = [this](const std::string& name) { return open_fastq_output(name, Gz_buffer_bytes); };
    for (std::uint64_t r = 0; r < read_numbers.size(); ++r) {
        const bool written = is_read_written(r);
        if (written && design_sheet.quillon_settings.OutputControlFASTQ)
            control_files[r] = open(track_file_name(*this, lane, r, true));
        if (written)
            tracks[r] = open(track_file_name(*this, lane, r, false));
    }
    for (auto& [key, out] : outputs)
        if (is_read_written(std::uint64_t(key.second)))
            out.file = open(out.file_name);
}

void CreateFastq::close_lane_outputs(std::uint64_t lane, std::vector<GzFile>& control_files,
                                     std::vector<GzFile>& tracks)
{
    // Each close puts the file on the disk. Every file of the lane is closed, and still the one
    // its temporary name leads to, before the first is renamed: a file that fails either leaves
    // the whole lane under temporary names.
    std::vector<std::string> closed;
    std::string failure;
    auto close = [&](GzFile& file, const std::string& name) {
        // The handle is set to null before gz_close, so OpenFiles will not close it again even
        // when this close fails.
        GzFile closing = file;
        file = nullptr;
        if (closing == nullptr)
            return;
        closed.push_back(name);
        // Only the first failure is kept; later files are still closed and listed in closed.
        if (gz_close(closing) != Gz_ok && failure.empty())
            failure = "Cannot write to output file " + name;
    };
    for (std::uint64_t r = 0; r < read_numbers.size(); ++r) {
        if (control_files[r] != nullptr)
            close(control_files[r], track_file_name(*this, lane, r, true));
        if (tracks[r] != nullptr)
            close(tracks[r], track_file_name(*this, lane, r, false));
    }
    for (auto& [key, out] : lane_demux[lane])
        close(out.file, out.file_name);
    for (const std::string& name : closed) {
        // Once a failure is recorded, PartialFiles::check is no longer called for the files that
        // remain.
        if (std::string why; failure.empty() && !PartialFiles::check(name, why))
            failure = "Cannot rename " + PartialFiles::partial_path(name).string() + " to " + name + ": " + why;
    }
    // On a failure or a lost tile, every closed file is left under its temporary name and recorded
    // in left_fastqs before any exception is thrown.
    if (!failure.empty() || lost_tiles_of(lane)) {
        for (const std::string& name : closed) {
            PartialFiles::leave(name);
            left_fastqs[lane].insert(name);
        }
        if (!failure.empty())
            log_exception(failure);
        return;
    }
    // Every file is renamed only after all of them have closed and passed the check.
    for (const std::string& name : closed)
        publish_fastq_output(name);
}

// The read comes from key.second; the library joins the sample's name with the pair suffix of
// out.read.
std::string CreateFastq::sample_output_name(std::uint64_t lane, const std::pair<short, int>& key, const Demux& out)
{
    return classic::fastq_file_name(
        classic::get_fastq_directory(output), file_prefix, classic::lane_name(lane),
        get_track_name(std::uint64_t(key.second)),
        classic::sample_library(classic::sample_name(sample_sheet_local.index_data, out.sample),
                                classic::pair_suffix(sample_sheet_local.paired_reads, out.read)));
}

// Uses the same conditions as open_lane_outputs, so the count matches the files a lane opens.
// clear_final_names clears these same names.
std::vector<std::string> CreateFastq::lane_fastq_names(std::uint64_t lane)
{
    std::vector<std::string> names;
    for (std::uint64_t r = 0; r < read_numbers.size(); ++r) {
        if (!is_read_written(r))
            continue;
        if (design_sheet.quillon_settings.OutputControlFASTQ)
            names.push_back(track_file_name(*this, lane, r, true));
        names.push_back(track_file_name(*this, lane, r, false));
    }
    for (const auto& [key, out] : lane_demux[lane])
        if (is_read_written(std::uint64_t(key.second)))
            names.push_back(sample_output_name(lane, key, out));
    return names;
}

std::uint64_t CreateFastq::fastq_files_of_lane(std::uint64_t lane)
{
    return lane_fastq_names(lane).size();
}

// Take two lanes with 6 and 8 files and threads_per_lane 4. With thread_lanes this gives 14 FASTQ
// files plus 8 + 2·8 others, 38 in all. Without it, the larger lane's 8 plus 8 + 2·4, 24 in all.
void CreateFastq::check_open_files(const LaneTable& lanes)
{
    std::uint64_t fastq = 0;
    std::uint64_t tile_threads = 0;
    for (const auto& [name, tiles] : lanes) {
        const std::uint64_t files = fastq_files_of_lane(classic::lane_index(name));
        // Lanes side by side hold their files at the same time.
        fastq = thread_lanes ? fastq + files : std::max(fastq, files);
        tile_threads = thread_lanes ? tile_threads + threads_per_lane : threads_per_lane;
    }
    const std::uint64_t others = Other_open_files + Open_files_per_tile_thread * tile_threads;
    // The limit comes back from the call that raises it, so the comparison uses the raised value.
    const std::uint64_t limit = classic::raise_open_file_limit();
    if (fastq + others > limit)
        log_exception("The run needs " + std::to_string(fastq + others) + " open files at once (" +
                      std::to_string(fastq) + " FASTQ files and " + std::to_string(others) +
                      " others), more than the " + std::to_string(limit) + " this process may open");
}

// Runs on a tile thread. It clears the slot from its previous tile, then returns process_reads'
// result; false marks the tile lost.
bool CreateFastq::output_fastq(std::uint64_t lane, std::uint64_t slot, std::uint64_t tile_number,
                               const std::string& folder)
{
    const std::string tag = get_tag(folder, lane, tile_number);
    TileData& tile = lane_tiles[lane][slot];
    for (ReadData& read : tile.read_data)
        reset_read(read, control_classes, sample_names);
    // Texts are cleared but keep their keys, so the map is not rebuilt for each tile.
    for (auto& [key, text] : tile.sample_fastq)
        text.clear();
    tile.spot_data.clear();
    return process_reads(folder, tile, lane, tag);
}

// Runs on the lane thread after join. It appends one slot's texts to the lane's files and then
// passes the slot's counts on.
void CreateFastq::write(std::uint64_t lane, std::uint64_t slot, std::vector<GzFile>& control_files,
                        std::vector<GzFile>& tracks)
{
    TileData& tile = lane_tiles[lane][slot];
    for (std::uint64_t r = 0; r < tile.read_data.size(); ++r) {
        ReadData& read = tile.read_data[r];
        // A failed write throws at once; the remaining texts of this slot are not written.
        if (control_files[r] != nullptr && !write_all(control_files[r], read.control_fastq))
            log_exception("Cannot write to output file " + track_file_name(*this, lane, r, true));
        read.control_fastq.clear();
        if (tracks[r] != nullptr && !write_all(tracks[r], read.sample_fastq))
            log_exception("Cannot write to output file " + track_file_name(*this, lane, r, false));
        read.sample_fastq.clear();
    }
    for (auto& [key, out] : lane_demux[lane]) {
        auto text = tile.sample_fastq.find(key);
        if (text != tile.sample_fastq.end() && out.file != nullptr && !write_all(out.file, text->second))
            log_exception("Cannot write to output file " + out.file_name);
    }
    // Texts of outputs whose files are not written are dropped too, so they never pile up.
    for (auto& [key, text] : tile.sample_fastq)
        text.clear();
    // Counts are passed on only after all of the slot's texts were written.
    update_counts(lane, slot);
}

// Any refused flush throws with the file's name; OpenFiles then closes the lane's files.
void CreateFastq::flush(std::uint64_t lane, std::vector<GzFile>& control_files, std::vector<GzFile>& tracks)
{
    for (std::uint64_t r = 0; r < control_files.size(); ++r)
        if (control_files[r] != nullptr && gz_flush(control_files[r], Gz_sync_flush) != Gz_ok)
            log_exception("Cannot write to output file " + track_file_name(*this, lane, r, true));
    for (std::uint64_t r = 0; r < tracks.size(); ++r)
        if (tracks[r] != nullptr && gz_flush(tracks[r], Gz_sync_flush) != Gz_ok)
            log_exception("Cannot write to output file " + track_file_name(*this, lane, r, false));
    for (auto& [key, out] : lane_demux[lane])
        if (out.file != nullptr && gz_flush(out.file, Gz_sync_flush) != Gz_ok)
            log_exception("Cannot write to output file " + out.file_name);
}

// The folder loses the input data prefix, then one leading '/' and then one leading '\'. The
// character at index 3 becomes ':' when it is a separator. For "L01/C05/T123" in lane 0 this gives
// "1:05123". Text shorter than 12 comes back whole.
std::string CreateFastq::get_tag(const std::string& folder, std::uint64_t lane, std::uint64_t)
{
    const std::string base = input + data_folder;
    std::string t = folder.compare(0, base.size(), base) == 0 ? folder.substr(base.size()) : folder;
    if (!t.empty() && t.front() == '/')
        t.erase(0, 1);
    if (!t.empty() && t.front() == '\\')
        t.erase(0, 1);
    if (t.size() > 3 && (t[3] == '/' || t[3] == '\\'))
        t[3] = ':';
    if (t.size() >= 12)
        return std::to_string(lane + 1) + ":" + t.substr(5, 2) + t.substr(9, 3);
    return t;
}

// at throws for an index beyond read_numbers. Without a named track, read 2 becomes "R2".
std::string CreateFastq::get_track_name(std::uint64_t read_index)
{
    const std::uint64_t number = read_numbers.at(read_index);
    auto named = sample_sheet_local.track_names.find(number);
    return named != sample_sheet_local.track_names.end() ? named->second : "R" + std::to_string(number);
}

// For tag "1:05123", x "100", y "200", read 1, no UMI tag, no UMI and no chimera, this gives
// "@I:R:F:1:05123:100:200 1:N:0", taking I, R and F as the three ids. With a UMI tag set, the
// comment is " tag:Z:umi" and appears only when umi is non-empty.
void CreateFastq::append_read_name(std::string& text, const std::string& tag, const std::string& x,
                                   const std::string& y, std::uint64_t read_number, bool chimera,
                                   const std::string& umi)
{
    text += '@';
    const std::initializer_list<const std::string*> fields = {&instrument_id, &run_id, &flowcell_id, &tag, &x};
    for (const std::string* part : fields) {
        text += *part;
        text += ':';
    }
    text += y;
    if (umi_tag.empty()) {
        if (!umi.empty()) {
            text += ':';
            text += umi;
        }
        text += ' ';
        text += std::to_string(read_number);
        text += chimera ? ":Y:0" : ":N:0";
    } else if (!umi.empty()) {
        text += ' ';
        text += umi_tag;
        text += ":Z:";
        text += umi;
    }
}

// The window is one-based and inclusive, clamped to 1..n. For n 151, window (1,100) gives start 0
// and count 100, while window (50,10) gives count 0. Appending stops at the end of either string.
void CreateFastq::append_read_data(std::uint64_t read_number, std::string& text, ZelData& data)
{
    std::size_t start = 0;
    std::size_t count = data.sequence.size();
    auto window = sample_sheet_local.cycle_windows.find(read_number);
    if (window != sample_sheet_local.cycle_windows.end()) {
        const std::uint64_t n = data.sequence.size();
        const std::uint64_t first = std::min<std::uint64_t>(std::max<std::uint64_t>(window->second.first, 1), n);
        const std::uint64_t last = std::min<std::uint64_t>(std::max<std::uint64_t>(window->second.second, 1), n);
        start = first == 0 ? 0 : first - 1;
        count = last >= first ? last - first + 1 : 0;
    }
    // The name line has no newline of its own, so the record's data starts with one.
    text += '\n';
    text.append(data.sequence, start, count);
    text += "\n+\n";
    text.append(data.quality, std::min(start, data.quality.size()), count);
    text += '\n';
}

GzFile CreateFastq::open_fastq_output(const std::string& name, unsigned buffer_bytes)
{
    GzFile file = nullptr;
    // PartialFiles::create hands over a descriptor and takes 0 or an errno. When gz_dopen fails
    // without setting errno, EIO stands in, so a failure never reads as success.
    const int error = PartialFiles::create(name, [&file](int fd) {
        errno = 0;
        file = gz_dopen(fd, "wb");
        return file != nullptr ? 0 : errno != 0 ? errno : EIO;
    });
    // A lack of memory is raised as std::bad_alloc rather than reported as an open failure.
    if (error == ENOMEM)
        throw std::bad_alloc();
    if (error != 0)
        log_exception("Cannot open output file " + name);
    // Buffer size and parameters are set before the first write.
    gz_buffer(file, buffer_bytes);
    gz_setparams(file, Gz_level, Gz_default_strategy);
    return file;
}

void CreateFastq::publish_fastq_output(const std::string& name)
{
    // Only files that closed and passed the check reach this rename.
    if (std::string why; !PartialFiles::publish(name, why))
        log_exception("Cannot rename " + PartialFiles::partial_path(name).string() + " to " + name + ": " + why);
}

bool CreateFastq::is_read_written(std::uint64_t read_index)
{
    // The written tracks depend on the track name and the index FASTQ setting, so names, opening
    // and counting all agree.
    return classic::is_track_written(get_track_name(read_index), design_sheet.quillon_settings.OutputIndexFASTQ);
}
