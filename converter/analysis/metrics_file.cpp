/*
 * Wraps PartialFiles so that a metrics file is opened under its temporary name and given its final
 * name only when every step succeeded.
 */
#include "converter/analysis/metrics_file.h"

#include "common/partial_files.h"
#include "converter/app/logger.h"
#include "converter/app/utilities.h"

#include <cerrno>

#include <string>

bool open_metrics_file(DescriptorStream& out, const std::filesystem::path& path)
{
    return PartialFiles::open(out, path, false) == 0;
}

bool finish_metrics_file(DescriptorStream& out, const std::filesystem::path& path)
{
    const bool written = out.good();
    out.close();
    std::string why;
    // The stream state is taken before the close, and a failure of the close itself is caught too;
    // a failure with no error number is reported as EIO.
    if (!written || out.fail())
        why = get_system_error_message(out.error_number() != 0 ? out.error_number() : EIO);
    else if (PartialFiles::publish(path, why))
        return true;
    PartialFiles::leave(path);
    log_error() << "Cannot write metrics file: " << path.string() << ": " << why;
    log_flush();
    return false;
}
