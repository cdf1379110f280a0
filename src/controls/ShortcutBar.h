#pragma once
// The navigation pane's bar: groups with a header button each, one group expanded at a time,
// showing its items as large icons.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QMargins>
#include <QSize>
#include <QWidget>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;
class QVBoxLayout;

struct ShortcutGroupLook {
    int headerHeight = 22;
    QColor background {128, 128, 128};
    QColor headerBackground {212, 208, 200};
    QColor text {255, 255, 255};
    QColor headerText {0, 0, 0};
    QFont textFont;
    QFont headerFont;
};

class CShortcutBar : public QWidget {
    Q_OBJECT
public:
    explicit CShortcutBar(QWidget* parent = nullptr);

    int AddGroup(const std::string& title);
    int GroupCount() const { return static_cast<int>(m_groups.size()); }
    std::string GroupTitle(int g) const;
    int FindGroup(const std::string& title) const;
    void SetIconSize(int g, int large, int small);
    int AddItem(int g, const std::string& text, const QIcon& icon);
    int ItemCount(int g) const;
    std::string ItemText(int g, int item) const;
    void ExpandGroup(int g);
    int ExpandedGroup() const { return m_expanded; }
    QListWidget* GroupList(int g) const;

    // Clicks an item as the user would (used by keyboard activation and tests).
    void ClickItem(int g, int item);

    // Look of one group and of the bar.
    ShortcutGroupLook GroupLook(int g) const;
    void SetGroupLook(int g, const ShortcutGroupLook& look);
    QMargins ChildMargins() const { return m_childMargins; }
    void SetChildMargins(const QMargins& m);
    int GroupMargin() const { return m_groupMargin; }
    void SetGroupMargin(int m);
    QSize ScrollButtonSize() const { return m_scrollButton; }
    void SetScrollButtonSize(const QSize& s) { m_scrollButton = s; }

signals:
    void itemClicked(int group, int item);
    void propertiesRequested();

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    struct Group {
        std::string title;
        QPushButton* header = nullptr;
        QListWidget* list = nullptr;
        ShortcutGroupLook look;
    };
    void ApplyLook(int g);
    void Relayout();

    QVBoxLayout* m_layout = nullptr;
    std::vector<Group> m_groups;
    int m_expanded = -1;
    QMargins m_childMargins {0, 0, 0, 0};
    int m_groupMargin = 0;
    QSize m_scrollButton {16, 16};
};
