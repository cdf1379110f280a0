#include "platform/Notifier.h"

#include "platform/Messages.h"
#include "platform/UiThread.h"

#include <QApplication>
#include <QMessageBox>
#include <algorithm>
#include <QTimer>
#include <atomic>
#include <set>
#include <memory>
#include <mutex>
#include <utility>

namespace plat {

namespace {

// A box wraps its text at blanks only: a word wider than the screen (a long address, a path)
// would make it wider than the screen, and Qt then breaks every word of the sentence anywhere.
// Such a word gets places to break (zero-width spaces); shorter words stay as they are.
QString WithBreaksInLongWords(const QString& text)
{
    constexpr int kLongestWhole = 48, kPiece = 32;
    QString out;
    out.reserve(text.size() + text.size() / kPiece);
    qsizetype wordStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !text[i].isSpace() && text[i] != QChar(0x200B))
            continue;
        const QStringView word = QStringView(text).mid(wordStart, i - wordStart);
        if (word.size() <= kLongestWhole) {
            out += word;
        } else {
            int run = 0;
            for (qsizetype c = 0; c < word.size(); ++c) {
                // Never inside a surrogate pair or before a combining mark.
                if (run >= kPiece && !word[c].isLowSurrogate() && !word[c].isMark()) {
                    out += QChar(0x200B);
                    run = 0;
                }
                out += word[c];
                ++run;
            }
        }
        if (i < text.size())
            out += text[i];
        wordStart = i + 1;
    }
    return out;
}

const QString kWholeUnderDetails = QStringLiteral("\n\n(The whole text is under Show Details.)");

// A box is as tall as its text: a notice naming hundreds of lines of a hand-edited file would
// make it taller than the screen. Counted as the box wraps it (at blanks and the places to
// break, kLineChars to a line, fewer than a line of the box holds), a text of more than
// kBoxLines lines shows its head instead, cut after a ", " between names or at a word, with a
// line of our own, and the whole text goes to the details, which scroll. Returns the head, or
// an empty string when the text fits whole.
QString HeadThatFits(const QString& broken)
{
    constexpr qsizetype kLineChars = 40, kBackTo = 3 * kLineChars;
    constexpr int kBoxLines = 14, kHeadLines = kBoxLines - 2;  // the head, a blank line, ours
    auto isBreak = [](QChar c) { return c.isSpace() || c == QChar(0x200B); };
    int lines = 1;
    qsizetype col = 0, headEnd = -1;  // headEnd: the first word or line end past kHeadLines
    for (qsizetype i = 0; i < broken.size() && lines <= kBoxLines;) {
        const qsizetype start = i;
        if (broken[i] == u'\n') {
            ++lines;
            col = 0;
            ++i;
        } else if (isBreak(broken[i])) {
            ++col;  // a blank at a line's end does not wrap
            ++i;
        } else {
            while (i < broken.size() && !isBreak(broken[i]))
                ++i;
            if (col > 0 && col + (i - start) > kLineChars) {
                ++lines;
                col = 0;
            }
            col += i - start;
            lines += static_cast<int>((col - 1) / kLineChars);  // a word wider than a line
            col = (col - 1) % kLineChars + 1;
        }
        if (headEnd < 0 && lines > kHeadLines)
            headEnd = start;
    }
    if (lines <= kBoxLines)
        return {};
    // After the last ", " not far back, else at the break before the word that ran out of lines.
    qsizetype at = broken.lastIndexOf(u", ", headEnd);
    if (at >= std::max<qsizetype>(1, headEnd - kBackTo))
        return broken.left(at + 2) + "..." + kWholeUnderDetails;
    at = headEnd;
    const bool inWord = at > 0 && broken[at - 1] == QChar(0x200B);
    while (at > 0 && isBreak(broken[at - 1]))
        --at;
    return broken.left(at) + (inWord ? "..." : " ...") + kWholeUnderDetails;
}

class QtNotifier : public INotifier {
public:
    int Show(const Notice& n) override
    {
        auto* app = QCoreApplication::instance();
        if (!app || !qobject_cast<QApplication*>(app))
            return IDOK;
        if (!IsUiThread()) {
            // Given up once the program closes, so a worker's box cannot hold up the join
            // that waits for it; the answer is on the heap in case the box outlives the wait.
            auto r = std::make_shared<int>(IDOK);
            SendCall(app, [r, n] { *r = ShowHere(n); });
            return *r;
        }
        return ShowHere(n);
    }

    void ShowUnwaited(const Notice& n, std::function<void()> closed) override
    {
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (!app || g_bAppClosing.load()) {
            closed();
            return;
        }
        // Opened from the event loop, never inside the caller: start-up, the page write a
        // worker sent, or the worker itself carry on while the box waits for the user.
        QMetaObject::invokeMethod(app, [n, closed = std::move(closed)]() mutable { OpenUnwaited(n, std::move(closed)); },
                                  Qt::QueuedConnection);
    }

private:
    static void OpenUnwaited(const Notice& n, std::function<void()> closed)
    {
        if (g_bAppClosing.load()) {
            closed();
            return;
        }
        auto* box = new QMessageBox;
        Dress(*box, n);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        // However the box goes (its button, closing, the program's end), closed runs once.
        auto done = std::make_shared<std::function<void()>>(std::move(closed));
        auto once = [done] {
            if (auto f = std::exchange(*done, nullptr))
                f();
        };
        QObject::connect(box, &QDialog::finished, box, once);
        QObject::connect(box, &QObject::destroyed, once);
        auto* closing = new QTimer(box);
        QObject::connect(closing, &QTimer::timeout, box, [box] {
            if (g_bAppClosing.load())
                box->done(QMessageBox::Ok);
        });
        closing->start(50);
        box->show();
    }

    static void Dress(QMessageBox& box, const Notice& n)
    {
        UI_THREAD_ONLY();
        box.setWindowTitle(QString::fromStdString(n.caption));
        // Our texts are plain: a name or a value holding "<b>" shows as it is.
        box.setTextFormat(Qt::PlainText);
        const QString text = QString::fromStdString(n.text);
        const QString broken = WithBreaksInLongWords(text);
        const QString head = HeadThatFits(broken);
        box.setText(head.isEmpty() ? broken : head);
        if (!head.isEmpty())
            box.setDetailedText(text);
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
    }

    static int ShowHere(const Notice& n)
    {
        if (g_bAppClosing.load())
            return IDOK;  // given up, as a worker's box is
        QMessageBox box;
        Dress(box, n);
        // Closing ends an open box (closing may be set by another thread or a nested handler).
        QTimer closing;
        QObject::connect(&closing, &QTimer::timeout, &box, [&box] {
            if (g_bAppClosing.load())
                box.done(QMessageBox::Ok);
        });
        closing.start(50);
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

std::mutex g_boxLock;
int g_openBoxes = 0;                    // guarded by g_boxLock
std::set<std::string> g_openCauses;     // guarded by g_boxLock

} // namespace

int MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    {
        std::lock_guard lock(g_boxLock);
        ++g_openBoxes;
    }
    int r = g_notifier.load()->Show(Notice {text, caption, flags});
    std::lock_guard lock(g_boxLock);
    --g_openBoxes;
    return r;
}

bool NotifyFailure(const std::string& cause, const std::string& text, const std::string& caption, unsigned flags)
{
    {
        std::lock_guard lock(g_boxLock);
        if (g_openBoxes > 0 || g_openCauses.count(cause))
            return false;
        ++g_openBoxes;
        g_openCauses.insert(cause);
    }
    g_notifier.load()->ShowUnwaited(Notice {text, caption, flags}, [cause] {
        std::lock_guard lock(g_boxLock);
        g_openCauses.erase(cause);
        --g_openBoxes;
    });
    return true;
}

int OpenBoxCount()
{
    std::lock_guard lock(g_boxLock);
    return g_openBoxes;
}

bool IsCauseOpen(const std::string& cause)
{
    std::lock_guard lock(g_boxLock);
    return g_openCauses.count(cause) != 0;
}

void MessageBeep()
{
    g_notifier.load()->Beep();
}

void INotifier::Beep()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}

void SetNotifier(INotifier* n) { g_notifier.store(n ? n : &g_qtNotifier); }

} // namespace plat
