/*
 * Holds one registry for each kind of part around the cycle, each built on first use, so parts can
 * register before or after the cycle first asks for them.
 */
#include "monitor/CycleParts.h"

namespace cycle {

plat::Registry<IAlertChannel>& AlertChannels()
{
    static plat::Registry<IAlertChannel> r;
    return r;
}

plat::Registry<IPageWriter>& PageWriters()
{
    static plat::Registry<IPageWriter> r;
    return r;
}

plat::Registry<IStatusRowSink>& StatusRowSinks()
{
    static plat::Registry<IStatusRowSink> r;
    return r;
}

plat::Registry<IServiceChecker>& ServiceCheckers()
{
    static plat::Registry<IServiceChecker> r;
    return r;
}

plat::Registry<IIntervalWaitFrame>& IntervalWaitFrames()
{
    static plat::Registry<IIntervalWaitFrame> r;
    return r;
}

// The alert environment takes the first entry and skips the trace when there is none.
plat::Registry<ITraceOnFailure>& FailureTracers()
{
    static plat::Registry<ITraceOnFailure> r;
    return r;
}

plat::Registry<IModemPager>& ModemPagers()
{
    static plat::Registry<IModemPager> r;
    return r;
}

} // namespace cycle
