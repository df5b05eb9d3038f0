// Fuzz target of the character appearance record: the first 40 bytes are unpacked into a character and its parts
// selected through a fake asset cache, then the next 40 (or the same again) are unpacked and selected over the first
// and packed back. The packed record must equal the input except where unpacking clamps or rewrites: a tint above 4
// packs as 0, an age above 4 as 4, and layer word 0 (bytes 12 and 13) is the hair's own when a hair model was present
// and the new style is 0. After the character is gone every part model's reference count is back where it started.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/log.h"
#include "game/entities/character.h"
#include "game/entities/entity_links.h"
#include "game/entities/object_model.h"

namespace {

constexpr uint32_t kCacheReference = 4;  // the cache's own reference: count 1 in the upper 30 bits
// Fake cache: every part number below 200 of every kind has a record (the pattern leaves gaps).
ObjectModel g_parts[5][256];
ObjectModel g_body;

bool Cached(int kind, int number) {
    return number > 0 && number < 200 && (number + kind) % 3 != 0;
}

void InstallFakeCache() {
    for (auto& kind : g_parts)
        for (ObjectModel& m : kind)
            m.refWord = kCacheReference;
    ResourceLinks& r = ResourceLink();
    r.loadCharacterPart = [](int number, int kind, const char*, VFDIR*) -> ObjectModel* {
        if (kind < 0 || kind >= 5 || number < 0 || number > 255)
            __builtin_trap();
        // A missing head falls back to head 000, as the cache's part loader does.
        if (kind == 0 && !Cached(kind, number))
            return &g_parts[0][0];
        return Cached(kind, number) ? &g_parts[kind][number] : nullptr;
    };
    r.findCharacterPart = [](const char*, const char*) -> ObjectModel* { return nullptr; };
    r.queueBoltonForRemoval = [](ObjectModel* m) {
        if (m->RefCount() != 0)
            __builtin_trap();
        m->refWord = kCacheReference;  // the cache takes it back
    };
    r.countPartInstance = [](int, int) {};
}

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kCharAppearanceSize)
        return 0;
    static bool installed = false;
    if (!installed) {
        LogSetLevel(0);  // the actor's destructor logs every character
        InstallFakeCache();
        installed = true;
    }
    const uint8_t* first = data;
    const uint8_t* second = size >= 2 * kCharAppearanceSize ? data + kCharAppearanceSize : data;
    {
        Character c(UID{1, 2});
        std::snprintf(c.animationSetName, sizeof c.animationSetName, "%s", "hmm");
        c.model = &g_body;  // parts are selected only for an actor with a model
        c.SetAppearance(first);
        Check(c.ApplyAppearance(nullptr, false));
        const bool hadHair = c.hairModel != nullptr;
        c.SetAppearance(second);
        Check(c.ApplyAppearance(nullptr, (second[0] & 1) != 0));
        uint8_t packed[kCharAppearanceSize] = {};
        Character::PackAppearance(packed, c);
        for (size_t i = 0; i < kCharAppearanceSize; ++i) {
            uint8_t expected = second[i];
            if (i == 4 && (second[4] >> 4) > 4)
                expected = second[4] & 0x0F;
            if (i == 5 && second[5] > 4)
                expected = 4;
            if ((i == 12 || i == 13) && hadHair && second[1] == 0)
                continue;
            Check(packed[i] == expected);
        }
        // The selected hair is the record's style when the cache has it.
        Check((c.hairModel != nullptr) == Cached(1, second[1]));
        c.model = nullptr;
    }
    for (auto& kind : g_parts)
        for (ObjectModel& m : kind)
            Check(m.refWord == kCacheReference);
    return 0;
}
