#include "platform/IniFile.h"

#include "platform/Files.h"
#include "platform/Format.h"

namespace plat {

namespace {

// The first line end of text: CR LF, LF or a CR alone; CR LF when there is none.
std::string LineEndStyle(const std::string& text)
{
    size_t p = text.find_first_of("\r\n");
    if (p == std::string::npos)
        return "\r\n";
    if (text[p] == '\n')
        return "\n";
    return (p + 1 < text.size() && text[p + 1] == '\n') ? "\r\n" : "\r";
}

std::string_view TrimView(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

std::string LowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string WithoutLineBreaks(const std::string& s)
{
    if (s.find_first_of("\r\n") == std::string::npos)
        return s;
    std::string out;
    for (char c : s)
        if (c != '\r' && c != '\n')
            out.push_back(c);
    return out;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string Utf16ToUtf8(const std::string& bytes, size_t from, bool bigEndian)
{
    std::string out;
    out.reserve(bytes.size() / 2);
    auto unit = [&](size_t i) -> char16_t {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    size_t i = from;
    for (; i + 1 < bytes.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
            const char16_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // half a pair
        }
        AppendUtf8(out, c);
    }
    if (i < bytes.size())
        AppendUtf8(out, 0xFFFD);  // an odd byte at the end
    return out;
}

} // namespace

std::string DecodeIniBytes(std::string bytes)
{
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return bytes.substr(3);
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
        return Utf16ToUtf8(bytes, 2, false);
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF')
        return Utf16ToUtf8(bytes, 2, true);
    return bytes;
}

IniText::IniText(std::string text) : m_text(DecodeIniBytes(std::move(text))), m_eol(LineEndStyle(m_text))
{
    BuildIndex();
}

IniText::IniText(std::string text, const std::string& lineEndOf)
    : m_text(DecodeIniBytes(std::move(text))), m_eol(LineEndStyle(lineEndOf))
{
    BuildIndex();
}

std::string IniText::LineEnd() const
{
    return m_text.find_first_of("\r\n") == std::string::npos ? m_eol : LineEndStyle(m_text);
}

std::vector<IniText::Line> IniText::SplitLines() const
{
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < m_text.size()) {
        size_t brk = m_text.find_first_of("\r\n", pos);
        Line l;
        l.begin = pos;
        if (brk == std::string::npos) {
            l.end = m_text.size();
            l.next = m_text.size();
        } else {
            l.end = brk;
            l.next = (m_text[brk] == '\r' && brk + 1 < m_text.size() && m_text[brk + 1] == '\n') ? brk + 2 : brk + 1;
        }
        lines.push_back(l);
        pos = l.next;
    }
    return lines;
}

bool IniText::SectionName(std::string_view content, std::string_view& name)
{
    std::string_view t = TrimView(content);
    if (t.empty() || t[0] != '[')
        return false;
    size_t close = t.find(']');
    if (close == std::string_view::npos)
        return false;
    name = TrimView(t.substr(1, close - 1));
    return true;
}

bool IniText::KeyValue(std::string_view content, std::string_view& key, std::string_view& value)
{
    std::string_view t = TrimView(content);
    if (t.empty() || t[0] == ';')
        return false;
    size_t eq = t.find('=');
    if (eq == std::string_view::npos)
        return false;
    key = TrimView(t.substr(0, eq));
    value = TrimView(t.substr(eq + 1));
    return !key.empty();
}

void IniText::BuildIndex()
{
    m_index.clear();
    const std::string_view text(m_text);
    Section* current = nullptr;
    for (const Line& l : SplitLines()) {
        const std::string_view content = text.substr(l.begin, l.end - l.begin);
        std::string_view name, k, v;
        if (SectionName(content, name)) {
            // Only the first section of a name counts.
            auto [it, fresh] = m_index.try_emplace(LowerAscii(name));
            current = fresh ? &it->second : nullptr;
            continue;
        }
        if (current && KeyValue(content, k, v))
            current->try_emplace(LowerAscii(k), Span {static_cast<size_t>(v.data() - text.data()), v.size()});
    }
    m_indexed = true;
}

bool IniText::Find(const std::string& section, const std::string& key, Span& value) const
{
    if (m_indexed) {
        auto s = m_index.find(LowerAscii(section));
        if (s == m_index.end())
            return false;
        auto k = s->second.find(LowerAscii(key));
        if (k == s->second.end())
            return false;
        value = k->second;
        return true;
    }
    // After a change: one pass over the text, without copying its lines.
    const std::string_view text(m_text);
    bool inSection = false;
    bool seenSection = false;
    for (const Line& l : SplitLines()) {
        const std::string_view content = text.substr(l.begin, l.end - l.begin);
        std::string_view name, k, v;
        if (SectionName(content, name)) {
            if (inSection)
                seenSection = true;
            inSection = !seenSection && IEquals(std::string(name), section);
            continue;
        }
        if (inSection && KeyValue(content, k, v) && IEquals(std::string(k), key)) {
            value = Span {static_cast<size_t>(v.data() - text.data()), v.size()};
            return true;
        }
    }
    return false;
}

std::string IniText::Get(const std::string& section, const std::string& key, const std::string& def,
                         size_t maxBytes) const
{
    Span v;
    if (Find(section, key, v))
        return Utf8Truncate(m_text.substr(v.begin, std::min(v.size, maxBytes == std::string::npos ? v.size : maxBytes + 4)),
                            maxBytes);
    return Utf8Truncate(def, maxBytes);
}

bool IniText::Has(const std::string& section, const std::string& key) const
{
    Span v;
    return Find(section, key, v);
}

bool IniText::HasSection(const std::string& section) const
{
    if (m_indexed)
        return m_index.count(LowerAscii(section)) != 0;
    const std::string_view text(m_text);
    for (const Line& l : SplitLines()) {
        std::string_view name;
        if (SectionName(text.substr(l.begin, l.end - l.begin), name) && IEquals(std::string(name), section))
            return true;
    }
    return false;
}

void IniText::Set(const std::string& rawSection, const std::string& rawKey, const std::string& rawValue)
{
    const std::string section = WithoutLineBreaks(rawSection);
    const std::string key = WithoutLineBreaks(rawKey);
    const std::string eol = LineEnd();
    const std::string entry = key + "=" + WithoutLineBreaks(rawValue);
    m_indexed = false;
    m_index.clear();
    const std::string_view text(m_text);
    auto lines = SplitLines();
    int sectionLine = -1;
    int lastContent = -1;  // last key or non-blank line inside the section
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view content = text.substr(lines[i].begin, lines[i].end - lines[i].begin);
        std::string_view name, k, v;
        if (SectionName(content, name)) {
            if (sectionLine >= 0)
                break;
            if (IEquals(std::string(name), section)) {
                sectionLine = static_cast<int>(i);
                lastContent = sectionLine;
            }
            continue;
        }
        if (sectionLine < 0)
            continue;
        if (KeyValue(content, k, v) && IEquals(std::string(k), key)) {
            m_text.replace(lines[i].begin, lines[i].end - lines[i].begin, entry);
            return;
        }
        if (!TrimView(content).empty())
            lastContent = static_cast<int>(i);
    }
    if (sectionLine < 0) {
        if (!m_text.empty() && m_text.back() != '\n' && m_text.back() != '\r')
            m_text += eol;
        m_text += "[" + section + "]" + eol + entry + eol;
        return;
    }
    const Line& after = lines[static_cast<size_t>(lastContent)];
    if (after.next == after.end) {
        // The line has no line end of its own (last line of the text).
        m_text += eol + entry + eol;
        return;
    }
    m_text.insert(after.next, entry + eol);
}

std::string GetProfileString(const std::string& section, const std::string& key, const std::string& def,
                             const std::string& path)
{
    std::string text;
    ReadWholeFile(path, text);
    return IniText(std::move(text)).Get(section, key, def);
}

bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value,
                        const std::string& path, std::string* error)
{
    std::string text;
    if (FileExists(path) && !ReadWholeFile(path, text, error))
        return false;
    IniText ini(std::move(text));
    ini.Set(section, key, value);
    return WriteFileAtomic(path, ini.Text(), kNewFileMode, error, Durability::Fsync);
}

} // namespace plat
