/*
 * Runs two in-place editors for a grid cell: a multi-line box that grows with its text, and a
 * single line that can follow an input mask. Gaining the focus prepares an edit, and typed
 * characters are put to the grid before they go in. A leaving key records where to go next and
 * hands the focus back to the cell area; the focus loss then asks the grid to end the edit with
 * the recorded target. A counter of end attempts tells the leaving code whether that has happened,
 * so one leave does not end the edit twice.
 */
#include "grid/CellEdit.h"
#include "grid/CellGrid.h"
#include "grid/GridThread.h"
#include "platform/QtText.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QTextBlock>

#include <algorithm>
#include <functional>

namespace {

// Masks are matched by code point, so a character that takes two UTF-16 units still fills one mask
// position.
std::u32string ToU32(const std::string& s)
{
    const QList<uint> v = plat::Q(s).toUcs4();
    return std::u32string(v.begin(), v.end());
}

std::string FromU32(const std::u32string& s)
{
    return QString::fromUcs4(s.data(), static_cast<qsizetype>(s.size())).toStdString();
}

bool IsEditKeyEvent(const QKeyEvent* k)
{
    switch (k->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: return true;
    default: return false;
    }
}

// An editor gives the focus back to the cell area, whose focus change ends the edit; without
// an active window no focus change is reported, so the edit is ended here then.
template <class Editor>
void LeaveCell(CCellGrid* grid, Editor* editor, int& endTries, int nextCol, long nextRow, BOOL cont, BOOL cancel)
{
    if (!grid)
        return;
    // setFocus can run the editor's focusOutEvent before it returns, and that handler raises
    // endTries when it calls EndEdit. An unchanged count afterwards means no attempt was made, so
    // the edit is ended below.
    const int tries = endTries;
    grid->GetCellArea().setFocus(Qt::OtherFocusReason);
    if (tries == endTries && grid->IsEditing() && grid->GetCurrentEditor() == static_cast<QWidget*>(editor) && !grid->IsEndingEdit()) {
        ++endTries;
        if (grid->EndEdit(editor->GetEditText().c_str(), cancel, cont, nextCol, nextRow) == 0)
            grid->RefocusEditLater();
    }
}

// Enter and Escape belong to the editor, never to an enclosing dialog or shortcut.
bool TakeEditKeys(QWidget* w, QEvent* e, const std::function<void(QKeyEvent*)>& press)
{
    // Accepting the ShortcutOverride makes Qt deliver the key as a normal key press instead of
    // firing a shortcut. The press is then taken in event(), before the base class can use Tab to
    // move the focus.
    if (e->type() == QEvent::ShortcutOverride && IsEditKeyEvent(static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (IsEditKeyEvent(k)) {
            press(k);
            k->accept();
            return true;
        }
    }
    (void)w;
    return false;
}

// The focus coming back from a menu or another window finds an edit that was left
// open; it goes on where it was, its text not selected again.
bool ResumesEdit(Qt::FocusReason reason)
{
    return reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason;
}

} // namespace

// Decides what a focus loss means for the open edit. The order matters: popups and foreign modal
// boxes are ruled out first, then window changes, and only then does the widget that now has the
// focus count. Focus on the grid or inside it ends the edit normally; focus elsewhere, or nowhere,
// reports a cancel.
EditFocusLoss ClassifyEditFocusLoss(const QWidget* grid, Qt::FocusReason reason)
{
    // A popup or menu of this program, or a box it raised over the grid's window, leaves the edit open.
    if (reason == Qt::PopupFocusReason || QApplication::activePopupWidget())
        return EFL_KEEP_OPEN;
    QWidget* modal = QApplication::activeModalWidget();
    // A grid that itself stands in the active modal dialog is not covered by it, so the checks go
    // on in that case.
    if (modal && grid && modal != grid->window())
        return EFL_KEEP_OPEN;
    if (reason == Qt::ActiveWindowFocusReason) {
        QWidget* active = QApplication::activeWindow();
        if (!active)
            return EFL_KEEP_OPEN; // another application took the focus
        if (!grid || active != grid->window())
            return EFL_CANCEL;    // another window of this program
    }
    QWidget* f = QApplication::focusWidget();
    if (grid && f && (f == grid || grid->isAncestorOf(f)))
        return EFL_END;
    return EFL_CANCEL;
}

// ---------------------------------------------------------------- CCellEdit

CCellEdit::CCellEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("cellEdit"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(false);
    document()->setDocumentMargin(1);
    viewport()->setCursor(Qt::IBeamCursor);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { GrowToFit(); });
    hide();
}

std::string CCellEdit::GetEditText() const
{
    return toPlainText().toStdString();
}

void CCellEdit::SetEditText(const std::string& text)
{
    // With the signals blocked, textChanged does not reach GrowToFit while the text is loaded;
    // PrepareEdit does the first fitting once the editor has its focus.
    const QSignalBlocker block(this);
    setPlainText(QString::fromStdString(text));
}

void CCellEdit::PrepareEdit()
{
    // Both heights start from the size the editor has now, and GrowToFit then updates only the
    // current one. Taking them after the growth would lose the starting height.
    m_nStartHeight = m_nCurrentHeight = height();
    GrowToFit();
    m_bCancelled = FALSE;
    m_bContinue = FALSE;
    selectAll();
    ensureCursorVisible();
}

// The column's data source is asked first and can refuse alone; otherwise the grid decides. Both
// work on the local key, so a change one of them makes to it does not alter the character that
// gets inserted. Without a grid everything is allowed.
bool CCellEdit::CharAllowed(UINT ch)
{
    if (!m_pGrid)
        return true;
    const int c = m_pGrid->GetEditColumn();
    const long r = m_pGrid->GetEditRow();
    UINT key = ch;
    CGridDataSource* ds = m_pGrid->GetSourceOf(c);
    if (ds && !ds->AllowEditKey(c, r, this, &key))
        return false;
    return m_pGrid->VerifyEditKey(c, r, this, &key) != 0;
}

void CCellEdit::TypeChar(UINT ch)
{
    if (ch == 9 || ch == 13 || ch == 27 || !CharAllowed(ch))
        return;
    const char32_t c = ch;
    insertPlainText(QString::fromUcs4(&c, 1));
}

void CCellEdit::Leave(int nextCol, long nextRow, BOOL cont, BOOL cancel)
{
    // The target and the flags must be stored before LeaveCell moves the focus, because
    // focusOutEvent reads them from the members during that call.
    m_nNextCol = nextCol;
    m_nNextRow = nextRow;
    m_bContinue = cont;
    m_bCancelled = cancel;
    LeaveCell(m_pGrid, this, m_nEndTries, nextCol, nextRow, cont, cancel);
}

bool CCellEdit::event(QEvent* e)
{
    if (TakeEditKeys(this, e, [this](QKeyEvent* k) { keyPressEvent(k); }))
        return true;
    return QPlainTextEdit::event(e);
}

void CCellEdit::keyPressEvent(QKeyEvent* e)
{
    if (!m_pGrid) {
        QPlainTextEdit::keyPressEvent(e);
        return;
    }
    const int ec = m_pGrid->GetEditColumn();
    const long er = m_pGrid->GetEditRow();
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    switch (e->key()) {
    case Qt::Key_Tab: Leave(shift ? ec - 1 : ec + 1, er, TRUE, FALSE); return;
    case Qt::Key_Backtab: Leave(ec - 1, er, TRUE, FALSE); return;
    case Qt::Key_Escape: Leave(ec, er, FALSE, TRUE); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: Leave(ec, er + 1, TRUE, FALSE); return;
    case Qt::Key_Down:
        // The arrows leave the cell only while the editor has not grown; after that they fall
        // through to the base class and move the caret between the lines.
        if (!HasGrown()) {
            Leave(ec, er + 1, TRUE, FALSE);
            return;
        }
        break;
    case Qt::Key_Up:
        if (!HasGrown()) {
            Leave(ec, er - 1, TRUE, FALSE);
            return;
        }
        break;
    default: break;
    }
    const QString text = e->text();
    if (text.isEmpty() || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        QPlainTextEdit::keyPressEvent(e);
        return;
    }
    // Text from one key event is filtered by code point. If all of it passes, the base class
    // handles the event itself; if only part passes, that part is inserted, so "a1" with "a"
    // refused puts in "1".
    QString allowed;
    bool all = true;
    for (const uint cp : text.toUcs4()) {
        if (cp == 9 || cp == 13 || cp == 27 || !CharAllowed(cp)) {
            all = false;
            continue;
        }
        const char32_t c = cp;
        allowed += QString::fromUcs4(&c, 1);
    }
    if (all)
        QPlainTextEdit::keyPressEvent(e); // backspace and the like act as the control does
    else if (!allowed.isEmpty())
        insertPlainText(allowed);
}

void CCellEdit::focusInEvent(QFocusEvent* e)
{
    QPlainTextEdit::focusInEvent(e);
    // PrepareEdit selects the whole text and clears the leave flags, so it runs only for a fresh
    // edit and not when the focus returns from a menu or another window.
    if (!ResumesEdit(e->reason()))
        PrepareEdit();
}

void CCellEdit::focusOutEvent(QFocusEvent* e)
{
    QPlainTextEdit::focusOutEvent(e);
    // EndEdit may itself move the focus, so a loss that arrives while the grid is already ending
    // the edit, or after another editor took over, is ignored.
    if (!m_pGrid || !m_pGrid->IsEditing() || m_pGrid->GetCurrentEditor() != this || m_pGrid->IsEndingEdit())
        return;
    const EditFocusLoss loss = ClassifyEditFocusLoss(m_pGrid, e->reason());
    if (loss == EFL_KEEP_OPEN)
        return;
    // Escape has set m_bCancelled and always discards the text. A focus lost to somewhere outside
    // the grid discards it only if the sheet asks for that; otherwise the text is handed over as a
    // normal end.
    const BOOL cancel = m_bCancelled || (loss == EFL_CANCEL && m_pGrid->GetSheet()->m_bCancelOnLeave);
    ++m_nEndTries;
    // A result of 0 leads to the focus being put back in the editor later, not from inside this
    // focus event.
    if (m_pGrid->EndEdit(GetEditText().c_str(), cancel, m_bContinue, m_nNextCol, m_nNextRow) == 0)
        m_pGrid->RefocusEditLater();
}

// Measures the text and enlarges the editor to the right, or, when the text has to wrap, to the
// full width and downwards. Edges snap to the cell they reach. With the editor at 100 to 180 in a
// 400 wide holder, text needing a right edge of 224 inside a cell that ends at 260 gives a new
// right edge of 259.
void CCellEdit::GrowToFit()
{
    if (!m_bGrow || !m_pGrid || !isVisible() || !parentWidget())
        return;
    QWidget* holder = parentWidget();
    const QRect g = geometry();
    // These RECTs have exclusive right and bottom edges, so they are built from width and height;
    // QRect::right() would be one pixel less.
    const RECT win{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    const RECT client{0, 0, holder->width(), holder->height()};
    const int margin = static_cast<int>(document()->documentMargin());
    const QFontMetrics fm(font());
    // The added characters leave some spare room behind the real text.
    const QString text = toPlainText() + QStringLiteral(" X X");
    const int left = win.left + 2;
    const int room = std::max(1, client.right - left - 2 * margin);
    const QRect br = fm.boundingRect(QRect(0, 0, room, 1 << 20), Qt::TextWordWrap, text);
    RECT need{left - 2, win.top, left + br.width() + 2 * margin, win.top + br.height() + 2 * margin};
    need.bottom = std::min(need.bottom, client.bottom - 1);
    // HitTest and GetCellRect are used only when the editor lies directly in the cell area, where
    // its coordinates are those of the cells.
    const bool inCells = holder == &m_pGrid->GetCellArea();
    RECT out = win;
    int col = -1;
    long row = -1;
    RECT cell;
    if (need.bottom > win.bottom) {
        // The text wraps: the full width to the right, down to the bottom of the row it reaches.
        out.right = client.right - 1;
        out.bottom = need.bottom;
        if (inCells && m_pGrid->HitTest(POINT{need.left + 1, need.bottom + 1}, &col, &row) == 0
            && m_pGrid->GetCellRect(col, row, &cell) == 0)
            out.bottom = cell.bottom - 1;
        out.bottom = std::min(out.bottom, client.bottom - 1);
    } else if (need.right > win.right) {
        out.right = std::min(need.right, client.right - 1);
        if (inCells && m_pGrid->HitTest(POINT{need.right + 1, need.top + 1}, &col, &row) == 0
            && m_pGrid->GetCellRect(col, row, &cell) == 0)
            out.right = std::min(cell.right, client.right) - 1;
    }
    // The editor never shrinks during an edit: deleting text leaves the size it has reached.
    out.right = std::max(out.right, win.right);
    out.bottom = std::max(out.bottom, win.bottom);
    if (out.right == win.right && out.bottom == win.bottom)
        return;
    setGeometry(out.left, out.top, out.right - out.left, out.bottom - out.top);
    m_nCurrentHeight = out.bottom - out.top;
    ensureCursorVisible();
}

// ---------------------------------------------------------------- CMaskCellEdit

CMaskCellEdit::CMaskCellEdit(QWidget* parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("maskCellEdit"));
    setFrame(false);
    if (auto* g = dynamic_cast<CCellGrid*>(parent))
        m_pGrid = g;
    hide();
}

std::string CMaskCellEdit::GetEditText() const
{
    return text().toStdString();
}

void CMaskCellEdit::SetEditText(const std::string& t)
{
    m_bBusy = TRUE;
    // The limit of the last cell's mask must not cut this cell's text; its own mask follows.
    setMaxLength(32767);
    setText(QString::fromStdString(t));
    m_bBusy = FALSE;
}

// The mask comes from the cell being edited, and a null one removes the mask of the previous cell.
// selectAll has to follow SetMask, which may rewrite the text and so lose the selection.
void CMaskCellEdit::PrepareEdit()
{
    const char* mask = nullptr;
    if (m_pGrid && m_pGrid->GetEditCell().IsPropertySet(GCP_INPUTMASK))
        mask = m_pGrid->GetEditCell().GetInputMask();
    SetMask(mask);
    m_bCancelled = FALSE;
    m_bContinue = FALSE;
    selectAll();
}

// Splits the mask into two strings of equal length. At an input position m_editMask holds the mask
// character and m_template holds kFixed; at a literal it is the other way round. With 0 as a mask
// character, 00\-00 gives five positions, the third a fixed "-", because the backslash takes no
// position of its own.
void CMaskCellEdit::SetMask(const char* mask)
{
    if (!mask || !*mask) {
        m_bMask = FALSE;
        // A limit left from another cell's mask would cut this cell's text.
        setMaxLength(32767);
        return;
    }
    m_strMask = mask;
    m_bMask = TRUE;
    m_editMask.clear();
    m_template.clear();
    const std::u32string m = ToU32(m_strMask);
    const std::string chars = kMaskChars;
    for (size_t i = 0; i < m.size(); ++i) {
        const char32_t c = m[i];
        if (c == U'\\' && i + 1 < m.size()) {
            m_editMask.push_back(kFixed);
            m_template.push_back(m[++i]);
        } else if (c < 128 && chars.find(static_cast<char>(c)) != std::string::npos) {
            // The test for c < 128 comes before the cast, so a wide code point cannot be narrowed
            // into a mask character by chance.
            m_editMask.push_back(c);
            m_template.push_back(kFixed);
        } else {
            m_editMask.push_back(kFixed);
            m_template.push_back(c);
        }
    }
    setMaxLength(static_cast<int>(m_editMask.size()));
    ReformatText();
}

bool CMaskCellEdit::Accepts(char32_t m, char32_t ch)
{
    const bool digit = QChar::isDigit(ch);
    const bool letter = QChar::isLetter(ch);
    const bool blank = ch == U' ';
    switch (m) {
    case U'0': return digit;
    case U'9': return digit || blank;
    case U'#': return digit || blank || ch == U'+' || ch == U'-';
    case U'L': return letter;
    case U'?': return letter || blank;
    case U'A': return letter || digit;
    case U'a': return letter || digit || blank;
    case U'&':
    case U'C': return QChar::isPrint(ch);
    default: return true; // a fixed position
    }
}

// Answers for the caret position, but also edits the text on the way: it deletes the selection and
// types the literals at the caret. With 00\-00 and "12", typing 3 first inserts "-" and then tests
// 3 against the fourth position. Control characters such as backspace pass without being matched
// to the mask.
BOOL CMaskCellEdit::IsCharAllowed(UINT* ch)
{
    if (!ch)
        return FALSE;
    if (!m_bMask || !QChar::isPrint(static_cast<char32_t>(*ch)))
        return TRUE;
    if (hasSelectedText()) {
        m_bBusy = TRUE;
        del();
        m_bBusy = FALSE;
    }
    const int n = static_cast<int>(m_editMask.size());
    int p = cursorPosition();
    if (p >= n || text().size() >= n)
        return FALSE;
    // Every fixed character at the caret is typed first.
    while (p < n && m_editMask[static_cast<size_t>(p)] == static_cast<char32_t>(kFixed)) {
        const char32_t f = m_template[static_cast<size_t>(p)];
        m_bBusy = TRUE;
        insert(QString::fromUcs4(&f, 1));
        m_bBusy = FALSE;
        const int q = cursorPosition();
        // If the insert did not move the caret, the loop would never end, so the character is
        // refused.
        if (q <= p)
            return FALSE;
        p = q;
    }
    if (p >= n || text().size() >= n)
        return FALSE;
    return Accepts(m_editMask[static_cast<size_t>(p)], static_cast<char32_t>(*ch)) ? TRUE : FALSE;
}

// Lays the text over the mask: literals are put in, characters that do not fit are skipped, and
// the work stops when either side runs out. With 00\-00, "1234" and "12-34" both become "12-34",
// while "12" stays "12" with no trailing literal. Returns 1 with the text untouched when there is
// no mask, otherwise 0.
int CMaskCellEdit::ApplyMask(std::string& text) const
{
    if (!m_bMask)
        return 1;
    const std::u32string t = ToU32(text);
    std::u32string out;
    size_t i = 0, j = 0;
    while (i < m_editMask.size() && j < t.size()) {
        if (m_editMask[i] == static_cast<char32_t>(kFixed)) {
            out.push_back(m_template[i]);
            ++i;
        } else if (Accepts(m_editMask[i], t[j])) {
            out.push_back(t[j]);
            ++i;
            ++j;
        } else {
            ++j;
        }
    }
    text = FromU32(out);
    return 0;
}

void CMaskCellEdit::ReformatText()
{
    if (!m_bMask || m_bBusy || text().isEmpty())
        return;
    // setText drops the selection and moves the caret, so both are read first. selectionStart is
    // -1 without a selection, and then only the caret is restored.
    const int start = selectionStart();
    const int len = selectedText().size();
    const int pos = cursorPosition();
    std::string t = text().toStdString();
    ApplyMask(t);
    m_bBusy = TRUE;
    setText(QString::fromStdString(t));
    if (start >= 0)
        setSelection(start, len);
    else
        setCursorPosition(pos);
    m_bBusy = FALSE;
}

void CMaskCellEdit::PasteMasked(const QString& clip)
{
    if (!m_bMask) {
        insert(clip);
        return;
    }
    QString t = text();
    int start = cursorPosition();
    int len = 0;
    if (hasSelectedText()) {
        start = selectionStart();
        len = selectedText().size();
    }
    // The part up to the end of the paste is masked separately just to find the caret, since
    // literals may lengthen it. Pasting "123" before "4" under 00\-00 gives "12-34", and the head
    // "12-3" puts the caret at 4.
    std::string head = (t.left(start) + clip).toStdString();
    std::string all = (t.left(start) + clip + t.mid(start + len)).toStdString();
    ApplyMask(head);
    ApplyMask(all);
    m_bBusy = TRUE;
    setText(QString::fromStdString(all));
    setCursorPosition(std::min(static_cast<int>(QString::fromStdString(head).size()), static_cast<int>(text().size())));
    m_bBusy = FALSE;
}

bool CMaskCellEdit::TakeChar(UINT ch)
{
    if (ch == 9 || ch == 13 || ch == 27)
        return false;
    // The mask is asked before the grid, so the grid sees only characters the mask accepts. While
    // the editor is changing its own text, m_bBusy lets characters through unchecked.
    if (m_bBusy)
        return true;
    if (!IsCharAllowed(&ch))
        return false;
    if (m_pGrid) {
        UINT key = ch;
        if (!m_pGrid->VerifyEditKey(m_pGrid->GetEditColumn(), m_pGrid->GetEditRow(), this, &key))
            return false;
    }
    return true;
}

void CMaskCellEdit::TypeChar(UINT ch)
{
    if (!TakeChar(ch))
        return;
    const char32_t c = ch;
    insert(QString::fromUcs4(&c, 1));
}

void CMaskCellEdit::Leave(int nextCol, long nextRow, BOOL cont, BOOL cancel)
{
    m_nNextCol = nextCol;
    m_nNextRow = nextRow;
    m_bContinue = cont;
    m_bCancelled = cancel;
    LeaveCell(m_pGrid, this, m_nEndTries, nextCol, nextRow, cont, cancel);
}

bool CMaskCellEdit::event(QEvent* e)
{
    if (TakeEditKeys(this, e, [this](QKeyEvent* k) { keyPressEvent(k); }))
        return true;
    return QLineEdit::event(e);
}

void CMaskCellEdit::keyPressEvent(QKeyEvent* e)
{
    if (m_pGrid) {
        const int ec = m_pGrid->GetEditColumn();
        const long er = m_pGrid->GetEditRow();
        const bool shift = e->modifiers() & Qt::ShiftModifier;
        switch (e->key()) {
        case Qt::Key_Tab: Leave(shift ? ec - 1 : ec + 1, er, TRUE, FALSE); return;
        case Qt::Key_Backtab: Leave(ec - 1, er, TRUE, FALSE); return;
        case Qt::Key_Escape: Leave(ec, er, FALSE, TRUE); return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        // A single line has no other line to move to, so Up and Down always leave the cell here.
        case Qt::Key_Down: Leave(ec, er + 1, TRUE, FALSE); return;
        case Qt::Key_Up: Leave(ec, er - 1, TRUE, FALSE); return;
        default: break;
        }
    }
    // Paste is caught before the modifier test below, which would pass Ctrl+V to QLineEdit and
    // around the mask.
    if (e->matches(QKeySequence::Paste)) {
        if (QClipboard* cb = QGuiApplication::clipboard())
            PasteMasked(cb->text());
        return;
    }
    const QString text = e->text();
    if (text.isEmpty() || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    const QList<uint> cps = text.toUcs4();
    // A lone control character is checked but not inserted as text; QLineEdit then carries out
    // what the key does.
    if (cps.size() == 1 && !QChar::isPrint(static_cast<char32_t>(cps[0]))) {
        if (TakeChar(cps[0]))
            QLineEdit::keyPressEvent(e); // backspace and the like
        return;
    }
    for (const uint cp : cps)
        TypeChar(cp);
}

void CMaskCellEdit::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu* menu = createStandardContextMenu();
    // The menu's paste goes through the mask too.
    for (QAction* a : menu->actions())
        if (a->objectName() == QLatin1String("edit-paste")) {
            // The action's own connections go first, otherwise the plain paste would run along
            // with the masked one.
            a->disconnect();
            connect(a, &QAction::triggered, this, [this] {
                if (QClipboard* cb = QGuiApplication::clipboard())
                    PasteMasked(cb->text());
            });
        }
    menu->exec(e->globalPos());
    // createStandardContextMenu leaves ownership with the caller, and exec returns only once the
    // menu has closed.
    delete menu;
}

void CMaskCellEdit::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    if (!ResumesEdit(e->reason()))
        PrepareEdit();
}

void CMaskCellEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    if (!m_pGrid || !m_pGrid->IsEditing() || m_pGrid->GetCurrentEditor() != this || m_pGrid->IsEndingEdit())
        return;
    const EditFocusLoss loss = ClassifyEditFocusLoss(m_pGrid, e->reason());
    if (loss == EFL_KEEP_OPEN)
        return;
    // Unlike the multi-line editor, this one discards the text on every loss classed as a cancel,
    // without asking the sheet.
    const BOOL cancel = m_bCancelled || loss == EFL_CANCEL;
    // Raised before EndEdit so that LeaveCell, which may be waiting in setFocus, sees that the end
    // was already tried.
    ++m_nEndTries;
    if (m_pGrid->EndEdit(GetEditText().c_str(), cancel, m_bContinue, m_nNextCol, m_nNextRow) == 0)
        m_pGrid->RefocusEditLater();
}
