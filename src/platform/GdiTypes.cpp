/*
 * Turns system colour indexes into packed colours, either by palette roles or from a fixed table.
 * GetSysColor chooses the source anew at each call and caches nothing, so a changed palette shows
 * at the next call. An index that the palette switch does not map falls through to the table,
 * which answers black for one it does not know either.
 */
#include "platform/GdiTypes.h"

#include <QGuiApplication>
#include <QPalette>

namespace plat {

namespace {
COLORREF FromQColor(const QColor& c)
{
    return RGB(c.red(), c.green(), c.blue());
}

COLORREF Classic(int index)
{
    switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT: return RGB(0, 0, 128);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(192, 192, 192);
    case COLOR_BTNSHADOW: return RGB(128, 128, 128);
    case COLOR_GRAYTEXT: return RGB(128, 128, 128);
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    default: return RGB(0, 0, 0);
    }
}
} // namespace

COLORREF GetSysColor(int index)
{
    // The cast gives null for a missing instance and for a plain QCoreApplication, so a console
    // program gets the table.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return Classic(index);
    const QPalette pal = QGuiApplication::palette();
    switch (index) {
    case COLOR_WINDOW: return FromQColor(pal.color(QPalette::Active, QPalette::Base));
    case COLOR_WINDOWTEXT: return FromQColor(pal.color(QPalette::Active, QPalette::Text));
    case COLOR_HIGHLIGHT: return FromQColor(pal.color(QPalette::Active, QPalette::Highlight));
    case COLOR_HIGHLIGHTTEXT: return FromQColor(pal.color(QPalette::Active, QPalette::HighlightedText));
    case COLOR_BTNFACE: return FromQColor(pal.color(QPalette::Active, QPalette::Button));
    case COLOR_BTNSHADOW: return FromQColor(pal.color(QPalette::Active, QPalette::Dark));
    // Taken from the Disabled group, unlike the other roles.
    case COLOR_GRAYTEXT: return FromQColor(pal.color(QPalette::Disabled, QPalette::Text));
    case COLOR_BTNTEXT: return FromQColor(pal.color(QPalette::Active, QPalette::ButtonText));
    case COLOR_BTNHIGHLIGHT: return FromQColor(pal.color(QPalette::Active, QPalette::Light));
    default: return Classic(index);
    }
}

} // namespace plat
