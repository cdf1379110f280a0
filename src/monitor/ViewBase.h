#pragma once
// What the frame's commands do on the view on show. A view overrides the commands it has; the
// rest do nothing. Adding a view is one class deriving from this and one line in the view table.
#include <string>

class CViewBase {
public:
    virtual ~CViewBase() = default;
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
