/*
 * Reads the controls FASTA file two lines at a time and sorts each record into adapters or
 * controls. A header whose name starts with an adapter prefix becomes an adapter. Any other header
 * becomes a control: its class comes from the text after the class marker, or is the first class
 * row when there is no marker. A record whose class is unknown or numbered above LQC is dropped.
 * Each control builds an index of both strands at construction, using the run's minimizer window
 * and k.
 */
#include "converter/analysis/fasta.h"

#include "common/csv_text.h"
#include "converter/app/config.h"
#include "converter/app/logger.h"

#include <algorithm>
#include <fstream>
#include <string_view>
#include <system_error>

namespace {

bool is_adapter_name(std::string_view name)
{
    return std::any_of(Adapter_prefixes.begin(), Adapter_prefixes.end(),
                       [name](std::string_view prefix) { return name.starts_with(prefix); });
}

void log_format_error(const std::filesystem::path& path, int line, const char* expecting)
{
    log_error() << path.string() << ":" << line << " Invalid file format; expecting " << expecting;
    log_flush();
}

} // namespace

FastaAdapter::FastaAdapter(std::string name_text, std::string sequence_text)
    : name(std::move(name_text)), sequence(std::move(sequence_text)), bases(sequence)
{
}

FastaControl::FastaControl(std::string name_text, std::string sequence_text,
                           std::pair<ControlClass, std::string> class_row, int w, int k)
    : name(std::move(name_text)), sequence(std::move(sequence_text)), control_class(std::move(class_row)),
      index(static_cast<int>(sequence.size()), w, k)
{
    if (sequence.empty())
        return;
    index.load(sequence, false);
    index.load(reverse_complement(sequence), false);
}

Fasta::Fasta(const Config& run_config) : config(run_config) {}

bool Fasta::read(const std::filesystem::path& path)
{
    std::error_code error;
    // The error-code overload returns false instead of throwing, so a missing path or a directory
    // fails quietly.
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // Memory that runs out while a line is read is thrown as such; a read error fails the file.
    in.exceptions(std::ios::badbit);
    try {
        return read_records(in, path);
    } catch (const std::ios_base::failure&) {
        return false;
    }
}

bool Fasta::read_records(std::istream& in, const std::filesystem::path& path)
{
    int n = 1; // number of the line about to be read
    std::string line;
    while (std::getline(in, line)) {
        const std::string header = trim(line);
        // Blank lines between records are skipped, with n still counting them.
        if (header.empty()) {
            ++n;
            continue;
        }
        if (header.front() != '>') {
            log_format_error(path, n + 1, "'>'");
            return false;
        }
        // A header on the last line has no sequence. A read error there returns false unlogged; an
        // end of file is a format error at the line after the header.
        if (!std::getline(in, line)) {
            if (in.bad())
                return false;
            log_format_error(path, n + 1, "sequence");
            return false;
        }
        std::string sequence = trim(line);
        // Both lines of the record are counted at once.
        n += 2;

        const std::string_view name = std::string_view(header).substr(1);
        if (is_adapter_name(name)) {
            adapters.emplace_back(std::string(name), std::move(sequence));
            continue;
        }

        std::string control_name(name);
        // Without a marker the control takes the first class row.
        const auto* row = &Control_classes[0];
        const std::size_t marker = header.find(Control_class_marker);
        if (marker != std::string::npos) {
            // The control name is the text between '>' and the marker, and the class is looked up
            // from the text after the marker.
            control_name = header.substr(1, marker - 1);
            row = find_control_class(std::string_view(header).substr(marker + Control_class_marker.size()));
        }
        // An unknown class tag (null) or a class numbered above LQC drops the record without a
        // message.
        if (row == nullptr || static_cast<int>(row->first) > static_cast<int>(ControlClass::LQC))
            continue;
        controls.emplace_back(std::move(control_name), std::move(sequence),
                              std::pair<ControlClass, std::string>(row->first, row->second), config.minimizer_window,
                              config.k);
    }
    return !in.bad();
}

int Fasta::get_num_control_classes() const
{
    return std::any_of(controls.begin(), controls.end(),
                       [](const FastaControl& control) { return control.control_class.first == ControlClass::LQC; })
               ? 1
               : 0;
}
