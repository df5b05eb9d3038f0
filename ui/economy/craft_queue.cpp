// The crafting queue: grouping of pending crafts by recipe, the status of each row, reservations of pack items and
// the craft a button acts on.
#include "ui/economy/craft_queue.h"

#include <algorithm>
#include <cstdio>

#include "core/number_cast.h"
#include "game/entities/world_commands.h"
#include "ui/economy/recipe_book.h"

namespace {

// A record with a count of 0 stands for one piece, so that stack still offers 1 to Reserve.
int32_t StackCount(const ItemRecord& r) {
    return r.count ? r.count : 1;
}

// Sixteen bytes hold any int32_t: the longest, "-2147483648", takes 11 characters and the
// terminator.
std::string Number(int32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", n);
    return text;
}

}  // namespace

std::string CraftTimeLeft(const ActiveCraft& craft, double now) {
    // The division is between integers, so odd tenths are dropped: with startTime 100 and duration
    // 125 the end is 112, and at now = 105 seven seconds are left.
    const double end = craft.startTime + craft.duration / 10;
    const int64_t left = WholeSeconds(end - now);
    if (left <= 0)
        return "";
    char text[64];
    FormatDuration(left, text, sizeof text, true);
    return text;
}

// The pointer stays valid while crafts_ grows, because the vector moves only the owning pointers.
// It dies with RemoveCraft or Clear.
ActiveCraft* CraftQueue::Find(const UID& id) const {
    for (const auto& c : crafts_)
        if (c->id == id)
            return c.get();
    return nullptr;
}

bool CraftQueue::AddCraft(std::unique_ptr<ActiveCraft> craft, double now) {
    if (!craft)
        return false;
    // A known id is updated in place and the object passed in is freed on return. The answer is
    // false here too, so false does not always mean that nothing changed.
    if (Find(craft->id)) {
        UpdateCraft(craft->id, craft->flags, craft->duration, craft->progress, now);
        return false;
    }
    if (!book_ || !book_->Find(craft->recipeId) || crafts_.size() >= kMaxCrafts)
        return false;
    ActiveCraft* raw = craft.get();
    crafts_.push_back(std::move(craft));
    // Reserving comes before Place, which raises Changed, so the listener already sees the new
    // counts. If the craft's flags show it has started, the UpdateCraft inside Place releases the
    // items again.
    if (!raw->started && raw->progress == 0)
        Reserve(*raw);
    Place(raw, false, now);
    return true;
}

// With regroup set, the craft gets a row even while others wait, and keeps the groupCount its
// caller wrote beforehand.
bool CraftQueue::Place(ActiveCraft* craft, bool regroup, double now) {
    int32_t waiting = 0;
    ActiveCraft* lastRow = nullptr;
    for (const auto& c : crafts_) {
        // The craft itself is already in crafts_, so it must be skipped here; the +1 below adds
        // it. With two others unfinished, the third gives the row a count of 3.
        if (c.get() == craft || c->recipeId != craft->recipeId)
            continue;
        if (!c->Finished())
            ++waiting;
        if (c->hasRow)
            lastRow = c.get();
    }
    if (!regroup && waiting > 0 && !craft->Finished() && lastRow) {
        // Joins the waiting group of its recipe: the group's row counts it.
        lastRow->groupCount = waiting + 1;
        lastRow->countText = Number(waiting + 1);
        craft->hasRow = false;
    } else {
        craft->groupCount = regroup ? craft->groupCount : 1;
        craft->countText = Number(craft->groupCount);
        craft->hasRow = true;
        craft->status = "Pending";
        craft->statusColour = kCraftPendingColour;
        rows_.push_back(craft);
    }
    // The flags now replace the provisional "Pending". This has to follow the hasRow assignment,
    // because UpdateCraft reads hasRow when the craft is finished.
    UpdateCraft(craft->id, craft->flags, craft->duration, craft->progress, now);
    Changed();
    return true;
}

bool CraftQueue::UpdateCraft(const UID& id, int32_t flags, int32_t duration, int32_t progress, double now) {
    ActiveCraft* craft = Find(id);
    if (!craft)
        return false;
    craft->flags = flags;
    craft->duration = duration;
    craft->progress = progress;
    // Back-dates the start on the local clock so that Tick can derive progress from now alone.
    // Whole seconds only: a progress of 57 moves the start back by 5.
    craft->startTime = now - progress / 10;
    // Both old states must be read before SetStatus overwrites them. The status text doubles as
    // the memory that the finish was already announced, so a repeated update neither signals again
    // nor splits the group twice.
    const bool wasStarted = craft->started != 0;
    const bool wasFinished = craft->status == "Finished";
    SetStatus(*craft, now);
    if (craft->Finished() && !(flags & kCraftCompleted) && !wasFinished) {
        if (events.finished)
            events.finished(events.owner);
        if (craft->hasRow) {
            craft->countText = " ";
            // The next waiting craft of the recipe takes the rest of the group on a row of its own.
            for (const auto& c : crafts_) {
                if (c.get() != craft && c->recipeId == craft->recipeId && !c->hasRow) {
                    // A group of 3 hands 2 to its next craft, and Place with regroup set keeps
                    // that number. Place appends to rows_ and leaves crafts_ alone, so this loop's
                    // iterators stay valid.
                    c->groupCount = craft->groupCount - 1;
                    Place(c.get(), true, now);
                    break;
                }
            }
        }
    }
    // Runs once per craft, since SetStatus sets started but never clears it. From here on, the
    // pack items are no longer held for this craft.
    if (!wasStarted && craft->started) {
        Release(craft->id);
        Changed();
    }
    return true;
}

// The first matching flag wins: running and paused together (0x101) show "Paused". The running
// text depends on startTime, so UpdateCraft sets that first. The completed and pending branches
// leave started as it was.
void CraftQueue::SetStatus(ActiveCraft& craft, double now) {
    if (craft.flags & kCraftCompleted) {
        craft.status = "Completed", craft.statusColour = kCraftCompletedColour;
    } else if (craft.flags & kCraftFinished) {
        craft.status = "Finished", craft.statusColour = kCraftFinishedColour;
        craft.started = 1;
    } else if (craft.flags & kCraftPaused) {
        craft.status = "Paused", craft.statusColour = kCraftPendingColour;
        craft.started = 1;
    } else if (craft.flags & kCraftRunning) {
        craft.status = CraftTimeLeft(craft, now), craft.statusColour = kCraftRunningColour;
        craft.started = 1;
    } else {
        craft.status = "Pending", craft.statusColour = kCraftPendingColour;
    }
}

bool CraftQueue::RemoveCraft(const UID& id) {
    auto it = std::find_if(crafts_.begin(), crafts_.end(), [&](const auto& c) { return c->id == id; });
    if (it == crafts_.end())
        return false;
    // Taking ownership out before the erase keeps the craft alive to the end of the method; its
    // address, recipe and id are still needed below.
    std::unique_ptr<ActiveCraft> craft = std::move(*it);
    crafts_.erase(it);
    if (craft->hasRow) {
        rows_.erase(std::remove(rows_.begin(), rows_.end(), craft.get()), rows_.end());
    } else {
        // A craft without a row was counted in its recipe's unfinished row, so that count drops,
        // for example from 3 to 2, and never below 1.
        for (ActiveCraft* row : rows_) {
            if (row->recipeId == craft->recipeId && !row->Finished()) {
                row->groupCount = std::max(row->groupCount - 1, 1);
                row->countText = Number(row->groupCount);
                break;
            }
        }
    }
    if (craft->progress == 0 || !craft->started)
        Release(craft->id);
    Changed();
    return true;
}

void CraftQueue::Clear() {
    // rows_ holds bare pointers into crafts_, so the two must be emptied together. No
    // reservationsChanged event is raised here.
    rows_.clear();
    crafts_.clear();
    reserved_.clear();
}

// With baseOnly clear, a reservation matching by both base and group is still added once. The
// 64-bit sum is capped at INT32_MAX instead of wrapping.
int32_t CraftQueue::CountReserved(int32_t id, bool baseOnly) const {
    int64_t sum = 0;
    for (const ReservedItem& r : reserved_)
        if (r.baseId == id || (!baseOnly && r.groupId == id))
            sum += r.count ? r.count : 1;
    return int32_t(std::min<int64_t>(sum, INT32_MAX));
}

// Works in two passes per component: first stacks of the exact base id, then stacks whose category
// equals that id. If the pack holds too little, whatever was found stays reserved. Without a book
// or pack, as after Detach, nothing is reserved.
void CraftQueue::Reserve(const ActiveCraft& craft) {
    const RecipeRecord* recipe = book_ ? book_->Find(craft.recipeId) : nullptr;
    if (!recipe || !pack_)
        return;
    const int32_t slots = pack_->PackSlotCount();
    for (int i = 0; i < kRecipeComponents; ++i) {
        const RecipeSlot& slot = recipe->slots[i];
        const int32_t id = slot.item.baseId;
        if (id == 0)
            continue;
        int32_t stillNeeded = std::max(slot.needed, 1);
        // What earlier crafts reserved is taken from the earliest stacks first.
        auto offerFrom = [&](const ItemRecord& item, int32_t& taken) {
            const int32_t stack = StackCount(item);
            // Example: 5 are already reserved, the stacks hold 3 and 4, and the slot needs 2. The
            // first stack offers 3 - 5, so nothing, and taken falls to 2; the second offers min(2,
            // 4 - 2) = 2.
            const int32_t offer = std::min(slot.needed, stack - taken);
            if (offer > 0) {
                ReservedItem r;
                r.itemId = item.itemId;
                r.baseId = item.baseId;
                // The group comes from the recipe slot, not from the pack item; CountReserved
                // matches it when baseOnly is clear.
                r.groupId = slot.item.category;
                r.count = std::min(offer, stillNeeded);
                r.craft = craft.id;
                reserved_.push_back(r);
                stillNeeded -= r.count;
            }
            taken -= stack;
        };
        // Counted afresh for each slot, so what this craft's earlier slots reserved is included as
        // well.
        int32_t taken = CountReserved(id, true);
        for (int32_t s = 0; s < slots && stillNeeded > 0; ++s) {
            const ItemRecord* item = pack_->PackItem(s);
            if (item && item->baseId == id)
                offerFrom(*item, taken);
        }
        int32_t previousBase = 0;
        for (int32_t s = 0; s < slots && stillNeeded > 0; ++s) {
            const ItemRecord* item = pack_->PackItem(s);
            // Exact matches had their turn in the first pass. The other base ids each have their
            // own reserved count, hence the recount when the base changes.
            if (!item || item->baseId == 0 || item->category != id || item->baseId == id)
                continue;
            if (item->baseId != previousBase) {
                taken = CountReserved(item->baseId, true);
                previousBase = item->baseId;
            }
            offerFrom(*item, taken);
        }
    }
}

// Drops every reservation of the craft and does nothing if there are none. It raises no event;
// UpdateCraft and RemoveCraft call Changed afterwards.
void CraftQueue::Release(const UID& craft) {
    reserved_.erase(std::remove_if(reserved_.begin(), reserved_.end(),
                                   [&](const ReservedItem& r) { return r.craft == craft; }),
                    reserved_.end());
}

void CraftQueue::Changed() {
    if (events.reservationsChanged)
        events.reservationsChanged(events.owner);
}

bool CraftQueue::AnyCraftFinishing() const {
    bool anyStarted = false;
    for (const auto& c : crafts_) {
        if (!c->started)
            continue;
        anyStarted = true;
        // With duration 300 and progress 260, 40 tenths remain, which is within the limit of 50.
        // Progress beyond the duration gives a negative rest and counts too.
        if (!c->Finished() && c->duration - c->progress <= kFinishingTenths)
            return true;
    }
    return !anyStarted;
}

bool CraftQueue::Tick(double now) {
    bool changed = false;
    for (ActiveCraft* c : rows_) {
        if (!(c->flags & kCraftRunning) || (c->flags & (kCraftPaused | kCraftFinished | kCraftCompleted)))
            continue;
        // Progress follows the clock between server updates: a start of 100 and now = 112.5 give
        // 125 tenths. With duration 300, 175 remain, shown as 17 seconds.
        c->progress = ClampToInteger<int32_t>((now - c->startTime) * 10.0, 0, INT32_MAX, 0);
        // Past the end the row keeps its last text until UpdateCraft brings new flags, and
        // FormatDuration gets no negative time.
        if (c->progress > c->duration)
            continue;
        char text[64];
        FormatDuration((c->duration - c->progress) / 10, text, sizeof text, true);
        if (c->status != text) {
            c->status = text;
            changed = true;
        }
    }
    return changed;
}

// Writes needsConfirm on each call, so the pointer must not be null.
ActiveCraft* CraftQueue::ActionTarget(ActiveCraft* selected, bool completeOrPause, bool confirmed,
                                      bool* needsConfirm) const {
    *needsConfirm = false;
    if (!selected)
        return nullptr;
    // A row standing for several crafts needs no confirmation, because the abort then goes to a
    // queued craft and not to the one with progress.
    if (!completeOrPause && selected->groupCount <= 1 && !confirmed && selected->progress > 0) {
        *needsConfirm = true;
        return nullptr;
    }
    ActiveCraft* pick = selected;
    // crafts_ is in arrival order, so the last match is the newest craft without a row. A finished
    // selection is kept, since the loop tests pick->Finished(); Pause or Complete on an unfinished
    // one skips the loop.
    if (!completeOrPause || selected->Finished()) {
        for (const auto& c : crafts_)
            if (c->recipeId == selected->recipeId && !c->hasRow && !pick->Finished())
                pick = c.get();
    }
    return pick;
}
