#pragma once
// The eighteen views by id. The program's own table is in AppWiring.cpp (one line per view);
// registered factories (tests' stand-ins) are asked first.
#include "monitor/MainDoc.h"
#include "platform/Registry.h"

#include <QWidget>

class CViewBase;

class IViewFactory {
public:
    virtual ~IViewFactory() = default;
    // The view of that id, or null to leave it to the next factory.
    virtual QWidget* CreateView(int id, QWidget* parent, CMainDoc* doc) = 0;
};
plat::Registry<IViewFactory>& ViewFactories();

// The view's class name as the program knows it ("CPingListView", ...).
const char* ViewClassName(int id);
// Creates the view of that id: a registered factory's, else the program's own.
QWidget* CreateView(int id, QWidget* parent, CMainDoc* doc);
// The program's own view of that id, wired to what it serves (AppWiring.cpp).
QWidget* CreateProgramView(int id, QWidget* parent, CMainDoc* doc);
// A placeholder that shows the view's name.
QWidget* CreatePlaceholderView(int id, QWidget* parent);
// How many views of that id were created since the last reset.
int ViewCreationCount(int id);
void ResetViewCreationCounts();
// The commands of a view (null for a view without any, or none at all).
CViewBase* ViewCommandsOf(QWidget* view);
