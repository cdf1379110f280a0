#pragma once
// Initialisation-file text: "[section]" headers and "key=value" lines.
// Names compare case-insensitively, the first occurrence wins, writes replace in place
// or append at the end of their section, and the file's own line ends are kept.
#include <string>
#include <vector>

namespace plat {

constexpr size_t kProfileValueMax = 254;

class IniText {
public:
    explicit IniText(std::string text = std::string());
    // A text that continues another keeps that one's line ends.
    IniText(std::string text, const std::string& lineEndOf);

    // The value of key in section, cut to maxBytes; def when the key is absent.
    // A key that is present with an empty value reads "".
    std::string Get(const std::string& section, const std::string& key, const std::string& def,
                    size_t maxBytes = kProfileValueMax) const;
    bool Has(const std::string& section, const std::string& key) const;
    bool HasSection(const std::string& section) const;
    void Set(const std::string& section, const std::string& key, const std::string& value);

    const std::string& Text() const { return m_text; }
    // "\r\n" or "\n": the style of the text's first line end (CR LF for a text without one).
    std::string LineEnd() const;

private:
    struct Line {
        size_t begin;    // offset of the line's first character
        size_t end;      // offset after its content (before the line end)
        size_t next;     // offset of the next line
    };
    std::vector<Line> SplitLines() const;
    static bool SectionName(const std::string& content, std::string& name);
    static bool KeyValue(const std::string& content, std::string& key, std::string& value);
    std::string m_text;
    std::string m_eol;
};

// File-level helpers over IniText; a missing file reads as empty.
std::string GetProfileString(const std::string& section, const std::string& key, const std::string& def,
                             const std::string& path);
// Read, change and atomically rewrite; false (with *error) when the file cannot be read or replaced.
bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value,
                        const std::string& path, std::string* error = nullptr);

} // namespace plat
