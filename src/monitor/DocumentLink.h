#pragma once
// A view's hold on the document: it joins the open document at its first update and leaves
// it when the view ends, if that document is still the open one. Declared as the view's last
// member, it leaves right after the view's destructor body. UI thread only.
#include "monitor/MainDoc.h"

class CDocumentLink {
public:
    explicit CDocumentLink(IDocumentView* view) : m_view(view) {}
    ~CDocumentLink()
    {
        if (m_pDoc && m_pDoc == g_pMainDoc)
            m_pDoc->RemoveView(m_view);
    }
    CDocumentLink(const CDocumentLink&) = delete;
    CDocumentLink& operator=(const CDocumentLink&) = delete;

    // The open document becomes the view's, and the view joins it; that document (or null).
    CMainDoc* Join()
    {
        m_pDoc = g_pMainDoc;
        if (m_pDoc)
            m_pDoc->AddView(m_view);
        return m_pDoc;
    }
    // The document joined, null before the first update.
    CMainDoc* Joined() const { return m_pDoc; }
    // The document joined, else the open one.
    CMainDoc* Doc() const { return m_pDoc ? m_pDoc : g_pMainDoc; }

private:
    IDocumentView* m_view;
    CMainDoc* m_pDoc = nullptr;
};
