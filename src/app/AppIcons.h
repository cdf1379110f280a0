#pragma once
// The program's pictures, drawn at run time: toolbar buttons, navigation items, tray icon, splash.
#include <QIcon>
#include <QImage>

enum class ToolGlyph {
    New, Open, Save, Cut, Copy, Paste, Print, Start, Stop, Ping, Clear, DnsLookup, Time,
    CustomizeGraph, Setup, About, ContextHelp,
};

namespace appicons {

// 16 by 15 toolbar button picture.
QIcon Tool(ToolGlyph g);
// Picture of a view's navigation item (32 large, 16 small).
QIcon View(int viewId, int size);
// The tray and window icon.
QIcon App();
// The splash picture (300 by 189), without the version text.
QImage SplashPicture();

} // namespace appicons
