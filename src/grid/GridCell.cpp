/*
 * Stores a cell as a set of optional properties, where a bit in the mask says whether each value
 * counts. Setters write the value and raise its bit; getters test the bit and fall back to a
 * default, a system colour or null, so a stale value behind a cleared bit is not seen. Copying and
 * merging carry over just the properties the source has set. Numbers are kept as formatted text
 * and parsed again on reading. Fonts, pens, bitmaps, style cells and format objects are plain
 * pointers that copies share and this code doesn't delete, so they must outlive the cells using
 * them.
 */
#include "grid/GridCell.h"

#include "platform/Format.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <new>

namespace {

// Created on first use and then kept, so that parsing expects a period whatever locale the process
// runs in.
locale_t CLocale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// Hand-written tests avoid isspace, which depends on the locale and is undefined for negative char
// values.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Decimal only: [blanks][sign]digits[.digits][e[sign]digits]; anything else ends the number.
double ReadDecimal(const std::string& s)
{
    // The number is cut out by hand because strtod alone would also accept hex, inf and nan. "
    // -12.5e3x" yields -12500, "0x10" yields 0, and ".5" yields 0 because a digit must come before
    // the period.
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    const size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    const size_t digits = i;
    while (i < s.size() && IsDigit(s[i]))
        ++i;
    if (i == digits)
        return 0.0;
    // The period counts only when a digit follows, so "5." is read as 5.
    if (i + 1 < s.size() && s[i] == '.' && IsDigit(s[i + 1])) {
        ++i;
        while (i < s.size() && IsDigit(s[i]))
            ++i;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        // Looks ahead with j and moves i only once an exponent digit is found, so "3e+" is read as
        // 3.
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        if (j < s.size() && IsDigit(s[j])) {
            while (j < s.size() && IsDigit(s[j]))
                ++j;
            i = j;
        }
    }
    const std::string num = s.substr(start, i - start);
    return strtod_l(num.c_str(), nullptr, CLocale());
}

} // namespace

CGridCell::CGridCell() = default;

CGridCell::~CGridCell()
{
    ClearAll();
}

// Properties the source hasn't set are not copied; the mask hides them here as well.
CGridCell::CGridCell(const CGridCell& other)
{
    other.CopyTo(this);
}

CGridCell& CGridCell::operator=(const CGridCell& other)
{
    other.CopyTo(this);
    return *this;
}

void CGridCell::ClearAll()
{
    // Zeroing the mask is enough to hide every property, so most fields keep their old values. The
    // swap gives back the extra bytes' memory, which clear() would keep reserved.
    m_dwMask = 0;
    m_strText.clear();
    m_strLabel.clear();
    std::vector<unsigned char>().swap(m_extra);
}

// Touches no values: dropping a bit hides the property, and raising one exposes whatever the field
// last held.
int CGridCell::SetPropertyMask(DWORD mask)
{
    m_dwMask = mask;
    return 0;
}

void CGridCell::CopyProperties(const CGridCell& s)
{
    const DWORD m = s.m_dwMask;
    // The result is the union of both sets. A target with text merged with a source that has only
    // a font ends up with both, its text unchanged.
    m_dwMask |= m;
    if (m & GCP_TEXT) m_strText = s.m_strText;
    if (m & GCP_INPUTMASK) m_strInputMask = s.m_strInputMask;
    if (m & GCP_LABEL) m_strLabel = s.m_strLabel;
    if (m & GCP_FORMATOBJECT) m_pFormat = s.m_pFormat;
    if (m & GCP_STYLECELL) m_pStyleCell = s.m_pStyleCell;
    if (m & GCP_DATATYPE) m_nDataType = s.m_nDataType;
    if (m & GCP_CELLTYPE) m_nCellType = s.m_nCellType;
    if (m & GCP_TYPESTYLE) m_nTypeStyle = s.m_nTypeStyle;
    if (m & GCP_TEXTCOLOR) m_crText = s.m_crText;
    if (m & GCP_BACKCOLOR) m_crBack = s.m_crBack;
    if (m & GCP_HLTEXTCOLOR) m_crHlText = s.m_crHlText;
    if (m & GCP_HLBACKCOLOR) m_crHlBack = s.m_crHlBack;
    if (m & GCP_BORDERSTYLE) m_nBorderStyle = s.m_nBorderStyle;
    if (m & GCP_BORDERPEN) m_pBorderPen = s.m_pBorderPen;
    if (m & GCP_FONT) m_pFont = s.m_pFont;
    if (m & GCP_BITMAP) m_pBitmap = s.m_pBitmap;
    if (m & GCP_ALIGNMENT) m_nAlignment = s.m_nAlignment;
    if (m & GCP_EXTRABYTES) {
        // The old bytes are freed before the copy. If memory runs out the property stays set but
        // empty, and the remaining properties are still copied.
        std::vector<unsigned char>().swap(m_extra);
        try {
            m_extra = s.m_extra;
        } catch (const std::bad_alloc&) {
            m_extra.clear();
        }
    }
    if (m & GCP_JOIN) {
        m_nJoinOrigin = s.m_nJoinOrigin;
        m_nJoinRow = s.m_nJoinRow;
        m_nJoinCol = s.m_nJoinCol;
    }
    if (m & GCP_DECIMALS) m_nDecimals = s.m_nDecimals;
    if (m & GCP_READONLY) m_nReadOnly = s.m_nReadOnly;
}

// Replaces the target's mask first, so properties it had and this cell lacks disappear. MergeInto
// skips that step and keeps them. Null and self are ignored by both.
int CGridCell::CopyTo(CGridCell* dst) const
{
    if (dst && dst != this) {
        dst->m_dwMask = m_dwMask;
        dst->CopyProperties(*this);
    }
    return 0;
}

int CGridCell::CopyFrom(const CGridCell* src)
{
    if (src)
        src->CopyTo(this);
    return 0;
}

int CGridCell::MergeInto(CGridCell* dst) const
{
    if (dst && dst != this)
        dst->CopyProperties(*this);
    return 0;
}

int CGridCell::MergeFrom(const CGridCell* src)
{
    if (src)
        src->MergeInto(this);
    return 0;
}

// Also resets the data type to text, so SetDataType has to come after it. Null is stored as an
// empty text, which still counts as set: GetText then returns 0, not 1.
int CGridCell::SetText(const char* text)
{
    m_strText = text ? text : "";
    m_nDataType = GDT_TEXT;
    m_dwMask |= GCP_TEXT | GCP_DATATYPE;
    return 0;
}

// Returns 1 and leaves out untouched when the cell has no text.
int CGridCell::GetText(std::string& out) const
{
    if (!(m_dwMask & GCP_TEXT))
        return 1;
    out = m_strText;
    return 0;
}

// Points into the cell's own string, so it is good only until the text changes or the cell goes
// away.
const char* CGridCell::GetTextPtr() const
{
    return (m_dwMask & GCP_TEXT) ? m_strText.c_str() : nullptr;
}

int CGridCell::GetTextLength() const
{
    return (m_dwMask & GCP_TEXT) ? static_cast<int>(m_strText.size()) : 0;
}

int CGridCell::SetNumber(double value)
{
    // The digit count is bounded so a wild decimals value cannot make a huge text.
    int digits = 6;
    // Decimals must be set beforehand, since changing them later doesn't reformat the text. With 2
    // decimals 3.14159 is stored as 3.14, and GetNumber then returns 3.14; -1 is taken as 0 and
    // 500 as 100.
    if (m_dwMask & GCP_DECIMALS)
        digits = m_nDecimals < 0 ? 0 : (m_nDecimals > 100 ? 100 : m_nDecimals);
    m_strText = plat::Format("%1.*f", digits, value);
    m_nDataType = GDT_NUMBER;
    m_dwMask |= GCP_TEXT | GCP_DATATYPE;
    return 0;
}

// Ignores the data type and reads the leading number of any text, so "12 kg" gives 12 and "abc"
// gives 0.
double CGridCell::GetNumber() const
{
    if (!(m_dwMask & GCP_TEXT))
        return 0.0;
    return ReadDecimal(m_strText);
}

BOOL CGridCell::GetBool() const
{
    if (!(m_dwMask & GCP_TEXT) || m_strText.empty())
        return FALSE;
    // Only the very first character is tested, so "total" is true while " true", with a blank in
    // front, is false.
    if (m_strText[0] == 'T' || m_strText[0] == 't')
        return TRUE;
    // Looks at the leading integer's digits only, so any length of digits is safe.
    size_t i = 0;
    while (i < m_strText.size() && IsBlank(m_strText[i]))
        ++i;
    if (i < m_strText.size() && (m_strText[i] == '+' || m_strText[i] == '-'))
        ++i;
    // Any non-zero digit before the first other character makes it true: "007" and "-1" are true,
    // "0.5" and "000" are false.
    for (; i < m_strText.size() && IsDigit(m_strText[i]); ++i)
        if (m_strText[i] != '0')
            return TRUE;
    return FALSE;
}

short CGridCell::GetDataType() const
{
    return (m_dwMask & GCP_DATATYPE) ? m_nDataType : static_cast<short>(GDT_TEXT);
}

int CGridCell::SetDataType(short type)
{
    m_nDataType = type;
    m_dwMask |= GCP_DATATYPE;
    return 0;
}

// A null mask is stored as an empty one and still marks the property as set; GetInputMask then
// gives "" and keeps null for an unset mask. Labels work the same way.
int CGridCell::SetInputMask(const char* mask)
{
    m_strInputMask = mask ? mask : "";
    m_dwMask |= GCP_INPUTMASK;
    return 0;
}

const char* CGridCell::GetInputMask() const
{
    return (m_dwMask & GCP_INPUTMASK) ? m_strInputMask.c_str() : nullptr;
}

int CGridCell::SetLabel(const char* label)
{
    m_strLabel = label ? label : "";
    m_dwMask |= GCP_LABEL;
    return 0;
}

int CGridCell::GetLabel(std::string& out) const
{
    if (!(m_dwMask & GCP_LABEL))
        return 1;
    out = m_strLabel;
    return 0;
}

const char* CGridCell::GetLabelPtr() const
{
    return (m_dwMask & GCP_LABEL) ? m_strLabel.c_str() : nullptr;
}

int CGridCell::SetTextColor(COLORREF c) { m_crText = c; m_dwMask |= GCP_TEXTCOLOR; return 0; }
// The fallback is looked up on each call and not stored, so a cell without its own colour follows
// a change of the system colours. The other three colours do likewise.
COLORREF CGridCell::GetTextColor() const
{
    return (m_dwMask & GCP_TEXTCOLOR) ? m_crText : plat::GetSysColor(COLOR_WINDOWTEXT);
}
int CGridCell::SetBackColor(COLORREF c) { m_crBack = c; m_dwMask |= GCP_BACKCOLOR; return 0; }
COLORREF CGridCell::GetBackColor() const
{
    return (m_dwMask & GCP_BACKCOLOR) ? m_crBack : plat::GetSysColor(COLOR_WINDOW);
}
int CGridCell::SetHighlightTextColor(COLORREF c) { m_crHlText = c; m_dwMask |= GCP_HLTEXTCOLOR; return 0; }
COLORREF CGridCell::GetHighlightTextColor() const
{
    return (m_dwMask & GCP_HLTEXTCOLOR) ? m_crHlText : plat::GetSysColor(COLOR_HIGHLIGHTTEXT);
}
int CGridCell::SetHighlightBackColor(COLORREF c) { m_crHlBack = c; m_dwMask |= GCP_HLBACKCOLOR; return 0; }
COLORREF CGridCell::GetHighlightBackColor() const
{
    return (m_dwMask & GCP_HLBACKCOLOR) ? m_crHlBack : plat::GetSysColor(COLOR_HIGHLIGHT);
}

int CGridCell::SetAlignment(short bits) { m_nAlignment = bits; m_dwMask |= GCP_ALIGNMENT; return 0; }
short CGridCell::GetAlignment() const { return (m_dwMask & GCP_ALIGNMENT) ? m_nAlignment : short(0); }
int CGridCell::SetBorderStyle(short bits) { m_nBorderStyle = bits; m_dwMask |= GCP_BORDERSTYLE; return 0; }
short CGridCell::GetBorderStyle() const { return (m_dwMask & GCP_BORDERSTYLE) ? m_nBorderStyle : short(0); }
int CGridCell::SetBorderPen(CPen* pen) { m_pBorderPen = pen; m_dwMask |= GCP_BORDERPEN; return 0; }
CPen* CGridCell::GetBorderPen() const { return (m_dwMask & GCP_BORDERPEN) ? m_pBorderPen : nullptr; }
// Setting null still raises the bit. GetFont returns null either way, but a merge will then
// overwrite the target's font with null. The same holds for the other pointer properties.
int CGridCell::SetFont(CFont* font) { m_pFont = font; m_dwMask |= GCP_FONT; return 0; }
CFont* CGridCell::GetFont() const { return (m_dwMask & GCP_FONT) ? m_pFont : nullptr; }
int CGridCell::SetBitmap(CBitmap* bmp) { m_pBitmap = bmp; m_dwMask |= GCP_BITMAP; return 0; }
CBitmap* CGridCell::GetBitmap() const { return (m_dwMask & GCP_BITMAP) ? m_pBitmap : nullptr; }

int CGridCell::SetCellType(int index) { m_nCellType = index; m_dwMask |= GCP_CELLTYPE; return 0; }
// An unset type reads as index 0 in the grid's registry of types.
int CGridCell::GetCellType() const { return (m_dwMask & GCP_CELLTYPE) ? m_nCellType : 0; }
int CGridCell::SetCellTypeStyle(int style) { m_nTypeStyle = style; m_dwMask |= GCP_TYPESTYLE; return 0; }
int CGridCell::GetCellTypeStyle() const { return (m_dwMask & GCP_TYPESTYLE) ? m_nTypeStyle : 0; }

// One bit covers all three values, so they are set, copied and hidden together. Note the order:
// column before row.
int CGridCell::SetJoin(short origin, long colValue, long rowValue)
{
    m_nJoinOrigin = origin;
    m_nJoinCol = colValue;
    m_nJoinRow = rowValue;
    m_dwMask |= GCP_JOIN;
    return 0;
}

// Each output may be null if the caller doesn't need it. When no join is set it returns 1 and
// writes nothing.
int CGridCell::GetJoin(int* origin, long* colValue, long* rowValue) const
{
    if (!(m_dwMask & GCP_JOIN))
        return 1;
    if (origin) *origin = m_nJoinOrigin;
    if (colValue) *colValue = m_nJoinCol;
    if (rowValue) *rowValue = m_nJoinRow;
    return 0;
}

int CGridCell::SetReadOnly(int value) { m_nReadOnly = value; m_dwMask |= GCP_READONLY; return 0; }
int CGridCell::GetReadOnly() const { return (m_dwMask & GCP_READONLY) ? m_nReadOnly : 0; }
// Stores the value as given; the limits are applied in SetNumber, so GetDecimals can return a
// number outside 0 to 100. The default of 6 matches the one used there.
int CGridCell::SetDecimals(short digits) { m_nDecimals = digits; m_dwMask |= GCP_DECIMALS; return 0; }
short CGridCell::GetDecimals() const { return (m_dwMask & GCP_DECIMALS) ? m_nDecimals : short(6); }
int CGridCell::SetStyleCell(CGridCell* style) { m_pStyleCell = style; m_dwMask |= GCP_STYLECELL; return 0; }
CGridCell* CGridCell::GetStyleCell() const { return (m_dwMask & GCP_STYLECELL) ? m_pStyleCell : nullptr; }
int CGridCell::SetFormatObject(CGridCellFormat* fmt) { m_pFormat = fmt; m_dwMask |= GCP_FORMATOBJECT; return 0; }
CGridCellFormat* CGridCell::GetFormatObject() const { return (m_dwMask & GCP_FORMATOBJECT) ? m_pFormat : nullptr; }

int CGridCell::SetExtraBytes(const void* data, int length)
{
    // The old bytes are freed before the new ones are read, so data must not point into this
    // cell's own buffer.
    std::vector<unsigned char>().swap(m_extra);
    if (data && length > 0) {
        const auto* p = static_cast<const unsigned char*>(data);
        try {
            m_extra.assign(p, p + length);
        } catch (const std::bad_alloc&) {
            m_extra.clear();
        }
    }
    // Raised even for null data, a length of 0 or less, or a failed allocation. Merging such a
    // cell therefore empties the target's bytes.
    m_dwMask |= GCP_EXTRABYTES;
    return 0;
}

// Null means either unset or empty. Otherwise the pointer is into the cell's buffer and holds
// until the bytes are next replaced.
const unsigned char* CGridCell::GetExtraBytes() const
{
    return ((m_dwMask & GCP_EXTRABYTES) && !m_extra.empty()) ? m_extra.data() : nullptr;
}

int CGridCell::GetExtraBytesLength() const
{
    return (m_dwMask & GCP_EXTRABYTES) ? static_cast<int>(m_extra.size()) : 0;
}
