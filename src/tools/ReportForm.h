#pragma once
// A tool form whose child is a coloured report view (whois, finger): the bar's band, and the
// frame's Clear, Print and Save As on the report. UI thread only.
#include "monitor/ViewBase.h"
#include "tools/ColorRichView.h"
#include "tools/ToolForm.h"

class CReportFormView : public CToolFormView, public CViewBase {
    Q_OBJECT
public:
    explicit CReportFormView(QWidget* parent = nullptr, Bar bar = Bar::Target) : CToolFormView(parent, bar) {}
    void OnInitialUpdate() override { CToolFormView::OnInitialUpdate(); }
    // Clear: the report to its log, emptied.
    void OnClear() override
    {
        if (m_pReport)
            m_pReport->FlushToLog();
    }
    void OnPrint() override
    {
        if (m_pReport)
            m_pReport->OnFilePrint();
    }
    void OnSaveAs(const std::string& path) override
    {
        if (m_pReport)
            m_pReport->SaveToFile(path);
    }

protected:
    void paintEvent(QPaintEvent*) override { PaintBand(*this); }
    CColorRichView* m_pReport = nullptr;  // set by CreateChildList
};
