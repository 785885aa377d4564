/*
 * Tries each place where "<" + tag occurs and returns the first one whose element closes itself.
 */
#include "common/empty_element.h"

std::size_t empty_element_at(const std::string& text, const std::string& tag)
{
    const std::string opening = "<" + tag;
    for (std::size_t at = text.find(opening); at != std::string::npos; at = text.find(opening, at + 1)) {
        const std::size_t slash = text.find_first_not_of(" \t\r\n", at + opening.size());
        // For "<Flow_Cell_ID />" the space is skipped and "/>" follows, while "<Flow_Cell_IDs/>"
        // stops at 's' and is passed over.
        if (slash != std::string::npos && text.compare(slash, 2, "/>") == 0)
            return at;
    }
    return std::string::npos;
}
