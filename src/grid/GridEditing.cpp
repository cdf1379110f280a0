// Selection (the current cell in this program), in-cell edits and the clipboard.
#include "grid/CellGrid.h"
#include "grid/GridThread.h"
#include "platform/QtText.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QTimer>

#include <algorithm>

// ---------------------------------------------------------------- selection

int CCellGrid::ClearSelection()
{
    GRID_UI();
    CGridSheet* s = m_pSheet;
    s->m_pSelection->Clear();
    // The moving end goes back to the current cell, so that the next MoveRow or MoveColumn, which
    // start from it, counts from the cursor and not from an older range.
    s->m_nMovingEndColumn = s->m_nCurrentColumn;
    s->m_nMovingEndRow = s->m_nCurrentRow;
    return 0;
}

int CCellGrid::SelectRange(int c1, long r1, int c2, long r2)
{
    GRID_UI();
    CGridSheet* s = m_pSheet;
    // Without block selection only the moving end follows, so the next cursor key starts there.
    s->m_nMovingEndColumn = c2;
    s->m_nMovingEndRow = r2;
    // The corners may come in any order: c1 = 5 and c2 = 2 redraw columns 2 to 5.
    RedrawRange(std::min(c1, c2), std::min(r1, r2), std::max(c1, c2), std::max(r1, r2));
    return 0;
}

// ---------------------------------------------------------------- editing

int CCellGrid::StartEditCurrent()
{
    GRID_UI();
    return StartEdit(m_pSheet->m_nCurrentColumn, m_pSheet->m_nCurrentRow, 0);
}

int CCellGrid::StartEditCurrentWithChar(UINT ch)
{
    GRID_UI();
    return StartEdit(m_pSheet->m_nCurrentColumn, m_pSheet->m_nCurrentRow, ch);
}

// Opens the editor on a cell, after moving the cursor there if it is a body cell. Returns 0 once
// the editor is up, 1 if the edit is refused and 2 if the cursor could not be moved. A firstChar
// of 0 opens the editor without typing anything; another value is typed into it once it is shown.
int CCellGrid::StartEdit(int col, long row, UINT firstChar)
{
    GRID_UI();
    CGridSheet* s = m_pSheet;
    // CommitEdit answers 0 when the data source or the grid refuses to end the running edit. That
    // edit then stays open and no second one may start.
    if (m_bEditing && CommitEdit() == 0)
        return 1;
    const int hc = static_cast<int>(s->m_headingColumnWidths.size());
    const long hr = static_cast<long>(s->m_headingRowHeights.size());
    // Heading cells count down from -1, so two heading columns are -2 and -1. The corner, where
    // both indices are negative, cannot be edited.
    if ((col < 0 && row < 0) || col < -hc || row < -hr || col >= s->m_nColumnCount || row >= s->m_nRowCount)
        return 1;
    // Set before the cursor moves and the cell is read, so each refusal further down has to clear
    // it again; otherwise the grid would believe an edit is running.
    m_bEditing = TRUE;
    ClearSelection();
    // A heading edit leaves the cursor where it is.
    if (col >= 0 && row >= 0 && (col != s->m_nCurrentColumn || row != s->m_nCurrentRow)) {
        if (GotoCell(col, row) != 0) {
            m_bEditing = FALSE;
            return 2;
        }
        // Read back from the sheet so that the edit opens where the cursor now stands.
        col = s->m_nCurrentColumn;
        row = s->m_nCurrentRow;
    }
    // m_editCell is reused from one edit to the next, so its property mask is emptied before the
    // new cell is read into it.
    m_editCell.SetPropertyMask(0);
    GetCell(col, row, &m_editCell);
    CCellType* type = GetCellType(m_editCell.GetCellType());
    if (!type->IsEditable()) {
        m_bEditing = FALSE;
        return 1;
    }
    QWidget* holder = m_pCellArea;
    if (col < 0 && row >= 0)
        holder = m_pSideHeading;
    else if (row < 0 && col >= 0)
        holder = m_pTopHeading;
    RECT rc;
    GetCellRect(col, row, &rc);
    // The editor stays one pixel short on the right and at the bottom: a cell 80 pixels wide gives
    // 79, before the cell type adjusts the rectangle.
    rc.right -= 1;
    rc.bottom -= 1;
    type->AdjustEditRect(&rc);
    if (m_editCell.GetReadOnly()) {
        m_bEditing = FALSE;
        return 1;
    }
    m_nEditCol = col;
    m_nEditRow = row;
    std::string text;
    m_editCell.GetText(text);
    QWidget* editor = s->m_pEditor ? s->m_pEditor : m_pCellEdit;
    // The data source is asked first, and the grid's own hook runs only if it agreed. Both get the
    // address of the pointer, so either may put another widget in its place; a null editor counts
    // as a refusal.
    if (!SourceOf(col)->AllowEdit(col, row, &editor) || !BeginCellEdit(col, row, &editor) || !editor) {
        m_bEditing = FALSE;
        return 1;
    }
    auto* ie = dynamic_cast<IGridCellEditor*>(editor);
    if (ie) {
        ie->SetEditGrid(this);
        ie->SetEditText(text);
    }
    CFont* f = m_editCell.GetFont() ? m_editCell.GetFont() : s->m_pDefaultFont;
    editor->setFont(f ? f->GetQFont() : QApplication::font());
    m_pCurrentEditor = editor;
    m_pEditHolder = holder;
    // Reparenting comes before the geometry, which is relative to the parent, and before show(),
    // because setParent hides a widget in Qt.
    if (editor->parentWidget() != holder)
        editor->setParent(holder);
    editor->setGeometry(rc.left, rc.top, std::max(1, rc.right - rc.left), std::max(1, rc.bottom - rc.top));
    editor->raise();
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    if (!editor->hasFocus() && ie)
        ie->PrepareEdit(); // the window is not active: prepare as the focus would
    // An editor without the IGridCellEditor interface gets the character as a key press with key
    // code 0, so it has to read the event's text.
    if (firstChar > 0) {
        if (ie) {
            ie->TypeChar(firstChar);
        } else {
            const char32_t c = firstChar;
            QKeyEvent k(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUcs4(&c, 1));
            QCoreApplication::sendEvent(editor, &k);
        }
    }
    return 0;
}

// Closes the editor and stores its text unless cancelled. Returns 0 when the data source or the
// grid refuses, with the edit left open and nothing changed here; otherwise 1, also when no edit
// is running. Callers therefore test for 0. With moveOn set, an edit in a body cell may lead to a
// new one at newCol and newRow.
int CCellGrid::EndEdit(const char* text, BOOL cancel, BOOL moveOn, int newCol, long newRow)
{
    GRID_UI();
    CGridSheet* s = m_pSheet;
    if (!m_bEditing || m_bEndingEdit)
        return 1;
    const int ec = m_nEditCol;
    const long er = m_nEditRow;
    QWidget* ed = m_pCurrentEditor;
    const char* t = text ? text : "";
    if (SourceOf(ec)->AllowEndEdit(ec, er, ed, t, cancel) != 1 || !EndCellEdit(ec, er, ed, t, cancel))
        return 0;
    // While this is set, a call of EndEdit that arises from the focus change, the hiding or the
    // storing below returns 1 at once and does not end the edit twice.
    m_bEndingEdit = TRUE;
    QWidget* holder = m_pEditHolder;
    if (ed) {
        // Focus goes back to the cell area only if the editor or one of its children holds it, so
        // focus already moved elsewhere stays there. This precedes hide(), as Qt would otherwise
        // pass the focus on by itself.
        QWidget* f = QApplication::focusWidget();
        if (f && (f == ed || ed->isAncestorOf(f)))
            m_pCellArea->setFocus(Qt::OtherFocusReason);
        ed->hide();
    }
    if (!cancel) {
        SetCellText(ec, er, t);
        if (ec >= 0 && er >= 0) {
            // The old and the new text may run on into empty cells to the right, and a text
            // from the left may now run through this one: the rest of the row is drawn again.
            const int last = std::max(ec, std::min(s->m_nLastVisibleColumn, s->m_nColumnCount - 1));
            RedrawRange(ec, er, last, er);
        } else {
            RedrawCell(ec, er);
        }
    }
    // From here on the edit is over: the hooks that choose the next cell run with m_bEditing
    // clear. The holder was copied earlier because the test below still needs it.
    m_bEditing = FALSE;
    m_pCurrentEditor = nullptr;
    m_pEditHolder = nullptr;
    m_bEndingEdit = FALSE;
    if (!moveOn || cancel || holder != m_pCellArea)
        return 1;
    int nc = newCol;
    long nr = newRow;
    int oc, lc;
    long orow, lr;
    // A target inside a joined block is moved off the block just edited, or onto the origin of
    // another one. From the origin of a block over columns 2 to 4, a target of 3 becomes 3 + (4 -
    // 2) = 5, the first column after it. Coming from column 6, a target of 4 becomes 2.
    if (nc >= 0 && nc < s->m_nColumnCount && nr >= 0 && nr < s->m_nRowCount && BlockOf(nc, nr, &oc, &orow, &lc, &lr)) {
        if (ec == oc && nc > ec && nc <= lc)
            nc += lc - oc;
        else if (ec != oc)
            nc = oc;
        if (er == orow && nr > er && nr <= lr)
            nr += lr - orow;
        else if (er != orow)
            nr = orow;
    }
    // Each axis wraps on its own: with 5 columns, a target column of 5 becomes 0 and the row does
    // not change.
    if (nc < 0)
        nc = s->m_nColumnCount - 1;
    else if (nc >= s->m_nColumnCount)
        nc = 0;
    if (nr < 0)
        nr = s->m_nRowCount - 1;
    else if (nr >= s->m_nRowCount)
        nr = 0;
    // Both hooks may redirect the move through the pointers, or stop it. Either way the finished
    // edit stays finished, so the result is 1.
    if (SourceOf(nc)->AllowContinueEdit(ec, er, &nc, &nr) != 1 || !ContinueEdit(ec, er, &nc, &nr))
        return 1;
    // The next edit starts once the focus change that ended this one is over.
    QTimer::singleShot(0, this, [this, nc, nr] {
        // An edit begun before the timer fires is left alone. StartEdit checks nc and nr again,
        // since the grid may have shrunk meanwhile.
        if (!m_bEditing)
            StartEdit(nc, nr, 0);
    });
    return 1;
}

int CCellGrid::CommitEdit()
{
    GRID_UI();
    if (!m_bEditing || !m_pCurrentEditor)
        return 1;
    std::string text;
    // Editors without the interface are read through their Qt property "text", so a custom widget
    // needs that property for its text to reach the cell.
    if (auto* ie = dynamic_cast<IGridCellEditor*>(m_pCurrentEditor))
        text = ie->GetEditText();
    else
        text = m_pCurrentEditor->property("text").toString().toStdString();
    return EndEdit(text.c_str(), FALSE, FALSE, m_nEditCol, m_nEditRow);
}

void CCellGrid::RefocusEditLater()
{
    GRID_UI();
    // Runs after the current event has been handled. The edit may have ended by then, so the state
    // is checked again before the cursor and focus return to it.
    QTimer::singleShot(0, this, [this] {
        if (!m_bEditing || !m_pCurrentEditor)
            return;
        if (m_nEditCol >= 0 && m_nEditRow >= 0)
            GotoCell(m_nEditCol, m_nEditRow);
        if (QWidget* grabber = QWidget::mouseGrabber())
            grabber->releaseMouse();
        m_pCurrentEditor->setFocus(Qt::OtherFocusReason);
    });
}

// ---------------------------------------------------------------- clipboard

int CCellGrid::BuildSelectionText(std::string& text)
{
    GRID_UI();
    // The result is the text of one cell, with no tabs or line ends added. Without a current body
    // cell it is empty, and the return value is still 0.
    text.clear();
    CGridSheet* s = m_pSheet;
    if (s->m_nCurrentColumn < 0 || s->m_nCurrentRow < 0)
        return 0;
    CGridCell cell;
    GetCell(s->m_nCurrentColumn, s->m_nCurrentRow, &cell);
    cell.GetText(text);
    return 0;
}

int CCellGrid::CopySelected(BOOL cut)
{
    GRID_UI();
    CGridSheet* s = m_pSheet;
    // A running edit is stored first, so that the text copied is the one the user sees. The text
    // is then read before a cut overwrites the cell.
    if (CommitEdit() == 0)
        return 1;
    std::string text;
    BuildSelectionText(text);
    if (cut && s->m_nCurrentColumn >= 0 && s->m_nCurrentRow >= 0) {
        CGridCell empty;
        SetCell(s->m_nCurrentColumn, s->m_nCurrentRow, &empty);
    }
    if (QClipboard* cb = QGuiApplication::clipboard()) {
        auto* md = new QMimeData;
        md->setText(plat::Q(text));
        // The clipboard takes ownership of md, so it must not be deleted here.
        cb->setMimeData(md);
    }
    ClearSelection();
    RedrawAll();
    return 0;
}

int CCellGrid::Copy()
{
    GRID_UI();
    return CopySelected(FALSE);
}

int CCellGrid::Cut()
{
    GRID_UI();
    if (m_pSheet->m_nCurrentColumn < 1)
        return 1;
    return CopySelected(TRUE);
}

int CCellGrid::Paste()
{
    GRID_UI();
    if (CommitEdit() == 0)
        return 1;
    QClipboard* cb = QGuiApplication::clipboard();
    const QMimeData* md = cb ? cb->mimeData() : nullptr;
    if (!md || !md->hasText())
        return 1;
    PasteText(md->text().toStdString());
    return 0;
}

// Cuts text at tabs and line ends and hands each field to the callback with its target cell. From
// column 2, row 5, "a\tb\r\nc" gives a at (2, 5), b at (3, 5) and c at (2, 6).
void CCellGrid::SplitPasteText(const std::string& text, int cc, long cr,
                               const std::function<void(int c, long r, const std::string& field)>& cell)
{
    int c = cc;
    long r = cr;
    std::string field;
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch != '\t' && ch != '\r' && ch != '\n') {
            field.push_back(ch);
            continue;
        }
        // Empty fields between separators are reported as well, so pasting them empties the cells
        // they fall on.
        cell(c, r, field);
        field.clear();
        if (ch == '\t') {
            ++c;
        } else {
            // A carriage return with a line feed after it counts as one row end; either one alone
            // ends a row too.
            if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            c = cc;
            ++r;
        }
    }
    // Text that ends with a separator gives no further field, so a final line end does not touch
    // the row below.
    if (!field.empty())
        cell(c, r, field);
}

int CCellGrid::PasteText(const std::string& text)
{
    GRID_UI();
    CGridSheet* s = m_pSheet;
    const int cc = s->m_nCurrentColumn;
    const long cr = s->m_nCurrentRow;
    if (cc < 0 || cr < 0)
        return 1;
    int maxC = cc;
    long maxR = cr;
    SplitPasteText(text, cc, cr, [&](int c, long r, const std::string& field) {
        // Fields that fall outside the grid are dropped; they neither wrap nor add rows or
        // columns.
        if (c < 0 || c >= s->m_nColumnCount || r < 0 || r >= s->m_nRowCount)
            return;
        CGridCell cell;
        // The cell is read before its text is replaced, so that its other properties are written
        // back with it.
        GetCellData(c, r, &cell);
        cell.SetText(field.c_str());
        SetCell(c, r, &cell);
        if (!field.empty()) {
            maxC = std::max(maxC, c);
            maxR = std::max(maxR, r);
        }
    });
    // The order matters: ClearSelection puts the moving end back on the cursor, and SelectRange
    // then sets it to the far corner of the pasted cells.
    ClearSelection();
    SelectRange(cc, cr, maxC, maxR);
    RedrawAll();
    return 0;
}

// ---------------------------------------------------------------- printing

int CCellGrid::PrintInit(CDC* dc, int c1, long r1, int c2, long r2)
{
    GRID_UI();
    // Pending text is stored first so that it appears in print. A refusal does not stop the job,
    // which then prints the text stored earlier.
    CommitEdit();
    m_printer.SetGrid(this, m_pSheet);
    return m_printer.Paginate(dc, c1, r1, c2, r2);
}

int CCellGrid::PrintPage(CDC* dc, int page)
{
    GRID_UI();
    // Needs an earlier PrintInit, whose page ranges, scales and origins the printer keeps. Pages
    // count from 1.
    m_printer.SetGrid(this, m_pSheet);
    return m_printer.PrintPage(dc, page);
}

int CCellGrid::SetPrintOption(int option, long value)
{
    GRID_UI();
    return m_printer.SetOption(option, value);
}

int CCellGrid::GetPrintOption(int option, long* value)
{
    GRID_UI();
    return m_printer.GetOption(option, value);
}
