#pragma once
// The statistics list: one row per monitored host among the first PlotIP slots, with the
// lowest and highest round-trip times and their dates, the mean, the standard deviation and
// the failure share, all taken from the host record when the row is written. Written as
// "pingstat.htm", flushed to the day's "pingstat" log, printed. UI thread only.
#include "listview/ListPrinter.h"
#include "listview/ListViewEx.h"
#include "monitor/ViewBase.h"
#include "monitor/CycleParts.h"
#include "monitor/DocumentLink.h"
#include "monitor/MainDoc.h"
#include "platform/Messages.h"

#include <array>
#include <string>

// The texts of one row, from a host record. Without a pass since the load only the
// failure share is set ("100.0"); the other texts stay as the row had them.
struct StatisticRowTexts {
    bool passed = false;
    std::string minDate, minRtt, maxDate, maxRtt, mean, stdDev, failPercent;
};
// Reads the record as it is; the caller holds the host lock.
StatisticRowTexts ComputeStatisticRow(const CHostRecord& h);
// PlotIP as the number of host slots the list covers: 0..50.
int StatisticSlotCount(const std::string& plotIP);

class CStatisticListView : public CListViewEx, public IMessageTarget, public IDocumentView, public IPageWriter,
                           public IStatusRowSink, public CViewBase {
    Q_OBJECT
public:
    explicit CStatisticListView(CMainDoc* doc, QWidget* parent = nullptr);
    ~CStatisticListView() override;

    // The first: columns, printer, images, the rows, the process-wide pointer. Later ones
    // (every open) flush and rebuild the rows.
    void OnInitialUpdate() override;
    void OnPrint() override { PrintList(); }
    void OnSaveAs(const std::string& path) override { SaveToFile(path); }
    void OnUpdate(IDocumentView* sender, LPARAM hint) override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    void FillList();
    // Writes row item from host record host; a row that does not exist is left alone.
    void UpdateRow(int item, int host);
    void WriteWebPage() override;
    // Save As: the rows as fixed-width lines, then "Save Completed - <path>".
    void SaveToFile(const std::string& path);
    // The day's log, without a message; then the rows go (the next fill rebuilds them).
    void FlushToLog();
    std::string LogPath() const;
    // The main frame's Print: the list printer's own run (its dialog the first time).
    void PrintList();
    // The framework's print path: straight to the default printer, landscape, no dialog;
    // without a default printer nothing happens.
    void OnFilePrint();
    void OnFilePrintPreview();

    // The ping list's hand-over after a pass (UI thread).
    void UpdateStatisticRow(int row, int host) override { UpdateRow(row, host); }

    // One row as it goes to the page and the log: eight cells padded and cut to their widths.
    std::string FixedWidthRow(int row) const;

    static constexpr int kColumns = 8;
    static const std::array<int, kColumns> kFieldWidths;

    CListPrinter m_printer;

protected:
    void OnColumnClick(int col) override;

private:
    CMainDoc* Doc() const;
    bool WriteRows(const std::string& path, bool completionMessage);

    bool m_bFirstUpdate = true;
    CImageList m_smallImages;
    CImageList m_stateImages;
    plat::Registry<IPageWriter>::Registration m_pageWriter;
    plat::Registry<IStatusRowSink>::Registration m_rowSink;
    CDocumentLink m_docLink;
};

extern CStatisticListView* g_pStatisticListView;
