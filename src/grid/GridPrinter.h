#pragma once
// Prints a block of a grid's cells over as many pages as it needs, the cells
// keeping their screen proportions scaled to the paper. The caller owns the print
// job (starting the document and each page); the printer paginates and draws.
#include "platform/GdiDC.h"
#include "platform/GdiTypes.h"

#include <vector>

class CCellGrid;
class CGridSheet;

enum GridPrintOption : int {
    GPO_TOP_HEADING = 1,
    GPO_SIDE_HEADING = 2,
    GPO_LEFT_MARGIN = 3,
    GPO_TOP_MARGIN = 4,
    GPO_RIGHT_MARGIN = 5,
    GPO_BOTTOM_MARGIN = 6,
    GPO_FRAME_LINES = 10,
};

class CGridPrinter {
public:
    struct Page {
        int page = 0;
        int firstCol = 0, lastCol = 0;
        long firstRow = 0, lastRow = 0;
    };

    void SetGrid(CCellGrid* grid, CGridSheet* sheet)
    {
        m_pGrid = grid;
        m_pSheet = sheet;
    }
    // The page count for the block on this printer's paper (0 when no paper is left).
    int Paginate(CDC* dc, int c1, long r1, int c2, long r2);
    int PrintPage(CDC* dc, int page);
    int SetOption(int option, long value);
    int GetOption(int option, long* value) const;
    void DrawPrintCell(CDC* dc, RECT* rc, int col, long row);
    int SetPage(int page, int c1, int c2, long r1, long r2);
    int GetPage(int page, int* c1, int* c2, long* r1, long* r2) const;
    int ClearPages();

    int GetColumnPageCount() const { return m_nColPages; }
    int GetRowPageCount() const { return m_nRowPages; }
    float GetXScale() const { return m_fXScale; }
    float GetYScale() const { return m_fYScale; }
    POINT GetOrigin() const { return POINT{m_nLeftOrigin, m_nTopOrigin}; }
    // Screen pixels printable across and down, as the last pagination found them.
    int GetPrintableWidth() const { return m_nPrintableWidth; }
    int GetPrintableHeight() const { return m_nPrintableHeight; }

private:
    std::vector<Page> m_pages;
    int m_nColPages = 0;
    int m_nRowPages = 0;
    float m_fYScale = 1.0f;
    float m_fXScale = 1.0f;
    int m_nLeftOrigin = 0, m_nTopOrigin = 0;
    int m_nRightLimit = 0, m_nBottomLimit = 0;
    int m_nPageWidth = 0, m_nPageHeight = 0;
    int m_nLeftMargin = 25, m_nTopMargin = 25, m_nRightMargin = 25, m_nBottomMargin = 25;
    BOOL m_bFrameLines = TRUE;
    BOOL m_bTopHeading = FALSE;
    BOOL m_bSideHeading = FALSE;
    int m_nPrintableWidth = 0;
    int m_nPrintableHeight = 0;
    CCellGrid* m_pGrid = nullptr;
    CGridSheet* m_pSheet = nullptr;
};
