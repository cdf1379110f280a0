#pragma once
// What other parts ask of the main window without knowing its class.
#include "platform/Types.h"

class QObject;

// The main window as a message target; null before it exists.
QObject* MainFrameTarget();
// A command the program issues itself (posted, then tested against its enable rule).
void PostFrameCommand(UINT id);
// The same for work done with nobody there (the daily reset's save): a failure it meets goes
// to the pane, and what it cannot do to a box nobody waits for as well. Only the command itself
// is so marked, not what its waits dispatch.
void PostUnattendedFrameCommand(UINT id);
// The same, sent: runs now on the UI thread; 0 when dropped or there is no window.
LRESULT SendFrameCommand(UINT id);
// The window sits in the notification area (its tray state, also when it was only minimised).
bool IsInTray();
