#pragma once
// The bar the network tool forms share (trace route, whois, finger): an address or a host
// name and a Start button above a child list that fills the rest of the form.
// UI thread only.
#include "platform/Types.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
namespace plat { class Worker; }

// The two lookups the address/name fill makes; each true with its answer on success.
struct TargetLookups {
    std::function<bool(const std::string& ip, std::string& name)> nameOf;
    std::function<bool(const std::string& name, std::string& ip)> addressOf;
};

// Fills the other field from the one the mode names. IP mode: a dotted address gets its
// host name ("Unknown" when the lookup gives nothing); any other text empties the name and
// gives false (the caller shows "Error - Invalid IP address"). Name mode: the address of
// the name, or "Unknown".
bool FillTarget(bool ipMode, std::string& ip, std::string& name, const TargetLookups& lookups);

// The system's resolver, each lookup on a worker while the UI thread pumps; bounded (10 s
// unless given), and given up when the program closes. A name "user@host" looks up the host
// alone. On worker when given (its owner's Stop ends a lookup), else on one of its own.
TargetLookups SystemLookups(int timeoutMs = 10000, plat::Worker* worker = nullptr);

// The edit of the mode in use keeps the owner's colours, the other gets the button face; both
// write black.
void ColourModeEdits(const QWidget& owner, QLineEdit* used, QLineEdit* unused);

// Runs body on worker and pumps until it ends (or the program closes: then the worker is
// asked to stop and joined, bounded).
void RunPumping(plat::Worker& worker, std::function<void(plat::Worker&)> body);

class CToolFormView : public QWidget {
    Q_OBJECT
public:
    enum ControlId { IDC_RADIO_IP = 1031, IDC_RADIO_NAME = 1032, IDC_EDIT_IP = 1061, IDC_EDIT_NAME = 1062,
                     IDC_START = 1001 };
    // The address-or-name bar, or the user-name bar: "User Name:", edit 1061 and Start.
    enum class Bar { Target, UserName };

    explicit CToolFormView(QWidget* parent = nullptr, Bar bar = Bar::Target);

    // Creates the child list, chooses IP mode. Once only.
    void OnInitialUpdate();
    // Radio 1031 (IP mode) or 1032 (name mode): both fields emptied, the other edit greyed.
    void OnRadio(int id);
    // The edit of the current mode keeps the default colours, the other the button face.
    void OnCtlColor();
    // Data exchange: true reads the controls into the fields, false writes them back.
    void UpdateData(bool save);
    // Start's first steps on the trace and whois forms: the other field filled (the box
    // "Error - Invalid IP address" for a bad address), then the target handed to the trace
    // and whois tools.
    void TakeTarget(const TargetLookups& lookups);

    int m_bIPMode = 1;
    std::uint8_t m_bInitialised = 0;
    std::string m_strTargetName;  // edit 1062
    std::string m_strTargetIP;    // edit 1061

    QWidget* ChildList() const { return m_pChild; }
    QLineEdit* IpEdit() const { return m_ipEdit; }
    QLineEdit* NameEdit() const { return m_nameEdit; }
    QRadioButton* IpRadio() const { return m_ipRadio; }
    QRadioButton* NameRadio() const { return m_nameRadio; }
    QPushButton* StartButton() const { return m_start; }

    // Top of the child list: the bar's height in pixels.
    static constexpr int kBarHeight = 41;
    // The bar's band in the button face with its black line at y 40.
    static void PaintBand(QWidget& form);

protected:
    // The form's own list, made at the first update with this form as parent.
    virtual QWidget* CreateChildList() = 0;
    // Command 1001.
    virtual void OnStart() = 0;
    void resizeEvent(QResizeEvent* e) override;

private:
    QRadioButton* m_ipRadio;
    QRadioButton* m_nameRadio;
    QLineEdit* m_ipEdit;
    QLineEdit* m_nameEdit;
    QPushButton* m_start;
    QLabel* m_userLabel = nullptr;
    Bar m_bar;
    QWidget* m_pChild = nullptr;
};
