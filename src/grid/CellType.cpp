#include "grid/CellType.h"

#include "grid/CellGrid.h"

void CCellType::GetBestSize(CDC* dc, SIZE* size, CGridCell* cell)
{
    if (!size)
        return;
    CFont* font = cell ? cell->GetFont() : nullptr;
    if (!font && m_pGrid)
        font = m_pGrid->GetDefaultFont();
    SIZE ext{3, 3};
    if (dc) {
        CFont* old = font ? dc->SelectObject(font) : nullptr;
        if (cell && cell->GetTextLength() > 0)
            ext = dc->GetTextExtent(cell->GetTextPtr());
        if (font)
            dc->SelectObject(old);
    }
    size->cx = ext.cx + 6;
    size->cy = ext.cy + 2;
}
