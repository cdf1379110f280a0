#pragma once
// Initialisation-file text: "[section]" headers and "key=value" lines.
// Names compare case-insensitively, the first occurrence wins, writes replace in place
// or append at the end of their section, and the file's own line ends are kept.
// A text is taken as UTF-8 (a byte-order mark is skipped) or, with its mark, as UTF-16
// (turned into UTF-8); lines end at LF (a CR before it included), or in a text without any
// LF at a CR alone: elsewhere a CR is part of its line, but not of a value, which reads as
// the writer writes it: without its CRs.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plat {

constexpr size_t kProfileValueMax = 254;

// The file's bytes as UTF-8 text: a UTF-8 mark dropped, UTF-16 with a mark converted.
std::string DecodeIniBytes(std::string bytes);
// The bytes to write for a decoded text, so that DecodeIniBytes gives that text back: a UTF-8
// mark goes first only when the text itself starts with something read as a mark.
std::string EncodeIniText(std::string text);

// One line of a text as the reader takes it.
struct IniLine {
    // Blank: nothing but blanks, CRs and no-break spaces.
    enum Kind { Blank, Header, Key, Other };
    Kind kind = Blank;
    size_t number = 0;         // counted from 1
    size_t begin = 0;          // offset into the text
    size_t next = 0;           // where the next line starts (the text's size after the last)
    std::string section;       // as its header spells it; empty before the first header
    bool firstSection = true;  // in the first section of its name (a header: starts it)
    bool read = false;         // a key line that Get reads for its key
    std::string key, value;    // a key line's, the value as Get reads it, uncut
    std::string content;       // any other line's text, trimmed, without CRs
};

class IniText {
public:
    // The file's bytes, decoded here (DecodeIniBytes).
    explicit IniText(std::string text = std::string());
    // A text decoded already (what DecodeIniBytes or Text() gave), taken as it is: decoding it
    // again would read what follows one mark as another. A text that continues another keeps
    // that one's line ends.
    static IniText FromDecoded(std::string text, const std::string& lineEndOf = std::string());

    // The value of key in section, cut to maxBytes; def when the key is absent.
    // A key that is present with an empty value reads "".
    std::string Get(const std::string& section, const std::string& key, const std::string& def,
                    size_t maxBytes = kProfileValueMax) const;
    bool Has(const std::string& section, const std::string& key) const;
    bool HasSection(const std::string& section) const;
    // Offset just after the header line's content of the first section of that name; npos
    // when there is none. Offsets are into Text().
    size_t SectionHeaderEnd(const std::string& section) const;
    // Offset of the line after the one that holds offset (past its line end); the text's size
    // when that line is the last.
    size_t LineNext(size_t offset) const;
    // Every line, in the text's order.
    std::vector<IniLine> Lines() const;
    // CR and LF are dropped from the names and the value: they would end the line and
    // start another key.
    void Set(const std::string& section, const std::string& key, const std::string& value);

    const std::string& Text() const { return m_text; }
    // "\r\n", "\n" or "\r": the style of the text's first line end (CR LF for a text without one).
    std::string LineEnd() const;

private:
    struct Decoded {};
    IniText(Decoded, std::string text, const std::string& lineEndOf);
    struct Line {
        size_t begin;    // offset of the line's first character
        size_t end;      // offset after its content (before the line end)
        size_t next;     // offset of the next line
    };
    struct Span {
        size_t begin = 0, size = 0;
    };
    // One line of the text: its content, where the next line starts, and for a key its value.
    struct Record {
        Span line;
        size_t next = 0;
        Span value;
    };
    // The first section of a name and in it the first line of each key (names in lower case),
    // with the section's last non-blank line, after which a new key goes.
    struct Section {
        std::unordered_map<std::string, Record> keys;
        Record last;
        size_t headerEnd = 0;
    };
    std::vector<Line> SplitLines() const;
    void BuildIndex();
    // Moves every record from offset `from` on by delta (an edit before them).
    void Shift(size_t from, std::ptrdiff_t delta);
    Record MakeRecord(size_t begin, size_t size, size_t next) const;
    static bool SectionName(std::string_view content, std::string_view& name);
    static bool KeyValue(std::string_view content, std::string_view& key, std::string_view& value);
    std::string m_text;
    std::string m_eol;
    // Built once per text and kept up to date by Set, so a load parses the file once and a
    // save does not scan it again for every key.
    std::unordered_map<std::string, Section> m_index;
};

// File-level helpers over IniText; a missing file reads as empty.
std::string GetProfileString(const std::string& section, const std::string& key, const std::string& def,
                             const std::string& path);
// Read, change and atomically rewrite (fsynced); false (with *error) when the file cannot be
// read or replaced.
bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value,
                        const std::string& path, std::string* error = nullptr);

} // namespace plat
