#pragma once
// "ShortcutBar properties": colours, fonts, margins and sizes of the navigation pane's bar.
#include <QColor>
#include <QDialog>
#include <QFont>
#include <QToolButton>

class CShortcutBar;
class QCheckBox;
class QLabel;
class QSpinBox;

// A button that shows its colour and offers 40 colours, "Default" and "Custom...".
class CColorPickerButton : public QToolButton {
    Q_OBJECT
public:
    explicit CColorPickerButton(QWidget* parent = nullptr);
    QColor Color() const { return m_color; }
    void SetColor(const QColor& c);
    void SetDefaultColor(const QColor& c) { m_default = c; }
    QColor DefaultColor() const { return m_default; }
signals:
    void colorChanged(const QColor& c);
private:
    void Paint();
    QColor m_color {Qt::black};
    QColor m_default {Qt::lightGray};
};

class CShortcutBarPropertiesDlg : public QDialog {
    Q_OBJECT
public:
    CShortcutBarPropertiesDlg(CShortcutBar* bar, QWidget* parent = nullptr);

    // Values, read from the bar at set-up and written to it by OK.
    bool m_bApplyExpandedOnly = true;
    int m_nBottomMargin = 0, m_nGroupMargin = 0, m_nRightMargin = 0, m_nLeftMargin = 0;
    int m_nScrollButtonHeight = 0, m_nScrollButtonWidth = 0, m_nTopMargin = 0;
    int m_nHeaderHeight = 0;
    QColor m_clrBackground, m_clrHeaderBackground, m_clrText, m_clrHeaderText;
    QFont m_fontText, m_fontHeader;

    // Controls to values (false when a value is unusable) and values to controls.
    bool ReadControls();
    void WriteControls();
    // Applies the values to the bar (what OK does before closing).
    void Apply();
    static QString PreviewText(const QFont& f);

    QCheckBox* ApplyExpandedCheck() const { return m_pApplyExpanded; }
    QLabel* TextPreview() const { return m_pTextPreview; }
    QLabel* HeaderPreview() const { return m_pHeaderPreview; }

public slots:
    void accept() override;

private:
    void LoadFromBar();
    void ChooseFont(bool header);
    void UpdatePreviews();

    CShortcutBar* m_pBar;
    CColorPickerButton* m_pBackground = nullptr;
    CColorPickerButton* m_pHeaderBackground = nullptr;
    QLabel* m_pTextPreview = nullptr;
    QLabel* m_pHeaderPreview = nullptr;
    QSpinBox* m_pHeaderHeight = nullptr;
    QCheckBox* m_pApplyExpanded = nullptr;
    QSpinBox* m_pGroupMargin = nullptr;
    QSpinBox* m_pLeft = nullptr;
    QSpinBox* m_pTop = nullptr;
    QSpinBox* m_pRight = nullptr;
    QSpinBox* m_pBottom = nullptr;
    QSpinBox* m_pScrollWidth = nullptr;
    QSpinBox* m_pScrollHeight = nullptr;
};
