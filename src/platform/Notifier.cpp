#include "platform/Notifier.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <atomic>

namespace plat {

namespace {

class QtNotifier : public INotifier {
public:
    int Show(const Notice& n) override
    {
        auto* app = QCoreApplication::instance();
        if (!app || !qobject_cast<QApplication*>(app))
            return IDOK;
        if (QThread::currentThread() != app->thread()) {
            int r = IDOK;
            QMetaObject::invokeMethod(app, [&] { r = ShowHere(n); }, Qt::BlockingQueuedConnection);
            return r;
        }
        return ShowHere(n);
    }

private:
    static int ShowHere(const Notice& n)
    {
        QMessageBox box;
        box.setWindowTitle(QString::fromStdString(n.caption));
        box.setText(QString::fromStdString(n.text));
        unsigned icon = n.flags & 0xF0;
        box.setIcon(icon == MB_ICONERROR ? QMessageBox::Critical
                    : icon == MB_ICONWARNING ? QMessageBox::Warning
                    : icon == MB_ICONQUESTION ? QMessageBox::Question
                    : icon == MB_ICONINFORMATION ? QMessageBox::Information
                                                 : QMessageBox::NoIcon);
        unsigned kind = n.flags & 0xF;
        if (kind == MB_YESNO)
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        else if (kind == MB_OKCANCEL)
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        else
            box.setStandardButtons(QMessageBox::Ok);
        int r = box.exec();
        switch (r) {
        case QMessageBox::Yes: return IDYES;
        case QMessageBox::No: return IDNO;
        case QMessageBox::Cancel: return IDCANCEL;
        default: return IDOK;
        }
    }
};

QtNotifier g_qtNotifier;
std::atomic<INotifier*> g_notifier {&g_qtNotifier};

} // namespace

int MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    return g_notifier.load()->Show(Notice {text, caption, flags});
}

void MessageBeep()
{
    INotifier* n = g_notifier.load();
    if (auto* rec = dynamic_cast<RecordingNotifier*>(n)) {
        ++rec->beeps;
        return;
    }
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}

void SetNotifier(INotifier* n) { g_notifier.store(n ? n : &g_qtNotifier); }

int RecordingNotifier::Show(const Notice& n)
{
    std::lock_guard lock(m_mutex);
    m_notices.push_back(n);
    return answer;
}

std::vector<Notice> RecordingNotifier::Notices() const
{
    std::lock_guard lock(m_mutex);
    return m_notices;
}

void RecordingNotifier::Clear()
{
    std::lock_guard lock(m_mutex);
    m_notices.clear();
}

} // namespace plat
