// quillon: converts the run folder of a sequencing instrument into gzip FASTQ files.
#include "common/final_names.h"
#include "common/interrupt_watch.h"
#include "common/output_folder_lock.h"
#include "common/partial_files.h"
#include "common/quillon_sheet.h"
#include "common/sample_sheet.h"
#include "converter/analysis/adapter_finder.h"
#include "converter/analysis/controls_manager.h"
#include "converter/analysis/fasta.h"
#include "converter/analysis/metrics_manager.h"
#include "converter/app/config.h"
#include "converter/app/logger.h"
#include "converter/app/out_of_memory.h"
#include "converter/app/run_abort.h"
#include "converter/app/setup.h"
#include "converter/app/timer_manager.h"
#include "converter/pipeline/fastq_file_manager.h"
#include "converter/pipeline/lane_processor.h"

#include <oneapi/tbb/global_control.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Flushes the folders of the published files to the disk, so that what a run reports as
// written outlasts a crash; a folder that cannot be flushed is an ERROR.
void sync_output_folders(const Config& config)
{
    std::vector<std::string> errors;
    PartialFiles::sync_folders(config.output_folder, errors, config.output_lock->fd());
    for (const std::string& error : errors)
        log_error() << error;
}

// output_lock receives the run's lock on its output folder, so that it outlives the run.
int run(int argc, char** argv, std::shared_ptr<OutputFolderLock>& output_lock)
{
    Config config;
    output_lock = config.output_lock;
    SampleSheet sample_sheet;
    // A spot names its sample by a 16-bit position in its lane's list.
    sample_sheet.max_lane_samples = std::numeric_limits<std::int16_t>::max();
    QuillonSheet design_sheet;
    Fasta fasta(config);
    if (!initialize_setup(argc, argv, config, sample_sheet, design_sheet, fasta))
        return -1;
    // Accepted: the run's log starts anew; until here its lines were added to an earlier log.
    if (auto logger = Logger::default_logger_.lock())
        logger->start_log_anew();

    // The run's thread count for every parallel loop; automatic when 0. The limit stays until
    // the process ends, in storage that is never destroyed: were it lifted, the task scheduler
    // would start its other threads, for nothing then, and perhaps without the memory for them.
    if (config.threads > 0) {
        alignas(tbb::global_control) static std::byte limit[sizeof(tbb::global_control)];
        new (limit)
            tbb::global_control(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(config.threads));
    }
    set_run_step("indexing the controls and adapters");
    ControlsManager controls(config, fasta);
    AdapterFinder adapters(config, fasta);
    MetricsManager metrics(config, fasta);
    TimerManager timers;

    log_initial_info(argc, argv, config, fasta);

    // Whatever an earlier run left under a name this run may write goes before the first lane,
    // so that a failure leaves no earlier file beside this run's.
    set_run_step("clearing the output folder");
    FinalNames final_names;
    FastqFileManager::add_final_names(config, final_names);
    MetricsManager::add_final_names(config, sample_sheet.loaded, final_names);
    if (std::string error; !final_names.clear(error)) {
        log_error() << "Cannot remove the earlier file " << error;
        log_flush();
        return -1;
    }

    set_run_step("starting the tile readers");
    LaneProcessor lanes(config, controls, adapters, metrics, timers, final_names);
    int tiles_processed = 0;
    bool ok = true;
    int lane = 1;
    for (; ok && lane <= config.num_lanes; ++lane) {
        set_run_step("converting lane " + std::to_string(lane));
        ok = lanes.process_lane(lane, tiles_processed);
    }
    if (!ok && lane <= config.num_lanes) {
        log_warn() << (lane == config.num_lanes
                           ? "Lane " + std::to_string(lane) + " was"
                           : "Lanes " + std::to_string(lane) + " to " + std::to_string(config.num_lanes) + " were")
                   << " not converted: the run stops at the lane that failed";
    }

    log_info() << "*** Run complete.";
    set_run_step("writing the frequency metrics files");
    if (ok && sample_sheet.loaded)
        metrics.write_frequency_metrics();
    set_run_step("flushing the output folders");
    sync_output_folders(config);
    if (ok) {
        log_info() << "Timing: ";
        timers.print();
    }
    log_flush();
    // Errors that did not stop the run (a metrics file, the log itself) still fail it.
    if (ok && !log_recorded_errors())
        return 0;
    log_info() << "*** Error(s) detected during run ***";
    log_flush();
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    // First, before any other thread starts: SIGINT and SIGTERM end the run at once, the
    // unfinished FASTQ files removed, with an ERROR (status 255), even when a console nobody
    // reads holds the log up. A console closed by its reader (output piped into head) ends
    // nothing: its writes just fail.
    std::signal(SIGPIPE, SIG_IGN);
    end_memory_failures_as_such();
    InterruptWatch signals([](const char* name) {
        abort_run(std::string("Interrupted by ") + name +
                  ": the run is stopped and its unfinished FASTQ files are removed");
    });
    // Released after the last line of the log, an exception's included, and its flush to the
    // disk: once the lock file is gone the folder belongs to the next run.
    std::shared_ptr<OutputFolderLock> output_lock;
    int status = -1;
    try {
        status = run(argc, argv, output_lock);
    } catch (const std::exception& e) {
        if (!report_out_of_memory(e))
            log_error() << "Exception detected: " << e.what();
    } catch (...) {
        log_error() << "Exception detected: unknown error";
    }
    return log_flush_to_disk() ? status : -1;
}
