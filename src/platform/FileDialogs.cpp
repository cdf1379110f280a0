/*
 * Asks the user for a file or a directory with Qt's dialogs, unless a replacement has been
 * installed. The two free functions go through Dialogs(), which picks the implementation on each
 * call, so a replacement takes effect from the next request on.
 */
#include "platform/FileDialogs.h"

#include "platform/QtText.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace plat {
namespace {

class SystemFileDialogs : public IFileDialogs {
public:
    bool OpenFile(const OpenFileRequest& r, std::string& path) override
    {
        QFileDialog dlg(r.parent, Q(r.title), StartDir(r.start), Q(r.filter));
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        if (!r.defaultSuffix.empty())
            dlg.setDefaultSuffix(Q(r.defaultSuffix));
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return false;
        // Written after acceptance only, so a cancelled dialog leaves the caller's string as it
        // was.
        path = QFileInfo(dlg.selectedFiles().first()).absoluteFilePath().toStdString();
        return true;
    }

    bool PickDirectory(const PickDirectoryRequest& r, std::string& dir) override
    {
        QFileDialog dlg(r.parent, Q(r.title), StartDir(r.start));
        dlg.setFileMode(QFileDialog::Directory);
        dlg.setOption(QFileDialog::ShowDirsOnly, true);
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return false;
        dir = QDir(dlg.selectedFiles().first()).absolutePath().toStdString();
        return true;
    }

private:
    // An existing directory is used as it is. A file, or a name not there yet, is passed on when
    // its directory exists, so the dialog can open there; anything else falls back to the current
    // directory. Relative starts are resolved against the current directory.
    static QString StartDir(const std::string& start)
    {
        if (start.empty())
            return QDir::currentPath();
        const QFileInfo fi(Q(start));
        if (fi.isDir())
            return fi.absoluteFilePath();
        if (fi.dir().exists())
            return fi.absoluteFilePath();
        return QDir::currentPath();
    }
};

// A plain pointer without a lock: install and use it on the same thread, and keep the object alive
// while it is installed.
IFileDialogs* g_dialogs = nullptr;

IFileDialogs& Dialogs()
{
    static SystemFileDialogs system;
    return g_dialogs ? *g_dialogs : system;
}

} // namespace

bool OpenFileDialog(const OpenFileRequest& request, std::string& path) { return Dialogs().OpenFile(request, path); }

bool PickDirectoryDialog(const PickDirectoryRequest& request, std::string& dir)
{
    return Dialogs().PickDirectory(request, dir);
}

void SetFileDialogs(IFileDialogs* dialogs) { g_dialogs = dialogs; }

} // namespace plat
