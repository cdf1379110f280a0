/*
 * Guards what can be typed into a line edit, and steps a number that is held as text. The filter
 * sits on the edit and drops a key, paste or input-method commit that its length or digit rule
 * refuses, while text set by code is not checked. The number field keeps no value of its own: a
 * step reads the number from the text, clamps it and writes it back.
 */
#include "controls/UpDownEdit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QToolButton>

#include <algorithm>

CTypingLimit::CTypingLimit(QLineEdit* edit, int maxChars, bool digitsOnly)
    : QObject(edit), m_pEdit(edit), m_nMax(maxChars), m_bDigits(digitsOnly)
{
    edit->installEventFilter(this);
}

// The length is counted as it would be once the selection is replaced: with a limit of 5, "12345"
// with two characters selected takes two more (5 - 2 + 2). Text already over the limit can still
// be edited as long as it does not get longer.
bool CTypingLimit::Allows(const QString& text) const
{
    if (m_bDigits && std::any_of(text.begin(), text.end(), [](QChar c) { return c < u'0' || c > u'9'; }))
        return false;
    const qsizetype now = m_pEdit->text().size();
    const qsizetype after = now - m_pEdit->selectedText().size() + text.size();
    return m_nMax <= 0 || after <= m_nMax || after <= now;
}

bool CTypingLimit::eventFilter(QObject* o, QEvent* e)
{
    // The type first: while the edit is being destroyed it still gets (focus) events.
    if (o != m_pEdit || (e->type() != QEvent::KeyPress && e->type() != QEvent::InputMethod) || m_pEdit->isReadOnly())
        return false;
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->matches(QKeySequence::Paste)) {
            const QClipboard* cb = QGuiApplication::clipboard();
            return cb && !Allows(cb->text());
        }
        const QString t = k->text();
        // Backspace and Ctrl shortcuts do not count as printable typing, so they go on to the
        // edit.
        const bool printable = !t.isEmpty() && std::all_of(t.begin(), t.end(), [](QChar c) { return c.isPrint(); }) &&
                               !(k->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
        return printable && !Allows(t);
    }
    if (e->type() == QEvent::InputMethod) {
        auto* im = static_cast<QInputMethodEvent*>(e);
        return !im->commitString().isEmpty() && !Allows(im->commitString());
    }
    return false;
}

void LimitTyping(QLineEdit* edit, int maxChars, bool digitsOnly)
{
    // The edit is the filter's QObject parent and deletes it, so the pointer is not kept.
    new CTypingLimit(edit, maxChars, digitsOnly);
}

CUpDownEdit::CUpDownEdit(QWidget* parent)
    : QLineEdit(parent), m_pUp(new QToolButton(this)), m_pDown(new QToolButton(this))
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QToolButton* b : {m_pUp, m_pDown}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        b->setCursor(Qt::ArrowCursor);
    }
    m_pUp->setArrowType(Qt::UpArrow);
    m_pDown->setArrowType(Qt::DownArrow);
    connect(m_pUp, &QToolButton::clicked, this, [this] { Step(1); });
    connect(m_pDown, &QToolButton::clicked, this, [this] { Step(-1); });
}

void CUpDownEdit::SetRange(int lo, int hi)
{
    m_nLo = lo;
    m_nHi = std::max(lo, hi);
}

QString CUpDownEdit::NumberText(int v)
{
    return v >= 1000 ? QLocale().toString(v) : QString::number(v);
}

long CUpDownEdit::LeadingNumber(const QString& text)
{
    QString t = text.trimmed();
    t.remove(QLocale().groupSeparator());
    long v = 0;
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+'))
        negative = t[i++] == u'-';
    for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i) {
        v = v * 10 + (t[i].unicode() - u'0');
        if (v > 1000000000L)
            break;  // far outside any range: no overflow
    }
    return negative ? -v : v;
}

void CUpDownEdit::Step(int delta)
{
    // Clamping before the step brings a number outside the range to its edge first: with 0 to 100,
    // "250" stepped down gives 99.
    long v = std::clamp<long>(LeadingNumber(text()), m_nLo, m_nHi);
    v = std::clamp<long>(v + delta, m_nLo, m_nHi);
    setText(NumberText(static_cast<int>(v)));
    // setText clears the modified flag, so the flag has to be set after it.
    setModified(true);
}

void CUpDownEdit::keyPressEvent(QKeyEvent* e)
{
    // Arrow keys carry the keypad modifier on some platforms, so it counts as no modifier here.
    if (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier) {
        if (e->key() == Qt::Key_Up) {
            Step(1);
            return;
        }
        if (e->key() == Qt::Key_Down) {
            Step(-1);
            return;
        }
    }
    QLineEdit::keyPressEvent(e);
}

void CUpDownEdit::resizeEvent(QResizeEvent* e)
{
    QLineEdit::resizeEvent(e);
    const int w = 16;
    const int h = height() / 2;
    m_pUp->setGeometry(width() - w - 1, 1, w, h - 1);
    m_pDown->setGeometry(width() - w - 1, h, w, height() - h - 1);
    // Keeps the right-aligned text from running under the buttons.
    setTextMargins(0, 0, w + 1, 0);
}
