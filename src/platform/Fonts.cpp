#include "platform/Fonts.h"

#include <QFontInfo>

#include <algorithm>

namespace plat {

QFont SansFont(int pixelHeight, int weight)
{
    // "sans-serif" is fontconfig's alias: the family it resolves to is the system's sans.
    QFont f(QStringLiteral("sans-serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixelHeight);
    f.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
    f.setFamily(QFontInfo(f).family());
    return f;
}

} // namespace plat
