/*
 * Carries one cell's content and look between the data source, the grid and the cell types, as
 * plain members plus a mask telling which of them count. The memory data source copies a caller's
 * cell into its own with CopyTo and hands it out again with MergeFrom. The cursor code reads the
 * join values to treat a block of cells as one.
 */
#pragma once
// The property bag through which every grid cell travels. A property exists only
// while its bit is set in the mask; a getter of a clear property gives its default.
#include "platform/GdiTypes.h"

#include <string>
#include <vector>

class CFont;
class CPen;
class CBitmap;
class CGridCell;

// Formats a cell after it is fetched; nothing in the program sets one yet.
class CGridCellFormat {
public:
    virtual ~CGridCellFormat() = default;
    virtual void FormatCell(CGridCell* cell) = 0;
};

// Each value is a separate bit, so properties can be ORed into one DWORD: text with label is 0x1 |
// 0x4 = 0x5.
enum GridCellProperty : DWORD {
    GCP_TEXT = 0x1,
    GCP_INPUTMASK = 0x2,
    GCP_LABEL = 0x4,
    GCP_DATATYPE = 0x8,
    GCP_CELLTYPE = 0x20,
    GCP_TYPESTYLE = 0x40,
    GCP_TEXTCOLOR = 0x80,
    GCP_BACKCOLOR = 0x100,
    GCP_HLTEXTCOLOR = 0x200,
    GCP_HLBACKCOLOR = 0x400,
    GCP_BORDERSTYLE = 0x800,
    GCP_BORDERPEN = 0x1000,
    GCP_FONT = 0x2000,
    GCP_BITMAP = 0x4000,
    GCP_ALIGNMENT = 0x8000,
    GCP_EXTRABYTES = 0x10000,
    GCP_JOIN = 0x20000,
    GCP_FORMATOBJECT = 0x200000,
    GCP_STYLECELL = 0x800000,
    GCP_READONLY = 0x1000000,
    GCP_DECIMALS = 0x2000000,
};

enum GridDataType : short { GDT_TEXT = 1, GDT_NUMBER = 2 };

// Horizontal choices sit in the low four bits and vertical ones in the next four, so one of each
// can be combined: GA_RIGHT | GA_VCENTER is 0x22.
enum GridAlignment : short {
    GA_LEFT = 0x1,
    GA_RIGHT = 0x2,
    GA_CENTER = 0x4,
    GA_BOTTOM = 0x10,
    GA_VCENTER = 0x20,
};

class CGridCell {
public:
    CGridCell();
    ~CGridCell();
    CGridCell(const CGridCell& other);
    CGridCell& operator=(const CGridCell& other);

    void ClearAll();
    int SetPropertyMask(DWORD mask);
    DWORD GetPropertyMask() const { return m_dwMask; }
    // True when at least one of the bits is set, not when all are: with mask 0x1, asking for 0x3
    // gives TRUE, and asking for 0 gives FALSE.
    BOOL IsPropertySet(DWORD bits) const { return (m_dwMask & bits) != 0; }

    int CopyTo(CGridCell* dst) const;
    int CopyFrom(const CGridCell* src);
    int MergeInto(CGridCell* dst) const;
    int MergeFrom(const CGridCell* src);

    int SetText(const char* text);
    int GetText(std::string& out) const;
    const char* GetTextPtr() const;
    int GetTextLength() const;
    int SetNumber(double value);
    double GetNumber() const;
    BOOL GetBool() const;
    short GetDataType() const;
    int SetDataType(short type);

    int SetInputMask(const char* mask);
    const char* GetInputMask() const;
    int SetLabel(const char* label);
    int GetLabel(std::string& out) const;
    const char* GetLabelPtr() const;

    int SetTextColor(COLORREF c);
    COLORREF GetTextColor() const;
    int SetBackColor(COLORREF c);
    COLORREF GetBackColor() const;
    int SetHighlightTextColor(COLORREF c);
    COLORREF GetHighlightTextColor() const;
    int SetHighlightBackColor(COLORREF c);
    COLORREF GetHighlightBackColor() const;

    int SetAlignment(short bits);
    short GetAlignment() const;
    int SetBorderStyle(short bits);
    short GetBorderStyle() const;
    int SetBorderPen(CPen* pen);
    CPen* GetBorderPen() const;
    int SetFont(CFont* font);
    CFont* GetFont() const;
    int SetBitmap(CBitmap* bmp);
    CBitmap* GetBitmap() const;

    int SetCellType(int index);
    int GetCellType() const;
    int SetCellTypeStyle(int style);
    int GetCellTypeStyle() const;

    int SetJoin(short origin, long colValue, long rowValue);
    int GetJoin(int* origin, long* colValue, long* rowValue) const;

    int SetReadOnly(int value);
    int GetReadOnly() const;
    int SetDecimals(short digits);
    short GetDecimals() const;
    int SetStyleCell(CGridCell* style);
    CGridCell* GetStyleCell() const;
    int SetFormatObject(CGridCellFormat* fmt);
    CGridCellFormat* GetFormatObject() const;

    int SetExtraBytes(const void* data, int length);
    const unsigned char* GetExtraBytes() const;
    int GetExtraBytesLength() const;

private:
    void CopyProperties(const CGridCell& src);

    DWORD m_dwMask = 0;
    CGridCellFormat* m_pFormat = nullptr;
    CGridCell* m_pStyleCell = nullptr;
    std::string m_strText;
    std::string m_strInputMask;
    std::string m_strLabel;
    short m_nDataType = GDT_TEXT;
    int m_nReadOnly = 0;
    short m_nDecimals = 6;
    int m_nCellType = 0;
    int m_nTypeStyle = 0;
    // 0 is also black, so the colour value alone cannot tell unset from black; the mask decides.
    COLORREF m_crText = 0;
    COLORREF m_crBack = 0;
    COLORREF m_crHlText = 0;
    COLORREF m_crHlBack = 0;
    short m_nBorderStyle = 0;
    CPen* m_pBorderPen = nullptr;
    CFont* m_pFont = nullptr;
    CBitmap* m_pBitmap = nullptr;
    short m_nAlignment = 0;
    std::vector<unsigned char> m_extra;
    // Nonzero marks the block's origin, whose row and column values say how far the block reaches
    // beyond it. The other cells have 0 here and hold the way back as zero or negative offsets. In
    // a block two columns wide and three rows high at column 4, row 10, the origin holds column 1
    // and row 2, and the cell at column 5, row 12 holds -1 and -2.
    short m_nJoinOrigin = 0;
    long m_nJoinRow = 0;
    long m_nJoinCol = 0;
};
