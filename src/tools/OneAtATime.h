#pragma once
// A tool's requests one at a time on the UI thread: a request that arrives while another is
// handled (inside its pumping wait or its typing) runs after it, in arrival order.
#include "platform/Messages.h"

#include <deque>
#include <utility>

template <class T>
class OneAtATime {
public:
    // Marks a handling that was not queued (a synchronous ask): posted requests wait for it too.
    class Scope {
    public:
        explicit Scope(OneAtATime& q) : m_q(q) { ++m_q.m_depth; }
        ~Scope() { --m_q.m_depth; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        OneAtATime& m_q;
    };

    // Runs run(request) now when nothing is handled, else keeps it for after. Closing drops
    // what is kept.
    template <class Run>
    void Post(T request, Run run)
    {
        if (m_depth > 0) {
            m_queued.push_back(std::move(request));
            return;
        }
        Scope s(*this);
        run(request);
        while (!m_queued.empty() && !g_bAppClosing.load()) {
            T next = std::move(m_queued.front());
            m_queued.pop_front();
            run(next);
        }
        m_queued.clear();
    }
    bool Busy() const { return m_depth > 0; }
    std::size_t Waiting() const { return m_queued.size(); }

private:
    int m_depth = 0;
    std::deque<T> m_queued;
};
