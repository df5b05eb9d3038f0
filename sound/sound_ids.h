// Generation-checked ids of records that come and go (playing sounds, program instances): the slot index + 1 in the
// low 16 bits, the slot's generation in the high 16 bits, 0 for none. A slot whose generations are used up is
// retired instead of wrapping, so an id that was handed out once never names a later record.
#pragma once

#include <cstdint>
#include <vector>

template <typename T>
class SoundIds {
public:
    static constexpr uint32_t kMaxSlots = 0xFFFF;

    // The record's new id; 0 when every slot is taken or retired.
    uint32_t Assign(T* record) {
        uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else if (slots_.size() < kMaxSlots) {
            index = uint32_t(slots_.size());
            slots_.push_back({});
        } else {
            return 0;
        }
        Slot& slot = slots_[index];
        ++slot.generation;  // a slot at the last generation is never freed, so this stays in 1..0xFFFF
        slot.record = record;
        return (uint32_t(slot.generation) << 16) | (index + 1);
    }

    // The record of a live id, null for 0, an unknown id or an id whose record was released.
    T* Resolve(uint32_t id) const {
        const uint32_t index = (id & 0xFFFF) - 1;
        if (id == 0 || index >= slots_.size())
            return nullptr;
        const Slot& slot = slots_[index];
        return slot.record && slot.generation == (id >> 16) ? slot.record : nullptr;
    }

    // Frees the id's slot for a later record (with the next generation), or retires it after its last one.
    void Release(uint32_t id) {
        if (!Resolve(id))
            return;
        const uint32_t index = (id & 0xFFFF) - 1;
        slots_[index].record = nullptr;
        if (slots_[index].generation < 0xFFFF)
            free_.push_back(index);
    }

    // Releases every live record, then calls fn with it; the lowest slot is the next one taken.
    template <typename Fn>
    void ReleaseAll(Fn&& fn) {
        for (uint32_t i = uint32_t(slots_.size()); i > 0; --i) {
            T* record = slots_[i - 1].record;
            if (!record)
                continue;
            Release((uint32_t(slots_[i - 1].generation) << 16) | i);
            fn(record);
        }
    }

private:
    struct Slot {
        T* record = nullptr;
        uint16_t generation = 0;
    };
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
};
