#pragma once
// Which configuration file start-up opens: the newest recent file that still exists, else
// "demo.tln", else a copy of the template "tolvane.tlk" as "untitled.tln".
#include <string>

class CRecentFileList;

struct StartupChoice {
    std::string path;          // the file to open; empty when none was found
    bool fromRecent = false;   // opened through the recent list's first entry
    bool copiedTemplate = false;
    std::string copyError;     // why the template could not be copied
};

// Missing recent files leave the list (it is written back when it changed). `dir` holds the
// demo, template and untitled files.
StartupChoice ChooseStartupConfiguration(CRecentFileList& recent, const std::string& dir);
