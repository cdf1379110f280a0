#pragma once
// A static text that behaves as a hyperlink: coloured, underlined while the mouse is over it,
// the hand cursor, its address as the tooltip; a click opens the address with the desktop's
// program for it and reports a failure in words. UI thread only.
#include "platform/GdiTypes.h"

#include <QFont>
#include <QLabel>
#include <QTimer>

#include <string>
#include <vector>

// What a link open came to: above 32 opened, else one of the codes ShowOpenError explains.
constexpr int kLinkOpened = 33;

// The box text for an open's failure code: "Unable to open hyperlink:\n\n" and its reason.
std::string OpenErrorText(int code);

// The desktop's default program for text/html: the Exec line of its desktop entry, found
// through mimeapps.list in the XDG config and data directories; empty when there is none.
std::string DefaultHtmlHandlerExec();
// An Exec line's arguments without its field codes (%u, %U, %f, ...), the address appended as
// one argument of its own; empty when the line names no program.
std::vector<std::string> HandlerCommand(const std::string& exec, const std::string& address);

class CLinkLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr COLORREF kLinkColour = RGB(0, 0, 238);
    static constexpr COLORREF kVisitedColour = RGB(85, 26, 139);
    static constexpr COLORREF kHoverColour = RGB(255, 0, 0);
    static constexpr int kHoverTimerMs = 100;
    // Up to this long the opener may run before it counts as having opened the address.
    static constexpr int kOpenWaitMs = 5000;

    explicit CLinkLabel(QWidget* parent = nullptr);
    CLinkLabel(const QString& text, const std::string& url, QWidget* parent = nullptr);

    void SetURL(const std::string& url);
    const std::string& GetURL() const { return m_strURL; }
    void MarkVisited(bool visited = true);
    bool IsVisited() const { return m_bVisited; }
    bool IsHovering() const { return m_bHovering; }
    // -1 underlined only while hovering, 1 always, 0 never.
    void SetUnderlineMode(int mode);
    void FitToText();

    // Opens the address: xdg-open with it as its one argument, else the default HTML
    // program's Exec line with it appended. Returns kLinkOpened or a failure code.
    static int OpenLink(const std::string& address);
    static void ShowOpenError(int code);
    void OnClicked();

    COLORREF CurrentColour() const;

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void Init();
    void ApplyLook();
    void CheckHover();

    bool m_bHovering = false;
    bool m_bVisited = false;
    int m_nUnderline = -1;
    bool m_bFitToText = true;
    bool m_bOpening = false;
    std::string m_strURL;
    QFont m_plainFont;
    QFont m_underlinedFont;
    QTimer m_hoverTimer;
};
