#pragma once
// The Monitor menu's two lookup dialogs. DNS Lookup finds a host's name or address and hands
// the pair to trace route and whois as their next target; Time Lookup reads a time server's
// daytime line, shows it as UTC and can set the computer's clock to it. Each lookup runs on a
// worker while the dialog pumps: the dialog takes no input meanwhile but repaints, and
// closing it ends the lookup. UI thread only.
#include "monitor/AppLinks.h"
#include "platform/Messages.h"
#include "platform/SocketClient.h"
#include "platform/Worker.h"
#include "tools/ToolForm.h"

#include <QDialog>

#include <ctime>
#include <string>

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QPushButton;

class CDnsLookupDlg : public QDialog {
    Q_OBJECT
public:
    enum ControlId { IDC_EDIT_ADDRESS = 1061, IDC_EDIT_NAME = 1062, IDC_RADIO_ADDRESS = 1031,
                     IDC_RADIO_NAME = 1032, IDC_LOOKUP = 1001 };
    explicit CDnsLookupDlg(QWidget* parent = nullptr);

    // Radio 1031 (by address) or 1032 (by name): both texts emptied, the unused edit greyed.
    void SelectMode(bool byAddress);
    // Button 1001.
    void OnLookup();
    void accept() override;
    void reject() override;
    // The lookups' bound (10 s unless set); they run on the dialog's worker, which closing stops.
    void SetLookupBound(int ms);

    int m_bByAddress = 1;
    std::string m_strName;     // edit 1062
    std::string m_strAddress;  // edit 1061
    TargetLookups m_lookups;

    QLineEdit* AddressEdit() const { return m_address; }
    QLineEdit* NameEdit() const { return m_name; }
    QPushButton* LookupButton() const { return m_lookup; }
    bool IsLookingUp() const { return m_bBusy; }

private:
    void UpdateData(bool save);
    plat::Worker m_worker;
    QRadioButton* m_byAddress;
    QRadioButton* m_byName;
    QLineEdit* m_address;
    QLineEdit* m_name;
    QPushButton* m_lookup;
    bool m_bBusy = false;
    bool m_bClosed = false;
};

// The fields of a daytime line as time servers of the NIST kind send it: a line feed, then
// from position 7 "YY-MM-DD HH:MM:SS" in UTC. False for any other form or an impossible date.
struct DaytimeFields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::time_t Utc() const;
};
bool ParseDaytime(const std::string& reply, DaytimeFields& fields);

// The bounds of one time lookup (tests scale them).
struct TimeLookupBounds {
    int connectSec = 20;
    int replyMs = 10000;
};

class CTimeLookupDlg : public QDialog, public IMessageTarget {
    Q_OBJECT
public:
    enum ControlId { IDC_EDIT_NAME = 1061, IDC_EDIT_PORT = 1062, IDC_EDIT_RESULT = 1063, IDC_SYNC = 1011,
                     IDC_LOOKUP = 1001 };
    explicit CTimeLookupDlg(QWidget* parent = nullptr);
    ~CTimeLookupDlg() override;

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // Button 1001: "Connecting..." shown, the lookup posted to the dialog itself.
    void OnLookup();
    // WM_TIME_LOOKUP.
    void OnTimeLookup();
    void reject() override;

    std::string m_strName;    // edit 1061
    std::string m_strPort;    // edit 1062
    std::string m_strResult;  // edit 1063
    int m_bSync = 0;          // check box 1011
    TimeLookupBounds m_bounds;

    QLineEdit* NameEdit() const { return m_name; }
    QLineEdit* PortEdit() const { return m_port; }
    QLineEdit* ResultEdit() const { return m_result; }
    QCheckBox* SyncBox() const { return m_sync; }
    QPushButton* LookupButton() const { return m_lookup; }
    bool IsLookingUp() const { return m_bBusy; }
    // Lookups finished since construction.
    int LookupCount() const { return m_nLookups; }
    // Edit 1063's text colour (0xRRGGBB): red while it holds "ERROR".
    std::uint32_t ResultColour() const;

private:
    void UpdateData(bool save);
    void ShowResult(const std::string& text);
    // Runs body on the worker while the dialog pumps; false when the dialog or the program closed.
    bool OnWorker(std::function<void(plat::Worker&)> body);
    void Lookup();

    QLineEdit* m_name;
    QLineEdit* m_port;
    QLineEdit* m_result;
    QCheckBox* m_sync;
    QPushButton* m_lookup;
    CUT_WSClient m_client;
    plat::Worker m_worker;
    bool m_bBusy = false;
    bool m_bClosed = false;
    int m_nPending = 0;  // lookups posted while one ran
    int m_nLookups = 0;
};

// A modal dialog as one of the frame's tools.
template <class Dialog, FrameTool kTool>
class CDialogTool : public IFrameTool {
public:
    explicit CDialogTool(QWidget* owner) : m_owner(owner) {}
    FrameTool Tool() const override { return kTool; }
    bool Run() override
    {
        Dialog dlg(m_owner);
        return dlg.exec() == QDialog::Accepted;
    }

private:
    QWidget* m_owner;
};
using CDnsLookupTool = CDialogTool<CDnsLookupDlg, FrameTool::DnsLookup>;
using CTimeLookupTool = CDialogTool<CTimeLookupDlg, FrameTool::TimeLookup>;
