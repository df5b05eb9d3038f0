// Fuzz target: bytes as one of the crafting and definition messages into a recipe book and crafting queue behind the
// crafting sink, with a UI manager for the name tables. Input: the message (byte 0 picks one of the family's ten
// numbers), the server data version (19 + byte 1 mod 14), then the payload. Checks: no crash, no read outside the
// message, every kept recipe's slots linked into the held-items map and its counts worked out.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/log.h"
#include "net/messages/tests/recording_buffer.h"
#include "ui/economy/craft_queue.h"
#include "ui/economy/crafting_messages.h"
#include "ui/economy/recipe_book.h"
#include "ui/ui_manager.h"

namespace {

constexpr int kNumbers[] = {2090, 2091, 2092, 2093, 2125, 2126, 2180, 2181, 2183, 2313};

class Pack final : public RecipeSources {
public:
    Pack() {
        for (int i = 0; i < 4; ++i) {
            items[i].Init(100 + i, 1739 + i);
            items[i].count = uint16_t(i * 3);
            items[i].category = i & 1 ? 70 : 0;
        }
    }
    int32_t PackSlotCount() override { return 4; }
    const ItemRecord* PackItem(int32_t slot) override { return &items[slot]; }
    int32_t Reserved(int32_t id, bool baseOnly) override { return queue ? queue->CountReserved(id, baseOnly) : 0; }
    int32_t DataVersion() override { return 30; }
    ItemRecord items[4];
    CraftQueue* queue = nullptr;
};

class Sink final : public CraftingSink {
public:
    Sink() : book(&pack), queue(&book, &pack) { pack.queue = &queue; }
    bool AddRecipe(std::unique_ptr<RecipeRecord>& record) override {
        if (book.Find(record->id))
            return false;
        RecipeRecord& r = *record;
        book.RegisterSlots(r, true);
        if (!book.Insert(record))
            return false;
        book.UpdateCraftability(r, true, nullptr);
        for (int i = 0; i < kRecipeSlots; ++i)
            if (r.slots[i].item.baseId != 0 && !r.links[i])
                std::abort();
        return true;
    }
    void AddCraft(std::unique_ptr<ActiveCraft> craft) override { queue.AddCraft(std::move(craft), 100); }
    void UpdateCraft(const UID& id, int32_t flags, int32_t duration, int32_t progress) override {
        queue.UpdateCraft(id, flags, duration, progress, 100);
    }
    void RemoveCraft(const UID& id) override { queue.RemoveCraft(id); }
    Pack pack;
    RecipeBook book;
    CraftQueue queue;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static UIMgr* ui = [] {
        LogSetLevel(0);
        auto* u = new UIMgr();
        SetTheUIMgr(u);
        return u;
    }();
    (void)ui;
    if (size < 2 || size > 60000)
        return 0;
    Sink sink;
    TheCraftingSink() = &sink;
    const int number = kNumbers[data[0] % (sizeof kNumbers / sizeof kNumbers[0])];
    const int version = 19 + data[1] % 14;
    msgtest::RecordingBuffer in(1 << 16);
    if (in.Load(number, std::vector<uint8_t>(data + 2, data + size)))
        HandleCraftingMessage(number, &in, version);
    TheCraftingSink() = nullptr;
    return 0;
}
