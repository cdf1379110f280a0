/*
 * Implements a flat, multi-column list on top of a tree view and a standard item model. A row's
 * image number, data value and cut or drop-highlight state sit in extra roles on its first cell,
 * while selection and focus live in the selection model. For painting, drawRow fills the row's
 * background and then calls the delegate for each visible cell, which draws the image and a text
 * cut to size by ShortenText. Once samples are set, column widths also follow the texts, using the
 * same margins as the painting, so a fitted text is shown whole.
 */
#include "listview/ListViewEx.h"

#include "platform/QtText.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QPainter>
#include <QResizeEvent>
#include <QStandardItemModel>

#include <algorithm>

namespace {

// These roles hold values that belong to a whole row and are stored on the item in column 0, which
// RowItem looks up.
constexpr int kRoleImage = Qt::UserRole;
constexpr int kRoleData = Qt::UserRole + 1;
constexpr int kRoleState = Qt::UserRole + 2;
constexpr int kImageSize = 16;
// Room a cell keeps beside its text: the first column's (after its image, when the list has
// images: 2 before it, 2 after it) and the others'.
constexpr int kImageIndent = kImageSize + 4;
constexpr int kFirstCellOffset = 4;
constexpr int kCellOffset = 12;

Qt::Alignment AlignmentOf(int format)
{
    switch (format) {
    case LVCFMT_RIGHT: return Qt::AlignRight | Qt::AlignVCenter;
    case LVCFMT_CENTER: return Qt::AlignHCenter | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// True for the second and later bytes of a UTF-8 character. A text may be cut in front of any
// other byte without splitting a character.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

} // namespace

// ---------------------------------------------------------------- CImageList

bool CImageList::Create(const QImage& strip, int cx, QRgb transparent)
{
    // Earlier images go first, so a failed call leaves the list empty and not with its old
    // content.
    m_images.clear();
    if (strip.isNull() || cx <= 0)
        return false;
    // This format stores each pixel as one 32-bit value with alpha, so the loop can compare
    // colours directly and write 0 for fully transparent.
    QImage img = strip.convertToFormat(QImage::Format_ARGB32);
    // The alpha bits are masked off on both sides, so only red, green and blue decide whether a
    // pixel is the transparent colour.
    const QRgb key = transparent & 0xFFFFFFu;
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] & 0xFFFFFFu) == key)
                line[x] = 0;
    }
    m_size = QSize(cx, img.height());
    // Cuts the strip into pieces cx wide and ignores a narrower rest at the right: a strip 70 wide
    // with cx 16 gives 4 images and leaves 6 pixels unused.
    for (int x = 0; x + cx <= img.width(); x += cx)
        m_images.push_back(QPixmap::fromImage(img.copy(x, 0, cx, img.height())));
    return !m_images.empty();
}

// A null pixmap is accepted and takes up an index, but Get answers null for it as it does for an
// index out of range.
int CImageList::Add(const QPixmap& image)
{
    m_images.push_back(image);
    return static_cast<int>(m_images.size()) - 1;
}

const QPixmap* CImageList::Get(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_images.size()) || m_images[static_cast<size_t>(index)].isNull())
        return nullptr;
    // Points into the list's own storage, so it must not be kept across a call to Create, which
    // clears that storage.
    return &m_images[static_cast<size_t>(index)];
}

// ---------------------------------------------------------------- delegate

CListViewExDelegate::CListViewExDelegate(CListViewEx* list) : QStyledItemDelegate(list), m_list(list) {}

// A row is as tall as its text plus 2, but at least 18 so an image fits: a font height of 15 gives
// 18, one of 20 gives 22. The view uses uniform row heights, so one row's answer serves for the
// others too.
QSize CListViewExDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    int h = std::max(option.fontMetrics.height() + 2, kImageSize + 2);
    return QSize(m_list->GetColumnWidth(index.column()), h);
}

// Draws only the image and the text. The background and the selection frame are already there,
// because drawRow paints them before it calls this.
void CListViewExDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int row = index.row();
    const int col = index.column();
    // Asks RowSelected and not the option's state, so a row highlighted as a drop target gets the
    // selection's colours as well.
    const bool selected = m_list->RowSelected(row);
    const QRect cell = option.rect;
    const QFontMetrics fm(option.font);
    p->save();
    p->setFont(option.font);
    p->setPen(selected ? m_list->HighlightTextColor() : m_list->TextColor());

    const std::string text = index.data(Qt::DisplayRole).toString().toStdString();
    if (col == 0) {
        QRect label = cell;
        if (CImageList* images = m_list->GetImageList(LVSIL_SMALL)) {
            QRect icon(cell.left() + 2, cell.top() + (cell.height() - kImageSize) / 2, kImageSize, kImageSize);
            if (const QPixmap* pm = images->Get(index.data(kRoleImage).toInt()); pm && cell.width() > 1) {
                p->drawPixmap(icon, *pm);
                const UINT state = index.data(kRoleState).toUInt();
                QColor blend;
                // Cut is tested first, so a cut row fades towards the background even while it is
                // selected.
                if (state & LVIS_CUT)
                    blend = m_list->GetBkColor();
                else if (selected)
                    blend = m_list->HighlightColor();
                if (blend.isValid()) {
                    // Half-tone the image towards the blend colour, keeping its shape.
                    QPixmap tinted = *pm;
                    QPainter tp(&tinted);
                    // This mode keeps the image's own alpha, so transparent pixels stay
                    // transparent. An alpha of 128 out of 255 mixes in about half of the blend
                    // colour.
                    tp.setCompositionMode(QPainter::CompositionMode_SourceAtop);
                    blend.setAlpha(128);
                    tp.fillRect(tinted.rect(), blend);
                    tp.end();
                    p->drawPixmap(icon, tinted);
                }
            }
            // The text moves right even when this row has no image, so the texts of the first
            // column stay in line.
            label.setLeft(cell.left() + kImageIndent);
        }
        if (!text.empty() && label.width() > 0) {
            std::string shown = CListViewEx::ShortenText(fm, text, label.width(), kFirstCellOffset);
            // The text keeps 2 free pixels on each side, which together make up the
            // kFirstCellOffset passed to ShortenText. The other columns keep 6 on each side, which
            // makes kCellOffset. Changing one without the other would cut texts too early or too
            // late.
            QRect r(label.left() + 2, label.top(), label.width() - 4, label.height());
            p->setClipRect(cell);
            p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, plat::Q(shown));
        }
    } else if (!text.empty() && cell.width() > 0) {
        std::string shown = CListViewEx::ShortenText(fm, text, cell.width(), kCellOffset);
        Qt::Alignment align =
            shown.size() == text.size() ? AlignmentOf(m_list->GetColumnFormat(col)) : (Qt::AlignLeft | Qt::AlignVCenter);
        QRect r = cell.adjusted(6, 0, -6, 0);
        p->setClipRect(cell);
        p->drawText(r, align | Qt::TextSingleLine, plat::Q(shown));
    }
    p->restore();
}

// ---------------------------------------------------------------- CListViewEx

CListViewEx::CListViewEx(QWidget* parent)
    : QTreeView(parent), m_model(new QStandardItemModel(this)), m_delegate(new CListViewExDelegate(this))
{
    setModel(m_model);
    setItemDelegate(m_delegate);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(true);
    header()->setSectionsMovable(false);
    // Allows a column to shrink to width 0, which drawRow skips and the printer treats as hidden.
    header()->setMinimumSectionSize(0);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    // The list's own handler runs before the signal, so listeners are told after it has finished.
    connect(header(), &QHeaderView::sectionClicked, this, [this](int col) {
        OnColumnClick(col);
        emit ColumnClicked(col);
    });
    const QColor window = palette().color(QPalette::Active, QPalette::Base);
    m_crTextBack = window;
    m_crBack = window;
    m_crText = palette().color(QPalette::Active, QPalette::Text);
    m_bFullRowSelect = TRUE;
}

CListViewEx::~CListViewEx() = default;

// A position outside the columns is moved to the nearest end: -1 inserts in front, and 9 in a list
// of three appends at 3. The returned number is the place really used.
int CListViewEx::InsertColumn(int col, const std::string& title, int align, int width)
{
    const int count = m_model->columnCount();
    col = std::clamp(col, 0, count);
    m_model->insertColumn(col);
    // The format and the starting width go in at the same position as the model's column, because
    // GetColumnFormat and FitColumns look them up by column number. The starting width also serves
    // as the least width FitColumns will give the column.
    m_columnFormats.insert(m_columnFormats.begin() + col, align);
    m_insertedWidths.insert(m_insertedWidths.begin() + col, std::max(0, width));
    m_model->setHeaderData(col, Qt::Horizontal, plat::Q(title), Qt::DisplayRole);
    m_model->setHeaderData(col, Qt::Horizontal, QVariant::fromValue(AlignmentOf(align)), Qt::TextAlignmentRole);
    header()->resizeSection(col, std::max(0, width));
    return col;
}

int CListViewEx::GetColumnCount() const { return m_model->columnCount(); }

int CListViewEx::GetColumnWidth(int col) const
{
    if (col < 0 || col >= GetColumnCount())
        return 0;
    return header()->sectionSize(col);
}

void CListViewEx::SetColumnWidth(int col, int width)
{
    if (col >= 0 && col < GetColumnCount())
        header()->resizeSection(col, std::max(0, width));
}

int CListViewEx::GetColumnFormat(int col) const
{
    if (col < 0 || col >= static_cast<int>(m_columnFormats.size()))
        return LVCFMT_LEFT;
    return m_columnFormats[static_cast<size_t>(col)];
}

std::string CListViewEx::GetColumnTitle(int col) const
{
    return m_model->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
}

void CListViewEx::SetColumnTitle(int col, const std::string& title)
{
    m_model->setHeaderData(col, Qt::Horizontal, plat::Q(title), Qt::DisplayRole);
}

void CListViewEx::SetColumnImage(int col, const QPixmap& image)
{
    if (col < 0 || col >= GetColumnCount())
        return;
    // A null image stores an invalid value, which removes the picture and makes HasColumnImage
    // answer false.
    m_model->setHeaderData(col, Qt::Horizontal, image.isNull() ? QVariant() : QVariant(QIcon(image)),
                           Qt::DecorationRole);
    // A sort arrow takes room of its own.
    if (m_bFitColumns)
        Widen(col, header()->sectionSizeHint(col));
}

bool CListViewEx::HasColumnImage(int col) const
{
    return m_model->headerData(col, Qt::Horizontal, Qt::DecorationRole).isValid();
}

int CListViewEx::GetItemCount() const { return m_model->rowCount(); }

QStandardItem* CListViewEx::RowItem(int row) const
{
    // Null also for a row whose first column was inserted after it.
    return row >= 0 && row < GetItemCount() ? m_model->item(row, 0) : nullptr;
}

int CListViewEx::InsertItem(int row, const std::string& text, int image)
{
    // The row's text, image, data and state are stored on its first cell, so at least one column
    // is needed.
    if (m_model->columnCount() == 0)
        m_model->setColumnCount(1);
    // An out-of-range row goes to the nearest end, so row 99 in a list of 3 is inserted as row 3.
    // Callers should go on with the returned row and not the one they passed.
    row = std::clamp(row, 0, m_model->rowCount());
    QList<QStandardItem*> items;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        auto* it = new QStandardItem();
        it->setEditable(false);
        items.append(it);
    }
    items[0]->setText(plat::Q(text));
    items[0]->setData(image, kRoleImage);
    items[0]->setData(QVariant::fromValue<qlonglong>(0), kRoleData);
    items[0]->setData(0u, kRoleState);
    m_model->insertRow(row, items);
    return row;
}

bool CListViewEx::SetItemText(int row, int col, const std::string& text)
{
    if (row < 0 || row >= GetItemCount() || col < 0 || col >= GetColumnCount())
        return false;
    QStandardItem* it = m_model->item(row, col);
    // A column inserted after this row has no item here yet, so one is made when text is first
    // set. GetItemText answers an empty string for such a cell.
    if (!it) {
        it = new QStandardItem();
        it->setEditable(false);
        m_model->setItem(row, col, it);
    }
    it->setText(plat::Q(text));
    return true;
}

std::string CListViewEx::GetItemText(int row, int col) const
{
    if (row < 0 || row >= GetItemCount() || col < 0 || col >= GetColumnCount())
        return std::string();
    const QStandardItem* it = m_model->item(row, col);
    return it ? it->text().toStdString() : std::string();
}

bool CListViewEx::SetItemImage(int row, int image)
{
    QStandardItem* it = RowItem(row);
    if (!it)
        return false;
    it->setData(image, kRoleImage);
    return true;
}

// Gives -1 for a missing row, an index for which CImageList::Get returns null.
int CListViewEx::GetItemImage(int row) const
{
    const QStandardItem* it = RowItem(row);
    return it ? it->data(kRoleImage).toInt() : -1;
}

bool CListViewEx::SetItemData(int row, LPARAM data)
{
    QStandardItem* it = RowItem(row);
    if (!it)
        return false;
    // Stored as a 64-bit number, so an LPARAM that carries a pointer comes back whole.
    it->setData(QVariant::fromValue<qlonglong>(static_cast<qlonglong>(data)), kRoleData);
    return true;
}

LPARAM CListViewEx::GetItemData(int row) const
{
    const QStandardItem* it = RowItem(row);
    return it ? static_cast<LPARAM>(it->data(kRoleData).toLongLong()) : 0;
}

bool CListViewEx::DeleteItem(int row)
{
    if (row < 0 || row >= GetItemCount())
        return false;
    return m_model->removeRow(row);
}

void CListViewEx::DeleteAllItems()
{
    if (m_model->rowCount() > 0)
        m_model->removeRows(0, m_model->rowCount());
}

void CListViewEx::EnsureVisible(int row, BOOL partialOK)
{
    if (row < 0 || row >= GetItemCount())
        return;
    const QModelIndex idx = m_model->index(row, 0);
    // With partialOK, a row that is only partly in view counts as visible and the list doesn't
    // scroll.
    if (partialOK && viewport()->rect().intersects(visualRect(idx)))
        return;
    scrollTo(idx, QAbstractItemView::EnsureVisible);
}

// Only the bits in mask are changed. Selection and focus go to the selection model, while cut and
// drop highlight are kept in the row's own state value.
void CListViewEx::SetItemState(int row, UINT state, UINT mask)
{
    if (row < 0 || row >= GetItemCount())
        return;
    const QModelIndex idx = m_model->index(row, 0);
    if (mask & LVIS_SELECTED) {
        selectionModel()->select(idx, (state & LVIS_SELECTED) ? QItemSelectionModel::Select | QItemSelectionModel::Rows
                                                              : QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    }
    // NoUpdate moves the focus without touching the selection.
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
    const UINT own = mask & (LVIS_CUT | LVIS_DROPHILITED);
    if (QStandardItem* it = own ? RowItem(row) : nullptr) {
        UINT cur = it->data(kRoleState).toUInt();
        // Clears the masked bits, then sets those wanted. If the row is cut, and the mask holds
        // both bits but state only LVIS_DROPHILITED, the row ends up highlighted and no longer
        // cut.
        cur = (cur & ~own) | (state & own);
        it->setData(cur, kRoleState);
    }
    viewport()->update();
}

// Joins the stored cut and drop bits with selection and focus asked live from the selection model,
// so those two can't go stale in the item. The mask is applied last.
UINT CListViewEx::GetItemState(int row, UINT mask) const
{
    if (row < 0 || row >= GetItemCount())
        return 0;
    const QStandardItem* it = RowItem(row);
    UINT state = it ? it->data(kRoleState).toUInt() : 0;
    if (selectionModel()->isRowSelected(row, QModelIndex()))
        state |= LVIS_SELECTED;
    if (selectionModel()->currentIndex().row() == row && selectionModel()->currentIndex().isValid())
        state |= LVIS_FOCUSED;
    return state & mask;
}

int CListViewEx::GetSelectedRow() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty())
        return -1;
    // SetItemState can select several rows, and the selection model promises no order for them, so
    // the topmost one is searched for.
    int best = rows.first().row();
    for (const QModelIndex& i : rows)
        best = std::min(best, i.row());
    return best;
}

// A row outside the list clears the selection, so -1 serves as "select nothing".
void CListViewEx::SelectRow(int row)
{
    if (row < 0 || row >= GetItemCount()) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex idx = m_model->index(row, 0);
    selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Sorts by the rows' data values and not by their texts. The compare function answers below zero
// when its first value belongs in front, and rows it calls equal keep their order.
void CListViewEx::SortItems(const std::function<int(LPARAM, LPARAM)>& compare)
{
    const int n = m_model->rowCount();
    if (n < 2 || !compare)
        return;
    // Taking rows out of the model loses the selection, so the selected row is remembered by its
    // data value and looked up again afterwards. The first row with that value is selected, so
    // values should be unique. hadSelection is kept apart because 0 is a valid data value.
    const LPARAM selectedData = GetSelectedRow() >= 0 ? GetItemData(GetSelectedRow()) : 0;
    const bool hadSelection = GetSelectedRow() >= 0;
    std::vector<QList<QStandardItem*>> rows;
    rows.reserve(static_cast<size_t>(n));
    // Moves the items themselves out and back in, so images, states and texts travel with their
    // row. Taking row 0 each time empties the model from the top in the current order.
    for (int i = 0; i < n; ++i)
        rows.push_back(m_model->takeRow(0));
    auto dataOf = [](const QList<QStandardItem*>& r) {
        return static_cast<LPARAM>(r.value(0) ? r[0]->data(kRoleData).toLongLong() : 0);
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const QList<QStandardItem*>& a, const QList<QStandardItem*>& b) {
        return compare(dataOf(a), dataOf(b)) < 0;
    });
    for (auto& r : rows)
        m_model->appendRow(r);
    if (hadSelection)
        for (int i = 0; i < n; ++i)
            if (GetItemData(i) == selectedData) {
                SelectRow(i);
                break;
            }
}

// The pointer is stored, not copied or deleted here, so the image list has to live as long as it
// is set. Any kind other than LVSIL_STATE sets the small images.
void CListViewEx::SetImageList(CImageList* images, int kind)
{
    if (kind == LVSIL_STATE)
        m_pStateImages = images;  // state images take no room of their own on this platform
    else
        m_pSmallImages = images;
    viewport()->update();
}

CImageList* CListViewEx::GetImageList(int kind) const
{
    return kind == LVSIL_STATE ? m_pStateImages : m_pSmallImages;
}

// The viewport's palette colours the area that no row covers. Rows are filled with m_crTextBack,
// which this leaves alone.
void CListViewEx::SetBkColor(const QColor& c)
{
    m_crBack = c;
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, c);
    viewport()->setPalette(pal);
    viewport()->update();
}

QRect CListViewEx::ItemRect(int row, int col) const
{
    if (row < 0 || row >= GetItemCount() || col < 0 || col >= GetColumnCount())
        return QRect();
    return visualRect(m_model->index(row, col));
}

void CListViewEx::RedrawSelectedRows() { viewport()->update(); }

// Answers what should look selected: a drop target counts here, though GetSelectedRow doesn't
// report it.
bool CListViewEx::RowSelected(int row) const
{
    if (row < 0 || row >= GetItemCount())
        return false;
    if (selectionModel()->isRowSelected(row, QModelIndex()))
        return true;
    const QStandardItem* it = RowItem(row);
    return it && (it->data(kRoleState).toUInt() & LVIS_DROPHILITED) != 0;
}

// The active colours, so the selection looks the same with and without the focus.
QColor CListViewEx::HighlightColor() const { return palette().color(QPalette::Active, QPalette::Highlight); }
QColor CListViewEx::HighlightTextColor() const { return palette().color(QPalette::Active, QPalette::HighlightedText); }

std::string CListViewEx::ShortenText(const std::function<int(std::string_view)>& extent, const std::string& text,
                                     int columnWidth, int offset)
{
    if (text.empty())
        return text;
    // The offset is the room the cell keeps beside its text, so text and margins together must fit
    // the column.
    if (extent(text) + offset <= columnWidth)
        return text;
    // The ellipsis is measured with its terminating zero, as four characters.
    static const char kEllipsis[4] = {'.', '.', '.', '\0'};
    const int ellipsis = extent(std::string_view(kEllipsis, 4));
    // Byte length of the first i characters (UTF-8 sequences are never split).
    std::vector<size_t> ends;
    // For "aéb", whose bytes are 1, 2 and 1 long, this collects the ends 1, 3 and 4.
    for (size_t i = 1; i <= text.size(); ++i)
        if (i == text.size() || !IsContinuation(text[i]))
            ends.push_back(i);
    // The longest head of 1 .. chars-1 characters that fits; a head's extent grows with its
    // length, so halving finds the one a count-down from the longest would stop at.
    auto fits = [&](size_t i) {
        return extent(std::string_view(text.data(), ends[i - 1])) + offset + ellipsis <= columnWidth;
    };
    // With 7 pixels a character, offset 12, ellipsis 10 and a column of 60, a text of 10
    // characters is too wide and i characters fit while 7 * i + 22 <= 60. The search tries 5, 7
    // and 6 and ends at 5. A text of one character skips the loop and keeps that character.
    size_t lo = 1, hi = ends.size() - 1;  // answer in [lo, hi]; 1 when nothing fits
    while (lo < hi) {
        // Rounds up, so mid is always above lo. Rounding down would give lo again once hi is lo +
        // 1, and the loop would never end.
        size_t mid = lo + (hi - lo + 1) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    // At least one character stays in front of the dots, so in a very narrow column the result can
    // be wider than the cell; paint clips it there.
    return text.substr(0, ends[(lo > 0 ? lo : 1) - 1]) + "...";
}

// The smallest width at which ShortenText leaves the text whole. A text 50 wide needs 62 in a
// later column, 54 in the first, and 74 in the first when the list has small images.
int CListViewEx::FittingWidth(int col, const std::string& text) const
{
    const int extent = fontMetrics().horizontalAdvance(plat::Q(text));
    if (col != 0)
        return extent + kCellOffset;
    return extent + kFirstCellOffset + (GetImageList(LVSIL_SMALL) ? kImageIndent : 0);
}

// Turns fitting on. Before this call FitColumns and FitRowTexts do nothing, and the widths stay as
// they were set.
void CListViewEx::SetColumnSamples(std::vector<std::vector<std::string>> samples)
{
    m_columnSamples = std::move(samples);
    m_bFitColumns = true;
    FitColumns();
}

// Gives each column the largest of its starting width, its samples, its cell texts and its header.
// Unlike Widen it can also make a column narrower. It measures every cell, so FitRowTexts is the
// cheaper choice after a change to one row.
void CListViewEx::FitColumns()
{
    if (!m_bFitColumns)
        return;
    const QFontMetrics fm = fontMetrics();
    // Digits may differ in width in some fonts, so each 0 in a sample stands for the widest one.
    // If that is 8, the sample "00:00" is measured as "88:88", and the column then fits any time
    // of that form.
    char digit = '0';
    for (char d = '1'; d <= '9'; ++d)
        if (fm.horizontalAdvance(QChar(d)) > fm.horizontalAdvance(QChar(digit)))
            digit = d;
    for (int c = 0; c < GetColumnCount(); ++c) {
        int width = m_insertedWidths[static_cast<size_t>(c)];
        if (static_cast<size_t>(c) < m_columnSamples.size())
            for (std::string text : m_columnSamples[static_cast<size_t>(c)]) {
                std::replace(text.begin(), text.end(), '0', digit);
                width = std::max(width, FittingWidth(c, text));
            }
        for (int r = 0; r < GetItemCount(); ++r)
            width = std::max(width, FittingWidth(c, GetItemText(r, c)));
        width = std::max(width, header()->sectionSizeHint(c));
        if (width != GetColumnWidth(c))
            SetColumnWidth(c, width);
    }
}

// Only widens, so a shorter text in this row leaves the columns as they are until the next
// FitColumns.
void CListViewEx::FitRowTexts(int row)
{
    if (!m_bFitColumns)
        return;
    for (int c = 0; c < GetColumnCount(); ++c)
        Widen(c, FittingWidth(c, GetItemText(row, c)));
}

void CListViewEx::Widen(int col, int width)
{
    if (width > GetColumnWidth(col))
        SetColumnWidth(col, width);
}

void CListViewEx::changeEvent(QEvent* e)
{
    QTreeView::changeEvent(e);
    // The measured widths hold for one font only, so a new font means measuring everything again.
    if (e->type() == QEvent::FontChange)
        FitColumns();
}

std::string CListViewEx::ShortenText(const QFontMetrics& fm, const std::string& text, int columnWidth, int offset)
{
    return ShortenText(
        [&fm](std::string_view s) {
            return fm.horizontalAdvance(plat::Q(s));
        },
        text, columnWidth, offset);
}

// Replaces the base class's drawing of a row. The background and the frame cover the whole row
// first, and the cells are drawn over them; the other way round, the fill would hide the texts.
void CListViewEx::drawRow(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int row = index.row();
    const bool selected = RowSelected(row);
    const int cols = m_model->columnCount();
    int left = 0, right = 0;
    if (cols > 0) {
        left = header()->sectionViewportPosition(header()->logicalIndex(0));
        // Turns the columns' total width into a viewport position: 500 wide and scrolled by 120
        // puts the right edge at 380. With both select flags set, a viewport 600 wide then moves
        // it out to 600.
        right = header()->length() - header()->offset();
    }
    if (m_bFullRowSelect && m_bClientWidthSelect && right < viewport()->width())
        right = viewport()->width();
    const QRect area(left, option.rect.top(), std::max(0, right - left), option.rect.height());

    p->fillRect(area, selected ? HighlightColor() : m_crTextBack);
    if (selected) {
        QPen pen(HighlightTextColor());
        pen.setStyle(Qt::DotLine);
        p->save();
        p->setPen(pen);
        // drawRect draws its right and bottom lines one pixel outside the given size, so the frame
        // is made smaller to stay within the row.
        p->drawRect(area.adjusted(0, 0, -1, -1));
        p->restore();
    }
    for (int v = 0; v < cols; ++v) {
        const int col = header()->logicalIndex(v);
        if (header()->isSectionHidden(col) || header()->sectionSize(col) <= 0)
            continue;
        QStyleOptionViewItem o = option;
        // The cell is placed by its header section in viewport coordinates, so cells follow
        // horizontal scrolling together with the header.
        o.rect = QRect(header()->sectionViewportPosition(col), option.rect.top(), header()->sectionSize(col),
                       option.rect.height());
        if (selected)
            o.state |= QStyle::State_Selected;
        m_delegate->paint(p, o, m_model->index(row, col));
    }
}

void CListViewEx::resizeEvent(QResizeEvent* e)
{
    QTreeView::resizeEvent(e);
    // The strip right of the columns belongs to the selected row's highlight.
    viewport()->update();
}

void CListViewEx::focusInEvent(QFocusEvent* e)
{
    QTreeView::focusInEvent(e);
    RedrawSelectedRows();
}

void CListViewEx::focusOutEvent(QFocusEvent* e)
{
    QTreeView::focusOutEvent(e);
    RedrawSelectedRows();
}
