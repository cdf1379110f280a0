#pragma once
// What the Setup tests share: the value of a key in a file, a file's text with keys replaced,
// running the frame's Setup command with a driver on the open sheet, and finding a page's fields.
#include "setup/SetupSheet.h"

#include <QApplication>
#include <QTimer>

#include <functional>
#include <regex>
#include <string>
#include <vector>

class CMainFrame;

namespace setuptest {

inline std::string Value(const std::string& text, const std::string& key)
{
    std::smatch m;
    if (std::regex_search(text, m, std::regex("(^|\n)" + key + "=([^\r\n]*)")))
        return m[2];
    return "<none>";
}

// text with each "Key=Value" line replaced whole (the key must be there).
inline std::string With(std::string text, const std::vector<std::string>& lines)
{
    for (const std::string& kv : lines) {
        const std::string key = kv.substr(0, kv.find('=') + 1);
        const size_t at = text.find("\n" + key);
        if (at == std::string::npos)
            return "<missing " + key + ">";
        const size_t end = text.find_first_of("\r\n", at + 1);
        text.replace(at + 1, end - at - 1, kv);
    }
    return text;
}

// Calls drive on the Setup sheet once it is open (modal), then cancels it if drive left it
// open. Lives over the command that opens the sheet.
class SheetDriver {
public:
    explicit SheetDriver(std::function<void(CSetupSheet&)> drive) : m_drive(std::move(drive))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* sheet = qobject_cast<CSetupSheet*>(QApplication::activeModalWidget());
            if (!sheet)
                return;
            m_timer.stop();
            ran = true;
            m_drive(*sheet);
            if (sheet->isVisible())
                sheet->reject();
        });
        m_timer.start();
    }
    bool ran = false;

private:
    std::function<void(CSetupSheet&)> m_drive;
    QTimer m_timer;
};

template <class W>
W* Field(QWidget* page, const char* id)
{
    return page->findChild<W*>(QString::fromLatin1(id));
}

} // namespace setuptest
