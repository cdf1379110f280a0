#include "monitor/PingListPrint.h"

#include "listview/ListPrinter.h"
#include "listview/ListViewEx.h"
#include "monitor/ListReports.h"
#include "monitor/MainDoc.h"

void SetUpPingListPrinter(CListPrinter& printer, CListViewEx* list, const CMainDoc* doc)
{
    // No automatic sizing: it would size the columns on the screen too, for good.
    SetListPrinterLayout(printer, list, "Ping List");
    // Without a document the printer keeps its own fonts.
    if (doc)
        SetListPrinterFont(printer, doc->m_strPrintFontName, doc->m_nPrintFontSize);
}

BOOL PrintPingList(CListPrinter& printer, QWidget* owner)
{
    SetListPrinterDocument(printer);
    return printer.PrintList(owner, "Tolvane", FALSE);
}
