#pragma once
// An ordered list of the implementations of one small interface (alert channels, page writers,
// status panes, views). A registration undoes itself when its owner lets go of it, so nothing
// calls a part that is gone.
#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace plat {

template <class I>
class Registry {
public:
    class Registration {
    public:
        Registration() = default;
        Registration(Registry* r, I* item) : m_registry(r), m_item(item) {}
        Registration(Registration&& o) noexcept : m_registry(std::exchange(o.m_registry, nullptr)), m_item(o.m_item) {}
        Registration& operator=(Registration&& o) noexcept
        {
            if (this != &o) {
                Reset();
                m_registry = std::exchange(o.m_registry, nullptr);
                m_item = o.m_item;
            }
            return *this;
        }
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration() { Reset(); }
        void Reset()
        {
            if (m_registry)
                m_registry->Remove(m_item);
            m_registry = nullptr;
        }

    private:
        Registry* m_registry = nullptr;
        I* m_item = nullptr;
    };

    // Lower order runs first; equal orders keep the order of registration.
    [[nodiscard]] Registration Add(I* item, int order = 0)
    {
        std::lock_guard lock(m_lock);
        auto at = std::upper_bound(m_items.begin(), m_items.end(), order,
                                   [](int o, const Entry& e) { return o < e.order; });
        m_items.insert(at, Entry {item, order});
        return Registration(this, item);
    }

    // Calls f on each item, in order, outside the lock (f may register or unregister).
    template <class F>
    void ForEach(F&& f) const
    {
        for (I* item : Items())
            f(*item);
    }

    std::vector<I*> Items() const
    {
        std::lock_guard lock(m_lock);
        std::vector<I*> out;
        out.reserve(m_items.size());
        for (const Entry& e : m_items)
            out.push_back(e.item);
        return out;
    }

    // The first registered item, or null.
    I* First() const
    {
        std::lock_guard lock(m_lock);
        return m_items.empty() ? nullptr : m_items.front().item;
    }

    bool Empty() const
    {
        std::lock_guard lock(m_lock);
        return m_items.empty();
    }

private:
    struct Entry {
        I* item;
        int order;
    };
    void Remove(I* item)
    {
        std::lock_guard lock(m_lock);
        auto it = std::find_if(m_items.begin(), m_items.end(), [item](const Entry& e) { return e.item == item; });
        if (it != m_items.end())
            m_items.erase(it);
    }

    mutable std::mutex m_lock;
    std::vector<Entry> m_items;
};

} // namespace plat
