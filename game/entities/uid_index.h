// An open-addressing table from UID to one entity pointer: the registries' lookup beside their ordered maps (a find
// is one or two probes of 16-byte slots where the ordered map walks a dozen tree nodes spread through memory). Not
// locked: its owner's lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/entities/uid.h"

template <class T>
class UidIndex {
public:
    // The entry of the UID, null when there is none.
    T* Find(const UID& uid) const {
        if (slots_.empty())
            return nullptr;
        for (size_t i = Home(uid);; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (!s.value)
                return nullptr;
            if (s.uid == uid)
                return s.value;
        }
    }
    // Files value (not null) under the UID, replacing what was there.
    void Set(const UID& uid, T* value) {
        if (!value)
            return;
        if ((count_ + 1) * 2 > slots_.size())
            Grow();
        for (size_t i = Home(uid);; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (!s.value) {
                s = {uid, value};
                ++count_;
                return;
            }
            if (s.uid == uid) {
                s.value = value;
                return;
            }
        }
    }
    // Removes the UID's entry, if any: the entries after it in its run move back, so that no probe stops short.
    void Erase(const UID& uid) {
        if (slots_.empty())
            return;
        size_t i = Home(uid);
        for (;; i = (i + 1) & mask_) {
            if (!slots_[i].value)
                return;
            if (slots_[i].uid == uid)
                break;
        }
        --count_;
        for (size_t next = (i + 1) & mask_;; next = (next + 1) & mask_) {
            Slot& candidate = slots_[next];
            if (!candidate.value)
                break;
            // The candidate may fill the hole when its home does not lie in (hole, candidate], cyclically.
            const size_t home = Home(candidate.uid);
            const bool between = i <= next ? (home > i && home <= next) : (home > i || home <= next);
            if (between)
                continue;
            slots_[i] = candidate;
            i = next;
        }
        slots_[i] = Slot{};
    }
    void Clear() {
        slots_.clear();
        mask_ = 0;
        count_ = 0;
    }
    size_t Count() const { return count_; }

private:
    struct Slot {
        UID uid;
        T* value = nullptr;
    };

    size_t Home(const UID& uid) const {
        const uint64_t key = (uint64_t(uid.high) << 32 | uid.low) * 0x9E3779B97F4A7C15ull;
        return size_t(key >> 32) & mask_;
    }
    // Twice the room (at least 16 slots), every entry filed again: at most half the slots are ever in use.
    void Grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
        mask_ = slots_.size() - 1;
        count_ = 0;
        for (const Slot& s : old)
            if (s.value)
                Set(s.uid, s.value);
    }

    std::vector<Slot> slots_;
    size_t mask_ = 0;
    size_t count_ = 0;
};
