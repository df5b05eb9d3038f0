// What the throttled managers (auction, guild) share to tell their windows of changes: a fixed pool of event
// records with a free list, and a listener set delivered in registration order that tolerates listeners leaving or
// joining during a delivery. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// N records; Take gives a cleared record or null when all are out, Give returns one.
template <class Record, int N>
class EventPool {
    static_assert(N > 0 && N < 0xFFFF, "indices are 16-bit");

public:
    EventPool() {
        for (int i = 0; i < N; ++i)
            next_[i] = static_cast<uint16_t>(i + 1);
        free_ = 0;
    }
    Record* Take() {
        if (free_ >= N)
            return nullptr;
        const int i = free_;
        free_ = next_[i];
        records_[i] = Record{};
        ++used_;
        return &records_[i];
    }
    void Give(Record* record) {
        const ptrdiff_t i = record - records_;
        if (i < 0 || i >= N)
            return;
        next_[i] = static_cast<uint16_t>(free_);
        free_ = static_cast<int>(i);
        --used_;
    }
    int Used() const { return used_; }

private:
    Record records_[N];
    uint16_t next_[N];
    int free_ = 0;
    int used_ = 0;
};

// Listeners in the order they joined. A listener that leaves during a delivery is skipped from then on; one that
// joins during a delivery first hears the next event.
template <class Listener>
class ListenerSet {
public:
    void Insert(Listener* l) {
        for (Listener* x : list_)
            if (x == l)
                return;
        list_.push_back(l);
    }
    void Erase(Listener* l) {
        for (Listener*& x : list_)
            if (x == l)
                x = nullptr;
        if (depth_ == 0)
            Compact();
    }
    bool Contains(const Listener* l) const {
        for (Listener* x : list_)
            if (x == l)
                return true;
        return false;
    }
    // Calls deliver(listener) in order until one returns true; true when one did.
    template <class Call>
    bool Deliver(Call&& deliver) {
        ++depth_;
        bool taken = false;
        const size_t count = list_.size();
        for (size_t i = 0; i < count && i < list_.size(); ++i) {
            Listener* l = list_[i];
            if (l && deliver(l)) {
                taken = true;
                break;
            }
        }
        if (--depth_ == 0)
            Compact();
        return taken;
    }
    size_t Size() const {
        size_t n = 0;
        for (Listener* x : list_)
            n += x != nullptr;
        return n;
    }

private:
    void Compact() {
        size_t out = 0;
        for (Listener* x : list_)
            if (x)
                list_[out++] = x;
        list_.resize(out);
    }

    std::vector<Listener*> list_;
    int depth_ = 0;
};
