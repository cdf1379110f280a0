#pragma once
// The one place where the program's parts are wired to each other's interfaces.
class CMainFrame;

// The frame's status panes (and, as they are built, its tools); undone when the frame goes.
void WireFrame(CMainFrame& frame);
