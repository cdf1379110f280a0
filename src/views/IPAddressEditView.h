#pragma once
// The host editor (view 8): a band of controls that adds hosts one at a time or as a range of
// addresses, above the host sheet. The sheet is filled at every update from the document and
// copied back into the document's host table when the document is saved. UI thread only.
#include "monitor/AppLinks.h"
#include "monitor/DocumentLink.h"
#include "monitor/MainDoc.h"
#include "monitor/ViewBase.h"
#include "tools/ToolForm.h"
#include "views/HostListGrid.h"

#include <QWidget>

#include <cstdint>
#include <string>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

class CIPAddressEditFormView : public QWidget, public IDocumentView, public CViewBase, public IHostGridCommit {
    Q_OBJECT
public:
    enum ControlId { IDC_GRID = 123, IDC_LOOKUP = 1001, IDC_ADD_SINGLE = 1002, IDC_ADD_RANGE = 1003,
                     IDC_SCAN = 1011, IDC_SCAN_PERCENT = 1041, IDC_SCAN_ADDRESS = 1042, IDC_SINGLE_IP = 1061,
                     IDC_SINGLE_NAME = 1062, IDC_RANGE_START = 1063, IDC_RANGE_END = 1064 };
    static constexpr int kBandHeight = 90;  // the band's height while its groups share one row

    explicit CIPAddressEditFormView(CMainDoc* doc, QWidget* parent = nullptr);
    ~CIPAddressEditFormView() override;

    // The first: the sheet below the band, the process-wide pointer. Later ones (every open)
    // refill it and end a range Add that is running.
    void OnInitialUpdate() override;
    void OnUpdate(IDocumentView* sender, LPARAM hint) override;

    void OnLookup();
    void OnAddSingle();
    void OnAddRange();
    // The range rule on m_nStartOctet and m_nEndOctet; shows the refusal and gives false.
    bool ValidateRange();
    // The reverse lookup of an address, "Unknown" when it finds nothing.
    std::string LookupName(const std::string& ip);
    // Copies the sheet into doc's host table; false when an open edit was refused (the
    // document is left as it was).
    bool GridToDocument(CMainDoc& doc);
    bool CommitHostGrid(CMainDoc& doc) override { return GridToDocument(doc); }
    void PrintGrid();

    void OnEditCut() override { m_hostGrid.Cut(); }
    void OnEditCopy() override { m_hostGrid.Copy(); }
    void OnEditPaste() override { m_hostGrid.Paste(); }
    void OnPrint() override { PrintGrid(); }

    // Data exchange: true reads the controls into the fields, false writes them back.
    void UpdateData(bool save);
    // The lookups the band makes (the system's resolver unless a test sets others).
    void SetLookups(TargetLookups lookups) { m_lookups = std::move(lookups); }
    bool RangeRunning() const { return m_bRangeRunning; }
    bool BandEnabled() const;

    CHostListGrid& Grid() { return m_hostGrid; }
    bool GridCreated() const { return m_bGridCreated; }
    // The band's height at the view's width (the sheet starts below it).
    int BandHeight() const { return m_nBandHeight; }
    QScrollArea* BandArea() const { return m_bandArea; }

    int m_nStartOctet[4] = {0, 0, 0, 0};
    int m_nEndOctet[4] = {0, 0, 0, 0};
    std::string m_strSingleName, m_strRangeStart, m_strRangeEnd, m_strSingleIP, m_strScanAddress, m_strScanPercent;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    int TargetRow();
    void SetBandEnabled(bool on);
    void LayoutBand();

    bool m_bGridCreated = false;
    std::uint8_t m_bFirstUpdate = 1;
    bool m_bRangeRunning = false;
    unsigned m_nFills = 0;  // a refill ends a running range Add
    TargetLookups m_lookups;
    int m_nBandHeight = kBandHeight;
    QScrollArea* m_bandArea;
    QWidget* m_band;
    QGroupBox* m_single;
    QGroupBox* m_range;
    QLineEdit* m_singleIP;
    QLineEdit* m_singleName;
    QLineEdit* m_rangeStart;
    QLineEdit* m_rangeEnd;
    QCheckBox* m_scan;
    QLabel* m_scanPercent;
    QLabel* m_scanAddress;
    QPushButton* m_lookup;
    QPushButton* m_addSingle;
    QPushButton* m_addRange;
    CHostListGrid m_hostGrid;
    plat::Registry<IHostGridCommit>::Registration m_commitReg;
    CDocumentLink m_docLink;
};

extern CIPAddressEditFormView* g_pIPAddressEditFormView;
