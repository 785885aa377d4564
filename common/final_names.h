#pragma once
// The final names a run may publish, each with its kind ("FASTQ", "metrics", ...). Once set-up
// has accepted the run, and before its first lane is written, whatever an earlier run left under
// one of them is removed: after a failure the only files under final names are then this run's
// complete ones, never an earlier run's beside them. Names the run never writes are not touched.
//
//   FinalNames names;
//   names.add(folder / "FC1_L01_Read1_Sample_Library.fastq.gz", "FASTQ");
//   if (std::string error; !names.clear(error)) ... an ERROR with error, the run ends ...
//   ... a lane fails: its WARN ends with names.removed_note() ...
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

class FinalNames {
public:
    void add(const std::filesystem::path& final_path, const std::string& kind);

    // Removes what stands at every name: a file, or a link itself, never what it leads to. A
    // folder stays, for the run to fail on when it comes to write there. False at the first
    // name that cannot be cleared, with "'name' : system text" in error.
    bool clear(std::string& error);

    // What clear removed, for the WARN about a failed lane: "; the files an earlier run left
    // under names this run writes were removed before its first lane: 4 FASTQ, 6 metrics and
    // 2 frequency files", kinds in the order they were first added; "" when nothing was.
    std::string removed_note() const;

private:
    std::vector<std::pair<std::filesystem::path, std::string>> names_;
    std::vector<std::pair<std::string, int>> removed_; // kind -> files removed
};
