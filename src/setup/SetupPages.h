#pragma once
// The Setup sheet's five pages. Each page makes its controls and loads them when its tab is
// first shown (Init); Commit reads the controls, puts the fall-backs in for what is out of range
// or unlisted, and writes the document's settings. Nothing is refused with a box. UI thread.
#include <QString>
#include <QWidget>

#include <array>
#include <string>

class CFileEditControl;
class CMainDoc;
class CScheduleGrid;
class CUpDownEdit;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// The text when its leading integer lies in lo..hi, else the fall-back.
std::string RangeChecked(const std::string& text, long lo, long hi, const std::string& fallback);
// The item of the combo box that begins with the text (case-insensitive), else the fall-back;
// an empty text begins none.
std::string ListChecked(const QComboBox* combo, const std::string& text, const std::string& fallback);
// The first n characters of a text (whole characters, never part of one).
std::string FirstCharacters(const std::string& text, int n);

class CSetupPage : public QWidget {
    Q_OBJECT
public:
    CSetupPage(CMainDoc* doc, QWidget* parent);
    // Made and loaded (the first showing only).
    bool IsMade() const { return m_bMade; }
    void Make();
    virtual void Commit() = 0;
    // The field that takes the focus when the page is shown.
    virtual QWidget* FirstField() const = 0;

protected:
    virtual void Init() = 0;
    CMainDoc* Doc() const { return m_pDoc; }
    QLabel* Label(const QString& text, int x, int y, int w, int h = 20);

private:
    CMainDoc* m_pDoc;
    bool m_bMade = false;
};

class CGeneralPge : public CSetupPage {
    Q_OBJECT
public:
    CGeneralPge(CMainDoc* doc, QWidget* parent);
    void Commit() override;
    QWidget* FirstField() const override;
    // Removes the first "," and the first of the default locale's group separator, which the
    // up-down fields write from 1000 up.
    static std::string StripSeparator(const std::string& text);

protected:
    void Init() override;

private:
    void ToControls();
    void FromControls();

    CFileEditControl* m_pLogPath = nullptr;
    std::string m_strHostName, m_strTimeInterval, m_strUnits, m_strRetry, m_strTimeOut, m_strLogEntry, m_strTimeSpan,
        m_strResetHour, m_strMaxHops, m_strMaxSize, m_strHalfDay, m_strPlotIP;
    QLineEdit* m_pHostName = nullptr;
    CUpDownEdit *m_pLogEntry = nullptr, *m_pTimeOut = nullptr, *m_pRetry = nullptr, *m_pMaxHops = nullptr,
                *m_pSize = nullptr, *m_pResetHour = nullptr, *m_pPlotIP = nullptr;
    QComboBox *m_pTimeInterval = nullptr, *m_pTimeSpan = nullptr, *m_pHalfDay = nullptr, *m_pUnits = nullptr;
};

class COptionPge : public CSetupPage {
    Q_OBJECT
public:
    COptionPge(CMainDoc* doc, QWidget* parent);
    void Commit() override;
    QWidget* FirstField() const override;
    void OnContinuous();
    void OnInterval();

protected:
    void Init() override;

private:
    QCheckBox* Check(int id) const;

    QRadioButton *m_pContinuous = nullptr, *m_pInterval = nullptr;
    QComboBox* m_pFrequency = nullptr;
};

class CServerPge : public CSetupPage {
    Q_OBJECT
public:
    CServerPge(CMainDoc* doc, QWidget* parent);
    void Commit() override;
    QWidget* FirstField() const override;

protected:
    void Init() override;

private:
    std::array<QLineEdit*, 7> m_edits {};  // mail, from, web port, whois, time, pager, dial
    QLineEdit* m_pAddress = nullptr;
    QComboBox* m_pCommPort = nullptr;
    QRadioButton *m_p8N1 = nullptr, *m_p7E1 = nullptr;
};

class CPortScanPge : public CSetupPage {
    Q_OBJECT
public:
    CPortScanPge(CMainDoc* doc, QWidget* parent);
    void Commit() override;
    QWidget* FirstField() const override;

protected:
    void Init() override;

private:
    std::array<QLineEdit*, 15> m_ports {};
    std::array<QLineEdit*, 5> m_names {};
};

class CSchedulePge : public CSetupPage {
    Q_OBJECT
public:
    CSchedulePge(CMainDoc* doc, QWidget* parent);
    ~CSchedulePge() override;
    void Commit() override;
    QWidget* FirstField() const override;
    CScheduleGrid* Grid() const { return m_pGrid; }

protected:
    void Init() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QCheckBox* m_pCurrent = nullptr;
    QLabel* m_pPath = nullptr;
    CScheduleGrid* m_pGrid = nullptr;
};
