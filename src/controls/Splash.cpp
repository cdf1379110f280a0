/*
 * Shows the start-up picture with the version text on it and lets the user drag it about.
 * CSplashThread creates the window in Start and destroys it in HideSplash; until then the window
 * refuses to close. Painting and Render share Draw, so both show the same content.
 */
#include "controls/Splash.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

CSplashWnd::CSplashWnd(const QImage& picture)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_picture(picture)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setCursor(Qt::ArrowCursor);
    m_versionFont = QFont("Arial");
    m_versionFont.setPixelSize(20);
    m_versionFont.setWeight(QFont::DemiBold);
    setFixedSize(m_picture.isNull() ? QSize(0, 0) : m_picture.size());
}

void CSplashWnd::Draw(QPainter& p) const
{
    if (!m_picture.isNull())
        p.drawImage(0, 0, m_picture);
    p.setFont(m_versionFont);
    p.setPen(Qt::black);
    // Centred on x = 229 with its top at y = 41.
    const QFontMetrics fm(m_versionFont);
    const QString text = "V3.8";
    const int w = fm.horizontalAdvance(text);
    // drawText takes the baseline, hence the ascent; a text 40 pixels wide starts at x = 209.
    p.drawText(QPoint(229 - w / 2, 41 + fm.ascent()), text);
}

QImage CSplashWnd::Render() const
{
    // A painter can't work on an empty image, so 1 by 1 stands in for a missing picture.
    QImage img(m_picture.isNull() ? QSize(1, 1) : m_picture.size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    Draw(p);
    p.end();
    return img;
}

void CSplashWnd::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    Draw(p);
}

void CSplashWnd::closeEvent(QCloseEvent* e)
{
    // Alt+F4 before start-up has finished leaves the picture up.
    if (!m_bMayClose) {
        e->ignore();
        return;
    }
    e->accept();
}

void CSplashWnd::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        m_bDragging = true;
        // Pressed at (500, 300) with the window at (400, 250), the offset is (100, 50); moving to
        // (520, 310) puts the window at (420, 260).
        m_dragOffset = e->globalPosition().toPoint() - frameGeometry().topLeft();
    }
}

void CSplashWnd::mouseMoveEvent(QMouseEvent* e)
{
    if (m_bDragging && (e->buttons() & Qt::LeftButton))
        move(e->globalPosition().toPoint() - m_dragOffset);
}

void CSplashWnd::mouseReleaseEvent(QMouseEvent*) { m_bDragging = false; }

void CSplashThread::Start()
{
    if (m_pWnd)
        return;
    const QImage picture = m_loader ? m_loader() : QImage();
    m_pWnd = new CSplashWnd(picture);
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect r = s->availableGeometry();
        m_pWnd->move(r.center() - QPoint(m_pWnd->width() / 2, m_pWnd->height() / 2));
    }
    m_pWnd->show();
    // Lets the picture paint before start-up goes on.
    QApplication::processEvents();
}

void CSplashThread::HideSplash()
{
    if (!m_pWnd)
        return;
    // Must come before close, or closeEvent would ignore it.
    m_pWnd->AllowClose();
    m_pWnd->close();
    delete m_pWnd;
    // Makes a second call, such as the destructor's, do nothing.
    m_pWnd = nullptr;
}

CSplashThread::~CSplashThread() { HideSplash(); }
