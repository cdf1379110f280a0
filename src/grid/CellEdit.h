#pragma once
// The in-cell editors. The grid lays one over the cell being edited, gives it the
// focus, and takes the text back through CCellGrid::EndEdit when the focus leaves.
#include "platform/Types.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include <string>

class CCellGrid;
class QFocusEvent;

// What the grid needs of whichever editor holds an edit.
class IGridCellEditor {
public:
    virtual ~IGridCellEditor() = default;
    virtual void SetEditGrid(CCellGrid* grid) = 0;
    virtual std::string GetEditText() const = 0;
    virtual void SetEditText(const std::string& text) = 0;
    // The focus-gained preparation; the grid runs it itself when the focus could not be given.
    virtual void PrepareEdit() = 0;
    // A character typed into the editor, through the same checks as the keyboard's.
    virtual void TypeChar(UINT ch) = 0;
};

// Shared decision of both editors: whether losing the focus cancels the edit, or
// leaves it open (a popup, a menu or box of this program, another application).
enum EditFocusLoss : int { EFL_KEEP_OPEN = 0, EFL_END = 1, EFL_CANCEL = 2 };
EditFocusLoss ClassifyEditFocusLoss(const QWidget* grid, Qt::FocusReason reason);

class CCellEdit : public QPlainTextEdit, public IGridCellEditor {
public:
    explicit CCellEdit(QWidget* parent = nullptr);
    static constexpr int kControlId = 123;

    void SetEditGrid(CCellGrid* grid) override { m_pGrid = grid; }
    std::string GetEditText() const override;
    void SetEditText(const std::string& text) override;
    void PrepareEdit() override;
    void TypeChar(UINT ch) override;

    // Widens or lengthens the editor to fit its text, never shrinking it.
    void GrowToFit();
    void SetGrow(BOOL on) { m_bGrow = on; }
    BOOL HasGrown() const { return m_nCurrentHeight != m_nStartHeight; }
    BOOL IsCancelled() const { return m_bCancelled; }
    BOOL IsContinuing() const { return m_bContinue; }
    int GetNextColumn() const { return m_nNextCol; }
    long GetNextRow() const { return m_nNextRow; }

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void Leave(int nextCol, long nextRow, BOOL cont, BOOL cancel);
    bool CharAllowed(UINT ch);

    BOOL m_bCancelled = FALSE;
    BOOL m_bContinue = FALSE;
    int m_nNextCol = 0;
    long m_nNextRow = 0;
    BOOL m_bGrow = TRUE;
    int m_nEndTries = 0;
    int m_nStartHeight = 0;
    int m_nCurrentHeight = 0;
    CCellGrid* m_pGrid = nullptr;
};

class CMaskCellEdit : public QLineEdit, public IGridCellEditor {
public:
    explicit CMaskCellEdit(QWidget* parent = nullptr);
    static constexpr int kControlId = 125;
    static constexpr char kMaskChars[] = "09#L?Aa&C";
    static constexpr char kFixed = 8;

    void SetEditGrid(CCellGrid* grid) override { m_pGrid = grid; }
    std::string GetEditText() const override;
    void SetEditText(const std::string& text) override;
    void PrepareEdit() override;
    void TypeChar(UINT ch) override;

    void SetMask(const char* mask);
    BOOL HasMask() const { return m_bMask; }
    // May type the fixed characters at the caret first; FALSE refuses the character.
    BOOL IsCharAllowed(UINT* ch);
    int ApplyMask(std::string& text) const;
    void ReformatText();
    const std::u32string& GetEditMask() const { return m_editMask; }
    const std::u32string& GetTemplate() const { return m_template; }
    BOOL IsCancelled() const { return m_bCancelled; }
    BOOL IsContinuing() const { return m_bContinue; }
    int GetNextColumn() const { return m_nNextCol; }
    long GetNextRow() const { return m_nNextRow; }
    // A paste: the text put in at the caret is run through the mask.
    void PasteMasked(const QString& clip);

    // Whether a code point fits a mask character.
    static bool Accepts(char32_t maskChar, char32_t ch);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void Leave(int nextCol, long nextRow, BOOL cont, BOOL cancel);
    bool TakeChar(UINT ch);

    int m_nEndTries = 0;
    BOOL m_bBusy = FALSE;
    BOOL m_bMask = FALSE;
    std::string m_strMask;
    std::u32string m_editMask;
    std::u32string m_template;
    BOOL m_bCancelled = FALSE;
    BOOL m_bContinue = FALSE;
    int m_nNextCol = 0;
    long m_nNextRow = 0;
    CCellGrid* m_pGrid = nullptr;
};
