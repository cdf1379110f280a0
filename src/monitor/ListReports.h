#pragma once
// What the report lists (events, statistics, trace hops, failed traces) have in common: the
// printer set-up, the print runs, the daily log's path, the fixed-width rows and their file,
// the sort by a header click. UI thread only.
#include "listview/ListPrinter.h"
#include "listview/ListViewEx.h"

#include <QApplication>
#include <QPixmap>

#include <span>
#include <string>
#include <vector>

class CMainDoc;
class QWidget;

// The list printer as every report list has it: fixed column widths without column or row
// lines, the document's print font (Courier New 18 without one), an empty centred title,
// the centred subtitle, landscape.
void SetUpListPrinter(CListPrinter& printer, CListViewEx* list, const CMainDoc* doc, const char* subtitle);
// Its two halves: everything but the fonts, and one face and size for all three fonts.
void SetListPrinterLayout(CListPrinter& printer, CListViewEx* list, const char* subtitle);
void SetListPrinterFont(CListPrinter& printer, const std::string& face, int size);

// The document's host name and today's date for the printer's title block.
void SetListPrinterDocument(CListPrinter& printer);

// One print run of list named "Tolvane" through the print dialog; with documentInfo the
// title block is refreshed first.
BOOL PrintReportList(CListPrinter& printer, CListViewEx* list, bool documentInfo);

// How the framework's print command finds its printer: the print dialog; the printer's own
// dialog hook when it has one, else the print dialog; the default printer without asking
// (nothing at all without one).
enum class ListPrintChoice { Dialog, HookOrDialog, DefaultPrinter };
// The framework's print command: a landscape framework run on the printer chosen so.
void FrameworkPrintList(CListPrinter& printer, CListViewEx* list, bool documentInfo, ListPrintChoice choice);
// The framework's preview: a landscape preview (of the default printer when defaultPrinter).
void FrameworkPreviewList(CListPrinter& printer, CListViewEx* list, bool documentInfo, bool defaultPrinter);

// The LogEntry setting as an event list bounds its rows: 0 .. 2^20, 0 without a document.
int LogEntryLimit(const CMainDoc* doc);

// The day's log of a list named base ("pingfail" ...); the log directory defaults to the
// program directory, and without a document it is "<base>.log" there.
std::string ListLogPath(const CMainDoc* doc, const char* base);

// A row's cells padded and cut to their widths, one cell per width.
std::string FixedWidthRow(const CListViewEx& list, int row, std::span<const int> widths);
// A row's cells so as a list page has them, each "<td>" and the cell's HTML text.
std::string ListPageCells(const CListViewEx& list, int row, std::span<const int> widths);
// Every row so, each line ended by CR LF.
std::string FixedWidthRows(const CListViewEx& list, std::span<const int> widths);

// A list's rows to path, appended or replacing the file whole: nothing before monitoring has
// run; "Open Failure" when the file cannot take them; "Save Completed - <path>" after it when
// completionMessage (the path in lower case for the eye when lowerCaseName).
bool WriteListRows(const std::string& path, const std::string& data, bool append, bool completionMessage,
                   bool lowerCaseName = true);
// The same write whether or not monitoring has run (the reports that are made anew for it).
bool WriteReportFile(const std::string& path, const std::string& data, bool append, bool completionMessage,
                     bool lowerCaseName = true);

// A header click on a list whose rows carry the index of their sort keys (key.Field(col)) as
// item data: the same column again turns the direction, another sorts descending; bytes
// compare as unsigned characters; the column shows the direction's arrow.
template <class Key>
void SortByHeaderClick(CListViewEx& list, int col, int columns, int& sortColumn, bool& ascendingFlag,
                       const std::vector<Key>& keys, const QPixmap& arrowUp, const QPixmap& arrowDown)
{
    if (col < 0 || col >= columns)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (col == sortColumn) {
        ascendingFlag = !ascendingFlag;
    } else {
        sortColumn = col;
        ascendingFlag = false;
    }
    const bool ascending = ascendingFlag;
    list.SortItems([&keys, col, ascending](LPARAM a, LPARAM b) {
        const size_t ia = static_cast<size_t>(a), ib = static_cast<size_t>(b);
        if (ia >= keys.size() || ib >= keys.size())
            return 0;
        const int cmp = keys[ia].Field(col).compare(keys[ib].Field(col));
        const int sign = cmp < 0 ? -1 : cmp > 0 ? 1 : 0;
        return ascending ? sign : -sign;
    });
    for (int c = 0; c < columns; ++c)
        list.SetColumnImage(c, QPixmap());
    list.SetColumnImage(col, ascending ? arrowUp : arrowDown);
    QApplication::restoreOverrideCursor();
}
