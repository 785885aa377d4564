/*
 * Runs one tile through the converter. The loader fills the lane's shared spot vector and base
 * block, and then the same spots_ pass in place through validation, control alignment, adapter
 * finding, sample finding and metrics before they go to the FASTQ writer. The stages run in this
 * fixed order on the calling thread, and each is timed under its own timer name. process_tile sets
 * lane_ and tile_, and write_fastq reads them.
 */
#include "converter/pipeline/tile_processor.h"

#include "converter/analysis/adapter_finder.h"
#include "converter/analysis/controls_manager.h"
#include "converter/analysis/metrics_manager.h"
#include "converter/analysis/sample_finder.h"
#include "converter/app/config.h"
#include "converter/app/logger.h"
#include "converter/app/tile_folder.h"
#include "converter/app/timer_manager.h"
#include "converter/pipeline/fastq_file_manager.h"
#include "converter/pipeline/zel_file_manager.h"

#include <cstdio>
#include <stdexcept>

TileProcessor::TileProcessor(const Config& config, ControlsManager& controls, MetricsManager& metrics,
                             ZelFileManager& zel_files, FastqFileManager& fastq_files, AdapterFinder& adapters,
                             SampleFinder& samples, TimerManager& timers, std::vector<Spot>& spots, SpotBlock& block)
    : config_(config), controls_(controls), metrics_(metrics), zel_files_(zel_files), fastq_files_(fastq_files),
      adapters_(adapters), samples_(samples), timers_(timers), validator_(&config), spots_(spots), block_(block)
{
}

void TileProcessor::process_tile(int lane, int tile)
{
    lane_ = lane;
    tile_ = tile;
    timers_.start(TimerName::Tile_processing);
    // Reading must come first: spots_ is kept from tile to tile, so every later stage depends on
    // this refill.
    read_spots();
    validate_spots();
    align_spots();
    find_adapters();
    find_samples();
    gather_metrics();
    write_fastq();
    const double seconds = timers_.stop(TimerName::Tile_processing);
    log_results(config_.tile_folder(lane, tile), seconds);
}

void TileProcessor::read_spots()
{
    // get_spots rethrows a memory failure kept by the loader. A false result means the queue ended
    // or was cancelled without one, and throwing keeps the previous tile's spots from being
    // written again.
    if (!zel_files_.get_spots(spots_, &block_))
        throw std::runtime_error("Could not create spots from zel file");
}

void TileProcessor::validate_spots()
{
    timers_.start(TimerName::Spot_validation);
    validator_.validate_spots(spots_);
    if (config_.mutate_enabled)
        validator_.mutate_spots(spots_);
    timers_.stop(TimerName::Spot_validation);
}

void TileProcessor::align_spots()
{
    timers_.start(TimerName::Find_controls);
    controls_.process_spots(spots_);
    timers_.stop(TimerName::Find_controls);
}

void TileProcessor::find_adapters()
{
    timers_.start(TimerName::Find_adapters);
    adapters_.process_spots(spots_);
    timers_.stop(TimerName::Find_adapters);
}

void TileProcessor::find_samples()
{
    timers_.start(TimerName::Find_samples);
    samples_.process_spots(spots_);
    timers_.stop(TimerName::Find_samples);
}

void TileProcessor::gather_metrics()
{
    timers_.start(TimerName::Gather_metrics);
    metrics_.process_spots(spots_);
    timers_.stop(TimerName::Gather_metrics);
}

void TileProcessor::write_fastq()
{
    const TileFolder& folder = config_.tile_folder(lane_, tile_);
    // The writer gets the folder's surface and tile number for the records' tile tag, not the
    // 1-based position tile_.
    fastq_files_.process_spots(spots_, folder.surface, folder.tile);
}

void TileProcessor::log_results(const TileFolder& folder, double seconds) const
{
    // Not asked for ahead (prefetch_spot_reads): for a tile of 250,000 spots that saved at
    // most 3 ms (23.5 against 26.8 ms without controls, none with 5% of spots controls;
    // medians of 36 and 32 tiles), which no whole run shows.
    std::size_t controls = 0;
    for (const Spot& spot : spots_)
        controls += spot.is_control() != 0 ? 1 : 0;
    char time[32];
    // %.2g keeps two significant digits: 0.5342 s prints as 0.53, and 12.7 s prints as 13.
    std::snprintf(time, sizeof time, "%.2g", seconds);
    log_info() << "Completed " << folder.name() << "; Time: " << time << "; Spots: " << spots_.size()
               << "; Control: " << controls;
    // Flushed, so that the log can be followed while the lane runs.
    log_flush();
}
