#include "controls/TextFit.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <vector>

namespace {

// The gap a pushed control keeps at most from the one that pushed it (and a group from its
// contents): a wider designed gap is used up first.
constexpr int kGap = 6;

struct Item {
    QWidget* w;
    QRect orig;
    QRect now;
    QSize need;      // empty for a control without a text
    int owner = -1;  // its group's index, -1 for none
    bool group = false;
    // Where the control's text (or the control) ends, as placed and now.
    int OrigEnd() const { return orig.x() + (need.isEmpty() ? orig.width() : std::min(orig.width(), need.width())); }
    int NowEnd() const { return now.x() + (need.isEmpty() ? now.width() : need.width()); }
};

bool SameLine(const Item& a, const Item& b) { return a.orig.top() <= b.orig.bottom() && b.orig.top() <= a.orig.bottom(); }

// The leftmost x at which item s may stand after the items of others that lie left of it on
// its line have moved or grown.
int PushedX(const Item& s, int x, const std::vector<const Item*>& others)
{
    for (const Item* t : others) {
        if (t == &s || t->orig.x() >= s.orig.x() || !SameLine(*t, s) || t->OrigEnd() > s.orig.x())
            continue;
        x = std::max(x, t->NowEnd() + std::min(s.orig.x() - t->OrigEnd(), kGap));
    }
    return x;
}

} // namespace

QSize TextNeed(const QWidget* w)
{
    if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w))
        return static_cast<const QAbstractButton*>(w)->text().isEmpty() ? QSize() : w->sizeHint();
    if (auto* t = qobject_cast<const QToolButton*>(w)) {
        const bool iconOnly = !t->icon().isNull() && t->toolButtonStyle() == Qt::ToolButtonIconOnly;
        return t->text().isEmpty() || iconOnly ? QSize() : w->sizeHint();
    }
    if (auto* b = qobject_cast<const QPushButton*>(w)) {
        if (b->text().isEmpty())
            return QSize();
        // The text and the style's margins, without the style's own minimum button width.
        const QFontMetrics fm = b->fontMetrics();
        return QSize(fm.size(Qt::TextShowMnemonic, b->text()).width() +
                         2 * b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) + 4,
                     fm.height() + 6);
    }
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title().trimmed().isEmpty() ? QSize() : g->minimumSizeHint();
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text().isEmpty() || l->wordWrap() ? QSize() : l->sizeHint();
    return QSize();
}

QSize FitTextsInPlace(QWidget* parent)
{
    std::vector<Item> items;
    for (QWidget* w : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Children not shown yet show with the parent; those hidden on purpose take no room.
        if (w->isWindow() || (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            continue;
        Item i {w, w->geometry(), w->geometry(), QSize()};
        i.group = qobject_cast<QGroupBox*>(w) != nullptr;
        if (!i.group)
            i.need = TextNeed(w);
        items.push_back(i);
    }
    // A control belongs to the smallest group box round its middle.
    for (Item& i : items) {
        if (i.group)
            continue;
        for (size_t g = 0; g < items.size(); ++g) {
            const QRect& r = items[g].orig;
            if (items[g].group && r.contains(i.orig.center()) &&
                (i.owner < 0 || r.width() * r.height() < items[size_t(i.owner)].orig.width() * items[size_t(i.owner)].orig.height()))
                i.owner = static_cast<int>(g);
        }
    }
    auto byX = [](const Item* a, const Item* b) { return a->orig.x() < b->orig.x(); };

    // Inside each group (and among the ungrouped controls), column by column from the left.
    for (int owner = -1; owner < static_cast<int>(items.size()); ++owner) {
        std::vector<Item*> members;
        for (Item& i : items)
            if (!i.group && i.owner == owner)
                members.push_back(&i);
        std::sort(members.begin(), members.end(), byX);
        const std::vector<const Item*> others(members.begin(), members.end());
        for (size_t first = 0; first < members.size();) {
            size_t end = first;
            int x = members[first]->orig.x();
            while (end < members.size() && members[end]->orig.x() == members[first]->orig.x())
                x = PushedX(*members[end++], x, others);
            for (size_t k = first; k < end; ++k) {
                Item& i = *members[k];
                i.now = QRect(x, i.orig.y(), std::max(i.orig.width(), i.need.width()),
                              std::max(i.orig.height(), i.need.height()));
            }
            first = end;
        }
    }

    // Groups round their contents; then groups and ungrouped controls push each other.
    for (size_t g = 0; g < items.size(); ++g) {
        Item& grp = items[g];
        if (!grp.group)
            continue;
        int origEnd = grp.orig.x(), nowEnd = grp.orig.x();
        for (const Item& i : items)
            if (i.owner == static_cast<int>(g)) {
                origEnd = std::max(origEnd, i.OrigEnd());
                nowEnd = std::max(nowEnd, i.NowEnd());
            }
        const int pad = std::clamp(grp.orig.x() + grp.orig.width() - origEnd, 0, kGap);
        grp.now.setWidth(std::max({grp.orig.width(), nowEnd + pad - grp.orig.x(), TextNeed(grp.w).width()}));
    }
    std::vector<Item*> blocks;
    for (Item& i : items)
        if (i.group || i.owner < 0)
            blocks.push_back(&i);
    std::sort(blocks.begin(), blocks.end(), byX);
    const std::vector<const Item*> others(blocks.begin(), blocks.end());
    for (Item* b : blocks) {
        const int dx = PushedX(*b, b->now.x(), others) - b->now.x();
        if (dx <= 0)
            continue;
        b->now.translate(dx, 0);
        if (b->group)
            for (Item& i : items)
                if (i.owner >= 0 && &items[size_t(i.owner)] == b)
                    i.now.translate(dx, 0);
    }

    QSize covered;
    for (const Item& i : items) {
        if (i.now != i.orig)
            i.w->setGeometry(i.now);
        covered = covered.expandedTo(QSize(i.now.x() + i.now.width(), i.now.y() + i.now.height()));
    }
    return covered;
}
