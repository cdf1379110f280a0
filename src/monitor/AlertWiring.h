#pragma once
// Connects the alert dispatcher, its channels and the service-port check to the ping list
// view's cycle: the dispatcher is registered as an alert channel, the check as the service
// checker, both undone when the wiring goes with its view.
#include <QObject>

#include <memory>

class CPingListView;

namespace alert {
class CAlertChannels;
class CAlertDispatcher;
class CServiceCheck;
}

class CAlertWiring : public QObject {
    Q_OBJECT
public:
    // Lives as a child of the view: the registrations go with it.
    explicit CAlertWiring(CPingListView* view);
    ~CAlertWiring() override;

    alert::CAlertChannels& Channels();
    alert::CAlertDispatcher& Dispatcher();
    alert::CServiceCheck& ServiceCheck();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// Installs the wiring for the view (once); returns it.
CAlertWiring* InstallAlertWiring(CPingListView* view);
