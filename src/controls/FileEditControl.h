#pragma once
// A path field: an edit box with a square "..." button at its right end that picks a
// directory (through the platform's file dialogs) and puts it into the edit box. UI thread.
#include <QAbstractButton>
#include <QWidget>

#include <string>

class QLineEdit;

// The "..." button, drawn on our canvas.
class CBrowseButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CBrowseButton(QWidget* parent = nullptr);
    // The face as drawn now (the pixel tests read it).
    QImage Render() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
};

class CFileEditControl : public QWidget {
    Q_OBJECT
public:
    explicit CFileEditControl(QWidget* parent = nullptr);

    // Makes the edit box (child "1") and the button (child "2") when they are missing; the edit
    // takes the control's read-only state and the font of the control's parent.
    void AttachChildren();
    void SetPathText(const std::string& text);
    std::string GetPathText() const;
    // Button 2: the directory picker, titled "Browse", starting at the last choice.
    void OnBrowse();

    void SetReadOnly(bool on);
    const std::string& LastChosen() const { return m_strLastDir; }
    QLineEdit* Edit() const { return m_pEdit; }
    CBrowseButton* Button() const { return m_pButton; }

signals:
    void pathChosen(const QString& dir);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Layout();

    std::string m_strLastDir;
    QLineEdit* m_pEdit = nullptr;       // a child of the control
    CBrowseButton* m_pButton = nullptr; // a child of the control
    bool m_bReadOnly = false;
};
