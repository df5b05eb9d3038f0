// The crafting queue as the client knows it: the crafts the server accepted, in arrival order, grouped into one row
// per recipe while they wait, with each row's count and status text; the pack items that pending crafts reserve; and
// which craft a Complete, Pause or Abort acts on. The window (ActiveRecipesWnd) shows the rows. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/entities/uid.h"

class RecipeBook;
class RecipeSources;

enum CraftFlags : int32_t {
    kCraftRunning = 0x1,
    kCraftFinished = 0x2,
    kCraftCompleted = 0x4,
    kCraftPaused = 0x100,
};

// Palette colours of the queue rows.
enum CraftColour : int32_t {
    kCraftPendingColour = 143,
    kCraftRunningColour = 144,
    kCraftFinishedColour = 145,
    kCraftCompletedColour = 146,
};

struct ActiveCraft {
    UID id;
    int32_t recipeId = 0;
    int32_t flags = 0;
    int32_t duration = 0;  // tenths of a second
    int32_t progress = 0;  // tenths of a second
    double startTime = 0;  // game clock seconds
    bool hasRow = false;
    int32_t groupCount = 0;
    uint8_t started = 0;
    // The row's cells.
    std::string countText;
    std::string status;
    int32_t statusColour = kCraftPendingColour;

    bool Finished() const { return (flags & kCraftFinished) != 0; }
};

// One pack stack reserved by one pending craft.
struct ReservedItem {
    int32_t itemId = 0;
    int32_t baseId = 0;
    int32_t groupId = 0;
    int32_t count = 0;
    UID craft;
};

class CraftQueue {
public:
    static constexpr size_t kMaxCrafts = 512;
    static constexpr int32_t kFinishingTenths = 50;

    // The queue tells its owner of what the rows cannot show: a finished craft's sound and a change of the
    // reservations (the recipes' craftability follows).
    struct Events {
        void* owner = nullptr;
        void (*finished)(void* owner) = nullptr;
        void (*reservationsChanged)(void* owner) = nullptr;
    };

    CraftQueue(RecipeBook* book, RecipeSources* pack) : book_(book), pack_(pack) {}
    Events events;

    // Keeps the craft (true), or applies its values to the known craft of the same ids, or refuses it (a recipe the
    // book does not know, or a full queue: false).
    bool AddCraft(std::unique_ptr<ActiveCraft> craft, double now);
    // False when the craft is unknown.
    bool UpdateCraft(const UID& id, int32_t flags, int32_t duration, int32_t progress, double now);
    // False when the craft is unknown.
    bool RemoveCraft(const UID& id);
    void Clear();
    // The book and the pack are going away: nothing further is reserved or looked up.
    void Detach() { book_ = nullptr, pack_ = nullptr; }

    int32_t CountReserved(int32_t id, bool baseOnly) const;
    // True when no craft has started, or a started, unfinished craft is within 5 seconds of its end.
    bool AnyCraftFinishing() const;
    // Running, unpaused rows show their time left; true when a status changed.
    bool Tick(double now);

    // The craft a button acts on for the selected row's craft: a Complete on a finished craft is that craft; an
    // abort acts on the group's last queued craft. needsConfirm is set (and null answered) for an abort of a single
    // craft that has progress.
    ActiveCraft* ActionTarget(ActiveCraft* selected, bool completeOrPause, bool confirmed, bool* needsConfirm) const;

    // The crafts with rows, in the order the rows were made.
    const std::vector<ActiveCraft*>& Rows() const { return rows_; }
    const std::vector<std::unique_ptr<ActiveCraft>>& Crafts() const { return crafts_; }
    ActiveCraft* Find(const UID& id) const;
    size_t ReservedCount() const { return reserved_.size(); }

private:
    bool Place(ActiveCraft* craft, bool regroup, double now);
    void Reserve(const ActiveCraft& craft);
    void Release(const UID& craft);
    void SetStatus(ActiveCraft& craft, double now);
    void Changed();

    RecipeBook* book_;
    RecipeSources* pack_;
    std::vector<std::unique_ptr<ActiveCraft>> crafts_;
    std::vector<ActiveCraft*> rows_;
    std::vector<ReservedItem> reserved_;
};

// The time left of a running craft ("" once it is over).
std::string CraftTimeLeft(const ActiveCraft& craft, double now);
