#pragma once
// The fonts the forms and sheets are laid out for.
#include <QFont>
#include <QRect>

namespace plat {

// fontconfig's sans at the given pixel height and weight (100..900).
QFont SansFont(int pixelHeight, int weight);

// Dialog units of an 8-point dialog font (base units 6 x 13) to pixels.
inline QRect Dlu(int x, int y, int cx, int cy) { return QRect(x * 6 / 4, y * 13 / 8, cx * 6 / 4, cy * 13 / 8); }

} // namespace plat
