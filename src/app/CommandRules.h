#pragma once
// When each frame command may run. Plain logic so every rule can be checked without a window.
#include "platform/Types.h"

// Where a command came from: the user (menu, toolbar, accelerator) or the program itself
// (countdown end, interval dialog, schedule switch, AutoStart, a view's request).
enum class CommandSource { User, Program };

struct CommandState {
    int view = 0;            // the document's current view
    bool running = false;    // monitoring runs
    bool saveEnabledOnce = false;
};

class CCommandRules {
public:
    // True when the frame routes commands of this id through the rules below.
    static bool IsGated(UINT id);
    // The enable rule as an update query: never changes the state.
    static bool IsEnabled(UINT id, const CommandState& s, CommandSource src = CommandSource::User);
    // The test made when the command runs: like IsEnabled, and a Save let through outside the
    // host editor consumes the save-once flag.
    static bool AdmitForExecution(UINT id, CommandState& s, CommandSource src);
};
