/*
 * Builds a modal dialog of five tabbed pages over one document and runs it as a frame command. The
 * constructor makes General and the starting page; the others are made through OnPageShown as the
 * user switches tabs. The sheet filters the application's key events to handle Enter, Escape and
 * Ctrl+Tab itself, and OnOK has the pages write their values back before the dialog closes.
 */
#include "setup/SetupSheet.h"

#include "monitor/MainDoc.h"
#include "platform/Messages.h"
#include "setup/SetupPages.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

CSetupSheet::CSetupSheet(CMainDoc* doc, QWidget* parent)
    : QDialog(parent),
      m_pDoc(doc),
      m_pTabs(new QTabWidget(this)),
      m_pButtons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)),
      m_pGeneral(new CGeneralPge(doc, m_pTabs)),
      m_pOption(new COptionPge(doc, m_pTabs)),
      m_pServer(new CServerPge(doc, m_pTabs)),
      m_pPort(new CPortScanPge(doc, m_pTabs)),
      m_pSchedule(new CSchedulePge(doc, m_pTabs))
{
    setWindowTitle("Setup");
    setModal(true);
    m_pTabs->addTab(m_pGeneral, "General");
    m_pTabs->addTab(m_pOption, "Option");
    m_pTabs->addTab(m_pServer, "Server");
    m_pTabs->addTab(m_pPort, "Port");
    m_pTabs->addTab(m_pSchedule, "Schedule");
    // PageAt numbers the pages by the Page enum and the tabs by the addTab order above, so the two
    // orders must stay the same.
    for (int i = 0; i < PAGE_COUNT; ++i)
        PageAt(i)->setMinimumSize(440, 360);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pTabs);
    layout->addWidget(m_pButtons);
    m_pButtons->button(QDialogButtonBox::Ok)->setObjectName("1");
    m_pButtons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    connect(m_pButtons, &QDialogButtonBox::accepted, this, &CSetupSheet::OnOK);
    connect(m_pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // General is always made: the sheet opens on it, and its loading stores its normalised values.
    m_pGeneral->Make();
    // A requested start page serves one opening only: it is read and set back to 0, and a value
    // outside 0 to 4 opens General.
    const int start = doc->m_nSetupStartPage;
    doc->m_nSetupStartPage = 0;
    m_pTabs->setCurrentIndex(start >= 0 && start < PAGE_COUNT ? start : 0);
    // Called by hand because tab 0 is already current and would send no change signal; the signal
    // is connected only afterwards, so the first page is not handled twice.
    OnPageShown(m_pTabs->currentIndex());
    connect(m_pTabs, &QTabWidget::currentChanged, this, &CSetupSheet::OnPageShown);
    qApp->installEventFilter(this);
}

CSetupSheet::~CSetupSheet() { qApp->removeEventFilter(this); }

CSetupPage* CSetupSheet::PageAt(int index) const
{
    switch (index) {
    case PAGE_GENERAL: return m_pGeneral;
    case PAGE_OPTION: return m_pOption;
    case PAGE_SERVER: return m_pServer;
    case PAGE_PORT: return m_pPort;
    case PAGE_SCHEDULE: return m_pSchedule;
    default: return nullptr;
    }
}

// Runs at every switch, so Make is called again on pages made before and has to allow that.
void CSetupSheet::OnPageShown(int index)
{
    CSetupPage* page = PageAt(index);
    if (!page)
        return;
    page->Make();
    if (QWidget* first = page->FirstField()) {
        first->setFocus(Qt::TabFocusReason);
        // The page switch may have put the focus there already, without the selection a tab gives.
        if (auto* edit = qobject_cast<QLineEdit*>(first))
            edit->selectAll();
    }
}

void CSetupSheet::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (CSetupPage* page = PageAt(m_pTabs->currentIndex()))
        if (QWidget* first = page->FirstField())
            first->setFocus(Qt::TabFocusReason);
}

void CSetupSheet::OnOK()
{
    // Commit is called on all five pages, shown or not, and nothing here can keep the sheet open.
    // General goes last, so its value stands where two pages write the same one.
    m_pServer->Commit();
    m_pOption->Commit();
    m_pPort->Commit();
    m_pSchedule->Commit();
    m_pGeneral->Commit();
    accept();
}

bool CSetupSheet::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() != QEvent::KeyPress || !o->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(o);
    // Keys of the sheet's own window only (an open list or file dialog keeps its keys).
    if (w != this && !isAncestorOf(w))
        return false;
    auto* k = static_cast<QKeyEvent*>(e);
    // Enter on the number pad carries KeypadModifier; unmasked, it would count as a modified key
    // and not reach OnOK.
    const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
    switch (k->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A push button with the focus answers Enter itself (Cancel stays Cancel).
        if (mods != Qt::NoModifier || qobject_cast<QPushButton*>(w))
            return false;
        OnOK();
        return true;
    case Qt::Key_Escape:
        if (mods != Qt::NoModifier)
            return false;
        reject();
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        if (!(mods & Qt::ControlModifier) || (mods & (Qt::AltModifier | Qt::MetaModifier)))
            return false;
        const bool back = k->key() == Qt::Key_Backtab || (mods & Qt::ShiftModifier);
        const int n = m_pTabs->count();
        // Wraps at both ends: with five tabs, back from 0 gives (0 + 4) % 5 = 4 and forward from 4
        // gives (4 + 1) % 5 = 0. The change signal then makes the page.
        m_pTabs->setCurrentIndex((m_pTabs->currentIndex() + (back ? n - 1 : 1)) % n);
        return true;
    }
    default:
        return false;
    }
}

CSetupTool::CSetupTool(QWidget* parent, std::function<CMainDoc*()> document)
    : m_pParent(parent), m_document(std::move(document))
{
}

bool CSetupTool::Run()
{
    CMainDoc* doc = m_document ? m_document() : nullptr;
    if (!doc || g_bAppClosing.load())
        return false;
    CSetupSheet sheet(doc, m_pParent);
    // exec runs its own event loop, so the closing flag can change meanwhile and is read again
    // below.
    const int result = sheet.exec();
    // Closing while the sheet was open ends it as Cancel.
    return result == QDialog::Accepted && !g_bAppClosing.load();
}
