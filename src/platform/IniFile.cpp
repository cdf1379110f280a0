/*
 * Reads and edits INI text through an index of byte offsets into one string. The text is decoded
 * to UTF-8, its line end style is noted, and BuildIndex then records where the keys of each
 * section lie. Get and Has answer from that index alone, while Lines walks the text again and asks
 * the index which lines count. Set edits the string and moves the recorded offsets with it, so
 * text and index must change together. The two profile functions put this between a whole read and
 * an atomic rewrite of a file.
 */
#include "platform/IniFile.h"

#include "platform/Files.h"
#include "platform/Format.h"

#include <algorithm>
#include <iterator>

namespace plat {

namespace {

// A CR alone ends a line only in a text that holds no LF: in any other text it is part of
// the line, so a CR inside a value cannot start a key of its own.
bool CrEndsLines(const std::string& text) { return text.find('\n') == std::string::npos; }

// The first line end of text: CR LF, LF or a CR alone; CR LF when there is none.
std::string LineEndStyle(const std::string& text)
{
    if (CrEndsLines(text))
        return text.find('\r') == std::string::npos ? "\r\n" : "\r";
    size_t p = text.find('\n');
    // A LF at offset 0 has nothing before it, hence the test of p before looking back.
    return (p > 0 && text[p - 1] == '\r') ? "\r\n" : "\n";
}

// Folds A to Z only, whatever the locale, and leaves the bytes of longer UTF-8 characters alone,
// so names differing only in the case of an accented letter stay different. Names must pass
// through here both when stored in the index and when looked up.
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

// Writes one code point as one to four bytes, six bits in each continuation byte. U+20AC becomes
// E2 82 AC: 0xE0 | 2, 0x80 | 2, 0x80 | 0x2C. Nothing is checked here, so the caller has to keep
// surrogates out.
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

// Decodes two bytes at a time from offset `from`, just after the mark. Malformed input does not
// stop it: U+FFFD stands in for what cannot be decoded.
std::string Utf16ToUtf8(const std::string& bytes, size_t from, bool bigEndian)
{
    std::string out;
    out.reserve(bytes.size() / 2);
    auto unit = [&](size_t i) -> char16_t {
        // Through unsigned char, or a byte above 0x7F would spread its sign over the other half of
        // the unit.
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    size_t i = from;
    for (; i + 1 < bytes.size(); i += 2) {
        char32_t c = unit(i);
        // i + 3 is the last byte of the following unit; without this test unit(i + 2) could read
        // past the end. A high half at the very end falls to the branch for half pairs.
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
            const char16_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                // Only the high half is replaced. i does not skip the next unit, which is decoded
                // on its own in the next round.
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

// Takes off one mark at most. Bytes without a mark pass through unchanged and are not checked for
// being valid UTF-8.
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

// Since decoding drops one mark, a text that itself begins with such bytes needs another in front
// to come back whole. A mark dropped on reading is not restored otherwise, and text that came as
// UTF-16 goes out as UTF-8.
std::string EncodeIniText(std::string text)
{
    const bool readAsMark = (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) ||
                            (text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') ||
                                                  (text[0] == '\xFE' && text[1] == '\xFF')));
    return readAsMark ? "\xEF\xBB\xBF" + text : text;
}

// m_eol is worked out from the decoded m_text, which therefore has to stay declared before it in
// the class.
IniText::IniText(std::string text) : m_text(DecodeIniBytes(std::move(text))), m_eol(LineEndStyle(m_text))
{
    BuildIndex();
}

IniText IniText::FromDecoded(std::string text, const std::string& lineEndOf)
{
    return IniText(Decoded {}, std::move(text), lineEndOf);
}

IniText::IniText(Decoded, std::string text, const std::string& lineEndOf) : m_text(std::move(text))
{
    // The text's own line ends first; the other text's when it has none.
    m_eol = LineEndStyle(m_text.find_first_of("\r\n") == std::string::npos ? lineEndOf : m_text);
    BuildIndex();
}

std::string IniText::LineEnd() const { return m_eol; }

// Cuts the text into offsets without copying it: "a\r\nb" gives begin, end, next of 0, 1, 3 and 3,
// 4, 4. A final line end adds no empty line. end equals next only for a last line without a line
// end, and Set relies on that to recognise one.
std::vector<IniText::Line> IniText::SplitLines() const
{
    std::vector<Line> lines;
    const char* const breaks = CrEndsLines(m_text) ? "\r" : "\n";
    size_t pos = 0;
    while (pos < m_text.size()) {
        size_t brk = m_text.find_first_of(breaks, pos);
        Line l;
        l.begin = pos;
        if (brk == std::string::npos) {
            l.end = m_text.size();
            l.next = m_text.size();
        } else {
            // The CR of a CR LF belongs to the line end.
            l.end = (m_text[brk] == '\n' && brk > pos && m_text[brk - 1] == '\r') ? brk - 1 : brk;
            l.next = brk + 1;
        }
        lines.push_back(l);
        pos = l.next;
    }
    return lines;
}

// Whatever follows the first ']' is ignored, so "[a] x" is a header for a, and "[]" is one with an
// empty name. A '[' without its ']' is no header, and the line may still pass as a key if it holds
// a '='.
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

// The first '=' divides the line, so "u=a=b" has the value "a=b". Both outputs are already written
// when an empty key makes the result false, so callers may use them only on true.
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

// The value's offset comes from subtracting data pointers, so KeyValue must hand back a view into
// m_text and not into a copy. For "k = v" at offset 10 the value is at 14, size 1. A line that is
// no key keeps an empty value span.
IniText::Record IniText::MakeRecord(size_t begin, size_t size, size_t next) const
{
    Record r;
    r.line = Span {begin, size};
    r.next = next;
    const std::string_view text(m_text);
    std::string_view k, v;
    if (KeyValue(text.substr(begin, size), k, v))
        r.value = Span {static_cast<size_t>(v.data() - text.data()), v.size()};
    return r;
}

// Starts from nothing, so references and iterators into m_index do not outlive a call.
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
            // Under a repeated header current is null, and lines are skipped until the next
            // header: the keys are not merged into the first section.
            current = fresh ? &it->second : nullptr;
            if (current) {
                // The header is the last line to begin with, so an empty section gets its first
                // key right below it.
                current->last = MakeRecord(l.begin, l.end - l.begin, l.next);
                current->headerEnd = l.end;
            }
            continue;
        }
        if (!current)
            continue;
        if (KeyValue(content, k, v))
            current->keys.try_emplace(LowerAscii(k), MakeRecord(l.begin, l.end - l.begin, l.next));
        // Comments and stray text count here but blank lines do not, so a new key lands above the
        // blank lines that separate two sections.
        if (!TrimView(content).empty())
            current->last = MakeRecord(l.begin, l.end - l.begin, l.next);
    }
}

// A record that begins before `from` is left whole, its next included, so the caller has to renew
// the record of the line it edited. A negative delta wraps in size_t and still arrives at the
// right smaller offset.
void IniText::Shift(size_t from, std::ptrdiff_t delta)
{
    auto move = [&](Record& r) {
        if (r.line.begin < from)
            return;
        r.line.begin += delta;
        r.next += delta;
        r.value.begin += delta;
    };
    for (auto& [name, section] : m_index) {
        for (auto& [key, r] : section.keys)
            move(r);
        move(section.last);
        if (section.headerEnd >= from)
            section.headerEnd += delta;
    }
}

namespace {

// Blanks, CRs, and the no-break and other spaces an editor may leave that show as nothing: a
// line of nothing else holds nothing.
bool HoldsNothing(std::string_view s)
{
    static const std::string_view kSpaces[] = {
        "\xC2\xA0",                                   // U+00A0 no-break space
        "\xE2\x80\x87", "\xE2\x80\xAF",              // U+2007 figure, U+202F narrow no-break
        "\xE2\x80\x8B", "\xE3\x80\x80", "\xEF\xBB\xBF",  // zero width, ideographic, U+FEFF
    };
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ' || s[i] == '\t' || s[i] == '\r') {
            ++i;
            continue;
        }
        // substr stops at the end of s, so a sequence broken off there matches nothing and counts
        // as content.
        auto space = std::find_if(std::begin(kSpaces), std::end(kSpaces),
                                  [&](std::string_view sp) { return s.substr(i, sp.size()) == sp; });
        if (space == std::end(kSpaces))
            return false;
        i += space->size();
    }
    return true;
}

// A value as the writer writes it: a CR inside is no part of it.
std::string ValueText(std::string_view raw)
{
    return raw.find('\r') == std::string_view::npos ? std::string(raw) : Trim(WithoutLineBreaks(std::string(raw)));
}

} // namespace

std::string IniText::Get(const std::string& section, const std::string& key, const std::string& def,
                         size_t maxBytes) const
{
    auto s = m_index.find(LowerAscii(section));
    if (s != m_index.end()) {
        auto k = s->second.keys.find(LowerAscii(key));
        if (k != s->second.keys.end()) {
            const Span v = k->second.value;
            const std::string_view raw = std::string_view(m_text).substr(v.begin, v.size);
            // The CRs have to go before the cut, or they would use up part of maxBytes.
            if (raw.find('\r') != std::string_view::npos)
                return Utf8Truncate(ValueText(raw), maxBytes);
            // Copies a little more than the limit rather than a whole long value: 300 bytes with a
            // limit of 254 copy 258. npos is tested first because npos + 4 would wrap to 3.
            const size_t take = maxBytes == std::string::npos ? v.size : std::min(v.size, maxBytes + 4);
            return Utf8Truncate(m_text.substr(v.begin, take), maxBytes);
        }
    }
    // The default is cut to the same limit as a stored value.
    return Utf8Truncate(def, maxBytes);
}

bool IniText::Has(const std::string& section, const std::string& key) const
{
    auto s = m_index.find(LowerAscii(section));
    return s != m_index.end() && s->second.keys.count(LowerAscii(key)) != 0;
}

bool IniText::HasSection(const std::string& section) const { return m_index.count(LowerAscii(section)) != 0; }

size_t IniText::SectionHeaderEnd(const std::string& section) const
{
    auto s = m_index.find(LowerAscii(section));
    return s == m_index.end() ? std::string::npos : s->second.headerEnd;
}

// An offset on the line end itself still belongs to the line it ends: in "a\nb" offset 1 gives 2.
size_t IniText::LineNext(size_t offset) const
{
    const size_t brk = m_text.find_first_of(CrEndsLines(m_text) ? "\r" : "\n", offset);
    return brk == std::string::npos ? m_text.size() : brk + 1;
}

std::vector<IniLine> IniText::Lines() const
{
    std::vector<IniLine> out;
    const std::string_view text(m_text);
    std::string section;
    const Section* first = nullptr;  // the index's entry when this is the first section of its name
    bool inFirst = true;
    for (const Line& l : SplitLines()) {
        IniLine line;
        line.number = out.size() + 1;
        line.begin = l.begin;
        line.next = l.next;
        const std::string_view content = text.substr(l.begin, l.end - l.begin);
        std::string_view name, k, v;
        if (SectionName(content, name)) {
            section = std::string(name);
            auto s = m_index.find(LowerAscii(name));
            // No two headers end at the same offset, so an equal headerEnd proves that this is the
            // header the index kept, not a repeat.
            inFirst = s != m_index.end() && s->second.headerEnd == l.end;
            first = inFirst ? &s->second : nullptr;
            line.kind = IniLine::Header;
        } else if (KeyValue(content, k, v)) {
            line.kind = IniLine::Key;
            line.key = std::string(k);
            line.value = ValueText(v);
            // first is null before any header and in a repeated section, and read then stays
            // false. Otherwise the offset tells the indexed line from a later one: of "a=1" and
            // "A=2" only the first is marked.
            if (first) {
                auto r = first->keys.find(LowerAscii(k));
                line.read = r != first->keys.end() && r->second.line.begin == l.begin;
            }
        } else if (!HoldsNothing(content)) {
            line.kind = IniLine::Other;
            line.content = ValueText(TrimView(content));
        }
        line.section = section;
        line.firstSection = inFirst;
        out.push_back(std::move(line));
    }
    return out;
}

// Takes one of three routes: a new section at the end of the text, a changed line, or a new line
// in an existing section. Each must leave the offsets matching the text, because later calls do
// not scan it again.
void IniText::Set(const std::string& rawSection, const std::string& rawKey, const std::string& rawValue)
{
    const std::string section = WithoutLineBreaks(rawSection);
    const std::string key = WithoutLineBreaks(rawKey);
    const std::string eol = LineEnd();
    const std::string entry = key + "=" + WithoutLineBreaks(rawValue);

    // The last line of the text gets a line end before anything follows it; true when that
    // made a CR at its end part of the line end, and so changed the line: the index is then
    // built again (and references into it are gone).
    auto endLastLine = [&] {
        const size_t at = m_text.size();
        if (at == 0 || m_text.back() == '\n' || (m_text.back() == '\r' && CrEndsLines(m_text)))
            return false;
        // Only a bare LF joins the CR: "a\nb\r" becomes "a\nb\r\n" and its last line shrinks to
        // "b". With CR LF as line end the old CR stays in the content.
        const bool absorbs = m_text.back() == '\r' && eol.front() == '\n';
        m_text += eol;
        if (absorbs) {
            BuildIndex();
            return true;
        }
        // Records whose line ran to the end of the text now continue past the new line end; their
        // content has not moved.
        for (auto& [name, sec] : m_index) {
            for (auto& [k, r] : sec.keys)
                if (r.next == at)
                    r.next += eol.size();
            if (sec.last.next == at)
                sec.last.next += eol.size();
        }
        return false;
    };

    auto s = m_index.find(LowerAscii(section));
    if (s == m_index.end()) {
        // The result does not matter here: no reference into the index is held, and the new
        // section goes in afterwards.
        endLastLine();
        Section fresh;
        m_text += "[" + section + "]";
        fresh.headerEnd = m_text.size();
        m_text += eol;
        const size_t at = m_text.size();
        m_text += entry + eol;
        // MakeRecord reads m_text, so the entry has to be in the text already.
        fresh.keys.emplace(LowerAscii(key), MakeRecord(at, entry.size(), m_text.size()));
        fresh.last = fresh.keys.begin()->second;
        m_index.emplace(LowerAscii(section), std::move(fresh));
        return;
    }
    Section& sec = s->second;
    auto k = sec.keys.find(LowerAscii(key));
    if (k != sec.keys.end()) {
        // In place: the line's content changes, its line end stays.
        const Span old = k->second.line;
        // Replaces the whole content, so indentation and blanks around '=' go and the key takes
        // the caller's spelling: "  Key = 1" becomes "key=2".
        m_text.replace(old.begin, old.size, entry);
        const std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(entry.size()) - static_cast<std::ptrdiff_t>(old.size);
        // The + 1 leaves out the edited line's own record, whose next is corrected by hand below.
        // Setting a to 100 in "a=1\nb=2\n" gives delta 2: b moves from 4 to 6, and next of a goes
        // from 4 to 6.
        Shift(old.begin + 1, delta);
        const Record updated = MakeRecord(old.begin, entry.size(), k->second.next + delta);
        // last is a copy and not a reference into keys, so it needs the same update when it
        // describes this line.
        if (sec.last.line.begin == old.begin)
            sec.last = updated;
        k->second = updated;
        return;
    }
    size_t at;
    if (sec.last.next == sec.last.line.begin + sec.last.line.size) {
        // The section's last line is the text's, without a line end.
        if (endLastLine()) {
            // The rebuild has left sec dangling, so the call starts over. The text now has its
            // final line end, so this branch is not taken again.
            Set(section, key, rawValue);
            return;
        }
        at = m_text.size();
        m_text += entry + eol;
    } else {
        at = sec.last.next;
        m_text.insert(at, entry + eol);
        // Adding "b=2" to s in "[s]\na=1\n\n[t]\n" inserts 4 bytes at 8, and headerEnd of t goes
        // from 12 to 16. Records of s begin before 8 and stay.
        Shift(at, static_cast<std::ptrdiff_t>(entry.size() + eol.size()));
    }
    const Record added = MakeRecord(at, entry.size(), at + entry.size() + eol.size());
    sec.keys.emplace(LowerAscii(key), added);
    sec.last = added;
}

// Parses the whole file at each call, so one IniText is cheaper for several keys. The value is cut
// to kProfileValueMax by the default argument of Get.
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
    // A missing file starts as an empty text, but one that exists and cannot be read ends the
    // call: going on would replace its content with this single entry.
    if (FileExists(path) && !ReadWholeFile(path, text, error))
        return false;
    IniText ini(std::move(text));
    ini.Set(section, key, value);
    return WriteFileAtomic(path, EncodeIniText(ini.Text()), kNewFileMode, error, Durability::Fsync);
}

} // namespace plat
