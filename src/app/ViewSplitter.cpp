/*
 * Holds the views in a stack in the right column and swaps them by id. CreateFirstView must run
 * before ShowView, since it stores the document that later views are created with.
 */
#include "app/ViewSplitter.h"

#include "app/ViewTable.h"

#include <QStackedWidget>

CViewSplitter::CViewSplitter(QWidget* parent) : QSplitter(Qt::Horizontal, parent)
{
    m_pStack = new QStackedWidget(this);
    addWidget(m_pStack);
    setChildrenCollapsible(false);
}

void CViewSplitter::SetNavigationPane(QWidget* w)
{
    // The constructor already added the stack, so inserting at 0 moves it to column 1. Only that
    // column stretches when the window grows.
    insertWidget(0, w);
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    setSizes({120, 746});
}

QWidget* CViewSplitter::PaneView() const { return m_pStack->currentWidget(); }

bool CViewSplitter::CreateFirstView(int id, CMainDoc* doc)
{
    m_pDoc = doc;
    QWidget* w = CreateView(id, m_pStack, doc);
    if (!w)
        return false;
    m_pStack->addWidget(w);
    m_pStack->setCurrentWidget(w);
    m_nCurrentViewId = id;
    m_pViews[id] = w;
    return true;
}

BOOL CViewSplitter::ShowView(int row, int column, int id, int width, int height)
{
    if (row != 0 || column != 1 || id < 0 || id >= VIEW_COUNT)
        return FALSE;
    QWidget* pane = PaneView();
    if (pane && m_nCurrentViewId == id)
        return FALSE;
    // Worked out before the old view is hidden, as hiding takes its focus away. Focus held
    // elsewhere, such as in the navigation pane, stays there.
    const bool activate = !pane || pane->hasFocus() || !window()->focusWidget();
    // Park the view on show under the id it was shown for.
    if (pane) {
        m_pViews[m_nCurrentViewId] = pane;
        pane->hide();
    }
    QWidget* view = m_pViews[id];
    if (!view) {
        view = CreateView(id, m_pStack, m_pDoc);
        if (!view)
            return FALSE;
        // The given size is used only at creation; a kept view ignores it.
        view->resize(width, height);
        m_pStack->addWidget(view);
    }
    m_pViews[id] = view;
    m_pStack->setCurrentWidget(view);
    view->show();
    if (activate && window()->isVisible())
        view->setFocus();
    view->update();
    m_nCurrentViewId = id;
    // Sent after the id is stored, so a slot that calls CurrentViewId gets the new view.
    emit viewShown(id);
    return TRUE;
}
