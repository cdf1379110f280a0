#pragma once
// Status texts of the web server on their way to the ping list view: a locked first-in
// first-out queue, filled by the server's threads and emptied on the UI thread.
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

class QObject;

struct ServerStatusEntry {
    std::string text;
    // The client's dotted address, set only by the server from the socket's peer address
    // for a request it answered; empty for every other text (POST lines, notices).
    std::string clientAddress;
};

class CServerStatusQueue {
public:
    // Beyond this many waiting texts the oldest are dropped, so a flood cannot grow memory.
    static constexpr std::size_t kMaxEntries = 512;

    // Queues a copy and posts WM_SERVER_STATUS to the receiver, when one is set and no post
    // of the queue is still waiting for it: however many texts wait, one message is pending.
    void Push(const std::string& text, const std::string& clientAddress = std::string());
    // The receiver's handler: every waiting entry, oldest first; the next Push posts again.
    std::deque<ServerStatusEntry> TakeAll();
    // Takes the oldest entry; false when the queue is empty.
    bool Pop(ServerStatusEntry& out);
    std::size_t Size() const;
    void Clear();
    // Entries dropped because the queue was full, since the last Clear.
    std::size_t Dropped() const;

    // The window that hears of new texts (the ping list view); nullptr stops the posts.
    // Safe against a receiver going away: set nullptr before it is destroyed. Texts already
    // waiting are announced to a new receiver.
    void SetReceiver(QObject* receiver);
    // SetReceiver(nullptr) only while receiver is still the one set: a window going away
    // leaves a later one its texts.
    void ClearReceiver(QObject* receiver);
    // A post is waiting for the receiver's TakeAll.
    bool PostPending() const;

private:
    mutable std::mutex m_mutex;
    std::deque<ServerStatusEntry> m_entries;
    std::size_t m_dropped = 0;
    QObject* m_receiver = nullptr;  // guarded by m_mutex
    bool m_bPosted = false;         // guarded by m_mutex
};

extern CServerStatusQueue g_strServerStatus;
