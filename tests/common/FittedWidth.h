#pragma once
// The upper bound of a fitted report column, for the list tests.
#include "listview/ListViewEx.h"
#include "platform/QtText.h"

#include <QFontMetrics>
#include <QHeaderView>

#include <algorithm>
#include <string>
#include <vector>

namespace test {

// The widest a fitted column may get: its width as inserted, or its widest text (each '0' the
// font's widest digit) in the list's font or its title in the header's, with a small margin.
inline int MostFitted(const CListViewEx& v, int col, int inserted, std::vector<std::string> texts)
{
    const QFontMetrics fm(v.font());
    QChar digit('0');
    for (char d = '1'; d <= '9'; ++d)
        if (fm.horizontalAdvance(QChar(d)) > fm.horizontalAdvance(digit))
            digit = QChar(d);
    int widest = v.header()->fontMetrics().horizontalAdvance(plat::Q(v.GetColumnTitle(col)));
    for (std::string& t : texts) {
        std::replace(t.begin(), t.end(), '0', static_cast<char>(digit.unicode()));
        widest = std::max(widest, fm.horizontalAdvance(plat::Q(t)));
    }
    return std::max(inserted, widest + 40);
}

}  // namespace test
