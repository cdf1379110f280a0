#pragma once
// The pass/fail event list: one row per alert, bounded by LogEntry, flushed to the day's
// "pingfail" log, written as "pingfail.htm", sorted by a header click, printed.
// UI thread only.
#include "listview/ListPrinter.h"
#include "listview/ListViewEx.h"
#include "monitor/CycleParts.h"
#include "monitor/DocumentLink.h"
#include "monitor/MainDoc.h"
#include "monitor/ViewBase.h"

#include <string>
#include <vector>

class CMainDoc;

// Sort keys of one row; each text is at most 25 bytes.
struct FailEntryKey {
    std::string m_szAddress;   // address key and the status digit
    std::string m_szName;
    std::string m_szDate;      // yyyymmddhhmmss on a 24-hour clock
    std::string m_szPriority;
    std::string m_szFail;      // "X" for a failure
    std::string m_szComments;
    const std::string& Field(int col) const;
};

class CFailPingListView : public CListViewEx, public IDocumentView, public IPageWriter, public CViewBase {
    Q_OBJECT
public:
    explicit CFailPingListView(CMainDoc* doc, QWidget* parent = nullptr);
    ~CFailPingListView() override;

    // First update: settings, columns, printer, images, the process-wide pointer. Once only.
    void OnInitialUpdate() override;
    void OnClear() override { FlushToLog(); }
    void OnPrint() override { PrintList(); }
    void OnSaveAs(const std::string& path) override { SaveToFile(path); }
    void OnUpdate(IDocumentView* sender, LPARAM hint) override;

    void AddEntry(int status, const std::string& date, const std::string& ipAddress, const std::string& name,
                  const std::string& comments, const std::string& priority);
    // Appends the rows to the day's log (no message), then empties the list.
    void FlushToLog();
    // Writes the rows whole to path, as fixed-width lines.
    void SaveToFile(const std::string& path);
    void WriteWebPage() override;
    void PrintList();
    // The framework's print and preview commands.
    void OnFilePrint();
    void OnFilePrintPreview();
    // The document's host name and today's date for the printer's title block.
    void SetPrinterDocument();

    int GetRowCount() const { return m_nRows; }
    int GetLogEntry() const { return m_nLogEntry; }
    int GetSortColumn() const { return m_nSortColumn; }
    // Oldest rows dropped since the log last took the rows (it could not be written).
    int GetDroppedRows() const { return m_nDropped; }
    // Where FlushToLog writes today.
    std::string LogPath() const;

    // Sort key texts.
    static std::string AddressKey(const std::string& ipAddress, int status);
    static std::string DateKey(const std::string& dateTime);
    // One row as it goes to the log: six cells padded and cut to their widths.
    std::string FixedWidthRow(int row) const;

    static constexpr int kColumns = 6;
    static const int kFieldWidths[kColumns];

    CListPrinter m_printer;

protected:
    void OnColumnClick(int col) override;

private:
    plat::Registry<IPageWriter>::Registration m_pageWriter;
    CMainDoc* Doc() const;
    std::string RowsText() const;

    int m_nRows = 0;
    int m_nLogEntry = 0;
    int m_nSortColumn = -1;
    int m_nDropped = 0;
    BOOL m_bFirstUpdate = TRUE;
    QPixmap m_arrowUp;
    QPixmap m_arrowDown;
    // One record per row in insertion order; a row's item data is its index here.
    std::vector<FailEntryKey> m_keys;
    CImageList m_images;
    CImageList m_stateImages;
    CDocumentLink m_docLink;
};

extern CFailPingListView* g_pFailPingListView;
// Direction of the last sort; descending at start.
extern bool g_bFailListSortAscending;
