#pragma once
// Byte counters of the network interfaces, read from the kernel's per-namespace table
// (<root>/net/dev; root is /proc/thread-self, so the reading thread's namespace counts).
// Counter kinds keep their historic numbers: 388 sent + received, 264 received, 506 sent.
#include <cstdint>
#include <string>
#include <vector>

class CInterfaceTrafficCounter {
public:
    static constexpr int kTotal = 388;
    static constexpr int kReceived = 264;
    static constexpr int kSent = 506;

    explicit CInterfaceTrafficCounter(std::string root = "/proc/thread-self");
    virtual ~CInterfaceTrafficCounter() = default;

    // Reads the interface list anew (loopback last, so interface 0 is a real link); false
    // when the counters cannot be read. The raw values restart at 0.
    bool EnumerateInterfaces();
    // Whether the last enumeration could read the counters.
    bool Supported() const { return m_bSupported; }

    // Bytes since the previous reading of the same interface; 0 on the first reading after a
    // change of interface, on a failed read, on a counter that went down, or for an unknown index.
    double GetDelta(int index);
    // The interface's last raw value; a fresh read when that is 0. Leaves the delta state alone.
    std::uint64_t GetRawValue(int index);
    void SetCounter(int titleIndex) { m_nCounter = titleIndex; }
    int GetCounter() const { return m_nCounter; }
    bool GetInterfaceName(std::string& name, int index) const;
    int GetLastInterfaceIndex() const { return static_cast<int>(m_names.size()) - 1; }
    const std::string& Root() const { return m_root; }

    struct Row {
        std::string name;
        std::uint64_t rx = 0;
        std::uint64_t tx = 0;
    };
    // The table's rows in its order; false when it cannot be read.
    static bool ReadTable(const std::string& root, std::vector<Row>& rows);
    // Parses the text of a net/dev table.
    static std::vector<Row> ParseTable(const std::string& text);

private:
    std::uint64_t ValueOf(const Row& r) const;
    // Reads the table and refreshes the raw values; false on a failed read.
    bool Refresh(std::vector<Row>& rows);

    std::string m_root;
    std::uint64_t m_previous = 0;
    std::vector<std::string> m_names;
    std::vector<std::uint64_t> m_raw;
    int m_nLastIndex = -1;
    int m_nCounter = kTotal;
    bool m_bSupported = false;
};
