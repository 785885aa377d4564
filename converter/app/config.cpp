/*
 * Turns the command line into the run's settings, loads the run metadata and sets up the folders
 * and specification files that the rest of the converter uses. initialize runs the steps in a
 * fixed order and stops at the first one that returns false. First parse_args splits each
 * "--name=value" argument with parse_values and passes it to set_option, which checks integers
 * with parse_integer. Then the input folder is checked and the metadata is read, which fills in
 * the three ids. Only after that can validate_folders build the output paths, since the analysis
 * folder is named after the flowcell id; the specification files come last.
 */
#include "converter/app/config.h"

#include "common/run_identifier.h"
#include "converter/app/file_checks.h"
#include "converter/app/logger.h"
#include "converter/app/metadata.h"
#include "converter/app/utilities.h"

#include <oneapi/tbb/info.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Converts an option's integer value; on failure prints why to standard error and clears
// ok. Blanks and a sign may lead, text after the digits is ignored.
int parse_integer(const std::string& text, int min, int max, bool& ok)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoll only sets errno on overflow, so a leftover ERANGE from an earlier call would flag a
    // valid number as out of range.
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    // No digits were used, as with "abc" or an empty value.
    if (end == begin) {
        std::cerr << "Command line option: expecting integer value but got " << text << '\n';
        ok = false;
        return 0;
    }
    // A number too large for an int is out of range like any other.
    const bool overflow = errno == ERANGE || value < INT_MIN || value > INT_MAX;
    // Clamping keeps the returned int defined. For example, "3000000000" returns INT_MAX and
    // counts as out of range.
    const int result = value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : static_cast<int>(value);
    // The value is still returned when out of range. Callers see that ok is cleared and stop, so
    // "--k=13" (allowed 4..12) prints this message and the option fails.
    if (ok && (overflow || result < min || result > max)) {
        std::cerr << "Command line option: integer value out of range: " << text << '\n';
        ok = false;
    }
    return result;
}

// The values of one option after its "=": a list separated by commas, where a value may be
// put in double quotes (keeping its commas) and continue over the following arguments,
// joined by one blank. index is the option's argument and, when a quoted value ran on,
// becomes the argument that held its closing quote.
enum class ValueResult { ok, empty_value, missing_quote };

ValueResult parse_values(int argc, char** argv, int& index, std::size_t pos, std::vector<std::string>& values)
{
    // A copy is taken because a quoted value that runs on replaces arg with a later argument.
    std::string arg = argv[index];
    while (pos < arg.size()) {
        std::string value;
        if (arg[pos] == '"') {
            // Example: --samplesheet="a,b" gives the single value a,b.
            std::size_t close = arg.find('"', pos + 1);
            if (close == std::string::npos) {
                value = arg.substr(pos + 1);
                for (;;) {
                    // index moves forward so that parse_args resumes after the arguments used
                    // here. Running out of arguments before a closing quote gives missing_quote.
                    if (++index >= argc)
                        return ValueResult::missing_quote;
                    arg = argv[index];
                    close = arg.find('"');
                    // Example: the arguments --x="a and b" give the value "a b".
                    value += ' ';
                    if (close != std::string::npos)
                        break;
                    value += arg;
                }
                value += arg.substr(0, close);
            } else {
                value = arg.substr(pos + 1, close - pos - 1);
            }
            // pos now points past the closing quote in whichever argument held it.
            pos = close + 1;
            if (pos < arg.size() && arg[pos] != ',')
                return ValueResult::empty_value; // text after a closing quote
        } else {
            // Taking the min turns npos into the end of the argument, so the last value needs no
            // comma after it.
            const std::size_t comma = std::min(arg.find(',', pos), arg.size());
            value = arg.substr(pos, comma - pos);
            pos = comma;
        }
        // Rejects values such as the middle one in "a,,b" and the quoted "".
        if (value.empty())
            return ValueResult::empty_value;
        values.push_back(std::move(value));
        // With "a," the pos moves past the final comma to the end, so the list holds one value. A
        // bare "--x=" yields no values at all.
        if (pos < arg.size())
            ++pos; // the comma; one at the very end closes the list
    }
    return ValueResult::ok;
}

const char* bool_text(bool value)
{
    return value ? "true" : "false";
}

// The flowcell id names the analysis folder, the log file and every output file, so it
// must stay one plain file-name component. All three ids make up every FASTQ read name.
bool check_identifiers(const std::string& flowcell_id, const std::string& instrument_id, const std::string& run_id,
                       bool flowcell_from_command_line, const fs::path& metadata_file)
{
    const std::string metadata_source = "metadata file " + quoted_path(metadata_file.filename());
    std::vector<std::string> warnings;
    // check_empty can return an error and also collect warnings. The warnings are logged only
    // after every check here has passed.
    if (const std::string error =
            run_identifier::check_empty(instrument_id, run_id, flowcell_id, metadata_source, warnings);
        !error.empty()) {
        log_error() << error;
        log_flush();
        return false;
    }
    // The flowcell id gets the stricter check because it becomes a path component as well as part
    // of the read names.
    if (!run_identifier::is_file_name_part(flowcell_id) || !run_identifier::fits_read_name(flowcell_id)) {
        log_error() << "Invalid flowcell id " << run_identifier::printable(flowcell_id) << " from "
                    << (flowcell_from_command_line ? std::string("the command line (--flowcellid)") : metadata_source)
                    << ": a flowcell id must not be \".\" or \"..\" nor contain '/', ':', white space or "
                       "control characters";
        log_flush();
        return false;
    }
    // The instrument and run ids only appear in read names, so only the read-name rule applies to
    // them.
    const std::pair<const char*, const std::string*> ids[] = {{"instrument id", &instrument_id}, {"run id", &run_id}};
    for (const auto& [name, id] : ids) {
        if (!run_identifier::fits_read_name(*id)) {
            log_error() << "Invalid " << name << " " << run_identifier::printable(*id) << " from " << metadata_source
                        << ": it must not contain ':', white space or control characters";
            log_flush();
            return false;
        }
    }
    for (const std::string& warning : warnings)
        log_warn() << warning;
    return true;
}

} // namespace

// The thread default comes from TBB's default concurrency, and print_usage shows that number as
// the default.
Config::Config() : threads(tbb::info::default_concurrency()) {}

bool Config::initialize(int argc, char** argv)
{
    if (!parse_args(argc, argv)) {
        // argv[0] can be null when argc is 0, so an empty program name is used instead.
        print_usage(argc > 0 && argv[0] ? argv[0] : "");
        return false;
    }
    // The input folder must be valid before metadata is read from it. read_metadata must set
    // flowcell_id before validate_folders uses it in the analysis folder's name.
    return validate_folder(input_folder, false) && read_metadata() && validate_folders() &&
           validate_specification_files();
}

bool Config::parse_args(int argc, char** argv)
{
    // With no options there is no --input, so the usage text is printed.
    if (argc < 2)
        return false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Continuation arguments of a quoted value never reach this check, because parse_values
        // moves i past them.
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            std::cerr << "Expecting option beginning with '--', but got: " << arg << '\n';
            return false;
        }
        const std::size_t equals = arg.find('=', 2);
        // For example, "--threads=4" gives the name "threads", and "--debug" gives "debug".
        const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        std::vector<std::string> values;
        if (equals != std::string::npos) {
            // i is passed by reference, because a quoted value can use up later arguments.
            switch (parse_values(argc, argv, i, equals + 1, values)) {
            case ValueResult::ok:
                break;
            case ValueResult::empty_value:
                std::cerr << "Invalid option: " << '\n';
                return false;
            case ValueResult::missing_quote:
                std::cerr << "Command line option: missing terminating '\"'" << '\n';
                return false;
            }
        }
        // An option without "=" arrives here with an empty list of values.
        if (!set_option(name, values))
            return false;
    }
    return true;
}

bool Config::set_option(const std::string& name, const std::vector<std::string>& values)
{
    bool ok = true;
    // Options that take a value need exactly one; a list like "a,b" fails below.
    const bool one_value = values.size() == 1;
    const std::string value = one_value ? values[0] : std::string();
    // The flags are tested before the one-value check, so "--debug=x" is accepted and its value
    // ignored.
    if (name == "logutctime")
        log_utc_time = true;
    else if (name == "trimadapters")
        trim_adapters = true;
    else if (name == "uncompressed")
        compress = false;
    else if (name == "debug")
        log_level = DEBUG;
    else if (name == "oscores")
        oscores = true;
    else if (name == "mutate")
        mutate_enabled = true;
    else if (!one_value)
        ok = false;
    else if (name == "input")
        input_folder = value;
    else if (name == "output")
        output_folder = value;
    else if (name == "controlsfile")
        controls_file = value;
    else if (name == "samplesheet")
        sample_sheet_file = value;
    else if (name == "designsheet")
        design_sheet_file = value;
    else if (name == "flowcellid")
        flowcell_id = value;
    else if (name == "threads") {
        // 0 is allowed here. Returning straight away skips the generic message, since
        // parse_integer has already printed why.
        threads = parse_integer(value, 0, INT_MAX, ok);
        if (!ok)
            return false;
    } else if (name == "k") {
        // The 4..12 range matches the kmer size limits shown in the usage text.
        k = parse_integer(value, 4, 12, ok);
        if (!ok)
            return false;
    } else if (name == "repeat") {
        repeat = parse_integer(value, 1, INT_MAX, ok);
        if (!ok)
            return false;
    } else if (name == "maxgap") {
        maxgap = parse_integer(value, 15, 256, ok);
        if (!ok)
            return false;
    } else
        ok = false;
    if (!ok)
        std::cerr << "Invalid option: " << name << '\n';
    return ok;
}

void Config::print_usage(const std::string& program) const
{
    // The defaults shown come from the members at call time, so any options already parsed appear
    // in place of the built-in defaults.
    std::cerr
        << "\nUSAGE: " << program << " [OPTIONS]\n\n"
        << "OPTIONS:\n"
        << "  --input=folder           path to the input (<run_folder>). . . (required)\n"
        << "  --output=folder          path to the output folder . . . . . . default <run_folder>\n"
        << "  --controlsfile=filepath  path to control fasta file  . . . . . default none\n"
        << "  --samplesheet=filepath   path to sample sheet file . . . . . . default <run_folder>/SampleSheetUsed.csv\n"
        << "  --designsheet=filepath   path to quillon design sheet file . default <run_folder>/quillon_params.csv\n"
        << "  --flowcellid=id          the flowcell identification . . . . . default (determined from metadata xml "
           "file)\n"
        << "  --trimadapters           trim adapters from read 3' end  . . . default " << bool_text(trim_adapters)
        << "\n"
        << "  --threads=N              max number of concurrent threads. . . default " << threads << "\n"
        << "  --logutctime             for timestamps, use universal time. . default " << bool_text(log_utc_time)
        << "\n"
        << "INTERNAL USE:\n"
        << "  --k=N           kmer size (must range from 4 to 12) . . . . .. default " << k << "\n"
        << "  --maxgap=N      maximum gap between minimizers before a chain\n"
        << "                  is split into primary and secondary chains . . default " << maxgap << "\n"
        << "  --debug         log debug information  . . . . . . . . . . . . default false\n"
        << "  --repeat=N      repeat (N) times on given zel files  . . . . . default 1\n"
        << "  --oscores       report observed qscore (oscore)  . . . . . . . default false\n"
        << "  --uncompressed  No gzip compression on output files  . . . . . default false\n"
        << "  --mutate        generate mutations for testing . . . . . . . . default false\n";
}

bool Config::validate_folders()
{
    // The input folder is checked again because validate_folders also serves as its own step.
    bool ok = validate_folder(input_folder, false);
    // With no --output, everything is written into the input folder, as the usage text states.
    if (output_folder.empty())
        output_folder = input_folder;
    if (ok)
        ok = validate_folder(output_folder, false);
    // Before anything is written: a second run into the folder would corrupt the first's
    // files or replace them.
    std::string refused;
    // The lock is only tried once both folders are valid.
    if (ok && !output_lock->acquire(output_folder, refused)) {
        log_error() << "Output folder refused: " << refused;
        log_flush();
        ok = false;
    }

    // The folder layout is chosen from the input folder. The new layout puts metrics and FASTQs in
    // their own sub-folders, and the old one puts both directly in the output folder.
    const bool new_structure = is_new_folder_structure(input_folder);
    metrics_folder = new_structure ? output_folder / "Metrics" : output_folder;
    fastq_folder = new_structure ? output_folder / "FASTQs" : output_folder;
    // This relies on flowcell_id, which read_metadata has already checked as a plain file-name
    // component.
    analysis_folder = output_folder / (flowcell_id + "_Logs") / "Analysis";
    analysis_metrics_folder = analysis_folder / "Metrics";

    if (!ok)
        return false;
    std::vector<fs::path> folders = {metrics_folder, fastq_folder, analysis_folder, analysis_metrics_folder};
    // Per-lane metrics folders exist only in the new layout.
    if (new_structure) {
        folders.push_back(metrics_folder / "L01");
        folders.push_back(metrics_folder / "L02");
    }
    // A sub-folder that stands as a link is followed (a WARN once the log is open), unless it
    // leads to no folder: then the run is refused before anything is made there.
    linked_folders = FolderLink::find(output_folder, folders);
    for (const FolderLink& link : linked_folders) {
        if (!link.fault.empty()) {
            log_error() << link.refusal();
            log_flush();
            return false;
        }
    }
    for (const auto& folder : folders)
        if (!validate_folder(folder, true))
            return false;
    return true;
}

bool Config::validate_specification_files()
{
    // The controls file has an empty default path, matching "default none" in the usage text. The
    // other two default to their files in the input folder.
    return validate_file(controls_file, fs::path(), false, "Control reference file") &&
           validate_file(sample_sheet_file, input_folder / "SampleSheetUsed.csv", false, "Sample sheet") &&
           validate_file(design_sheet_file, input_folder / "quillon_params.csv", false, "Quillon design sheet");
}

bool Config::read_metadata()
{
    Metadata metadata;
    if (!metadata.read(input_folder, flowcell_id)) {
        if (!metadata.metadata_file.empty())
            log_error() << "Metadata file '" << quoted_path(metadata.metadata_file.filename()) << "' not loaded from "
                        << input_folder.string();
        else
            log_error() << "Metadata file could not be loaded from " << input_folder.string();
        log_flush();
        return false;
    }
    log_info() << "Loaded metadata file: " << quoted_path(metadata.metadata_file.filename());

    // This is recorded before flowcell_id may be filled from the metadata, so that an invalid id
    // is reported with its true source.
    const bool flowcell_from_command_line = !flowcell_id.empty();
    // A flowcell id given on the command line takes precedence over the metadata's.
    if (!metadata.flowcell_id.empty() && flowcell_id.empty())
        flowcell_id = metadata.flowcell_id;
    // The instrument and run ids always come from the metadata.
    instrument_id = metadata.instrument_id;
    run_id = metadata.run_id;
    return check_identifiers(flowcell_id, instrument_id, run_id, flowcell_from_command_line, metadata.metadata_file);
}
