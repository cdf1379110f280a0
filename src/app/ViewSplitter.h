#pragma once
// One row, two columns: the navigation pane on the left and one of the eighteen views on the
// right. Every view is created once and kept; switching hides one and shows another.
#include "monitor/MainDoc.h"
#include "platform/Types.h"

#include <QSplitter>
#include <array>

class QStackedWidget;

class CViewSplitter : public QSplitter {
    Q_OBJECT
public:
    explicit CViewSplitter(QWidget* parent = nullptr);

    // Puts the left pane's widget in place (column 0).
    void SetNavigationPane(QWidget* w);
    // Creates the view of `id` in the right pane as its first view (the frame's own first view).
    bool CreateFirstView(int id, CMainDoc* doc);
    // Shows the view kept for `id` in the right pane, creating it the first time. FALSE when the
    // pane already shows that view.
    BOOL ShowView(int row, int column, int id, int width, int height);

    QWidget* PaneView() const;
    QWidget* View(int id) const { return id >= 0 && id < VIEW_COUNT ? m_pViews[id] : nullptr; }
    int CurrentViewId() const { return m_nCurrentViewId; }
    QStackedWidget* Stack() const { return m_pStack; }

signals:
    void viewShown(int id);

private:
    int m_nCurrentViewId = 0;
    std::array<QWidget*, VIEW_COUNT> m_pViews {};
    QStackedWidget* m_pStack = nullptr;
    CMainDoc* m_pDoc = nullptr;
};
