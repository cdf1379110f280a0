#pragma once
// What the frame's commands do on the view on show. A view overrides the commands it has; the
// rest do nothing. Adding a view is one class deriving from this and one line in the view table.
// Views are widgets: they are made, called and destroyed on the UI thread only (UI_THREAD_ONLY()
// at a view's entry points says so in debug builds).
#include "platform/UiThread.h"

#include <string>

class CViewBase {
public:
    CViewBase() { UI_THREAD_ONLY(); }
    virtual ~CViewBase() { UI_THREAD_ONLY(); }
    // Once the configuration is open.
    virtual void OnInitialUpdate() {}
    virtual void OnClear() {}
    virtual void OnPrint() {}
    virtual void OnSaveAs(const std::string& path) {}
    // The host editor's clipboard.
    virtual void OnEditCopy() {}
    virtual void OnEditCut() {}
    virtual void OnEditPaste() {}
};
