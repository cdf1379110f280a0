#pragma once
// The eighteen views by id: one creator each, so a built view replaces its placeholder in one line.
#include "monitor/MainDoc.h"

#include <QWidget>
#include <functional>
#include <string>

using ViewCreator = std::function<QWidget*(QWidget* parent, CMainDoc* doc)>;

// The view's class name as the program knows it ("CPingListView", ...).
const char* ViewClassName(int id);
// Creates the view of that id (placeholders for views not built yet).
QWidget* CreateView(int id, QWidget* parent, CMainDoc* doc);
// A placeholder that shows the view's name.
QWidget* CreatePlaceholderView(int id, QWidget* parent);
// Replaces the creator of one id (tests; an empty creator restores the program's own).
void SetViewCreator(int id, ViewCreator creator);
// How many views of that id were created since the last reset.
int ViewCreationCount(int id);
void ResetViewCreationCounts();

// What the frame's Clear, Print and Save As do on each view; empty when the view has none yet.
struct ViewCommands {
    std::function<void()> clear;
    std::function<void()> print;
    std::function<void(const std::string& path)> saveAs;
    std::function<void()> copy, cut, paste;  // the host editor's clipboard
};

// The frame's tool dialogs and the Setup sheet, set by the parts that build them.
struct FrameTools {
    std::function<void()> dnsLookup;
    std::function<void()> timeLookup;
    // Runs the Setup sheet modally; true on OK.
    std::function<bool()> setupSheet;
    // Ping the selected row once.
    std::function<void()> pingSelected;
};
FrameTools& GetFrameTools();
ViewCommands& GetViewCommands(int id);
