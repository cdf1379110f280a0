/*
 * Stores each notice under a mutex and returns a preset answer, counting a box as open from its
 * record until whileOpen has run.
 */
#include "RecordingNotifier.h"

#include <algorithm>

namespace plat {

int RecordingNotifier::Show(const Notice& n) { return Record(n, true); }

void RecordingNotifier::ShowUnwaited(const Notice& n, std::function<void()> closed)
{
    Record(n, false);
    closed();
}

int RecordingNotifier::Record(const Notice& n, bool waited)
{
    {
        std::lock_guard lock(m_mutex);
        m_notices.push_back(n);
        if (waited)
            m_waited.push_back(n);
        m_maxOpen = std::max(m_maxOpen, ++m_open);
    }
    // Runs unlocked: a nested Show from the callback locks the same non-recursive mutex, and it
    // raises m_open to 2, which MaxOpen then reflects.
    if (whileOpen)
        whileOpen();
    std::lock_guard lock(m_mutex);
    --m_open;
    return answer;
}

int RecordingNotifier::MaxOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_maxOpen;
}

std::vector<Notice> RecordingNotifier::Notices() const
{
    std::lock_guard lock(m_mutex);
    return m_notices;
}

std::vector<Notice> RecordingNotifier::Waited() const
{
    std::lock_guard lock(m_mutex);
    return m_waited;
}

void RecordingNotifier::Clear()
{
    std::lock_guard lock(m_mutex);
    m_notices.clear();
    m_waited.clear();
}

} // namespace plat
