#pragma once
// A number field with an up-down pair: a line edit and two small buttons that take no focus.
// Up and Down (keys or buttons) step the leading integer within the range and write the number
// with the default locale's group separator from 1000 up; typed text stays as typed. UI thread.
#include <QLineEdit>

class QToolButton;

// Stops typing past a length (and, when asked, anything but digits) without cutting a longer
// text that was put in whole: keys and pastes that would break the limit are dropped.
class CTypingLimit : public QObject {
    Q_OBJECT
public:
    CTypingLimit(QLineEdit* edit, int maxChars, bool digitsOnly);
    // Whether typing (or pasting) text over the selection is allowed now.
    bool Allows(const QString& text) const;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QLineEdit* m_pEdit;
    int m_nMax;
    bool m_bDigits;
};

// Limits a line edit's typing as above (maxChars <= 0: no length limit).
void LimitTyping(QLineEdit* edit, int maxChars, bool digitsOnly = false);

class CUpDownEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CUpDownEdit(QWidget* parent = nullptr);
    void SetRange(int lo, int hi);
    int Lower() const { return m_nLo; }
    int Upper() const { return m_nHi; }
    // One step up (+1) or down (-1) from the text's leading integer, kept within the range.
    void Step(int delta);
    QToolButton* UpButton() const { return m_pUp; }
    QToolButton* DownButton() const { return m_pDown; }
    // The number as the field writes it: "999", "1,000" (the default locale's separator).
    static QString NumberText(int v);
    // The leading integer of a text, the default locale's group separators skipped; 0 without digits.
    static long LeadingNumber(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    int m_nLo = 0;
    int m_nHi = 100;
    QToolButton* m_pUp;
    QToolButton* m_pDown;
};
