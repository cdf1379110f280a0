#pragma once
// What the document, the frame and the views ask of each other, as small interfaces. The
// application wires the implementations in one place (app/AppWiring.cpp); each registration
// ends with its owner.
#include "platform/Registry.h"

class CMainDoc;
class QObject;

// The monitoring cycle as the frame and the document see it (the ping list view). UI thread.
class IMonitorControl {
public:
    virtual ~IMonitorControl() = default;
    // Stops monitoring and returns once the cycle's worker has ended (bounded); false when it did not end.
    virtual bool StopAndWait() = 0;
    virtual bool IsMonitoring() const = 0;
    // Where WM_PING_START, WM_PING_STOP and WM_WRITE_WEB_PAGES go.
    virtual QObject* MessageTarget() = 0;
    // Pings the selected row once.
    virtual void PingSelected() = 0;
};

// The host editor's sheet, written into the document's table before a save. UI thread.
class IHostGridCommit {
public:
    virtual ~IHostGridCommit() = default;
    // false when the sheet refused an open edit: the document is unchanged and the save stops.
    virtual bool CommitHostGrid(CMainDoc& doc) = 0;
};

// The frame's tool dialogs and the Setup sheet. UI thread.
enum class FrameTool { DnsLookup, TimeLookup, Setup };
class IFrameTool {
public:
    virtual ~IFrameTool() = default;
    virtual FrameTool Tool() const = 0;
    // Runs the tool (modal); for Setup, true on OK.
    virtual bool Run() = 0;
};

plat::Registry<IMonitorControl>& MonitorControls();
plat::Registry<IHostGridCommit>& HostGridCommits();
plat::Registry<IFrameTool>& FrameTools();

// The monitor control in charge (the first registered), or null.
IMonitorControl* Monitor();
// Runs the first registered tool of that kind; false when there is none or it says so.
bool RunFrameTool(FrameTool tool);
