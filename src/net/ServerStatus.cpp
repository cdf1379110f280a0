/*
 * Couples a mutex-guarded queue to a single wake-up message. Push and SetReceiver post it and
 * record that in m_bPosted; TakeAll clears the flag and hands over the whole batch, so the next
 * Push posts anew. Pop and Clear leave the flag alone, so a handler may find nothing waiting.
 */
#include "net/ServerStatus.h"

#include "platform/Messages.h"

CServerStatusQueue g_strServerStatus;

void CServerStatusQueue::Push(const std::string& text, const std::string& clientAddress)
{
    std::lock_guard lock(m_mutex);
    // With 512 waiting, the oldest goes and the new text becomes the 512th; m_dropped counts the
    // loss.
    while (m_entries.size() >= kMaxEntries) {
        m_entries.pop_front();
        ++m_dropped;
    }
    m_entries.push_back(ServerStatusEntry {text, clientAddress});
    // Posted under the lock, so SetReceiver(nullptr) cannot race a post to a dying window.
    // One post at a time: a flood while the UI thread is busy must not queue a message per text.
    if (m_receiver && !m_bPosted)
        m_bPosted = plat::PostMessage(m_receiver, WM_SERVER_STATUS, 0, 0);
}

std::deque<ServerStatusEntry> CServerStatusQueue::TakeAll()
{
    std::lock_guard lock(m_mutex);
    m_bPosted = false;
    std::deque<ServerStatusEntry> all;
    // The swap copies no entries, and the caller works through the batch without holding up Push.
    all.swap(m_entries);
    return all;
}

bool CServerStatusQueue::PostPending() const
{
    std::lock_guard lock(m_mutex);
    return m_bPosted;
}

bool CServerStatusQueue::Pop(ServerStatusEntry& out)
{
    std::lock_guard lock(m_mutex);
    if (m_entries.empty())
        return false;
    out = std::move(m_entries.front());
    m_entries.pop_front();
    return true;
}

std::size_t CServerStatusQueue::Size() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

void CServerStatusQueue::Clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    m_dropped = 0;
}

std::size_t CServerStatusQueue::Dropped() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

void CServerStatusQueue::SetReceiver(QObject* receiver)
{
    std::lock_guard lock(m_mutex);
    if (receiver == m_receiver)
        return;
    m_receiver = receiver;
    // A post made to the former receiver tells this one nothing, so waiting texts get a post of
    // their own.
    m_bPosted = false;
    if (m_receiver && !m_entries.empty())
        m_bPosted = plat::PostMessage(m_receiver, WM_SERVER_STATUS, 0, 0);
}

void CServerStatusQueue::ClearReceiver(QObject* receiver)
{
    std::lock_guard lock(m_mutex);
    if (receiver != m_receiver)
        return;
    m_receiver = nullptr;
    m_bPosted = false;
}
