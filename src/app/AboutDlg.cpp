/*
 * Builds a small dialog of icon, three text lines, a directory link and an OK button, and shows it
 * modally from ShowAboutBox. A hook held in a file-wide pointer can take the place of the modal
 * run: it then receives the finished dialog instead.
 */
#include "app/AboutDlg.h"

#include "app/AppIcons.h"
#include "controls/LinkLabel.h"
#include "platform/Files.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// Null means the box is run normally; passing nullptr to SetAboutBoxHook returns to that state.
void (*g_hook)(CAboutDlg&) = nullptr;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("About tolvane");
    auto* icon = new QLabel(this);
    icon->setPixmap(appicons::App().pixmap(32, 32));
    auto* name = new QLabel("Tolvane", this);
    // The object names let a caller find the labels with findChild.
    name->setObjectName("name");
    QFont f = name->font();
    f.setBold(true);
    name->setFont(f);
    auto* version = new QLabel(VersionText(), this);
    version->setObjectName("version");
    auto* maker = new QLabel("Morvath Software", this);
    maker->setObjectName("maker");
    auto* texts = new QVBoxLayout;
    texts->addWidget(name);
    texts->addWidget(version);
    texts->addWidget(maker);
    // The program directory, opened with the desktop's file manager.
    const QString home = QUrl::fromLocalFile(QString::fromStdString(plat::ProgramDirectory())).toString();
    auto* link = new CLinkLabel(home, home.toStdString(), this);
    link->setObjectName("link");
    texts->addWidget(link);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(texts);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // Constructed with the dialog as parent, this layout becomes the dialog's own; the nested
    // layouts are taken over by the ones they are added to.
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addWidget(buttons);
}

void SetAboutBoxHook(void (*hook)(CAboutDlg&)) { g_hook = hook; }

void ShowAboutBox(QWidget* parent)
{
    CAboutDlg dlg(parent);
    // The dialog is a local that goes away on return, so a hook must not keep the reference.
    if (g_hook) {
        g_hook(dlg);
        return;
    }
    dlg.exec();
}
