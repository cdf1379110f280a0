#pragma once
// The ping list's printer: set up once from the document's print font, printed on request.
#include "platform/Types.h"

class CListPrinter;
class CListViewEx;
class CMainDoc;
class QWidget;

// SetUpPrinter: the list to print, its columns as they are (no automatic sizing, no whole
// columns only), without column or row lines, the title block with an empty centred title and the centred subtitle "Ping List",
// the document's print font for all three fonts, landscape.
void SetUpPingListPrinter(CListPrinter& printer, CListViewEx* list, const CMainDoc* doc);
// PrintList: one print run owned by owner, named "Tolvane", through the print dialog.
BOOL PrintPingList(CListPrinter& printer, QWidget* owner);
