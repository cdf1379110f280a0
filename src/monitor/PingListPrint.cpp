#include "monitor/PingListPrint.h"

#include "listview/ListPrinter.h"
#include "listview/ListViewEx.h"
#include "monitor/MainDoc.h"

namespace {
constexpr UINT kCentred = 1;
}

void SetUpPingListPrinter(CListPrinter& printer, CListViewEx* list, const CMainDoc* doc)
{
    printer.m_hwndList = list;
    printer.m_bAutoSizeColumns = TRUE;
    printer.m_bWholeColumnsOnly = TRUE;
    printer.m_bColumnLines = FALSE;
    printer.m_bRowLines = FALSE;
    printer.m_bPrintTitle = TRUE;
    if (doc) {
        printer.m_szTitleFont = printer.m_szFooterFont = printer.m_szBodyFont = doc->m_strPrintFontName;
        printer.m_nTitleFontSize = printer.m_nFooterFontSize = printer.m_nBodyFontSize = doc->m_nPrintFontSize;
    }
    printer.SetTitle("", kCentred);
    printer.SetSubtitle("Ping List", kCentred);
    printer.SetLandscape(TRUE);
}

BOOL PrintPingList(CListPrinter& printer, QWidget* owner)
{
    printer.SetDocumentInfo(g_pMainDoc ? g_pMainDoc->m_settings.m_strHostName : std::string(),
                            CMainDoc::GetDateTimeString(false));
    return printer.PrintList(owner, "Tolvane", FALSE);
}
