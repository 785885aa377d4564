/*
 * Prepares a run before any tile is read: the run folder's configuration, the log file, the sample
 * and design sheets, and the controls file. initialize_setup runs these as named, guarded steps
 * joined by &&, so the first step that returns false stops the rest and setup returns false.
 * initialize_logging must come first, because it creates the process logger that every later log
 * call writes to; until initialize_logging_output adds the log file, lines reach only the console.
 * log_initial_info then writes the loaded settings to that log.
 */
#include "converter/app/setup.h"

#include "common/log_file.h"
#include "common/partitioned_csv.h"
#include "common/quillon_sheet.h"
#include "common/sample_sheet.h"
#include "converter/analysis/fasta.h"
#include "converter/app/config.h"
#include "converter/app/guarded_step.h"
#include "converter/app/logger.h"
#include "converter/app/out_of_memory.h"
#include "converter/app/utilities.h"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Owns the process logger for the life of the process.
std::shared_ptr<Logger> logger;

// A WARN for each output sub-folder that stands as a link, once the log file is open.
bool log_linked_folders(const Config& config)
{
    // Each link gives its own warning text, and the function returns true so it can sit in the &&
    // chain without ever stopping it.
    for (const FolderLink& link : config.linked_folders)
        log_warn() << link.warning();
    return true;
}

} // namespace

bool initialize_setup(int argc, char** argv, Config& config, SampleSheet& sample_sheet, QuillonSheet& design_sheet,
                      Fasta& fasta)
{
    // The logger exists before config.initialize runs, so errors from reading the run folder still
    // reach the console.
    initialize_logging();
    // Each step is named before it runs, for the message when memory runs out in it.
    const auto step = [](const std::string& name, auto body) {
        // The step name is recorded before the body runs, so a memory failure inside the body is
        // reported with this name.
        set_run_step(name);
        return guarded_step(body);
    };
    const auto loading = [](const char* what, const std::filesystem::path& file) {
        // For example, loading("sample sheet", "/run/SampleSheet.csv") gives "loading the sample
        // sheet /run/SampleSheet.csv".
        return std::string("loading the ") + what + " " + file.string();
    };
    // log_linked_folders is guarded but not named, so a failure there is still reported under
    // "opening the log file".
    return step("reading the run folder", [&] { return config.initialize(argc, argv); }) &&
           step("opening the log file", [&] { return initialize_logging_output(config); }) &&
           guarded_step([&] { return log_linked_folders(config); }) &&
           step(loading("sample sheet", config.sample_sheet_file),
                [&] { return initialize_sheet(config.sample_sheet_file, "sample sheet", sample_sheet); }) &&
           step(loading("design sheet", config.design_sheet_file),
                [&] { return initialize_sheet(config.design_sheet_file, "quillon design sheet", design_sheet); }) &&
           step(loading("controls file", config.controls_file), [&] { return initialize_fasta(config, fasta); }) &&
           step("setting up the run", [&] { return config.setup(sample_sheet, design_sheet); });
}

void initialize_logging()
{
    // The test mutations draw from the C generator; seeding it makes runs repeatable.
    std::srand(0);
    // The logger is kept both in this file's shared_ptr and in Logger::default_logger_, and it
    // writes to the console from the start.
    logger = std::make_shared<Logger>();
    Logger::default_logger_ = logger;
    logger->add_stream(std::cout);
}

bool initialize_logging_output(Config& config)
{
    // For example, analysis_folder "/out/A" and flowcell_id "FC1" give "/out/A/FC1_quillon.log".
    const std::filesystem::path path = config.analysis_folder / (config.flowcell_id + "_quillon.log");
    // The level and time settings are applied before the file is added, so the file's first lines
    // already follow them.
    Logger::min_level_ = config.log_level;
    logger->utc = config.log_utc_time;
    auto file = std::make_shared<LogFile>();
    // open returns an errno value, and 0 means the file is open.
    const int error = file->open(path);
    const std::string name = "log file '" + path.string() + "'";
    if (error == ELOOP || error == EMLINK) {
        // A link, or a file with other names too: not the log's own file, so nothing is written
        // to it, and the run goes on as with a log file that cannot be written.
        logger->add_unwritable(name, error);
        return true;
    }
    // Any other error stops setup; since no file was added, this message reaches only the console.
    if (error != 0) {
        log_error() << "Could not open log file '" << path.string() << "'";
        log_flush();
        return false;
    }
    // The logger takes ownership of the open file from here on.
    logger->add_log_file(std::move(file), name);
    return true;
}

bool initialize_sheet(const std::filesystem::path& file, const std::string& what, PartitionedCsv& sheet)
{
    // An empty path means no sheet was given; the sheet is left as it is and setup goes on.
    if (file.empty())
        return true;
    std::string text;
    if (!read_file(file, text)) {
        log_error() << "Could not read " << what << " file '" << file.string() << "'";
        log_flush();
        return false;
    }
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    // Warnings are logged only when the load succeeds. On failure, each error is prefixed with the
    // file's bare name, for example "SampleSheet.csv: <error>".
    if (sheet.load(text, errors, warnings)) {
        for (const std::string& warning : warnings)
            log_warn() << warning;
        return true;
    }
    log_error() << "Could not load " << what << " file " << file.string();
    log_flush();
    for (const std::string& error : errors) {
        log_error() << file.filename().string() << ": " << error;
        log_flush();
    }
    return false;
}

bool initialize_fasta(Config& config, Fasta& fasta)
{
    // When a controls file is given, it must be readable, or setup stops.
    if (!config.controls_file.empty()) {
        if (!fasta.read(config.controls_file)) {
            log_error() << "Unable to open controls (fasta) file: " << config.controls_file.string();
            log_flush();
            return false;
        }
        return true;
    }
    // With no controls file, setup fails only if adapter trimming or oscores were requested, since
    // both use the file's sequences.
    if (config.oscores || config.trim_adapters) {
        log_error() << "A control file must be specified in order to do adapter trimming or "
                       "compute oscores";
        log_flush();
        return false;
    }
    return true;
}

void log_initial_info(int argc, char** argv, Config& config, Fasta& fasta)
{
    log_info() << "Command line arguments: ";
    // Arguments are numbered from 1, so argv[0] is logged as "1: ...".
    for (int i = 0; i < argc; ++i)
        log_info() << (i + 1) << ": " << argv[i];
    log_info() << "instrument_id: " << config.instrument_id;
    log_info() << "run_id: " << config.run_id;
    log_info() << "flowcell_id: " << config.flowcell_id;

    if (!config.sample_sheet_file.empty())
        log_info() << "Sample sheet file: " << config.sample_sheet_file.string();
    if (!config.design_sheet_file.empty())
        log_info() << "Quillon design sheet: " << config.design_sheet_file.string();
    // The warning is logged only when neither sheet was given.
    if (config.sample_sheet_file.empty() && config.design_sheet_file.empty())
        log_warn() << "Sample sheet and Quillon design sheet not found";

    if (config.controls_file.empty())
        log_warn() << "Missing control reference file - control library demux skipped.";
    else
        log_info() << "Control reference file: " << config.controls_file.string();
    for (const FastaControl& control : fasta.controls)
        log_info() << "Control sequence: " << control.name << " (" << control.control_class.second
                   << "), length: " << control.sequence.size();
    for (const FastaAdapter& adapter : fasta.adapters)
        log_info() << "Adapter sequence: " << adapter.name << "; Seq: " << adapter.sequence;

    // Index 0 of lane_tiles is lane 1 in the log.
    for (std::size_t lane = 0; lane < config.lane_tiles.size(); ++lane)
        log_info() << "Lane " << (lane + 1) << ": found " << config.lane_tiles[lane].size() << " tile folder(s)";

    // Ranges are inclusive: first 1 and last 151 give 151 cycles.
    const auto cycle_count = [](const CycleRange& range) { return range.last - range.first + 1; };
    if (!config.roles_configured) {
        // Without roles, reads are listed by position, up to whichever is smaller: num_reads or
        // the number of read_ranges.
        for (int r = 1; r <= config.num_reads && r <= static_cast<int>(config.read_ranges.size()); ++r)
            log_info() << "R" << r << ": "
                       << "cycle count: " << cycle_count(config.read_ranges[r - 1]);
    } else {
        const CycleRange* reads[] = {&config.R1_range, &config.R2_range};
        // A range whose read is 0 has no read assigned and is left out of the log.
        for (int k = 1; k <= 2; ++k)
            if (reads[k - 1]->read != 0)
                log_info() << "Read " << k << ": cycle count: " << cycle_count(*reads[k - 1]);
        const CycleRange* indexes[] = {&config.I1_range, &config.I2_range};
        for (int k = 1; k <= 2; ++k)
            if (indexes[k - 1]->read != 0)
                log_info() << "Index " << k << ": cycle count: " << cycle_count(*indexes[k - 1]);
    }
    log_info() << "Total worker threads: " << config.threads;
}
