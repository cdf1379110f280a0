#pragma once
// Modem control lines for a pty, which has none of its own: while one of these lives, the
// TIOCM* requests on its device are answered here and every change of DTR is kept, so a test
// sees what a modem would see on its DTR pin. Other descriptors and requests pass through.
#include <chrono>
#include <string>
#include <vector>

namespace modemtest {

class PtyModemLines {
public:
    explicit PtyModemLines(const std::string& devicePath);
    ~PtyModemLines();
    PtyModemLines(const PtyModemLines&) = delete;
    PtyModemLines& operator=(const PtyModemLines&) = delete;

    struct Change {
        bool dtr;
        std::chrono::steady_clock::time_point at;
    };
    std::vector<Change> DtrChanges() const;
    bool Dtr() const;
};

} // namespace modemtest
