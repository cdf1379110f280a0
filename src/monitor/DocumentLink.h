#pragma once
// A view's hold on the document it was made for: the view joins it at its first update and
// leaves it when the view ends. Declared as the view's last member, it leaves right after the
// view's destructor body; the document outlives its views. UI thread only.
#include "monitor/MainDoc.h"

class CDocumentLink {
public:
    CDocumentLink(IDocumentView* view, CMainDoc* doc) : m_view(view), m_pDoc(doc) {}
    ~CDocumentLink()
    {
        if (m_bJoined)
            m_pDoc->RemoveView(m_view);
    }
    CDocumentLink(const CDocumentLink&) = delete;
    CDocumentLink& operator=(const CDocumentLink&) = delete;

    // The view joins its document (once); that document (or null).
    CMainDoc* Join()
    {
        if (m_pDoc && !m_bJoined) {
            m_pDoc->AddView(m_view);
            m_bJoined = true;
        }
        return m_pDoc;
    }
    // The document once joined, null before the first update.
    CMainDoc* Joined() const { return m_bJoined ? m_pDoc : nullptr; }
    CMainDoc* Doc() const { return m_pDoc; }

private:
    IDocumentView* m_view;
    CMainDoc* m_pDoc;
    bool m_bJoined = false;
};
