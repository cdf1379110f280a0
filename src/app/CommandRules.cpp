/*
 * Decides from the current view, the running state and the save-once flag whether a frame command
 * may run. The frame asks the gating test first, greys its actions with the enable test, and calls
 * the admitting test at execution, which builds on the same rule and may use up the flag. Nothing
 * is stored here; the caller keeps the state and must take back the changed flag.
 */
#include "app/CommandRules.h"

#include "monitor/CommandIds.h"
#include "monitor/MainDoc.h"

namespace {

bool InSet(int v, std::initializer_list<int> set)
{
    for (int x : set)
        if (x == v)
            return true;
    return false;
}

} // namespace

bool CCommandRules::IsGated(UINT id)
{
    switch (id) {
    case ID_MONITOR_START:
    case ID_MONITOR_STOP:
    case ID_MONITOR_PING:
    case ID_MONITOR_CLEAR:
    case ID_MONITOR_DNS_LOOKUP:
    case ID_MONITOR_TIME:
    case ID_MONITOR_CUSTOMIZE_GRAPH:
    case ID_MONITOR_SETUP:
    case ID_FILE_SAVE_VIEW_AS:
    case ID_FILE_PRINT:
    case ID_EDIT_COPY:
    case ID_EDIT_CUT:
    case ID_EDIT_PASTE:
    case ID_FILE_SAVE:
        return true;
    default:
        return false;
    }
}

// An id with no case counts as enabled, so a new rule needs both its case here and its id in
// IsGated, or the frame's RunCommand does not apply it.
bool CCommandRules::IsEnabled(UINT id, const CommandState& s, CommandSource src)
{
    const bool idle = !s.running;
    const int v = s.view;
    switch (id) {
    case ID_MONITOR_START:
        // A start the program issues itself must not be lost because another view is on show.
        return idle && (src == CommandSource::Program || v == VIEW_PING_LIST);
    case ID_MONITOR_STOP:
        return s.running;
    case ID_MONITOR_PING:
        return v == VIEW_PING_LIST && idle;
    case ID_MONITOR_CLEAR:
        return idle && InSet(v, {1, 3, 7, 9, 10, 11, 12, 14, 15});
    case ID_MONITOR_DNS_LOOKUP:
    case ID_MONITOR_TIME:
    case ID_MONITOR_SETUP:
        return idle;
    case ID_MONITOR_CUSTOMIZE_GRAPH:
        return idle && (v == VIEW_REALTIME_GRAPH || v == VIEW_BANDWIDTH);
    case ID_FILE_SAVE_VIEW_AS:
        return idle && v != VIEW_ALERT;
    case ID_FILE_PRINT:
        return idle && InSet(v, {0, 1, 2, 3, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    case ID_EDIT_COPY:
    case ID_EDIT_CUT:
    case ID_EDIT_PASTE:
        return idle && v == VIEW_EDIT_PING_INFO;
    case ID_FILE_SAVE:
        // The host editor can save even while monitoring runs; elsewhere only the flag opens Save.
        return v == VIEW_EDIT_PING_INFO || s.saveEnabledOnce;
    default:
        return true;
    }
}

bool CCommandRules::AdmitForExecution(UINT id, CommandState& s, CommandSource src)
{
    if (!IsEnabled(id, s, src))
        return false;
    if (id == ID_FILE_SAVE)
        s.saveEnabledOnce = false;  // one Save per Setup, whichever view it ran on
    return true;
}
