#pragma once
// The printer that jobs without a print dialog go to (the framework's direct print, the daily
// reset's print). Tests replace the source so such jobs land in a PDF file.
#include <functional>

class QPrinter;

namespace plat {

// Sets printer up for the default printer; false when there is none (the job is dropped).
using DefaultPrinterSource = std::function<bool(QPrinter& printer)>;
bool UseDefaultPrinter(QPrinter& printer);
// Replaces the source (tests); an empty one restores the system's default printer.
void SetDefaultPrinterSource(DefaultPrinterSource source);

} // namespace plat
