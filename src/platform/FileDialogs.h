#pragma once
// The file and directory pickers go through here, so tests answer them without a window.
#include <string>

class QWidget;

namespace plat {

struct OpenFileRequest {
    // Qt's filter form, e.g. "Sound Files (*.wav)".
    std::string filter;
    // Added to a typed name that has no suffix ("wav"); empty adds nothing.
    std::string defaultSuffix;
    // Directory (or file) the picker starts in; empty: the current directory.
    std::string start;
    std::string title;
    QWidget* parent = nullptr;
};

struct PickDirectoryRequest {
    std::string title;
    // Empty or missing: the picker starts in the current directory.
    std::string start;
    QWidget* parent = nullptr;
};

class IFileDialogs {
public:
    virtual ~IFileDialogs() = default;
    // true with the chosen absolute path; false when cancelled.
    virtual bool OpenFile(const OpenFileRequest& request, std::string& path) = 0;
    virtual bool PickDirectory(const PickDirectoryRequest& request, std::string& dir) = 0;
};

// Through the installed dialogs (the system's by default). UI thread.
bool OpenFileDialog(const OpenFileRequest& request, std::string& path);
bool PickDirectoryDialog(const PickDirectoryRequest& request, std::string& dir);

// Replaces the dialogs (nullptr restores the system's); the caller keeps ownership.
void SetFileDialogs(IFileDialogs* dialogs);

} // namespace plat
