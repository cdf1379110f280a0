#pragma once
// Cells of the fixed-width pages and logs, and text made safe for a page.
#include <string>

namespace plat {

// text padded with blanks and cut to width characters; a UTF-8 sequence counts as one
// character and is never split.
std::string FixedCell(const std::string& text, int width);
// text padded with blanks to width characters and never cut (a row's last cell).
std::string PaddedCell(const std::string& text, int width);

// The text with &, <, > and " written as entities, for a page cell.
std::string HtmlEscape(const std::string& text);

} // namespace plat
