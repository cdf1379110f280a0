/*
 * Shows a path in an edit box and fills it from a directory picker opened by the square button
 * beside it. The control makes both children, lays them out again on each resize and connects the
 * button's click to OnBrowse. A chosen directory is stored as the last choice, put into the edit
 * box and then sent out through pathChosen. The button draws its face into an image and hands the
 * focus back to the edit box after a mouse click.
 */
#include "controls/FileEditControl.h"

#include "platform/FileDialogs.h"
#include "platform/GdiDC.h"
#include "platform/GdiTypes.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

CBrowseButton::CBrowseButton(QWidget* parent) : QAbstractButton(parent)
{
    // A tab stop after the edit box, so the picker is reachable from the keyboard; a click
    // leaves the focus with the edit box.
    setFocusPolicy(Qt::TabFocus);
}

QImage CBrowseButton::Render() const
{
    // An image without width or height is null and can't be drawn on, so a collapsed button still
    // renders 1 by 1.
    const int w = std::max(1, width());
    const int h = std::max(1, height());
    QImage img(w, h, QImage::Format_RGB32);
    CDC dc(&img);
    const RECT rc {0, 0, w, h};
    dc.FillSolidRect(rc, plat::GetSysColor(COLOR_BTNFACE));
    const bool pressed = isDown();
    int shift = 0;
    if (pressed) {
        CBrush shadow(plat::GetSysColor(COLOR_BTNSHADOW));
        dc.FrameRect(rc, &shadow);
        shift = 1;
    } else {
        CPen light(PS_SOLID, 1, plat::GetSysColor(COLOR_BTNHIGHLIGHT));
        CPen shadow(PS_SOLID, 1, plat::GetSysColor(COLOR_BTNSHADOW));
        CPen dark(PS_SOLID, 1, RGB(0, 0, 0));
        CPen* old = dc.SelectObject(&light);
        dc.MoveTo(0, h - 1);
        dc.LineTo(0, 0);
        dc.LineTo(w - 1, 0);
        dc.SelectObject(&dark);
        dc.MoveTo(0, h - 1);
        dc.LineTo(w - 1, h - 1);
        dc.LineTo(w - 1, -1);
        dc.SelectObject(&shadow);
        dc.MoveTo(1, h - 2);
        dc.LineTo(w - 2, h - 2);
        dc.LineTo(w - 2, 0);
        dc.SelectObject(old);
    }
    // At 20 by 20 the dots are at x 7, 10 and 13, y 9; pressed, each moves one right and one down.
    const int x = w / 2 + shift;
    const int y = h / 2 - 1 + shift;
    auto dots = [&](int dx, int dy, COLORREF c) {
        for (int k = -3; k <= 3; k += 3)
            dc.SetPixel(x + k + dx, y + dy, c);
    };
    if (!isEnabled()) {
        dots(1, 1, plat::GetSysColor(COLOR_BTNHIGHLIGHT));
        dots(0, 0, plat::GetSysColor(COLOR_GRAYTEXT));
    } else {
        dots(0, 0, plat::GetSysColor(COLOR_BTNTEXT));
    }
    // The inset takes 3 pixels from each side: at 6 wide, left and right would meet at 3 and leave
    // no rectangle.
    if (hasFocus() && w > 6 && h > 6)
        dc.DrawFocusRect(RECT {3, 3, w - 3, h - 3});
    dc.Detach();
    return img;
}

void CBrowseButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, Render());
}

void CBrowseButton::keyPressEvent(QKeyEvent* e)
{
    // Enter browses as Space does (the button's own key).
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !e->isAutoRepeat() && isEnabled()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void CBrowseButton::mouseReleaseEvent(QMouseEvent* e)
{
    // The base class emits clicked in here, so the picker has opened and closed before the focus
    // moves.
    QAbstractButton::mouseReleaseEvent(e);
    // The focus goes back to the path field.
    if (auto* owner = qobject_cast<CFileEditControl*>(parentWidget()); owner && owner->Edit())
        owner->Edit()->setFocus(Qt::MouseFocusReason);
}

CFileEditControl::CFileEditControl(QWidget* parent) : QWidget(parent)
{
    setObjectName("FileEditControl");
    AttachChildren();
}

void CFileEditControl::AttachChildren()
{
    // A child that exists is kept with its text, so calling this again only repeats the layout.
    if (!m_pEdit) {
        m_pEdit = new QLineEdit(this);
        m_pEdit->setObjectName("1");
        m_pEdit->setReadOnly(m_bReadOnly);
        if (parentWidget())
            m_pEdit->setFont(parentWidget()->font());
        setFocusProxy(m_pEdit);
    }
    if (!m_pButton) {
        m_pButton = new CBrowseButton(this);
        m_pButton->setObjectName("2");
        connect(m_pButton, &QAbstractButton::clicked, this, [this] { OnBrowse(); });
    }
    Layout();
}

void CFileEditControl::SetPathText(const std::string& text) { m_pEdit->setText(QString::fromStdString(text)); }

std::string CFileEditControl::GetPathText() const { return m_pEdit->text().toUtf8().toStdString(); }

void CFileEditControl::SetReadOnly(bool on)
{
    // Read-only stops typing only: the button stays enabled and OnBrowse still replaces the text.
    m_bReadOnly = on;
    if (m_pEdit)
        m_pEdit->setReadOnly(on);
}

void CFileEditControl::OnBrowse()
{
    plat::PickDirectoryRequest req;
    req.title = "Browse";
    req.start = m_strLastDir;  // whatever was typed meanwhile
    std::string dir;
    if (!plat::PickDirectoryDialog(req, dir))
        return;
    // The last choice and the text are both set before the signal, so a slot reads the new
    // directory from either.
    m_strLastDir = dir;
    SetPathText(dir);
    emit pathChosen(QString::fromStdString(dir));
}

void CFileEditControl::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    Layout();
}

void CFileEditControl::Layout()
{
    const int w = width();
    const int h = height();
    // At 200 by 22 the edit box is 178 wide and the button starts at x 178; when narrower than
    // high, the edit box shrinks to nothing.
    if (m_pEdit)
        m_pEdit->setGeometry(0, 0, std::max(0, w - h), h);
    if (m_pButton)
        m_pButton->setGeometry(std::max(0, w - h), 0, h, h);
}
