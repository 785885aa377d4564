// The final names the run may publish, cleared once set-up has accepted the run and before its
// first lane is written: an earlier run's file under one of them would stand beside this run's
// files when this run fails, or when it leaves the name under its temporary name.
#include "classic/processing/create_fastq.h"

#include "classic/processing/fastq_names.h"

#include <string>
#include <utility>

void CreateFastq::clear_final_names(const LaneTable& lanes)
{
    lane_fastqs.clear();
    cleared_names = FinalNames();
    for (const auto& lane : lanes)
        for (const std::string& name : lane_fastq_names(classic::lane_index(lane.first)))
            lane_fastqs.insert(name);
    for (const std::string& name : lane_fastqs)
        cleared_names.add(name, "FASTQ");
    if (design_sheet.quillon_settings.MergeLanes)
        for (const auto& [merged, lane_files] : merge_plan())
            if (lane_fastqs.count(lane_files.first) != 0 || lane_fastqs.count(lane_files.second) != 0)
                cleared_names.add(merged, "merged FASTQ");
    add_metrics_final_names(lanes, cleared_names);
    if (std::string error; !cleared_names.clear(error))
        log_exception("Cannot remove the earlier file " + error);
}
