#pragma once
// The Setup sheet: five pages in tabs, OK and Cancel. A page is made and loaded when its tab is
// first shown; OK commits the pages that were made and ends the sheet, Cancel ends it without
// commits. UI thread.
#include "monitor/AppLinks.h"

#include <QDialog>

#include <array>
#include <functional>

class CGeneralPge;
class COptionPge;
class CServerPge;
class CPortScanPge;
class CSchedulePge;
class CSetupPage;
class CMainDoc;
class QDialogButtonBox;
class QTabWidget;

class CSetupSheet : public QDialog {
    Q_OBJECT
public:
    enum Page { PAGE_GENERAL, PAGE_OPTION, PAGE_SERVER, PAGE_PORT, PAGE_SCHEDULE, PAGE_COUNT };

    CSetupSheet(CMainDoc* doc, QWidget* parent);
    ~CSetupSheet() override;

    void OnOK();
    QTabWidget* Tabs() const { return m_pTabs; }
    CSetupPage* PageAt(int index) const;
    CGeneralPge* General() const { return m_pGeneral; }
    COptionPge* Option() const { return m_pOption; }
    CServerPge* Server() const { return m_pServer; }
    CPortScanPge* Port() const { return m_pPort; }
    CSchedulePge* Schedule() const { return m_pSchedule; }
    QDialogButtonBox* Buttons() const { return m_pButtons; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void OnPageShown(int index);

    CMainDoc* m_pDoc;
    QTabWidget* m_pTabs;
    QDialogButtonBox* m_pButtons;
    CGeneralPge* m_pGeneral;
    COptionPge* m_pOption;
    CServerPge* m_pServer;
    CPortScanPge* m_pPort;
    CSchedulePge* m_pSchedule;
};

// The frame's Setup command: runs the sheet over the frame's document; true on OK.
class CSetupTool : public IFrameTool {
public:
    CSetupTool(QWidget* parent, std::function<CMainDoc*()> document);
    FrameTool Tool() const override { return FrameTool::Setup; }
    bool Run() override;

private:
    QWidget* m_pParent;
    std::function<CMainDoc*()> m_document;
};
