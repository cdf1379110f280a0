#pragma once
// The frame's one way to the ping list view: its message target and whether monitoring runs.
#include <QWidget>
#include <functional>

class CMainDoc;

namespace pinglink {

QObject* Target();
bool IsMonitoring();
// Creates view 0 (the ping list) in the given parent.
QWidget* CreateView(QWidget* parent, CMainDoc* doc);

// The first update of view 0, once the configuration is open.
void InitialUpdate(QWidget* view);

// Tests put a stand-in in place of the real view; nullptr target restores it.
void SetOverride(QObject* target, std::function<bool()> isMonitoring);

} // namespace pinglink
