/*
 * Points a QPrinter at the default printer, through a replaceable source or, when that is empty,
 * Qt's own lookup.
 */
#include "platform/DefaultPrinter.h"

#include <QPrinter>
#include <QPrinterInfo>

#include <mutex>

namespace plat {

namespace {
std::mutex g_lock;
DefaultPrinterSource g_source;

bool SystemDefault(QPrinter& printer)
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull() || info.printerName().isEmpty())
        return false;
    printer.setPrinterName(info.printerName());
    return printer.isValid();
}
} // namespace

bool UseDefaultPrinter(QPrinter& printer)
{
    // The source is copied under the lock and run outside it, so it may take long or call
    // SetDefaultPrinterSource itself.
    DefaultPrinterSource source;
    {
        std::lock_guard lock(g_lock);
        source = g_source;
    }
    return source ? source(printer) : SystemDefault(printer);
}

void SetDefaultPrinterSource(DefaultPrinterSource source)
{
    std::lock_guard lock(g_lock);
    g_source = std::move(source);
}

} // namespace plat
