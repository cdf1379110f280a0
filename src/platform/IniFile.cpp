#include "platform/IniFile.h"

#include "platform/Files.h"
#include "platform/Format.h"

namespace plat {

namespace {
std::string LineEndStyle(const std::string& text)
{
    size_t p = text.find('\n');
    if (p == std::string::npos)
        return "\r\n";
    return (p > 0 && text[p - 1] == '\r') ? "\r\n" : "\n";
}
} // namespace

IniText::IniText(std::string text) : m_text(std::move(text)), m_eol(LineEndStyle(m_text)) {}

IniText::IniText(std::string text, const std::string& lineEndOf)
    : m_text(std::move(text)), m_eol(LineEndStyle(lineEndOf))
{
}

std::string IniText::LineEnd() const
{
    return m_text.find('\n') == std::string::npos ? m_eol : LineEndStyle(m_text);
}

std::vector<IniText::Line> IniText::SplitLines() const
{
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < m_text.size()) {
        size_t nl = m_text.find('\n', pos);
        Line l;
        l.begin = pos;
        if (nl == std::string::npos) {
            l.end = m_text.size();
            l.next = m_text.size();
        } else {
            l.end = (nl > pos && m_text[nl - 1] == '\r') ? nl - 1 : nl;
            l.next = nl + 1;
        }
        lines.push_back(l);
        pos = l.next;
    }
    return lines;
}

bool IniText::SectionName(const std::string& content, std::string& name)
{
    std::string t = Trim(content);
    if (t.empty() || t[0] != '[')
        return false;
    size_t close = t.find(']');
    if (close == std::string::npos)
        return false;
    name = Trim(t.substr(1, close - 1));
    return true;
}

bool IniText::KeyValue(const std::string& content, std::string& key, std::string& value)
{
    std::string t = Trim(content);
    if (t.empty() || t[0] == ';')
        return false;
    size_t eq = t.find('=');
    if (eq == std::string::npos)
        return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    return !key.empty();
}

std::string IniText::Get(const std::string& section, const std::string& key, const std::string& def,
                         size_t maxBytes) const
{
    bool inSection = false;
    bool seenSection = false;
    for (const Line& l : SplitLines()) {
        std::string content = m_text.substr(l.begin, l.end - l.begin);
        std::string name, k, v;
        if (SectionName(content, name)) {
            if (inSection)
                seenSection = true;  // only the first section of that name counts
            inSection = !seenSection && IEquals(name, section);
            continue;
        }
        if (inSection && KeyValue(content, k, v) && IEquals(k, key))
            return Utf8Truncate(v, maxBytes);
    }
    return Utf8Truncate(def, maxBytes);
}

bool IniText::Has(const std::string& section, const std::string& key) const
{
    const std::string marker("\x01missing\x01");
    return Get(section, key, marker, std::string::npos) != marker;
}

bool IniText::HasSection(const std::string& section) const
{
    for (const Line& l : SplitLines()) {
        std::string name;
        if (SectionName(m_text.substr(l.begin, l.end - l.begin), name) && IEquals(name, section))
            return true;
    }
    return false;
}

void IniText::Set(const std::string& section, const std::string& key, const std::string& value)
{
    const std::string eol = LineEnd();
    const std::string entry = key + "=" + value;
    auto lines = SplitLines();
    int sectionLine = -1;
    int lastContent = -1;  // last key or non-blank line inside the section
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string content = m_text.substr(lines[i].begin, lines[i].end - lines[i].begin);
        std::string name, k, v;
        if (SectionName(content, name)) {
            if (sectionLine >= 0)
                break;
            if (IEquals(name, section)) {
                sectionLine = static_cast<int>(i);
                lastContent = sectionLine;
            }
            continue;
        }
        if (sectionLine < 0)
            continue;
        if (KeyValue(content, k, v) && IEquals(k, key)) {
            m_text.replace(lines[i].begin, lines[i].end - lines[i].begin, entry);
            return;
        }
        if (!Trim(content).empty())
            lastContent = static_cast<int>(i);
    }
    if (sectionLine < 0) {
        if (!m_text.empty() && m_text.back() != '\n')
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
    return WriteFileAtomic(path, ini.Text(), 0600, error);
}

} // namespace plat
