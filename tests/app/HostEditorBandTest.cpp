// The host editor's band in the frame at its first size: every control can be seen or scrolled
// to, none is narrower than its text, and the sheet starts below the band.
#include "AppTestSupport.h"
#include "app/MainFrame.h"
#include "app/MainView.h"
#include "controls/ShortcutBar.h"
#include "monitor/MainDoc.h"
#include "views/IPAddressEditView.h"

#include <QAbstractButton>
#include <algorithm>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

// Opens the host editor in a frame of the first size and measures its controls, labels and sheet.
// For each listed control a rectangle is taken in the coordinates of its scroll area, or of the
// view when it has none, and has to lie inside what can be seen or scrolled to there. The lowest
// control edge is gathered on the way and then bounds the top of the sheet.
TEST(HostEditorBand, EveryControlIsReachableAtTheFramesFirstSize)
{
    apptest::Environment env;
    apptest::StandInViews views {[](int id, QWidget* parent) -> QWidget* {
        return id == VIEW_PING_LIST ? new apptest::FakePingList(parent) : nullptr;
    }};
    CMainDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(env.WriteConfig("band.tln", {"WebServer=N"})));
    {
        // The block ends the frame before the global is cleared and before the document it points
        // to is destroyed.
        CMainFrame frame(&doc);
        ASSERT_TRUE(frame.Create());
        frame.show();
        ASSERT_EQ(frame.size(), QSize(866, 487));
        frame.MainView()->ShortcutBar()->ClickItem(0, VIEW_EDIT_PING_INFO);
        apptest::Pump(50);
        auto* view = frame.findChild<CIPAddressEditFormView*>();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->isVisible());
        // What can be brought into view of a control: its scroll area's whole reach, or the view.
        auto reachOf = [view](QWidget* w, QRect& r) {
            for (QWidget* p = w->parentWidget(); p && p != view; p = p->parentWidget()) {
                auto* area = qobject_cast<QScrollArea*>(p);
                if (!area)
                    continue;
                // Only sideways scrolling adds reach: a viewport 700 wide with a maximum of 150
                // gives 850, while a control below the viewport's height counts as out of reach.
                const QScrollBar* bar = area->horizontalScrollBar();
                const int more = bar->isVisible() ? bar->maximum() : 0;
                r = QRect(w->mapTo(area->widget(), QPoint(0, 0)), w->size());
                return QRect(0, 0, area->viewport()->width() + more, area->viewport()->height());
            }
            r = QRect(w->mapTo(view, QPoint(0, 0)), w->size());
            return view->rect();
        };
        const char* ids[] = {"1061", "1062", "1001", "1002", "1063", "1064", "1011", "1041", "1042", "1003"};
        int bandBottom = 0;
        for (const char* id : ids) {
            auto* w = view->findChild<QWidget*>(id);
            ASSERT_NE(w, nullptr) << id;
            QRect r;
            const QRect reach = reachOf(w, r);
            EXPECT_TRUE(reach.contains(r)) << id << " at " << r.x() << "," << r.y() << " " << r.width() << "x"
                                           << r.height() << " beyond " << reach.width() << "x" << reach.height();
            EXPECT_GE(w->width(), w->minimumSizeHint().width()) << id;
            // Mapped to the view, not the scroll area, so that it can be compared with the sheet's
            // top.
            bandBottom = std::max(bandBottom, w->mapTo(view, QPoint(0, w->height())).y());
            // Buttons need their full preferred width, where the check above asks only for the
            // minimum.
            if (qobject_cast<QAbstractButton*>(w))
                EXPECT_GE(w->width(), w->sizeHint().width()) << id;
        }
        for (QLabel* l : view->findChildren<QLabel*>())
            EXPECT_GE(l->width(), l->sizeHint().width()) << l->text().toStdString();
        EXPECT_LE(view->mapTo(&frame, QPoint(view->width(), 0)).x(), frame.width());
        EXPECT_GE(view->Grid().geometry().top(), bandBottom);
        EXPECT_GT(view->Grid().height(), 100);
    }
    g_pMainDoc = nullptr;
}

} // namespace
