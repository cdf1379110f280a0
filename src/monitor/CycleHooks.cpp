/*
 * Holds the single set of hooks, shared by every caller.
 */
#include "monitor/CycleHooks.h"

CycleHooks& GetCycleHooks()
{
    static CycleHooks hooks;
    return hooks;
}
