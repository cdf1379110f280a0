#pragma once
// Prints a report list as a table: framed title block, column header, rows, "Page : %d".
// Two ways: a whole run of its own (PrintList, the printer is kept for the next run) and
// the four steps of the framework's print and preview path. UI thread only.
#include "platform/Types.h"

#include <QColor>
#include <QFont>
#include <QPageLayout>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CListViewEx;
class QPainter;
class QPaintDevice;
class QPrinter;
class QWidget;

// What the framework's print path hands each step.
struct CPrintInfo {
    void SetMinPage(int p) { m_nMinPage = p; }
    void SetMaxPage(int p) { m_nMaxPage = p; }
    int GetMinPage() const { return m_nMinPage; }
    int GetMaxPage() const { return m_nMaxPage; }
    int m_nMinPage = 1;
    int m_nMaxPage = 0xFFFF;
    int m_nCurPage = 1;
    bool m_bContinuePrinting = true;
    bool m_bPreview = false;
    std::string m_strPageDesc = "Page %u";
};

class CListPrinter {
public:
    CListPrinter();
    virtual ~CListPrinter();
    CListPrinter(const CListPrinter&) = delete;
    CListPrinter& operator=(const CListPrinter&) = delete;

    void SetTitle(const char* text, UINT align);
    void SetSubtitle(const char* text, UINT align);
    BOOL SetLandscape(BOOL landscape);
    // The printed document's part of the title block, given by the view before each run.
    void SetDocumentInfo(const std::string& hostName, const std::string& date)
    {
        m_strHostName = hostName;
        m_strDate = date;
    }

    // One whole print run; the print dialog is shown only while no printer is kept.
    BOOL PrintList(QWidget* owner, const char* docName, BOOL useDefaultPrinter);

    // The framework path.
    BOOL OnPreparePrinting(CPrintInfo* info, const std::string& title);
    void OnBeginPrinting(QPainter* dc, CPrintInfo* info);
    void OnPrint(QPainter* dc, CPrintInfo* info);
    void OnEndPrinting(QPainter* dc, CPrintInfo* info);
    // Runs the four steps above on printer, page by page.
    BOOL PrintFramework(QPrinter& printer, const std::string& title);

    // Asks the user for a printer; false when cancelled. Replaceable, so tests print
    // to a PDF file without a window; the default is the system's print dialog.
    std::function<bool(QPrinter& printer, QWidget* owner)> m_printDialog;
    bool HasPrinter() const { return m_hPrinterDC != nullptr; }
    // Rows printed on each page of the last run (either path).
    const std::vector<int>& LastPageRows() const { return m_lastPageRows; }
    // Layout of the framework path between OnBeginPrinting and OnEndPrinting.
    int GetRowsPerPage() const { return m_nRowsPerPage; }
    int LayoutWidth(int col) const;
    int BodyCharWidth() const { return m_nCharWidth; }

    CListViewEx* m_hwndList = nullptr;
    BOOL m_bAutoSizeColumns = FALSE;
    BOOL m_bPrintTitle = TRUE;
    std::string m_strHostName;  // " Host Name: " of the title block
    std::string m_strDate;      // "Date: " of the title block
    BOOL m_bPrintFooter = TRUE;
    BOOL m_bWholeColumnsOnly = TRUE;
    BOOL m_bColumnLines = TRUE;
    BOOL m_bRowLines = FALSE;
    BOOL m_bFillTitle = FALSE;
    BOOL m_bFillFooter = FALSE;
    std::string m_szTitleFont = "Arial";
    std::string m_szFooterFont = "Arial";
    std::string m_szBodyFont = "Arial";
    std::string m_szTitle;
    std::string m_szSubtitle;
    int m_nTitleFontSize = 10;
    int m_nFooterFontSize = 10;
    int m_nBodyFontSize = 10;
    int m_nTitleAlign = 2;
    int m_nSubtitleAlign = 2;
    QColor m_crTitleFill = Qt::white;
    QColor m_crFooterFill = Qt::white;
    std::string m_strDocTitle;

private:
    struct Column {
        int width = 0;
        int align = 0;
        std::string title;
    };
    // The list exists and has columns; auto-sizes them when asked and takes the counts.
    bool TakeListShape();
    // Title block, header and footer of one page; gives the first row's y and where rows end.
    int PageFrame(QPainter& p, int page, const std::string& docName, int& rowsEnd);
    bool MakeFonts(QPaintDevice* dev);
    void FreeFonts();
    void MakeLayout(QPaintDevice* dev);
    void AutoSizeColumns();
    int TitleBlock(QPainter& p, int y, const std::string& docName);
    int HeaderLine(QPainter& p, int y);
    int RowLine(QPainter& p, int y, int row, int rowsEnd, bool clipped);
    void Footer(QPainter& p, int y, int page);
    int FooterLineHeight() const;
    int TitleBlockHeight() const;
    bool RowFits(int y, int rowsEnd) const;
    void DrawCells(QPainter& p, int y, int h, const std::vector<std::string>& texts, bool header);

    std::unique_ptr<QPrinter> m_hPrinterDC;
    // The printer settings the dialog starts from and hands back.
    QPageLayout::Orientation m_devOrientation = QPageLayout::Portrait;
    bool m_bDevOrientationSet = false;
    std::optional<QFont> m_titleFont, m_bodyFont, m_footerFont;
    int m_nTitleHeight = 0, m_nBodyHeight = 0, m_nFooterHeight = 0, m_nCharWidth = 0;
    std::vector<Column> m_columns;
    int m_nRowCount = 0;
    int m_nColumnCount = 0;
    int m_nRowsPerPage = 1;
    int m_nPageHeight = 0;
    int m_nPageWidth = 0;
    std::vector<int> m_lastPageRows;
};
