/*
 * Stacks groups vertically, each a header button over an icon list, and shows the list of at most
 * one of them. A header click goes through ExpandGroup to Relayout, which rebuilds the column from
 * m_groups and m_expanded; a click or activation in a list goes out as itemClicked with group and
 * row. Group numbers are positions in m_groups, which only grows, so a number stays valid once
 * handed out. Colours, fonts and header heights are kept in each group's look and reach the
 * widgets through ApplyLook.
 */
#include "controls/ShortcutBar.h"

#include <QContextMenuEvent>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

CShortcutBar::CShortcutBar(QWidget* parent) : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setMinimumWidth(96);
}

int CShortcutBar::AddGroup(const std::string& title)
{
    Group grp;
    grp.title = title;
    grp.header = new QPushButton(QString::fromStdString(title), this);
    grp.header->setFlat(false);
    grp.list = new QListWidget(this);
    grp.list->setViewMode(QListView::IconMode);
    grp.list->setFlow(QListView::TopToBottom);
    grp.list->setMovement(QListView::Static);
    grp.list->setResizeMode(QListView::Adjust);
    grp.list->setWrapping(false);
    grp.list->setWordWrap(true);
    grp.list->setSpacing(4);
    grp.list->setFrameShape(QFrame::NoFrame);
    grp.list->setIconSize(QSize(32, 32));
    // Right-clicks on the list are left to the parent, so they reach the bar's contextMenuEvent.
    grp.list->setContextMenuPolicy(Qt::NoContextMenu);
    grp.list->hide();
    grp.look.textFont = font();
    grp.look.headerFont = font();
    const int g = static_cast<int>(m_groups.size());
    m_groups.push_back(grp);
    // The handlers capture the index, not a reference to the group: push_back may move the
    // vector's elements.
    connect(grp.header, &QPushButton::clicked, this, [this, g] { ExpandGroup(g); });
    connect(grp.list, &QListWidget::itemClicked, this, [this, g](QListWidgetItem* it) {
        emit itemClicked(g, m_groups[g].list->row(it));
    });
    connect(grp.list, &QListWidget::itemActivated, this, [this, g](QListWidgetItem* it) {
        emit itemClicked(g, m_groups[g].list->row(it));
    });
    ApplyLook(g);
    Relayout();
    return g;
}

std::string CShortcutBar::GroupTitle(int g) const
{
    return g >= 0 && g < GroupCount() ? m_groups[g].title : std::string();
}

// Titles need not be unique; with duplicates the first group added is found.
int CShortcutBar::FindGroup(const std::string& title) const
{
    for (int g = 0; g < GroupCount(); ++g)
        if (m_groups[g].title == title)
            return g;
    return -1;
}

void CShortcutBar::SetIconSize(int g, int large, int /*small*/)
{
    if (QListWidget* l = GroupList(g))
        l->setIconSize(QSize(large, large));
}

// Returns the new item's row, 0 for the first, or -1 for an unknown group. The list owns the item.
int CShortcutBar::AddItem(int g, const std::string& text, const QIcon& icon)
{
    QListWidget* l = GroupList(g);
    if (!l)
        return -1;
    auto* it = new QListWidgetItem(icon, QString::fromStdString(text));
    it->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    it->setSizeHint(QSize(88, 70));
    l->addItem(it);
    return l->count() - 1;
}

int CShortcutBar::ItemCount(int g) const
{
    QListWidget* l = GroupList(g);
    return l ? l->count() : 0;
}

std::string CShortcutBar::ItemText(int g, int item) const
{
    QListWidget* l = GroupList(g);
    if (!l || item < 0 || item >= l->count())
        return {};
    return l->item(item)->text().toStdString();
}

QListWidget* CShortcutBar::GroupList(int g) const
{
    return g >= 0 && g < GroupCount() ? m_groups[g].list : nullptr;
}

void CShortcutBar::ExpandGroup(int g)
{
    if (g < 0 || g >= GroupCount())
        return;
    m_expanded = g;
    Relayout();
}

// An unknown group has an ItemCount of 0, so the one range test rejects a bad group as well as a
// bad item.
void CShortcutBar::ClickItem(int g, int item)
{
    if (item >= 0 && item < ItemCount(g))
        emit itemClicked(g, item);
}

void CShortcutBar::Relayout()
{
    // The layout hands its items over: a widget's item goes, the widget stays.
    while (QLayoutItem* item = m_layout->takeAt(0))
        delete item;
    for (int g = 0; g < GroupCount(); ++g) {
        m_layout->addWidget(m_groups[g].header);
        // The expanded list takes the spare height, pushing later headers to the bottom.
        if (g == m_expanded) {
            m_groups[g].list->show();
            m_layout->addWidget(m_groups[g].list, 1);
        } else {
            m_groups[g].list->hide();
        }
        // Gaps go between groups only: three groups get two.
        if (g + 1 < GroupCount() && m_groupMargin > 0)
            m_layout->addSpacing(m_groupMargin);
    }
    // With no list to take the spare height, a stretch keeps the headers at the top.
    if (m_expanded < 0)
        m_layout->addStretch(1);
    m_layout->setContentsMargins(m_childMargins);
}

ShortcutGroupLook CShortcutBar::GroupLook(int g) const
{
    return g >= 0 && g < GroupCount() ? m_groups[g].look : ShortcutGroupLook {};
}

void CShortcutBar::SetGroupLook(int g, const ShortcutGroupLook& look)
{
    if (g < 0 || g >= GroupCount())
        return;
    m_groups[g].look = look;
    ApplyLook(g);
}

void CShortcutBar::ApplyLook(int g)
{
    Group& grp = m_groups[g];
    const ShortcutGroupLook& k = grp.look;
    // Only the button is held to 8 pixels or more; the stored look keeps its number, so a height
    // of 3 draws as 8 but GroupLook still returns 3.
    grp.header->setFixedHeight(std::max(8, k.headerHeight));
    grp.header->setFont(k.headerFont);
    grp.header->setStyleSheet(QString("QPushButton { background-color: %1; color: %2; border: 1px outset %1; }")
                                  .arg(k.headerBackground.name(), k.headerText.name()));
    grp.list->setFont(k.textFont);
    grp.list->setStyleSheet(
        QString("QListWidget { background-color: %1; color: %2; }").arg(k.background.name(), k.text.name()));
}

void CShortcutBar::SetChildMargins(const QMargins& m)
{
    m_childMargins = m;
    Relayout();
}

void CShortcutBar::SetGroupMargin(int m)
{
    m_groupMargin = std::max(0, m);
    Relayout();
}

void CShortcutBar::contextMenuEvent(QContextMenuEvent* e)
{
    if (m_expanded < 0)
        return;
    QMenu menu(this);
    menu.addAction(tr("Properties..."), this, &CShortcutBar::propertiesRequested);
    menu.exec(e->globalPos());
}
