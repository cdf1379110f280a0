#include "monitor/PingListPrint.h"

#include "listview/ListPrinter.h"
#include "listview/ListViewEx.h"
#include "monitor/ListReports.h"
#include "monitor/MainDoc.h"

void SetUpPingListPrinter(CListPrinter& printer, CListViewEx* list, const CMainDoc* doc)
{
    SetListPrinterLayout(printer, list, "Ping List");
    // The ping list fits its columns to the page and keeps the printer's fonts without a document.
    printer.m_bAutoSizeColumns = TRUE;
    printer.m_bWholeColumnsOnly = TRUE;
    if (doc)
        SetListPrinterFont(printer, doc->m_strPrintFontName, doc->m_nPrintFontSize);
}

BOOL PrintPingList(CListPrinter& printer, QWidget* owner)
{
    SetListPrinterDocument(printer);
    return printer.PrintList(owner, "Tolvane", FALSE);
}
