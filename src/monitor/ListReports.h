#pragma once
// What the report lists (events, statistics, trace hops, failed traces) have in common: the
// printer set-up, the print runs, the daily log's path, the fixed-width rows and their file,
// the sort by a header click. UI thread only.
#include "listview/ListPrinter.h"
#include "listview/ListViewEx.h"

#include <QApplication>
#include <QPixmap>

#include <algorithm>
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

// One print run of list named "Tolvane" through the print dialog. Each run, on either path,
// takes the document's host name and the date for its title block first.
BOOL PrintReportList(CListPrinter& printer, CListViewEx* list);

// How the framework's print command finds its printer: the print dialog; the printer's own
// dialog hook when it has one, else the print dialog; the default printer without asking
// (nothing at all without one).
enum class ListPrintChoice { Dialog, HookOrDialog, DefaultPrinter };
// The framework's print command: a landscape framework run on the printer chosen so.
void FrameworkPrintList(CListPrinter& printer, CListViewEx* list, ListPrintChoice choice);
// The framework's preview: a landscape preview (of the default printer when defaultPrinter).
void FrameworkPreviewList(CListPrinter& printer, CListViewEx* list, bool defaultPrinter);

// The LogEntry setting as an event list bounds its rows: 0 .. 2^20, 0 without a document.
int LogEntryLimit(const CMainDoc* doc);

// The day's log of a list named base ("pingfail" ...); the log directory defaults to the
// program directory, and without a document it is "<base>.log" there.
std::string ListLogPath(const CMainDoc* doc, const char* base);

// How a row's last cell goes to a log or a page: padded and cut like the others, or padded
// and carried whole (a text that grows, such as the alert notes).
enum class LastCell { Cut, Whole };

// A row's cells padded and cut to their widths, one cell per width.
std::string FixedWidthRow(const CListViewEx& list, int row, std::span<const int> widths,
                          LastCell last = LastCell::Cut);
// A row's cells so as a list page has them, each "<td>" and the cell's HTML text.
std::string ListPageCells(const CListViewEx& list, int row, std::span<const int> widths,
                          LastCell last = LastCell::Cut);
// Every row so, each line ended by CR LF.
std::string FixedWidthRows(const CListViewEx& list, std::span<const int> widths, LastCell last = LastCell::Cut);

// A list's rows to path, appended or replacing the file whole: nothing unless allowed (the
// lists pass whether monitoring has run since the document was opened); "Open Failure" when
// the file cannot take them; "Save Completed - <path>" after it when completionMessage. True
// when the file took them.
bool WriteListRows(bool allowed, const std::string& path, const std::string& data, bool append,
                   bool completionMessage);

// A bounded list whose log cannot take its rows: the oldest rows (item data = index in keys,
// in insertion order) go until count rows are left, the others' indexes follow; returns how
// many went.
template <class Key>
int DropOldestRows(CListViewEx& list, std::vector<Key>& keys, int count)
{
    const int drop = static_cast<int>(keys.size()) - std::max(count, 0);
    if (drop <= 0)
        return 0;
    for (int r = list.GetItemCount() - 1; r >= 0; --r) {
        const LPARAM data = list.GetItemData(r);
        if (data < drop)
            list.DeleteItem(r);
        else
            list.SetItemData(r, data - drop);
    }
    keys.erase(keys.begin(), keys.begin() + drop);
    return drop;
}

// The message pane's word on rows dropped so since the log last took them.
void ReportDroppedRows(const std::string& logPath, int dropped);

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
