#pragma once
// The start-up picture with the program's version. It lives on the UI thread (the only thread
// that may own windows); start-up pumps events while it is shown so it paints and can be dragged.
#include <QImage>
#include <QPoint>
#include <QWidget>
#include <functional>

class CSplashWnd : public QWidget {
    Q_OBJECT
public:
    // picture: the image to show; a null image gives a window of no size.
    explicit CSplashWnd(const QImage& picture);
    void AllowClose() { m_bMayClose = true; }
    bool MayClose() const { return m_bMayClose; }
    // Renders what paint shows (tests read the version text's pixels from it).
    QImage Render() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void closeEvent(QCloseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void Draw(QPainter& p) const;
    QImage m_picture;
    QFont m_versionFont;
    bool m_bMayClose = false;
    bool m_bDragging = false;
    QPoint m_dragOffset;
};

// Start-up's handle on the splash: the picture is set before it shows, and HideSplash closes it.
class CSplashThread {
public:
    // The picture source (the program's drawn splash picture); without one the window has no size.
    void SetBitmap(std::function<QImage()> loader) { m_loader = std::move(loader); }
    // Creates and shows the window, centred on the screen.
    void Start();
    // Allows the close and closes; does nothing when the window never came to exist.
    void HideSplash();
    CSplashWnd* Window() const { return m_pWnd; }
    ~CSplashThread();

private:
    std::function<QImage()> m_loader;
    CSplashWnd* m_pWnd = nullptr;
};
