#pragma once
// Report list base: every row is drawn by the list itself, so a selected row is
// highlighted across its whole width (to the window's right edge), stays visible
// without the focus, shows its 16x16 image, and cut texts end in "...".
// UI thread only.
#include "platform/Types.h"

#include <QColor>
#include <QString>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QFontMetrics;
class QStandardItem;
class QStandardItemModel;

// The samples of a date column (see CListViewEx::SetColumnSamples): a date with seconds and
// its suffix, as the document writes them.
inline std::vector<std::string> DateTimeSamples() { return {"00/00/0000 00:00:00 AM", "00/00/0000 00:00:00 PM"}; }
// The samples of an address column.
inline std::vector<std::string> AddressSamples() { return {"000.000.000.000"}; }

enum ListColumnFormat { LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2 };

// Row states, as bits.
enum ListItemState : UINT {
    LVIS_FOCUSED = 0x0001,
    LVIS_SELECTED = 0x0002,
    LVIS_CUT = 0x0004,
    LVIS_DROPHILITED = 0x0008,
};

enum ImageListKind { LVSIL_NORMAL = 0, LVSIL_SMALL = 1, LVSIL_STATE = 2 };

// A strip of equally sized images, one per index.
class CImageList {
public:
    // Cuts strip into cx-wide images; pixels of the transparent colour become clear.
    bool Create(const QImage& strip, int cx, QRgb transparent);
    int Add(const QPixmap& image);
    int GetImageCount() const { return static_cast<int>(m_images.size()); }
    // nullptr for an index that has no image.
    const QPixmap* Get(int index) const;
    QSize ImageSize() const { return m_size; }
private:
    std::vector<QPixmap> m_images;
    QSize m_size {16, 16};
};

class CListViewEx;

// Draws the cells of one row; the row's fill is drawn by the list.
class CListViewExDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CListViewExDelegate(CListViewEx* list);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
private:
    CListViewEx* m_list;
};

class CListViewEx : public QTreeView {
    Q_OBJECT
public:
    explicit CListViewEx(QWidget* parent = nullptr);
    ~CListViewEx() override;

    BOOL GetFullRowSelect() const { return m_bFullRowSelect; }
    void SetClientWidthSelect(BOOL on) { m_bClientWidthSelect = on; viewport()->update(); }

    // Columns.
    int InsertColumn(int col, const std::string& title, int align = LVCFMT_LEFT, int width = 100);
    int GetColumnCount() const;
    int GetColumnWidth(int col) const;
    void SetColumnWidth(int col, int width);
    int GetColumnFormat(int col) const;
    std::string GetColumnTitle(int col) const;
    void SetColumnTitle(int col, const std::string& title);
    // An image beside a header text (a null pixmap removes it).
    void SetColumnImage(int col, const QPixmap& image);
    bool HasColumnImage(int col) const;

    // Rows.
    int GetItemCount() const;
    int InsertItem(int row, const std::string& text, int image = -1);
    bool SetItemText(int row, int col, const std::string& text);
    std::string GetItemText(int row, int col) const;
    bool SetItemImage(int row, int image);
    int GetItemImage(int row) const;
    bool SetItemData(int row, LPARAM data);
    LPARAM GetItemData(int row) const;
    bool DeleteItem(int row);
    void DeleteAllItems();
    void EnsureVisible(int row, BOOL partialOK);

    // States and selection.
    void SetItemState(int row, UINT state, UINT mask);
    UINT GetItemState(int row, UINT mask) const;
    int GetSelectedRow() const;  // -1 when none
    void SelectRow(int row);     // -1 clears the selection

    // Sorts the rows by their item data: compare < 0 puts a before b.
    void SortItems(const std::function<int(LPARAM a, LPARAM b)>& compare);

    // Image lists; the list does not take ownership.
    void SetImageList(CImageList* images, int kind = LVSIL_SMALL);
    CImageList* GetImageList(int kind = LVSIL_SMALL) const;

    // Colours.
    void SetTextBkColor(const QColor& c) { m_crTextBack = c; viewport()->update(); }
    void SetBkColor(const QColor& c);
    void SetTextColor(const QColor& c) { m_crText = c; viewport()->update(); }
    QColor GetTextBkColor() const { return m_crTextBack; }
    QColor GetBkColor() const { return m_crBack; }

    void RedrawSelectedRows();

    // The text itself when it fits in columnWidth with offset, else its longest head that
    // fits followed by "..." (at least one character is kept). extent measures a text.
    static std::string ShortenText(const std::function<int(std::string_view)>& extent, const std::string& text,
                                   int columnWidth, int offset);
    static std::string ShortenText(const QFontMetrics& fm, const std::string& text, int columnWidth, int offset);
    // The narrowest width at which column col shows text whole in the list's font.
    int FittingWidth(int col, const std::string& text) const;
    // Column fitting, off until samples are given (one list per column, the texts it may hold;
    // each '0' in a sample stands for any digit, measured as the font's widest): then each
    // column is kept as wide as its samples and its rows' texts need in the list's font, never
    // below its width as inserted, and fitted again when the font changes. Pages and logs keep
    // their character widths.
    void SetColumnSamples(std::vector<std::vector<std::string>> samples);
    void FitColumns();
    // Widens the fitted columns for one row's texts (after it was added or written).
    void FitRowTexts(int row);

    // Drawing parameters the delegate reads.
    bool RowSelected(int row) const;
    QColor HighlightColor() const;
    QColor HighlightTextColor() const;
    QColor TextColor() const { return m_crText; }

    QStandardItemModel* Model() const { return m_model; }
    // A cell's rectangle in viewport coordinates (empty when it does not exist).
    QRect ItemRect(int row, int col) const;

signals:
    void ColumnClicked(int col);

protected:
    // A header click; the default does nothing.
    virtual void OnColumnClick(int col) {}
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    // Column col at least width wide.
    void Widen(int col, int width);
    // The row's first-column item, which holds its image, data and states; null when none.
    QStandardItem* RowItem(int row) const;
    QStandardItemModel* m_model;
    CListViewExDelegate* m_delegate;
    BOOL m_bFullRowSelect = FALSE;
    BOOL m_bClientWidthSelect = TRUE;
    QColor m_crTextBack;
    QColor m_crBack;
    QColor m_crText;
    CImageList* m_pSmallImages = nullptr;
    CImageList* m_pStateImages = nullptr;
    std::vector<int> m_columnFormats;
    std::vector<int> m_insertedWidths;
    std::vector<std::vector<std::string>> m_columnSamples;
    bool m_bFitColumns = false;
};
