#pragma once
// Connects the alert dispatcher, its channels and the service-port check to the ping list
// view's cycle. The one place that sets the cycle's dispatch and service-check hooks.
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
    // Lives as a child of the view: the hooks go with it.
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
