/*
 * Runs the form that sits above the host sheet: a band of entry fields for one host or a range of
 * addresses, and the grid those entries go into. Field text passes through UpdateData into the
 * string members, is checked there, and is then put in the grid from the current cell's row on;
 * GridToDocument later copies the grid into the document. OnInitialUpdate has to run before the
 * grid can be used, so most methods test m_bGridCreated first. Lookups and range runs pump
 * messages, so the view can be reloaded or destroyed in the middle of a method; m_nFills and a
 * QPointer detect that.
 */
#include "views/IPAddressEditView.h"

#include "platform/Format.h"
#include "platform/Messages.h"
#include "platform/Notifier.h"
#include "platform/QtText.h"
#include "platform/SocketClient.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <mutex>

// Set only after the view's grid has been created, and null again once that view is destroyed, so
// users must test it each time.
CIPAddressEditFormView* g_pIPAddressEditFormView = nullptr;

namespace {

constexpr DWORD kChildVisibleBorder = 0x40000000 | 0x10000000 | 0x00800000;

using plat::Q;
using plat::S;

// Modal: it returns only after the operator closes the box.
void Warn(const std::string& text) { plat::MessageBox(text, "Tolvane", plat::MB_OK | plat::MB_ICONWARNING); }

// The four octets of a dotted text, atoi of each part.
void SplitOctets(const std::string& text, int out[4])
{
    // A missing part counts as 0: "10.0.5" gives 10, 0, 5, 0. After the last part start is one
    // past the text's size, and the test against size() keeps substr from throwing there. Nothing
    // is range-checked here, so the caller checks the address form first.
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t dot = text.find('.', start);
        const std::string part = start <= text.size() ? text.substr(start, dot == std::string::npos ? std::string::npos : dot - start) : "";
        out[i] = std::atoi(part.c_str());
        start = dot == std::string::npos ? text.size() + 1 : dot + 1;
    }
}

} // namespace

CIPAddressEditFormView::CIPAddressEditFormView(CMainDoc* doc, QWidget* parent)
    : QWidget(parent),
      m_lookups(SystemLookups()),
      m_bandArea(new QScrollArea(this)),
      m_band(new QWidget),
      m_single(new QGroupBox(" Single ", m_band)),
      m_range(new QGroupBox(" Range - IP Addresses ", m_band)),
      m_singleIP(new QLineEdit(m_single)),
      m_singleName(new QLineEdit(m_single)),
      m_rangeStart(new QLineEdit(m_range)),
      m_rangeEnd(new QLineEdit(m_range)),
      m_scan(new QCheckBox("Scan", m_range)),
      m_scanPercent(new QLabel(m_range)),
      m_scanAddress(new QLabel(m_range)),
      m_lookup(new QPushButton("&Lookup", m_single)),
      m_addSingle(new QPushButton("Add", m_single)),
      m_addRange(new QPushButton("Add", m_range)),
      m_docLink(this, doc)
{
    setObjectName("CIPAddressEditFormView");
    m_hostGrid.SetDocument(doc);
    // The band scrolls sideways when even its two groups one above the other do not fit.
    m_bandArea->setObjectName("band");
    m_bandArea->setFrameShape(QFrame::NoFrame);
    m_bandArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_bandArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of m_band, which was created without a parent. It does not
    // resize the band to fit, so LayoutBand must size it and place both groups by hand.
    m_bandArea->setWidget(m_band);
    // Every field and text at least as wide as what it shows, in its own font.
    const int address = m_singleIP->fontMetrics().horizontalAdvance("255.255.255.255") + 16;
    auto grid = [](QGroupBox* box) {
        auto* g = new QGridLayout(box);
        g->setContentsMargins(10, 2, 8, 4);
        g->setHorizontalSpacing(8);
        g->setVerticalSpacing(4);
        return g;
    };
    auto label = [](const char* text, QWidget* box) { return new QLabel(text, box); };
    QGridLayout* single = grid(m_single);
    single->addWidget(label("IP Address :", m_single), 0, 0);
    single->addWidget(m_singleIP, 0, 1);
    single->addWidget(m_lookup, 0, 2);
    single->addWidget(label("Name :", m_single), 1, 0);
    single->addWidget(m_singleName, 1, 1);
    single->addWidget(m_addSingle, 1, 2);
    // 170 pixels is the floor; a larger font widens the field so that the longest dotted address
    // still fits.
    m_singleIP->setMinimumWidth(std::max(170, address));
    m_singleName->setMinimumWidth(std::max(170, address));
    m_lookup->setMinimumWidth(std::max(88, m_lookup->sizeHint().width()));
    m_addSingle->setMinimumWidth(std::max(88, m_addSingle->sizeHint().width()));
    QGridLayout* range = grid(m_range);
    range->addWidget(label("Starting :", m_range), 0, 0);
    range->addWidget(m_rangeStart, 0, 1);
    range->addWidget(m_scan, 0, 2);
    range->addWidget(m_scanPercent, 0, 3);
    range->addWidget(label("Ending :", m_range), 1, 0);
    range->addWidget(m_rangeEnd, 1, 1);
    range->addWidget(m_scanAddress, 1, 2, 1, 2);
    // Spans both rows, since this one button acts on the start and the end together.
    range->addWidget(m_addRange, 0, 4, 2, 1, Qt::AlignVCenter);
    m_rangeStart->setMinimumWidth(std::max(150, address));
    m_rangeEnd->setMinimumWidth(std::max(150, address));
    // Room for the widest value is reserved at once, so the group does not change width while the
    // percentage counts up.
    m_scanPercent->setMinimumWidth(m_scanPercent->fontMetrics().horizontalAdvance("100%") + 4);
    m_scanPercent->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_scanAddress->setMinimumWidth(m_scanAddress->fontMetrics().horizontalAdvance("255.255.255.255") + 4);
    m_scanAddress->setAlignment(Qt::AlignCenter);
    m_addRange->setMinimumWidth(std::max(80, m_addRange->sizeHint().width()));
    m_singleIP->setObjectName("1061");
    m_singleName->setObjectName("1062");
    m_rangeStart->setObjectName("1063");
    m_rangeEnd->setObjectName("1064");
    m_scan->setObjectName("1011");
    m_scanPercent->setObjectName("1041");
    m_scanAddress->setObjectName("1042");
    m_lookup->setObjectName("1001");
    m_addSingle->setObjectName("1002");
    m_addRange->setObjectName("1003");
    // The name field: black text on the button face.
    QPalette p = m_singleName->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    p.setColor(QPalette::Text, Qt::black);
    m_singleName->setPalette(p);
    connect(m_lookup, &QPushButton::clicked, this, [this] { OnLookup(); });
    connect(m_addSingle, &QPushButton::clicked, this, [this] { OnAddSingle(); });
    connect(m_addRange, &QPushButton::clicked, this, [this] { OnAddRange(); });
    // Tab follows the band's order: the single host, then the range.
    QWidget* order[] = {m_singleIP, m_singleName, m_lookup, m_addSingle, m_rangeStart, m_rangeEnd, m_scan, m_addRange};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    setAutoFillBackground(true);
    LayoutBand();
    // Registered last, when all the widgets exist; the destructor drops the registration first, so
    // no commit is asked of a half-built or half-destroyed view.
    m_commitReg = HostGridCommits().Add(this);
}

// The global pointer is cleared only if it still names this view; a newer view may have replaced
// it, and that one must stay reachable.
CIPAddressEditFormView::~CIPAddressEditFormView()
{
    m_commitReg.Reset();
    ++m_nFills;  // a range Add still on the stack stops at its next address
    if (g_pIPAddressEditFormView == this)
        g_pIPAddressEditFormView = nullptr;
}

// Only the first call joins the document and creates the grid; any later one is just a refresh.
// m_bGridCreated is set after CreateGrid returns, so an update or resize arriving during creation
// leaves the grid alone.
void CIPAddressEditFormView::OnInitialUpdate()
{
    if (!m_bFirstUpdate) {
        OnUpdate(nullptr, 0);
        return;
    }
    m_bFirstUpdate = 0;
    m_docLink.Join();
    LayoutBand();
    // The bottom edge is never above the top: in a view shorter than the band the grid starts with
    // zero height, and resizeEvent sizes it later.
    m_hostGrid.CreateGrid(kChildVisibleBorder, RECT {0, m_nBandHeight, width(), std::max(height(), m_nBandHeight)}, this,
                          IDC_GRID);
    m_bGridCreated = true;
    g_pIPAddressEditFormView = this;
}

void CIPAddressEditFormView::OnUpdate(IDocumentView*, LPARAM)
{
    if (!m_bGridCreated)
        return;
    // Raising the count tells a running range Add that its rows have been refilled from the
    // document, so it stops instead of writing over them.
    ++m_nFills;
    m_hostGrid.FillRows();
    m_hostGrid.update();
}

void CIPAddressEditFormView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The band comes first because its height, which changes when the groups stack or the scroll
    // bar appears, is the grid's top edge.
    LayoutBand();
    if (!m_bGridCreated)
        return;
    m_hostGrid.setGeometry(0, m_nBandHeight, width(), std::max(0, height() - m_nBandHeight));
    m_hostGrid.LayoutChildren();
}

void CIPAddressEditFormView::LayoutBand()
{
    // The two groups side by side when the view is wide enough, else one above the other.
    constexpr int kMargin = 8, kGap = 10, kTop = 4;
    const QSize single = m_single->sizeHint();
    const QSize range = m_range->sizeHint();
    // The 2 * kTop + 2 taken off here is added back when the band is resized below, so a single
    // row of groups fills at least kBandHeight.
    const int rowH = std::max({single.height(), range.height(), kBandHeight - 2 * kTop - 2});
    // With groups 300 and 400 wide, one row needs 8 + 300 + 10 + 400 + 8 = 726 pixels; at 725 the
    // range group moves below.
    const bool oneRow = kMargin + single.width() + kGap + range.width() + kMargin <= width();
    m_single->setGeometry(kMargin, kTop, single.width(), rowH);
    if (oneRow)
        m_range->setGeometry(kMargin + single.width() + kGap, kTop, range.width(), rowH);
    else
        m_range->setGeometry(kMargin, kTop + rowH + kTop, range.width(), rowH);
    const QRect used = m_single->geometry().united(m_range->geometry());
    // QRect's right() and bottom() name the last pixel inside, hence the + 1 to get a size.
    m_band->resize(used.right() + 1 + kMargin, std::max(kBandHeight, used.bottom() + 1 + kTop + 2));
    const bool scrolls = m_band->width() > width();
    // The scroll bar takes its height from inside the area, so that height is added or the bar
    // would cover the lower edge of the groups.
    m_nBandHeight = m_band->height() + (scrolls ? m_bandArea->horizontalScrollBar()->sizeHint().height() : 0);
    m_bandArea->setGeometry(0, 0, width(), m_nBandHeight);
}

// True copies the fields into the strings, false the strings into the fields. A handler must read
// before it writes back, or stale strings replace what was typed. The two progress texts go only
// to the screen.
void CIPAddressEditFormView::UpdateData(bool save)
{
    if (save) {
        m_strSingleIP = S(m_singleIP->text());
        m_strSingleName = S(m_singleName->text());
        m_strRangeStart = S(m_rangeStart->text());
        m_strRangeEnd = S(m_rangeEnd->text());
        return;
    }
    m_singleIP->setText(Q(m_strSingleIP));
    m_singleName->setText(Q(m_strSingleName));
    m_rangeStart->setText(Q(m_strRangeStart));
    m_rangeEnd->setText(Q(m_strRangeEnd));
    m_scanPercent->setText(Q(m_strScanPercent));
    m_scanAddress->setText(Q(m_strScanAddress));
}

// Two buttons are enough to test, as SetBandEnabled switches the whole band together.
bool CIPAddressEditFormView::BandEnabled() const { return m_lookup->isEnabled() && m_addRange->isEnabled(); }

void CIPAddressEditFormView::SetBandEnabled(bool on)
{
    for (QWidget* w : std::initializer_list<QWidget*> {m_singleIP, m_singleName, m_rangeStart, m_rangeEnd, m_scan,
                                                        m_lookup, m_addSingle, m_addRange})
        w->setEnabled(on);
}

// Without a grid or a current cell the answer is row 0, so callers get a usable row in each case.
int CIPAddressEditFormView::TargetRow()
{
    // The current cell's row: the row fetched last is whatever was painted last.
    const long r = m_bGridCreated ? m_hostGrid.GetCurrentRow() : -1;
    return r < 0 ? 0 : static_cast<int>(r);
}

// Never returns an empty text: a missing lookup function, a failed lookup and an empty answer all
// give "Unknown".
std::string CIPAddressEditFormView::LookupName(const std::string& ip)
{
    std::string name;
    if (m_lookups.nameOf && m_lookups.nameOf(ip, name) && !name.empty())
        return name;
    return "Unknown";
}

void CIPAddressEditFormView::OnLookup()
{
    UpdateData(true);
    // The lookup pumps: the band stays off so no second one starts inside it.
    SetBandEnabled(false);
    QPointer<CIPAddressEditFormView> self(this);
    TargetLookups lookups;
    // Reports success even when no name was found, because LookupName has already put "Unknown" in
    // its place.
    lookups.nameOf = [this](const std::string& ip, std::string& name) {
        name = LookupName(ip);
        return true;
    };
    const bool ok = FillTarget(true, m_strSingleIP, m_strSingleName, lookups);
    // The view may have been destroyed while the lookup pumped; no member may be touched before
    // this test.
    if (!self)
        return;
    SetBandEnabled(true);
    if (!ok)
        Warn("Error - Invalid IP address");
    UpdateData(false);
}

// Checks run address, name, then the whole host line, each only if the one before passed, so the
// operator sees one message and a refusal leaves the row untouched. The row's other columns keep
// their values, and the current cell does not move: a second Add there replaces the first.
void CIPAddressEditFormView::OnAddSingle()
{
    UpdateData(true);
    if (!m_bGridCreated)
        return;
    const int row = TargetRow();
    // The column rules hold here too; an empty address would end the host table at this row.
    std::string why = m_strSingleIP.empty() ? "Error - Invalid IP address" : m_hostGrid.CheckEntry(CHostListGrid::COL_ADDRESS, m_strSingleIP);
    if (why.empty())
        why = m_hostGrid.CheckEntry(CHostListGrid::COL_NAME, m_strSingleName);
    if (why.empty())
        why = CHostListGrid::CheckHostLine(CHostListGrid::COL_NAME, m_strSingleIP, m_strSingleName);
    if (!why.empty()) {
        Warn(why);
        return;
    }
    m_hostGrid.PutValue(CHostListGrid::COL_ADDRESS, row, m_strSingleIP);
    m_hostGrid.PutValue(CHostListGrid::COL_NAME, row, m_strSingleName);
    m_hostGrid.RedrawAll();
}

bool CIPAddressEditFormView::ValidateRange()
{
    SplitOctets(m_strRangeStart, m_nStartOctet);
    SplitOctets(m_strRangeEnd, m_nEndOctet);
    const int* s = m_nStartOctet;
    const int* e = m_nEndOctet;
    const char* why = nullptr;
    if (s[0] != e[0] || s[1] != e[1])
        why = "Error - Maximum IP address range exceeded";
    else if (s[2] > e[2])
        why = "Error - Invalid IP address range";
    else if (e[2] - s[2] > 1)
        why = "Error - Maximum IP address range exceeded";
    else if (s[2] == e[2])
        why = nullptr;
    else if (e[3] > s[3])
        why = "Error - Maximum IP address range exceeded";
    if (why)
        Warn(why);
    return why == nullptr;
}

void CIPAddressEditFormView::OnAddRange()
{
    // The run pumps messages, so this handler can be entered again while it is on the stack; the
    // flag turns such a call away.
    if (!m_bGridCreated || m_bRangeRunning)
        return;
    int row = TargetRow();
    const bool scan = m_scan->isChecked();
    if (scan && plat::MessageBox("Scanning may take several minutes to complete.\n Do you want to continue ?", "Tolvane",
                                 plat::MB_YESNO | plat::MB_ICONQUESTION) != plat::IDYES)
        return;
    UpdateData(true);
    // Both ends are tested before returning, so two bad addresses give two messages.
    const bool startOk = CUT_WSClient::IsDottedAddress(m_strRangeStart);
    const bool endOk = CUT_WSClient::IsDottedAddress(m_strRangeEnd);
    if (!startOk)
        Warn("Error - Invalid starting IP address");
    if (!endOk)
        Warn("Error - Invalid ending IP address");
    UpdateData(false);
    if (!startOk || !endOk || !ValidateRange())
        return;
    const int* s = m_nStartOctet;
    const int* e = m_nEndOctet;
    const int n = s[2] == e[2] ? e[3] - s[3] + 1 : e[3] - s[3] + 257;
    if (n <= 0)
        return;

    QPointer<CIPAddressEditFormView> self(this);
    // Remembered so that the loop can tell a refill of the grid from an undisturbed run.
    const unsigned fills = m_nFills;
    m_bRangeRunning = true;
    // With the fields off, the UpdateData(false) in each pass cannot overwrite anything being
    // typed.
    SetBandEnabled(false);
    int t = s[2];
    int i = s[3];
    int shown = -1;
    for (int k = 0; k < n; ++k) {
        if (i > 255) {
            ++t;
            i = 0;
        }
        m_strScanAddress = plat::Format("%d.%d.%d.%d", s[0], s[1], t, i);
        // Share of addresses finished before this one: the fourth of 12 has k = 3 and shows 25%.
        // The text is rebuilt only when the whole number changes.
        const int p = static_cast<int>(static_cast<double>(k) / n * 100);
        if (p != shown) {
            shown = p;
            m_strScanPercent = plat::Format("%d%%", p);
        }
        const std::string name = scan ? LookupName(m_strScanAddress) : std::string();
        // A reload, the view's end or the program's end stops the run between addresses.
        if (!self || fills != m_nFills || g_bAppClosing.load())
            break;
        UpdateData(false);
        m_hostGrid.PutValue(CHostListGrid::COL_ADDRESS, row, m_strScanAddress);
        // A name found by the scan gets the same checks as a typed one; one that fails is replaced
        // so that its address is still entered.
        const bool nameFits = m_hostGrid.CheckEntry(CHostListGrid::COL_NAME, name).empty() &&
                              CHostListGrid::CheckHostLine(CHostListGrid::COL_NAME, m_strScanAddress, name).empty();
        m_hostGrid.PutValue(CHostListGrid::COL_NAME, row, nameFits ? name : "Unknown");
        m_hostGrid.RedrawAll();
        // Lets pending paints and input through, so progress shows and a reload or close can take
        // effect; the test must therefore be repeated right after.
        WaitPumpingMessages(0);
        if (!self || fills != m_nFills || g_bAppClosing.load())
            break;
        ++i;
        // The sheet's end cuts the run short: started in row 45, it fills rows 45 to 49 and drops
        // the remaining addresses.
        if (++row >= CHostListGrid::kRows)
            break;
    }
    if (!self)
        return;
    m_bRangeRunning = false;
    SetBandEnabled(true);
    m_strScanPercent = "100%";
    UpdateData(false);
}

// Copies rows from the top until the first empty address. Returns false only when an open edit was
// refused; without a grid there is nothing to copy and the answer is true. Records past the end
// are not cleared, so m_nHostCount decides where the table stops.
bool CIPAddressEditFormView::GridToDocument(CMainDoc& doc)
{
    if (!m_bGridCreated)
        return true;
    // An open edit ends first; a refused one keeps the document (and the file) as it was.
    if (m_hostGrid.CommitEdit() == 0) {
        m_hostGrid.RefocusEditLater();
        return false;
    }
    // Taken only after the edit has ended, so nothing the commit does runs under the lock; it then
    // covers the records and both counts, and readers holding it see one whole table.
    std::lock_guard lock(HostTableLock());
    int count = CHostListGrid::kRows;
    for (int r = 0; r < CHostListGrid::kRows; ++r) {
        CHostRecord& h = doc.m_hosts[static_cast<size_t>(r)];
        const std::string address = m_hostGrid.StoredText(CHostListGrid::COL_ADDRESS, r);
        // The sense is inverted: a ticked monitor box (1) is stored as excluded "N", anything else
        // as "Y".
        h.m_strExcluded = std::atoi(m_hostGrid.StoredText(CHostListGrid::COL_MONITOR, r).c_str()) == 1 ? "N" : "Y";
        if (address.empty()) {
            count = r;
            break;
        }
        h.m_strIPAddress = address;
        const std::string name = m_hostGrid.StoredText(CHostListGrid::COL_NAME, r);
        // An empty name is stored as "^", never as an empty text.
        h.m_strName = name.empty() ? "^" : name;
        // Must stay in column order from COL_START to COL_CELLPHONE, nine entries for columns 3 to
        // 11, since the loop below indexes it by column. A column added between them needs its
        // entry here.
        std::string* texts[] = {&h.m_strStartTime, &h.m_strEndTime, &h.m_strPriority, &h.m_strSoundPass,
                                &h.m_strSoundFail, &h.m_strRunCmd, &h.m_strEMailAddress, &h.m_strPagerID,
                                &h.m_strCellPhoneID};
        for (int c = CHostListGrid::COL_START; c <= CHostListGrid::COL_CELLPHONE; ++c)
            *texts[c - CHostListGrid::COL_START] = m_hostGrid.StoredText(c, r);
        // Cleared first because the loop appends: fifteen service columns give fifteen pairs such
        // as "Y~N~", 30 characters in all.
        h.m_strServiceFlags.clear();
        for (int c = CHostListGrid::kFirstService; c < CHostListGrid::kColumns; ++c)
            h.m_strServiceFlags += std::atoi(m_hostGrid.StoredText(c, r).c_str()) == 1 ? "Y~" : "N~";
    }
    doc.m_nHostCount = count;
    // Rows below the first empty address are not saved; the save says how many held one.
    doc.m_nHostsAfterGap = 0;
    // Starts after the row known to be empty. With addresses in rows 0, 1 and 3, count is 2 and
    // one host lies after the gap; a full sheet has count 50 and the loop does not run.
    for (int r = count + 1; r < CHostListGrid::kRows; ++r)
        doc.m_nHostsAfterGap += m_hostGrid.StoredText(CHostListGrid::COL_ADDRESS, r).empty() ? 0 : 1;
    return true;
}

void CIPAddressEditFormView::PrintGrid()
{
    if (!m_bGridCreated)
        return;
    m_hostGrid.SetPrintOption(GPO_TOP_HEADING, 1);
    // Starting at -1 takes the headings into the block; the ends are counts less one because rows
    // and columns are numbered from 0.
    m_hostGrid.PrintCells(-1, -1, m_hostGrid.GetColumnCount() - 1, m_hostGrid.GetRowCount() - 1);
}
