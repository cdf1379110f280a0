#pragma once
// The About box: the program's name, version and maker, and a link to the program directory.
#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    static const char* VersionText() { return "Version 3.8"; }
};

// Shows the box modally (skipped while tests replace it).
void ShowAboutBox(QWidget* parent);
// Tests see the box instead of it being run modally.
void SetAboutBoxHook(void (*hook)(CAboutDlg&));
