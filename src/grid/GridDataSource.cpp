/*
 * Supplies cells to the grid, through a base class of default answers and a store that keeps cells
 * in memory. The store is a doubly linked list of row nodes, each leading to a doubly linked list
 * of cell nodes through col0, which is column 0; nodes before it have negative numbers. Lookups
 * share one cursor, a current row and cell node with their numbers, which GotoRow and then
 * GotoColumn walk to the wanted place. SetCell adds missing nodes on the way. Code that relinks or
 * frees nodes must bring the cursor back in step, usually with RestartColumn.
 */
#include "grid/GridDataSource.h"

#include "grid/GridCell.h"
#include "platform/Format.h"

// ---- base: a source that supports nothing and allows everything ----

int CGridDataSource::InsertRow(long) { return -1; }
// -1 marks an unsupported operation, as distinct from the 0 for success and 1 for failure that the
// memory store returns.
int CGridDataSource::InsertColumn(int) { return -1; }
int CGridDataSource::DeleteRow(long) { return -1; }
int CGridDataSource::DeleteColumn(int) { return -1; }
int CGridDataSource::DeleteCell(int, long) { return -1; }
int CGridDataSource::DeleteAll() { return -1; }
int CGridDataSource::GetCell(int, long, CGridCell*) { return -1; }
int CGridDataSource::SetCell(int, long, CGridCell*) { return -1; }
int CGridDataSource::FindFirst(std::string*, int*, long*, int) { return -1; }
int CGridDataSource::FindNext(std::string*, int*, long*, int) { return -1; }
int CGridDataSource::Sort(int*, int, int) { return -1; }
int CGridDataSource::SortByColumn(int, int) { return -1; }
// Leaves the result pointer untouched; ClampRow ignores the return value and passes its null on to
// PastLastRow.
int CGridDataSource::OnPastLastRow(long, long, void**) { return -1; }
void CGridDataSource::OnCurrentRowChanged(long, long) {}
void CGridDataSource::OnCurrentColumnChanged(int, int) {}
int CGridDataSource::AllowCursorMove(int, long, int, long) { return 1; }
int CGridDataSource::AllowEdit(int, long, QWidget**) { return 1; }
int CGridDataSource::AllowEditKey(int, long, QWidget*, UINT*) { return 1; }
int CGridDataSource::AllowEndEdit(int, long, QWidget*, const char*, BOOL) { return 1; }
int CGridDataSource::AllowContinueEdit(int, long, int*, long*) { return 1; }
int CGridDataSource::FindTextToLeft(int*, long) { return -1; }

// ---- memory store ----

CMemoryDataSource::~CMemoryDataSource()
{
    DeleteAll();
}

// Walks from the current row, so nearby rows are cheap to reach. On failure the cursor rests on
// the end row nearest the target, with node and number still matching. The column restarts only
// after a real move, because m_pCurCell then belongs to another row; reading along one row keeps
// its place.
bool CMemoryDataSource::GotoRow(long row)
{
    if (!m_pCurRow)
        return false;
    if (row == m_nCurRow)
        return true;
    bool moved = false;
    while (m_nCurRow < row && m_pCurRow->next) {
        m_pCurRow = m_pCurRow->next;
        ++m_nCurRow;
        moved = true;
    }
    while (m_nCurRow > row && m_pCurRow->prev) {
        m_pCurRow = m_pCurRow->prev;
        --m_nCurRow;
        moved = true;
    }
    if (moved)
        RestartColumn();
    return m_nCurRow == row;
}

// On failure the cursor stays on the row's end node nearest the target; FindTextToLeft relies on
// that.
bool CMemoryDataSource::GotoColumn(int col)
{
    if (!m_pCurCell)
        return false;
    while (m_nCurCol < col && m_pCurCell->next) {
        m_pCurCell = m_pCurCell->next;
        ++m_nCurCol;
    }
    while (m_nCurCol > col && m_pCurCell->prev) {
        m_pCurCell = m_pCurCell->prev;
        --m_nCurCol;
    }
    return m_nCurCol == col;
}

void CMemoryDataSource::RestartColumn()
{
    m_pCurCell = m_pCurRow ? m_pCurRow->col0 : nullptr;
    m_nCurCol = 0;
}

CMemoryDataSource::RowNode* CMemoryDataSource::FirstRow() const
{
    RowNode* r = m_pCurRow;
    while (r && r->prev)
        r = r->prev;
    return r;
}

// Counts from col0 without touching the shared cursor, backwards for a negative column. Gives null
// when the row does not reach that far.
CMemoryDataSource::CellNode* CMemoryDataSource::NodeAt(RowNode* row, int col)
{
    CellNode* n = row ? row->col0 : nullptr;
    for (int c = 0; n && c < col; ++c)
        n = n->next;
    for (int c = 0; n && c > col; --c)
        n = n->prev;
    return n;
}

// The row node itself stays linked. If m_pCurCell pointed into this row it is stale until the
// caller resets the cursor.
void CMemoryDataSource::FreeRowCells(RowNode* row)
{
    // From the row's first node, so heading-column nodes before column 0 go too.
    CellNode* n = row->col0;
    while (n && n->prev)
        n = n->prev;
    while (n) {
        CellNode* next = n->next;
        delete n->cell;
        delete n;
        n = next;
    }
    row->col0 = nullptr;
}

int CMemoryDataSource::GetCell(int col, long row, CGridCell* cell)
{
    if (!cell || !GotoRow(row) || !GotoColumn(col) || !m_pCurCell->cell)
        return 1;
    cell->MergeFrom(m_pCurCell->cell);
    return 0;
}

// Stores a copy, creating the nodes that are missing in either direction. In an empty store,
// column 2 of row 3 creates rows 0 to 3 and, in row 3, columns 0 to 2; just the last node gets a
// cell, and the others read as empty. Nodes added before column 0 do not move col0, so existing
// numbers stay valid.
int CMemoryDataSource::SetCell(int col, long row, CGridCell* cell)
{
    if (!cell)
        return 1;
    if (!m_pCurRow) {
        m_pCurRow = new RowNode;
        m_nCurRow = 0;
        RestartColumn();
    }
    bool moved = false;
    while (m_nCurRow < row) {
        if (!m_pCurRow->next) {
            auto* n = new RowNode;
            n->prev = m_pCurRow;
            m_pCurRow->next = n;
        }
        m_pCurRow = m_pCurRow->next;
        ++m_nCurRow;
        moved = true;
    }
    while (m_nCurRow > row) {
        if (!m_pCurRow->prev) {
            auto* n = new RowNode;
            n->next = m_pCurRow;
            m_pCurRow->prev = n;
        }
        m_pCurRow = m_pCurRow->prev;
        --m_nCurRow;
        moved = true;
    }
    if (moved || !m_pCurCell)
        RestartColumn();
    if (!m_pCurRow->col0) {
        m_pCurRow->col0 = new CellNode;
        RestartColumn();
    }
    while (m_nCurCol < col) {
        if (!m_pCurCell->next) {
            auto* n = new CellNode;
            n->prev = m_pCurCell;
            m_pCurCell->next = n;
        }
        m_pCurCell = m_pCurCell->next;
        ++m_nCurCol;
    }
    while (m_nCurCol > col) {
        if (!m_pCurCell->prev) {
            auto* n = new CellNode;
            n->next = m_pCurCell;
            m_pCurCell->prev = n;
        }
        m_pCurCell = m_pCurCell->prev;
        --m_nCurCol;
    }
    if (!m_pCurCell->cell)
        m_pCurCell->cell = new CGridCell;
    cell->CopyTo(m_pCurCell->cell);
    return 0;
}

// Drops the content but keeps the node, since unlinking it would renumber the columns after it.
int CMemoryDataSource::DeleteCell(int col, long row)
{
    if (!GotoRow(row) || !GotoColumn(col) || !m_pCurCell->cell)
        return 1;
    delete m_pCurCell->cell;
    m_pCurCell->cell = nullptr;
    RestartColumn();
    return 0;
}

// The row must already exist, because the new node is linked in front of it: with rows 0 to 4, row
// 5 gives 1 and nothing is added.
int CMemoryDataSource::InsertRow(long row)
{
    if (!GotoRow(row))
        return 1;
    auto* n = new RowNode;
    n->next = m_pCurRow;
    n->prev = m_pCurRow->prev;
    if (n->prev)
        n->prev->next = n;
    m_pCurRow->prev = n;
    // The new node takes the number; the old row and those after it move one higher.
    m_pCurRow = n;
    RestartColumn();
    return 0;
}

int CMemoryDataSource::DeleteRow(long row)
{
    if (!GotoRow(row))
        return 1;
    RowNode* dead = m_pCurRow;
    FreeRowCells(dead);
    if (dead->prev)
        dead->prev->next = dead->next;
    if (dead->next)
        dead->next->prev = dead->prev;
    // The following row takes over the deleted number. After the last row is deleted the cursor
    // steps back one, and after the sole row it is reset to an empty store.
    if (dead->next) {
        m_pCurRow = dead->next;
        m_nCurRow = row;
    } else if (dead->prev) {
        m_pCurRow = dead->prev;
        m_nCurRow = row - 1;
    } else {
        m_pCurRow = nullptr;
        m_nCurRow = 0;
    }
    delete dead;
    RestartColumn();
    return 0;
}

int CMemoryDataSource::InsertColumn(int col)
{
    if (!m_pGrid || !m_pCurRow)
        return 1;
    int pos = m_pGrid->FindColumnBySourceIndex(this, col);
    if (pos < 0)
        pos = col;
    for (RowNode* r = FirstRow(); r; r = r->next) {
        CellNode* at = NodeAt(r, pos);
        if (!at)
            continue;
        auto* n = new CellNode;
        n->next = at;
        n->prev = at->prev;
        if (n->prev)
            n->prev->next = n;
        at->prev = n;
        // When inserting at column 0 the new node must become col0, or it would count as column -1
        // and the old cells would not move.
        if (at == r->col0 && pos >= 0)
            r->col0 = n;
    }
    m_pGrid->ShiftSourceColumns(this, pos, 1);
    RestartColumn();
    return 0;
}

int CMemoryDataSource::DeleteColumn(int col)
{
    if (!m_pGrid || !m_pCurRow)
        return 1;
    for (RowNode* r = FirstRow(); r; r = r->next) {
        CellNode* at = NodeAt(r, col);
        if (!at)
            continue;
        delete at->cell;
        at->cell = nullptr;
        if (!at->next)
            continue; // the row's last node stays, empty
        // The next node becomes column 0, so the later cells move one lower; this has to happen
        // before the old node is freed.
        if (at == r->col0)
            r->col0 = at->next;
        if (at->prev)
            at->prev->next = at->next;
        at->next->prev = at->prev;
        delete at;
    }
    // Columns showing later source columns follow them; the one that showed the deleted column stays.
    m_pGrid->ShiftSourceColumns(this, col + 1, -1);
    RestartColumn();
    return 0;
}

int CMemoryDataSource::DeleteAll()
{
    RowNode* r = FirstRow();
    while (r) {
        RowNode* next = r->next;
        FreeRowCells(r);
        delete r;
        r = next;
    }
    m_pCurRow = nullptr;
    m_nCurRow = 0;
    m_pCurCell = nullptr;
    m_nCurCol = 0;
    return 0;
}

// With GFF_NOCASE the search text must already be in upper case, which FindNext sees to. A place
// without a stored cell never matches, not even an empty text. The call moves the shared cursor.
bool CMemoryDataSource::CellMatches(const std::string& text, int col, long row, int flags)
{
    if (!GotoRow(row) || !GotoColumn(col) || !m_pCurCell->cell)
        return false;
    const char* p = m_pCurCell->cell->GetTextPtr();
    std::string cellText = p ? p : "";
    if (flags & GFF_NOCASE)
        cellText = plat::ToUpper(std::move(cellText));
    if (flags & GFF_PARTIAL)
        return cellText.find(text) != std::string::npos;
    return cellText == text;
}

// Starts one step outside the range so that FindNext's first step enters it. Along rows, column -1
// of row 0 steps forward to column 0 of row 0, or backwards to the last column of the last row.
// The start is written to the caller's variables even when nothing is found.
int CMemoryDataSource::FindFirst(std::string* text, int* col, long* row, int flags)
{
    if (!col || !row)
        return 1;
    if (flags & GFF_ALONG_ROWS)
        *col = -1;
    *row = (flags & GFF_ALONG_ROWS) ? 0 : -1;
    return FindNext(text, col, row, flags);
}

int CMemoryDataSource::FindNext(std::string* text, int* col, long* row, int flags)
{
    if (!text || !col || !row || !m_pGrid)
        return 1;
    const long rows = m_pGrid->GetRowCount();
    const int cols = m_pGrid->GetColumnCount();
    if (rows <= 0 || ((flags & GFF_ALONG_ROWS) && cols <= 0))
        return 1;
    if (flags & GFF_NOCASE)
        *text = plat::ToUpper(std::move(*text));
    const bool back = (flags & GFF_BACKWARDS) != 0;
    m_nFindCol = *col;
    m_nFindRow = *row;
    // Wraps without ever overflowing, whatever the start position.
    auto stepRow = [&] {
        if (!back)
            m_nFindRow = (m_nFindRow >= rows - 1) ? 0 : (m_nFindRow + 1 < 0 ? rows - 1 : m_nFindRow + 1);
        else
            m_nFindRow = (m_nFindRow <= 0) ? rows - 1 : (m_nFindRow - 1 > rows - 1 ? 0 : m_nFindRow - 1);
    };
    // One step; true when it moved to another row.
    auto step = [&]() -> bool {
        if (!(flags & GFF_ALONG_ROWS)) {
            stepRow();
            return true;
        }
        if (!back && m_nFindCol >= -1 && m_nFindCol < cols - 1) {
            ++m_nFindCol;
            return false;
        }
        if (back && m_nFindCol >= 1 && m_nFindCol <= cols) {
            --m_nFindCol;
            return false;
        }
        // At the row's edge, or from a column outside the range, the search goes on at the near
        // edge of the next row: with 3 columns, column 2 of row 4 is followed by column 0 of row
        // 5.
        m_nFindCol = back ? cols - 1 : 0;
        stepRow();
        return true;
    };
    step();
    // Every row once and the starting row again; bounded also for wild start positions.
    long visits = 0;
    // The starting row comes up twice because its cells before the start are reached after the
    // wrap. With 3 rows and a forward search along rows from column 1 of row 1, rows 1, 2 and 0
    // come first, and column 0 of row 1 is tested once visits is 3.
    while (visits <= rows) {
        if (CellMatches(*text, m_nFindCol, m_nFindRow, flags)) {
            *col = m_nFindCol;
            *row = m_nFindRow;
            return 0;
        }
        if (step())
            ++visits;
    }
    return 1;
}

// Sorts from row 0 on by exchanging the cell chains and leaving the row nodes linked as they are.
// Heading-column nodes hang on col0 and travel with their row, while rows before 0 are not
// touched. An empty store or a single row counts as sorted.
int CMemoryDataSource::Sort(int* keyCols, int keyCount, int flags)
{
    if (!m_pGrid || !keyCols || keyCount <= 0)
        return 1;
    if (!GotoRow(0) || !m_pCurRow->next)
        return 0;
    RowNode* row0 = m_pCurRow;
    long n = 0;
    for (RowNode* r = row0; r; r = r->next)
        ++n;
    // A bubble sort needs at most n passes; the bound also holds against an inconsistent comparison.
    bool swapped = true;
    for (long pass = 0; swapped && pass <= n; ++pass) {
        swapped = false;
        for (RowNode* a = row0; a->next; a = a->next) {
            RowNode* b = a->next;
            // The first key that differs decides. Rows equal on every key are not exchanged, so
            // they keep their order. A missing node is passed to CompareCells as null.
            for (int k = 0; k < keyCount; ++k) {
                CellNode* na = NodeAt(a, keyCols[k]);
                CellNode* nb = NodeAt(b, keyCols[k]);
                int res = m_pGrid->CompareCells(na ? na->cell : nullptr, nb ? nb->cell : nullptr, flags);
                if (res > 0) {
                    std::swap(a->col0, b->col0);
                    swapped = true;
                    break;
                }
                if (res < 0)
                    break;
            }
        }
    }
    // The exchanges may have moved m_pCurCell's chain to another row, so the cursor is set again
    // from row 0.
    m_pCurRow = row0;
    m_nCurRow = 0;
    RestartColumn();
    return 0;
}

int CMemoryDataSource::SortByColumn(int col, int flags)
{
    return Sort(&col, 1, flags);
}

// Finds the nearest column before *col that holds text and writes it back; the target itself is
// skipped. The search ends at column 0, so heading columns are not considered. If a row ends at
// column 3 and the target is 7, it begins at 3.
int CMemoryDataSource::FindTextToLeft(int* col, long row)
{
    if (!col || !GotoRow(row) || !m_pCurCell)
        return 1;
    const int target = *col;
    if (!GotoColumn(target)) {
        // Past the row's end the search starts at its last node, when that holds a cell.
        if (m_nCurCol > target || !m_pCurCell->cell)
            return 1;
    }
    CellNode* n = m_pCurCell;
    for (int c = m_nCurCol; n && c >= 0; --c, n = n->prev) {
        if (c != target && n->cell && n->cell->GetTextLength() > 0) {
            *col = c;
            return 0;
        }
    }
    return 1;
}
