#pragma once
// The four most recent configuration files, kept with Qt's settings under the maker's name.
#include <string>
#include <vector>

class CRecentFileList {
public:
    static constexpr int kSize = 4;
    CRecentFileList() = default;
    // Reads the list from the user's settings ("Morvath Software" / "Tolvane").
    void ReadList();
    void WriteList() const;

    const std::vector<std::string>& Entries() const { return m_entries; }
    std::string Entry(int i) const { return i >= 0 && i < static_cast<int>(m_entries.size()) ? m_entries[i] : std::string(); }
    int Size() const { return static_cast<int>(m_entries.size()); }
    // Puts the path first (moving it up when present) and cuts the list to four.
    void Add(const std::string& path);
    void Remove(int i);
private:
    std::vector<std::string> m_entries;
};
