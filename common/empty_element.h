#pragma once
// Both programs find the run metadata file's elements as plain text, without an XML parser. An
// element written empty, "<Flow_Cell_ID/>" or "<Flow_Cell_ID />", is there and empty, just as
// "<Flow_Cell_ID></Flow_Cell_ID>" is: it must not pass for a missing one.
//   if (empty_element_at(text, "Flow_Cell_ID") < text.find("<Flow_Cell_ID>"))
//       id.clear();
#include <cstddef>
#include <string>

// Where the first "<tag/>" of text begins, white space allowed before the slash; npos when
// there is none.
std::size_t empty_element_at(const std::string& text, const std::string& tag);
