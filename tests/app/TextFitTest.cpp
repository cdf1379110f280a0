// Every text of the program's pages, dialogs, bars, sheet headings and report columns shows
// whole in its own font. The controls are found by walking each window's children, so a control
// added later is checked too: each label, check box, radio, button and group title is at least
// as wide as its text needs (the style's indicator and margins included); each sheet heading,
// and each value a fixed sheet column can hold, draws whole; each list heading and cell fits.
#include "ListDocFixture.h"
#include "app/AboutDlg.h"
#include "controls/FileExportDialog.h"
#include "controls/IntervalTimerDlg.h"
#include "controls/ShortcutBar.h"
#include "controls/ShortcutBarPropertiesDlg.h"
#include "monitor/FailPingListView.h"
#include "setup/ScheduleGrid.h"
#include "setup/SetupPages.h"
#include "setup/SetupSheet.h"
#include "tools/Finger.h"
#include "tools/LookupDialogs.h"
#include "tools/TraceRoute.h"
#include "tools/WhoIs.h"
#include "views/FailTraceListView.h"
#include "views/HostListGrid.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string S(const QString& s) { return s.toStdString(); }

// The room a control needs for its own text in its own font; -1 for one that shows no text.
int TextNeed(const QWidget* w, QString& text)
{
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
        text = b->text();
        if (text.isEmpty())
            return -1;
        if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w))
            return w->sizeHint().width();  // the style's indicator, spacing and text
        if (auto* t = qobject_cast<const QToolButton*>(w)) {
            if (!t->icon().isNull() && t->toolButtonStyle() == Qt::ToolButtonIconOnly)
                return -1;
            return w->sizeHint().width();
        }
        // A push button: its text and the style's margin each side (not the style's minimum width).
        return w->fontMetrics().size(Qt::TextShowMnemonic, text).width() +
               2 * w->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w);
    }
    if (auto* g = qobject_cast<const QGroupBox*>(w)) {
        text = g->title();
        return text.trimmed().isEmpty() ? -1 : g->minimumSizeHint().width();
    }
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        text = l->text();
        if (text.isEmpty() || l->wordWrap())
            return -1;
        return l->sizeHint().width();
    }
    return -1;
}

// "where: text needs N px, has M" for each control of root's tree whose text does not fit.
std::vector<std::string> CutControls(QWidget* root, const std::string& where)
{
    std::vector<std::string> cut;
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
        if (w != root && !w->isVisibleTo(root))
            continue;
        QString text;
        const int need = TextNeed(w, text);
        bool fits = need < 0 || need <= w->width();
        // A wrapping label fits when its lines fit its height.
        if (auto* l = qobject_cast<const QLabel*>(w); l && l->wordWrap() && !l->text().isEmpty())
            fits = l->heightForWidth(l->width()) <= l->height();
        if (!fits)
            cut.push_back(where + ": \"" + S(text) + "\" needs " + std::to_string(need) + " px, has " +
                          std::to_string(w->width()));
    }
    return cut;
}

// Dark pixels of one cell drawn width wide (its last row and column, where the grid lines go,
// left out): a text cut by its column has fewer than the same text drawn with room to spare.
int Ink(CCellGrid& g, int col, long row, CGridCell& cell, int width, int height)
{
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        CDC dc(&img, g.font());
        dc.SelectObject(g.GetDefaultFont());
        RECT rc {0, 0, width, height};
        g.GetCellType(cell.GetCellType())->Draw(&dc, &rc, col, row, &cell, 0, FALSE);
    }
    int ink = 0;
    for (int y = 0; y + 1 < height; ++y)
        for (int x = 0; x + 1 < width; ++x)
            ink += qGray(img.pixel(x, y)) < 110;
    return ink;
}

// The texts a fixed column of a sheet can hold: its cells, every hour of an hour column, every
// choice of a drop list.
std::vector<CGridCell> Values(CSheetGrid& g, int col)
{
    std::vector<CGridCell> out;
    for (long r = 0; r < g.GetRowCount(); ++r) {
        CGridCell cell;
        g.GetCell(col, r, &cell);
        out.push_back(cell);
        if (r > 0)
            continue;
        if (g.IsHourColumn(col)) {
            for (int h = 0; h < 24; ++h) {
                g.MakeHourCell(cell, h);
                out.push_back(cell);
            }
        } else if (cell.GetCellType() == 1 && cell.GetLabelPtr()) {
            std::istringstream choices(cell.GetLabelPtr());
            for (std::string c; std::getline(choices, c);) {
                cell.SetText(c.c_str());
                out.push_back(cell);
            }
        }
    }
    return out;
}

// "where: column c heading/value "text" cut at N px" for each heading and fixed value that
// draws less than it does with room to spare.
std::vector<std::string> CutSheetTexts(CSheetGrid& g, const std::vector<int>& fixed, const std::string& where)
{
    std::vector<std::string> cut;
    auto check = [&](int col, long row, CGridCell& cell, int height) {
        const int width = g.GetColumnWidth(col);
        if (Ink(g, col, row, cell, width, height) < Ink(g, col, row, cell, width + 300, height)) {
            const char* text = cell.GetCellTypeStyle() == 8 || cell.GetCellType() == 2 ? cell.GetLabelPtr() : cell.GetTextPtr();
            cut.push_back(where + ": column " + std::to_string(col) + (row < 0 ? " heading \"" : " value \"") +
                          (text ? text : "") + "\" cut at " + std::to_string(width) + " px");
        }
    };
    for (int c = 0; c < g.GetColumnCount(); ++c) {
        CGridCell heading;
        g.GetCell(c, -1, &heading);
        if (!heading.IsPropertySet(GCP_JOIN))
            check(c, -1, heading, g.GetTopHeadingHeight());
        if (std::find(fixed.begin(), fixed.end(), c) == fixed.end())
            continue;
        for (CGridCell& v : Values(g, c))
            check(c, 0, v, g.GetDefaultRowHeight());
    }
    return cut;
}

// "where: column c heading/row r "text" cut" for each heading and cell the list does not show whole.
std::vector<std::string> CutListTexts(CListViewEx& v, const std::string& where)
{
    std::vector<std::string> cut;
    const QFontMetrics fm(v.font());
    for (int c = 0; c < v.GetColumnCount(); ++c) {
        const int width = v.GetColumnWidth(c);
        if (v.header()->sectionSizeHint(c) > width)
            cut.push_back(where + ": heading \"" + v.GetColumnTitle(c) + "\" needs " +
                          std::to_string(v.header()->sectionSizeHint(c)) + " px, has " + std::to_string(width));
        for (int r = 0; r < v.GetItemCount(); ++r) {
            const std::string text = v.GetItemText(r, c);
            // A cell keeps 12 pixels beside its text, the first one 4 after its image.
            const int room = width - (c == 0 && v.GetImageList(LVSIL_SMALL) ? 20 : 0);
            if (CListViewEx::ShortenText(fm, text, room, c == 0 ? 4 : 12) != text)
                cut.push_back(where + ": column " + std::to_string(c) + " \"" + text + "\" cut at " +
                              std::to_string(width) + " px");
        }
    }
    return cut;
}

void Pump()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

class TextFit : public test::ListDocFixture {
protected:
    void SetUp() override
    {
        test::ListDocFixture::SetUp();
        m_doc.m_settings.m_strLogEntry = "50";
        m_doc.m_settings.m_strTimeServer = "time.example.test";
        // The longest names a service may have.
        for (int i = 10; i < 15; ++i)
            m_doc.m_settings.m_strService[static_cast<size_t>(i)] = "Service name of 20ch";
    }
    void Add(const std::vector<std::string>& more)
    {
        for (const std::string& c : more)
            if (std::find(cuts.begin(), cuts.end(), c) == cuts.end())
                cuts.push_back(c);
    }
    // Shows the dialog (its layout runs), walks it, closes it.
    void Walk(QWidget& w, const std::string& where)
    {
        w.show();
        Pump();
        Add(CutControls(&w, where));
        w.close();
    }
    void ExpectNoCuts()
    {
        std::string all;
        for (const std::string& c : cuts)
            all += "\n  " + c;
        EXPECT_TRUE(cuts.empty()) << cuts.size() << " texts do not show whole:" << all;
    }
    std::vector<std::string> cuts;
};

TEST_F(TextFit, EveryTextOfThePagesDialogsBarsSheetsAndListsShowsWhole)
{
    {
        CSetupSheet sheet(&m_doc, nullptr);
        sheet.show();
        for (int i = 0; i < CSetupSheet::PAGE_COUNT; ++i) {
            sheet.Tabs()->setCurrentIndex(i);
            Pump();
            Add(CutControls(sheet.PageAt(i), "Setup " + S(sheet.Tabs()->tabText(i))));
        }
        Add(CutControls(&sheet, "Setup sheet"));
        CScheduleGrid* schedule = sheet.Schedule()->Grid();
        ASSERT_NE(schedule, nullptr);
        Add(CutSheetTexts(*schedule, {CScheduleGrid::COL_USE, CScheduleGrid::COL_DAY, CScheduleGrid::COL_TIME},
                          "schedule sheet"));
        sheet.reject();
    }
    {
        CAboutDlg about;
        Walk(about, "About");
        CDnsLookupDlg dns;
        Walk(dns, "DNS Lookup");
        CTimeLookupDlg time;
        Walk(time, "Time Lookup");
        CIntervalTimerDlg timer;
        timer.m_nWaitMinutes = 10;
        timer.m_dPeriodSeconds = 600;
        Walk(timer, "Interval Timer");
        CFileExportDialog file("Save As", "Log File (*.log)|Graphic File (*.bmp)", "untitled.log");
        Walk(file, "Save As");
        CShortcutBar bar;
        bar.AddGroup("Main");
        bar.ExpandGroup(0);
        CShortcutBarPropertiesDlg props(&bar);
        Walk(props, "ShortcutBar properties");
    }
    {
        CTraceFormView trace {&m_doc};
        CWhoIsFormView whois;
        CFingerFormView finger;
        for (CToolFormView* form : std::initializer_list<CToolFormView*> {&trace, &whois, &finger}) {
            form->resize(866, 400);
            Walk(*form, form->metaObject()->className());
        }
    }
    {
        CHostListGrid hosts;
        hosts.SetDocument(&m_doc);
        constexpr DWORD kChildVisibleBorder = 0x40000000 | 0x10000000 | 0x00800000;
        hosts.CreateGrid(kChildVisibleBorder, RECT {0, 0, 800, 400}, nullptr, 123);
        std::vector<int> fixed = {CHostListGrid::COL_MONITOR, CHostListGrid::COL_START, CHostListGrid::COL_END,
                                  CHostListGrid::COL_PRIORITY};
        for (int c = CHostListGrid::kFirstService; c < CHostListGrid::kColumns; ++c)
            fixed.push_back(c);
        Add(CutSheetTexts(hosts, fixed, "host sheet"));
    }
    {
        CFailPingListView events {&m_doc};
        events.OnInitialUpdate();
        events.AddEntry(STATUS_FAIL, "12/16/2026 09:15:11 PM", "203.255.255.254", "a-long-host-name.example.test",
                        " Sound Failed Mail Failed Run Failed Pager Failed", "Normal");
        events.AddEntry(STATUS_PASS, "12/28/2026 10:58:58 AM", "10.0.0.1", "gw", "", "High");
        Add(CutListTexts(events, "event list"));
        CFailTraceListView traces {&m_doc};
        traces.OnInitialUpdate();
        traces.AddEntry("203.255.255.254", "Example Registrant Network Services", "Somewhere City, ST 12345");
        traces.AddEntry("NA", "", "");
        Add(CutListTexts(traces, "failed-trace list"));
    }
    ExpectNoCuts();
}

// The two lists fit their texts again when the font grows, and their logs keep their widths.
TEST_F(TextFit, ListColumnsFitAgainWhenTheFontGrows)
{
    CFailPingListView events {&m_doc};
    events.OnInitialUpdate();
    events.AddEntry(STATUS_FAIL, "12/16/2026 09:15:11 PM", "203.255.255.254", "gw", " Mail Failed", "Normal");
    CFailTraceListView traces {&m_doc};
    traces.OnInitialUpdate();
    traces.AddEntry("203.255.255.254", "Example Registrant", "Somewhere, ST 12345");
    const std::string eventRow = events.FixedWidthRow(0), traceRow = traces.FixedWidthRow(0);
    for (CListViewEx* list : std::initializer_list<CListViewEx*> {&events, &traces}) {
        QFont big = list->font();
        big.setPointSize(big.pointSize() * 2);
        list->setFont(big);
    }
    Add(CutListTexts(events, "event list"));
    Add(CutListTexts(traces, "failed-trace list"));
    ExpectNoCuts();
    EXPECT_EQ(events.FixedWidthRow(0), eventRow);
    EXPECT_EQ(traces.FixedWidthRow(0), traceRow);
}

} // namespace
