#pragma once
// The failed-trace list, view 7: one row per failed hop of the traces run so far, with the
// owner of its address and a location from a whois reply; bounded by LogEntry, flushed to
// the day's "tracfail" log, sorted by a header click, printed. UI thread only.
#include "listview/ListPrinter.h"
#include "listview/ListViewEx.h"
#include "monitor/DocumentLink.h"
#include "monitor/ViewBase.h"
#include "tools/ToolTargets.h"
#include "monitor/MainDoc.h"

#include <functional>
#include <string>
#include <vector>

// Sort keys of one row; each text is at most 25 bytes.
struct FailTraceKey {
    std::string m_szAddress;
    std::string m_szRegistrant;
    std::string m_szLocation;
    std::string m_szDate;
    const std::string& Field(int col) const;
};

// A hop of the trace list as the collection reads it: address (column 1), node name
// (column 2), fail mark (column 4).
struct TraceHopCells {
    std::string address;
    std::string name;
    std::string fail;
};

// A whois reply with each line end (CR LF, CR or LF) read as one LF.
std::string NormalizeReply(const std::string& reply);
// The registrant of a reply: false when it has no "Registrant".
bool ParseRegistrant(const std::string& reply, std::string& registrant);
// The location line of a reply (empty without "Registrant").
std::string ParseLocation(const std::string& reply);

// The failed hops of one trace in row order, each handed to add(ip, registrant, location).
// ask(name) runs one whois query and gives the reply, or is empty (no whois tool): then
// nothing is asked. Only answers holding "Registrant" are kept for later hops of this
// collection (at most kCacheEntries), and only for an equal node name.
struct TraceFailureCollector {
    static constexpr int kCacheEntries = 100;
    bool whoIsOn = false;
    std::function<std::string(const std::string& name)> ask;
    std::function<void(const std::string& ip, const std::string& registrant, const std::string& location)> add;
    // Queries made (tests count them).
    int queries = 0;
    void Collect(const std::vector<TraceHopCells>& hops);
};

class CFailTraceListView : public CListViewEx, public IDocumentView, public CViewBase, public ITraceFailureCollector {
    Q_OBJECT
public:
    explicit CFailTraceListView(CMainDoc* doc, QWidget* parent = nullptr);
    ~CFailTraceListView() override;

    void OnInitialUpdate() override;
    void OnUpdate(IDocumentView* sender, LPARAM hint) override;
    void OnClear() override { FlushToLog(); }
    void OnPrint() override { PrintList(); }
    void OnSaveAs(const std::string& path) override { SaveToFile(path); }

    // Reads the last trace's hops from the trace list and adds a row for every failed one.
    void CollectTraceFailures() override;
    void AddEntry(const std::string& ip, const std::string& registrant, const std::string& location);
    void FlushToLog();
    void SaveToFile(const std::string& path);
    void PrintList();
    void OnFilePrint();
    void OnFilePrintPreview();

    static std::string MakeAddressKey(const std::string& text);
    static std::string MakeDateKey(const std::string& dateTime);

    std::string LogPath() const;
    std::string FixedWidthRow(int row) const;
    int GetRowCount() const { return m_nRows; }
    int GetLogEntry() const { return m_nLogEntry; }
    int GetSortColumn() const { return m_nSortColumn; }
    // Oldest rows dropped since the log last took the rows (it could not be written).
    int GetDroppedRows() const { return m_nDropped; }
    const FailTraceKey* Key(int row) const;

    static constexpr int kColumns = 4;
    static const int kFieldWidths[kColumns];

    CListPrinter m_printer;

protected:
    void OnColumnClick(int col) override;

private:
    CMainDoc* Doc() const;
    bool WriteRows(const std::string& path, bool append);

    int m_nRows = 0;
    int m_nLogEntry = 0;
    QPixmap m_arrowUp;
    QPixmap m_arrowDown;
    int m_nSortColumn = -1;
    int m_nDropped = 0;
    BOOL m_bFirstUpdate = TRUE;
    BOOL m_bSaveMessage = TRUE;
    std::vector<FailTraceKey> m_keys;
    CImageList m_smallImages;
    CImageList m_stateImages;
    plat::Registry<ITraceFailureCollector>::Registration m_collectorReg;
    CDocumentLink m_docLink;
};

extern CFailTraceListView* g_pFailTraceListView;
extern bool g_bFailTraceSortAscending;
