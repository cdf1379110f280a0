/*
 * Does the work that report lists share: printing and previewing them, finding the day's log,
 * turning rows into fixed-width text and writing that text to a file. Log lines and page cells
 * both take their text from RowCell, so they are padded and cut alike. Each print or preview run
 * first names its list and refreshes the title block, so the date is that of the run.
 * WriteListRows reports a failed write itself and returns false, which lets the caller keep its
 * rows.
 */
#include "monitor/ListReports.h"

#include "monitor/MainDoc.h"
#include "monitor/UnattendedFailure.h"
#include "platform/DefaultPrinter.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Notifier.h"
#include "platform/StatusPanes.h"
#include "platform/TextCells.h"

#include <cerrno>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <algorithm>

namespace {
constexpr UINT kCentred = 1;
}

void SetListPrinterLayout(CListPrinter& printer, CListViewEx* list, const char* subtitle)
{
    printer.m_hwndList = list;
    printer.m_bAutoSizeColumns = FALSE;
    printer.m_bWholeColumnsOnly = FALSE;
    printer.m_bColumnLines = FALSE;
    printer.m_bRowLines = FALSE;
    printer.m_bPrintTitle = TRUE;
    printer.SetTitle("", kCentred);
    printer.SetSubtitle(subtitle, kCentred);
    printer.SetLandscape(TRUE);
}

void SetListPrinterFont(CListPrinter& printer, const std::string& face, int size)
{
    printer.m_szTitleFont = printer.m_szFooterFont = printer.m_szBodyFont = face;
    printer.m_nTitleFontSize = printer.m_nFooterFontSize = printer.m_nBodyFontSize = size;
}

void SetUpListPrinter(CListPrinter& printer, CListViewEx* list, const CMainDoc* doc, const char* subtitle)
{
    SetListPrinterLayout(printer, list, subtitle);
    SetListPrinterFont(printer, doc ? doc->m_strPrintFontName : std::string("Courier New"),
                       doc ? doc->m_nPrintFontSize : 18);
}

void SetListPrinterDocument(CListPrinter& printer)
{
    // Taken from the current document, not from the list's own; while there is none, the host name
    // is empty.
    const CMainDoc* doc = g_pMainDoc;
    printer.SetDocumentInfo(doc ? doc->m_settings.m_strHostName : std::string(), CMainDoc::GetDateTimeString(false));
}

BOOL PrintReportList(CListPrinter& printer, CListViewEx* list)
{
    printer.m_hwndList = list;
    SetListPrinterDocument(printer);
    return printer.PrintList(list, "Tolvane", FALSE);
}

void FrameworkPrintList(CListPrinter& printer, CListViewEx* list, ListPrintChoice choice)
{
    printer.m_hwndList = list;
    SetListPrinterDocument(printer);
    QPrinter device(QPrinter::HighResolution);
    if (choice == ListPrintChoice::DefaultPrinter) {
        // An unattended print (the daily reset): no printer, no job and no box.
        if (!plat::UseDefaultPrinter(device))
            return;
        device.setPageOrientation(QPageLayout::Landscape);
        device.setDocName("Tolvane");
    } else {
        device.setPageOrientation(QPageLayout::Landscape);
        // HookOrDialog without a hook ends up at the print dialog below; a hook that returns false
        // cancels the run.
        if (choice == ListPrintChoice::HookOrDialog && printer.m_printDialog) {
            if (!printer.m_printDialog(device, list))
                return;
        } else {
            QPrintDialog dlg(&device, list);
            dlg.setOption(QAbstractPrintDialog::PrintToFile, true);
            if (dlg.exec() != QDialog::Accepted)
                return;
        }
    }
    printer.PrintFramework(device, "Tolvane");
}

void FrameworkPreviewList(CListPrinter& printer, CListViewEx* list, bool defaultPrinter)
{
    printer.m_hwndList = list;
    SetListPrinterDocument(printer);
    QPrinter device(QPrinter::HighResolution);
    // The result is not needed: a preview goes on without a default printer, where the unattended
    // print returns.
    if (defaultPrinter)
        plat::UseDefaultPrinter(device);
    device.setPageOrientation(QPageLayout::Landscape);
    QPrintPreviewDialog dlg(&device, list);
    // The dialog asks for its pages through this signal and may do so more than once. Capturing
    // printer by reference holds because dlg ends within this call.
    QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, list,
                     [&printer](QPrinter* p) { printer.PrintFramework(*p, "Tolvane"); });
    dlg.exec();
}

int LogEntryLimit(const CMainDoc* doc)
{
    // Clamped while still a long, so the cast to int cannot overflow: "5000000" gives 1048576 and
    // "-5" gives 0.
    return doc ? static_cast<int>(std::clamp<long>(plat::ParseLong(doc->m_settings.m_strLogEntry), 0, 1 << 20)) : 0;
}

std::string ListLogPath(const CMainDoc* doc, const char* base)
{
    if (!doc)
        return plat::JoinPath(plat::ProgramDirectory(), std::string(base) + ".log");
    // With the overwrite setting on, the name is like "pingfail.log"; otherwise it carries month
    // and day, as in "pingfail_0131.log" for January 31.
    std::string path = doc->DailyLogPath(base);
    // The log directory defaults to the program directory.
    if (doc->m_settings.m_strLogFileDir.empty())
        path = plat::JoinPath(plat::ProgramDirectory(), path);
    return path;
}

namespace {
std::string RowCell(const CListViewEx& list, int row, std::span<const int> widths, size_t c, LastCell last)
{
    const std::string text = list.GetItemText(row, static_cast<int>(c));
    // Only the cell of the last width can be carried whole: at width 25, a text of 40 characters
    // keeps all 40 there but is cut to 25 in an earlier column.
    return last == LastCell::Whole && c + 1 == widths.size() ? plat::PaddedCell(text, widths[c])
                                                              : plat::FixedCell(text, widths[c]);
}
} // namespace

std::string FixedWidthRow(const CListViewEx& list, int row, std::span<const int> widths, LastCell last)
{
    std::string line;
    for (size_t c = 0; c < widths.size(); ++c)
        line += RowCell(list, row, widths, c, last);
    return line;
}

std::string ListPageCells(const CListViewEx& list, int row, std::span<const int> widths, LastCell last)
{
    std::string cells;
    // Each cell is cut first and escaped after; the other way round, a cut could split an entity
    // such as "&amp;" and its extra characters would count towards the width.
    for (size_t c = 0; c < widths.size(); ++c)
        cells += "<td>" + plat::HtmlEscape(RowCell(list, row, widths, c, last));
    return cells;
}

std::string FixedWidthRows(const CListViewEx& list, std::span<const int> widths, LastCell last)
{
    std::string data;
    // Rows go out in their present order in the list, so a sorted list is written sorted.
    for (int r = 0; r < list.GetItemCount(); ++r)
        data += FixedWidthRow(list, r, widths, last) + "\r\n";
    return data;
}

bool WriteListRows(bool allowed, const std::string& path, const std::string& data, bool append,
                   bool completionMessage)
{
    // A refusal shows no message, and the caller cannot tell its false from that of a failed
    // write.
    if (!allowed)
        return false;
    // A replaced file is replaced whole: a failed write leaves the earlier file as it was.
    const bool ok = append ? plat::AppendToFile(path, data) : plat::WriteFileAtomic(path, data);
    if (!ok) {
        // The box lets events in; rows added meanwhile stay in the list.
        ReportFailure(cause::Log(path), OpenFailure(path, errno), "Tolvane", plat::MB_OK);
        return false;
    }
    if (completionMessage)
        // The path as written: here another case names another file.
        plat::MessageBox(plat::Format("Save Completed - %s", path.c_str()), "Tolvane", plat::MB_OK);
    return true;
}

void ReportDroppedRows(const std::string& logPath, int dropped)
{
    // The count is the caller's running total, so a later text replaces the earlier one: "1 oldest
    // row dropped", then "2 oldest rows dropped". Zero leaves the pane as it is.
    if (dropped > 0)
        SetStatusPane(PANE_MESSAGE,
                      plat::Format("%s cannot be written: %d oldest row%s dropped", logPath.c_str(), dropped,
                                   dropped == 1 ? "" : "s"),
                      kPaneRed);
}
