/*
 * Lets the user edit a bar's colours, fonts, margins and sizes, and holds the edits until OK.
 * Values travel in steps: LoadFromBar copies the bar into the public members, WriteControls shows
 * the members, ReadControls takes them back and Apply writes them to the bar. Fonts and text
 * colours have no input control, so ChooseFont changes their members directly and the preview
 * labels show the result. Cancel leaves the bar untouched, since only Apply writes to it. The
 * colour buttons are drop-down pickers that report each SetColor, by user or code, through
 * colorChanged.
 */
#include "controls/ShortcutBarPropertiesDlg.h"

#include "controls/ShortcutBar.h"
#include "platform/Format.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidgetAction>

CColorPickerButton::CColorPickerButton(QWidget* parent) : QToolButton(parent)
{
    setPopupMode(QToolButton::InstantPopup);
    // Paint sizes its pixmap from this, so it has to be set before the first Paint below.
    setIconSize(QSize(36, 14));
    auto* menu = new QMenu(this);
    auto* grid = new QWidget(menu);
    auto* gl = new QGridLayout(grid);
    gl->setSpacing(2);
    gl->setContentsMargins(4, 4, 4, 4);
    static const QRgb palette[40] = {
        0x000000, 0x993300, 0x333300, 0x003300, 0x003366, 0x000080, 0x333399, 0x333333, 0x800000, 0xFF6600,
        0x808000, 0x008000, 0x008080, 0x0000FF, 0x666699, 0x808080, 0xFF0000, 0xFF9900, 0x99CC00, 0x339966,
        0x33CCCC, 0x3366FF, 0x800080, 0x969696, 0xFF00FF, 0xFFCC00, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x00CCFF,
        0x993366, 0xC0C0C0, 0xFF99CC, 0xFFCC99, 0xFFFF99, 0xCCFFCC, 0xCCFFFF, 0x99CCFF, 0xCC99FF, 0xFFFFFF,
    };
    for (int i = 0; i < 40; ++i) {
        auto* b = new QToolButton(grid);
        b->setFixedSize(18, 18);
        // Built from a QRgb, the colour is opaque whatever the top byte holds, so the palette can
        // leave it 0.
        const QColor c(palette[i]);
        b->setStyleSheet(QString("background-color: %1; border: 1px solid gray;").arg(c.name()));
        connect(b, &QToolButton::clicked, this, [this, menu, c] {
            SetColor(c);
            // A click on a widget inside a QWidgetAction doesn't close the menu by itself.
            menu->close();
        });
        // Ten to a row: entry 23 lands in row 2, column 3.
        gl->addWidget(b, i / 10, i % 10);
    }
    auto* wa = new QWidgetAction(menu);
    wa->setDefaultWidget(grid);
    // m_default is read at the click, so SetDefaultColor works after the menu is built.
    menu->addAction("Default", this, [this] { SetColor(m_default); });
    menu->addAction(wa);
    menu->addAction("Custom...", this, [this] {
        const QColor c = QColorDialog::getColor(m_color, this);
        // A cancelled dialog returns an invalid colour, which leaves the current one.
        if (c.isValid())
            SetColor(c);
    });
    setMenu(menu);
    Paint();
}

// Emits even when the colour is unchanged, so a slot on colorChanged must not call SetColor on the
// same button, or the calls would never end.
void CColorPickerButton::SetColor(const QColor& c)
{
    m_color = c;
    Paint();
    emit colorChanged(c);
}

void CColorPickerButton::Paint()
{
    QPixmap pm(iconSize());
    pm.fill(m_color);
    QPainter p(&pm);
    p.setPen(Qt::gray);
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so the shrunken
    // rectangle keeps the right and bottom edges inside the pixmap.
    p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
    p.end();
    setIcon(QIcon(pm));
}

// bar may be null: LoadFromBar and Apply then do nothing. Otherwise it must outlive the dialog,
// which keeps a plain pointer.
CShortcutBarPropertiesDlg::CShortcutBarPropertiesDlg(CShortcutBar* bar, QWidget* parent)
    : QDialog(parent), m_pBar(bar)
{
    setWindowTitle("ShortcutBar properties");
    auto spin = [this](int max) {
        auto* s = new QSpinBox(this);
        // A value set beyond the range is clamped: a bar header height of 250 shows as 200, and OK
        // writes 200 back.
        s->setRange(0, max);
        return s;
    };
    auto* form = new QFormLayout;
    m_pBackground = new CColorPickerButton(this);
    m_pHeaderBackground = new CColorPickerButton(this);
    form->addRow("Background", m_pBackground);
    form->addRow("Header Background", m_pHeaderBackground);
    // These slots reach the preview labels through UpdatePreviews, so no SetColor may run on the
    // pickers until the labels exist; the first comes from WriteControls at the end.
    connect(m_pBackground, &CColorPickerButton::colorChanged, this, [this](const QColor& c) {
        m_clrBackground = c;
        UpdatePreviews();
    });
    connect(m_pHeaderBackground, &CColorPickerButton::colorChanged, this, [this](const QColor& c) {
        m_clrHeaderBackground = c;
        UpdatePreviews();
    });

    auto* fonts = new QGroupBox("Fonts", this);
    auto* fl = new QGridLayout(fonts);
    auto* textBtn = new QPushButton("Text...", fonts);
    auto* headerBtn = new QPushButton("Header...", fonts);
    m_pTextPreview = new QLabel(fonts);
    m_pHeaderPreview = new QLabel(fonts);
    fl->addWidget(textBtn, 0, 0);
    fl->addWidget(m_pTextPreview, 0, 1);
    fl->addWidget(headerBtn, 1, 0);
    fl->addWidget(m_pHeaderPreview, 1, 1);
    connect(textBtn, &QPushButton::clicked, this, [this] { ChooseFont(false); });
    connect(headerBtn, &QPushButton::clicked, this, [this] { ChooseFont(true); });

    m_pHeaderHeight = spin(200);
    form->addRow("Header Height", m_pHeaderHeight);
    m_pApplyExpanded = new QCheckBox("Apply to expanded group only", this);
    m_pGroupMargin = spin(100);
    form->addRow("Margin between groups", m_pGroupMargin);

    auto* margins = new QGroupBox("Child Window Margins", this);
    auto* ml = new QFormLayout(margins);
    m_pLeft = spin(100);
    m_pTop = spin(100);
    m_pRight = spin(100);
    m_pBottom = spin(100);
    ml->addRow("Left", m_pLeft);
    ml->addRow("Top", m_pTop);
    ml->addRow("Right", m_pRight);
    ml->addRow("Bottom", m_pBottom);

    auto* scroll = new QGroupBox("Scroll Button Size", this);
    auto* sl = new QFormLayout(scroll);
    m_pScrollWidth = spin(100);
    m_pScrollHeight = spin(100);
    sl->addRow("Width", m_pScrollWidth);
    sl->addRow("Height", m_pScrollHeight);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CShortcutBarPropertiesDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* all = new QVBoxLayout(this);
    all->addLayout(form);
    all->addWidget(fonts);
    all->addWidget(m_pApplyExpanded);
    all->addWidget(margins);
    all->addWidget(scroll);
    all->addWidget(buttons);

    LoadFromBar();
    WriteControls();
}

QString CShortcutBarPropertiesDlg::PreviewText(const QFont& f)
{
    // pointSize is -1 for a font sized in pixels; the pixel size is then used.
    const int pt = f.pointSize() > 0 ? f.pointSize() : f.pixelSize();
    return QString::fromStdString(plat::Format("%d pt, %s", pt < 0 ? -pt : pt, f.family().toStdString().c_str()));
}

void CShortcutBarPropertiesDlg::LoadFromBar()
{
    if (!m_pBar)
        return;
    const QMargins m = m_pBar->ChildMargins();
    m_nLeftMargin = m.left();
    m_nTopMargin = m.top();
    m_nRightMargin = m.right();
    m_nBottomMargin = m.bottom();
    m_nGroupMargin = m_pBar->GroupMargin();
    m_nScrollButtonWidth = m_pBar->ScrollButtonSize().width();
    m_nScrollButtonHeight = m_pBar->ScrollButtonSize().height();
    // With no group expanded the index is -1 and GroupLook returns a default look.
    const ShortcutGroupLook look = m_pBar->GroupLook(m_pBar->ExpandedGroup());
    m_nHeaderHeight = look.headerHeight;
    m_clrBackground = look.background;
    m_clrHeaderBackground = look.headerBackground;
    m_clrText = look.text;
    m_clrHeaderText = look.headerText;
    m_fontText = look.textFont;
    m_fontHeader = look.headerFont;
    m_pBackground->SetDefaultColor(palette().color(QPalette::Button));
    m_pHeaderBackground->SetDefaultColor(palette().color(QPalette::Dark));
}

void CShortcutBarPropertiesDlg::UpdatePreviews()
{
    // Each text as the bar draws it: in its colour on the background it has there (the bar's
    // white text would not show on the dialog's face).
    const auto show = [](QLabel* preview, const QFont& font, const QColor& text, const QColor& back) {
        preview->setText(PreviewText(font));
        preview->setFont(font);
        QPalette p = preview->palette();
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::Window, back);
        preview->setPalette(p);
        // A label leaves its background unpainted by default, so without this the Window colour
        // would not show.
        preview->setAutoFillBackground(true);
    };
    show(m_pTextPreview, m_fontText, m_clrText, m_clrBackground);
    show(m_pHeaderPreview, m_fontHeader, m_clrHeaderText, m_clrHeaderBackground);
}

void CShortcutBarPropertiesDlg::WriteControls()
{
    // SetColor fires colorChanged, whose slot puts the same value back into the member; each slot
    // touches just its own colour, so the header's member is intact for the next line.
    m_pBackground->SetColor(m_clrBackground);
    m_pHeaderBackground->SetColor(m_clrHeaderBackground);
    m_pHeaderHeight->setValue(m_nHeaderHeight);
    m_pApplyExpanded->setChecked(m_bApplyExpandedOnly);
    m_pGroupMargin->setValue(m_nGroupMargin);
    m_pLeft->setValue(m_nLeftMargin);
    m_pTop->setValue(m_nTopMargin);
    m_pRight->setValue(m_nRightMargin);
    m_pBottom->setValue(m_nBottomMargin);
    m_pScrollWidth->setValue(m_nScrollButtonWidth);
    m_pScrollHeight->setValue(m_nScrollButtonHeight);
    UpdatePreviews();
}

bool CShortcutBarPropertiesDlg::ReadControls()
{
    m_clrBackground = m_pBackground->Color();
    m_clrHeaderBackground = m_pHeaderBackground->Color();
    m_nHeaderHeight = m_pHeaderHeight->value();
    m_bApplyExpandedOnly = m_pApplyExpanded->isChecked();
    m_nGroupMargin = m_pGroupMargin->value();
    m_nLeftMargin = m_pLeft->value();
    m_nTopMargin = m_pTop->value();
    m_nRightMargin = m_pRight->value();
    m_nBottomMargin = m_pBottom->value();
    m_nScrollButtonWidth = m_pScrollWidth->value();
    m_nScrollButtonHeight = m_pScrollHeight->value();
    return true;
}

void CShortcutBarPropertiesDlg::ChooseFont(bool header)
{
    // Spin box and check box edits live only in the controls until now; without this read, the
    // closing WriteControls would overwrite them with the old members.
    if (!ReadControls())
        return;
    bool ok = false;
    QFont& f = header ? m_fontHeader : m_fontText;
    const QFont chosen = QFontDialog::getFont(&ok, f, this, header ? "Header" : "Text");
    if (!ok)
        return;  // a cancelled font dialog changes nothing
    f = chosen;
    QColor& c = header ? m_clrHeaderText : m_clrText;
    // The font is already stored, so cancelling the colour step keeps the new font and the old
    // colour.
    const QColor colour = QColorDialog::getColor(c, this, header ? "Header Text" : "Text");
    if (colour.isValid())
        c = colour;
    WriteControls();
}

void CShortcutBarPropertiesDlg::Apply()
{
    if (!m_pBar)
        return;
    m_pBar->SetChildMargins(QMargins(m_nLeftMargin, m_nTopMargin, m_nRightMargin, m_nBottomMargin));
    m_pBar->SetGroupMargin(m_nGroupMargin);
    m_pBar->SetScrollButtonSize(QSize(m_nScrollButtonWidth, m_nScrollButtonHeight));
    const int expanded = m_pBar->ExpandedGroup();
    for (int g = 0; g < m_pBar->GroupCount(); ++g) {
        // With groups 0 to 2 and group 1 expanded, a ticked box changes group 1 alone, an unticked
        // one all three. The margins and scroll size above apply to the whole bar either way.
        if (m_bApplyExpandedOnly && g != expanded)
            continue;
        ShortcutGroupLook look = m_pBar->GroupLook(g);
        look.headerHeight = m_nHeaderHeight;
        look.background = m_clrBackground;
        look.headerBackground = m_clrHeaderBackground;
        look.text = m_clrText;
        look.headerText = m_clrHeaderText;
        look.headerFont = m_fontHeader;
        look.textFont = m_fontText;
        m_pBar->SetGroupLook(g, look);
    }
    m_pBar->update();
}

void CShortcutBarPropertiesDlg::accept()
{
    // The members must be fresh before Apply, which never looks at the controls.
    if (!ReadControls())
        return;
    Apply();
    QDialog::accept();
}
