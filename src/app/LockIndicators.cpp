/*
 * Asks the X server which lock keys are lit and mirrors the answer in three status bar labels. An
 * update takes the display from Qt, finds the indicator bits by name the first time that display
 * is seen, reads the state word once and tests the bits. Off X11, or when the request fails, the
 * state stays unknown and the panes go blank.
 */
#include "app/LockIndicators.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QStatusBar>

// After Qt: the X headers define names Qt uses.
#include <X11/XKBlib.h>

namespace {

const char* const kTexts[CLockIndicators::COUNT] = {"CAP", "NUM", "SCRL"};
const char* const kIndicatorNames[CLockIndicators::COUNT] = {"Caps Lock", "Num Lock", "Scroll Lock"};

Display* XDisplay()
{
    // Null before the application object exists and on other platforms such as Wayland.
    auto* app = qGuiApp;
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// The indicators' bits in the display's indicator state, looked up once per display (an
// indicator the keymap lacks stays blank).
struct IndicatorBits {
    Display* display = nullptr;
    int index[CLockIndicators::COUNT] = {-1, -1, -1};

    void For(Display* d)
    {
        if (d == display)
            return;
        display = d;
        for (int i = 0; i < CLockIndicators::COUNT; ++i) {
            index[i] = -1;
            // True looks up existing atoms only; a name the server lacks gives None and leaves the
            // index at -1.
            const Atom name = XInternAtom(d, kIndicatorNames[i], True);
            int ndx = -1;
            if (name != None && XkbGetNamedIndicator(d, name, &ndx, nullptr, nullptr, nullptr) && ndx >= 0 &&
                ndx < XkbNumIndicators)
                index[i] = ndx;
        }
    }
    // An index of 4 tests the mask 0x10; -1 is ruled out before the shift.
    bool On(unsigned state, int i) const { return index[i] >= 0 && (state & (1u << index[i])); }
};

} // namespace

LockKeyState ReadLockKeys()
{
    LockKeyState st;
    Display* d = XDisplay();
    if (!d)
        return st;
    static IndicatorBits bits;
    bits.For(d);
    unsigned state = 0;
    if (XkbGetIndicatorState(d, XkbUseCoreKbd, &state) != Success)
        return st;
    st.known = true;
    st.caps = bits.On(state, CLockIndicators::CAPS);
    st.num = bits.On(state, CLockIndicators::NUM);
    st.scroll = bits.On(state, CLockIndicators::SCROLL);
    return st;
}

CLockIndicators::CLockIndicators(QStatusBar* bar)
{
    for (int i = 0; i < COUNT; ++i) {
        auto* l = new QLabel(kTexts[i], bar);
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        l->setAlignment(Qt::AlignCenter);
        // The width is measured while the text is in place, then fixed, so the bar does not shift
        // as keys toggle.
        l->setFixedWidth(l->sizeHint().width());
        l->clear();
        bar->addPermanentWidget(l);
        m_panes[static_cast<size_t>(i)] = l;
    }
}

void CLockIndicators::Update()
{
    const LockKeyState st = ReadLockKeys();
    const bool on[COUNT] = {st.caps, st.num, st.scroll};
    for (int i = 0; i < COUNT; ++i) {
        const QString text = on[i] ? QString(kTexts[i]) : QString();
        if (m_panes[static_cast<size_t>(i)]->text() != text)
            m_panes[static_cast<size_t>(i)]->setText(text);
    }
}

std::string CLockIndicators::Text(int pane) const { return Pane(pane)->text().toStdString(); }
