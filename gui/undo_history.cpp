// The undo history of the toolkit.
#include "gui/undo_history.h"

#include <algorithm>
#include <vector>

#include "gui/glyph.h"
#include "gui/glyph_message.h"

namespace {

// Keeps one process-wide list of undoable steps and a position that splits it: records below the
// position can be undone, those from it on redone. Undo and Redo move the position and message the
// record's glyph, which does the real work. Handlers may call back into the history, so code that
// goes on after a message checks its state again. Removals outside Clear and Stop go through
// Discard, which keeps each index equal to its slot. Record has no effect until Start has run.
struct History {
    bool exists = false;
    std::vector<UndoRecord*> records;  // oldest first; records[i]->index == i
    int32_t position = 0;              // records below it are applied
    int32_t pendingPosition = -1;
    int32_t limit = 1;
};
History g_history;

int32_t Count() {
    return int32_t(g_history.records.size());
}

UndoRecord* At(int32_t index) {
    return index >= 0 && index < Count() ? g_history.records[size_t(index)] : nullptr;
}

void Send(UndoRecord* record, int code) {
    GlyphMessage m = MakeMessage(code, 0, record->action, record->value, 0, 0, record->index);
    Glyph::SendMessage(record->glyph, &m);
}

// Takes the record out (renumbering the later ones) before its glyph hears of it, so that a handler that touches
// the history sees it consistent; then message 30 and the record is freed.
void Discard(UndoRecord* record, bool adjustPosition, bool notify) {
    History& h = g_history;
    auto it = std::find(h.records.begin(), h.records.end(), record);
    if (it == h.records.end())
        return;
    if (adjustPosition) {
        if (h.position > record->index || (h.position == record->index && h.position == Count()))
            --h.position;
        h.position = std::max(h.position, 0);
        h.pendingPosition = -1;
    }
    h.records.erase(it);
    for (UndoRecord* r : h.records) {
        if (r->index > record->index)
            --r->index;
    }
    // Sent after the erase but before the delete: the glyph can still read the action and value,
    // while the history no longer holds the record.
    if (notify)
        Send(record, GM_UNDO_DISCARDED);
    delete record;
}

bool Contains(const UndoRecord* record) {
    return std::find(g_history.records.begin(), g_history.records.end(), record) != g_history.records.end();
}

}  // namespace

namespace UndoHistory {

void Start() {
    if (g_history.exists)
        Clear();
    g_history.exists = true;
}

void Stop() {
    for (UndoRecord* r : g_history.records)
        delete r;
    // Also puts the limit back to 1, which Clear leaves alone.
    g_history = History{};
}

void SetLimit(int32_t n) {
    g_history.limit = std::max(n, 0);
}

int32_t GetLimit() {
    return g_history.limit;
}
int32_t GetPosition() {
    return g_history.position;
}
int32_t GetCount() {
    return Count();
}

void Record(int32_t action, intptr_t value, Glyph* glyph) {
    History& h = g_history;
    const int32_t c = std::min(h.position, h.limit);
    if (action == 0 || !glyph || h.limit == 0 || !h.exists)
        return;
    // Count is read again each round, since a discard handler may itself remove records.
    while (Count() > c)
        Discard(h.records.back(), true, true);
    auto* record = new UndoRecord{action, value, glyph, Count()};
    // Appended before the oldest is trimmed, so that the new record's index follows the renumbering.
    h.records.push_back(record);
    h.position = std::min(h.position + 1, Count());
    // With limit 3, three records and position 3, the fourth record makes position 4; it goes back
    // to 3, the oldest is dropped and the new record's index falls from 3 to 2.
    if (h.position > h.limit) {
        h.position = h.limit;
        Discard(h.records.front(), false, true);
    }
}

UndoRecord* Undo() {
    History& h = g_history;
    if (h.position <= 0)
        return nullptr;
    h.pendingPosition = h.position;
    // Moves before the message, so the handler already sees the record as redoable. Redo moves
    // after it, once the record is known to have survived.
    --h.position;
    UndoRecord* record = At(h.position);
    if (!record)
        return nullptr;
    Send(record, GM_UNDO);
    // The handler may have discarded the record; then the pointer is stale and is compared, not
    // read.
    return Contains(record) ? record : nullptr;
}

UndoRecord* Redo() {
    History& h = g_history;
    h.pendingPosition = h.position;
    UndoRecord* record = At(h.position);
    if (!record)
        return nullptr;
    Send(record, GM_REDO);
    if (!Contains(record))
        return nullptr;
    ++h.position;
    return record;
}

int32_t RestorePosition() {
    History& h = g_history;
    const int32_t old = h.pendingPosition;
    if (old >= 0)
        h.position = old;
    h.pendingPosition = -1;
    return old;
}

void Clear() {
    History& h = g_history;
    std::vector<UndoRecord*> records;
    // The records move to a local list first, so handlers see an empty history and cannot disturb
    // this loop.
    records.swap(h.records);
    h.position = 0;
    h.pendingPosition = -1;
    for (UndoRecord* r : records) {
        Send(r, GM_UNDO_DISCARDED);
        delete r;
    }
}

void ForgetGlyph(Glyph* glyph) {
    if (!glyph)
        return;
    // Runs from the end so that renumbering leaves the slots still to visit in place; the bound is
    // tested again because a handler may shorten the list.
    for (int32_t i = Count() - 1; i >= 0; --i) {
        if (i < Count() && g_history.records[size_t(i)]->glyph == glyph)
            Discard(g_history.records[size_t(i)], true, true);
    }
}

void RemoveAt(int32_t index) {
    if (index <= g_history.position)
        if (UndoRecord* r = At(index))
            Discard(r, true, true);
}

void RemoveRecord(UndoRecord* record) {
    if (record)
        Discard(record, true, true);
}

void RemoveByValue(intptr_t value) {
    for (UndoRecord* r : g_history.records) {
        if (r->value == value) {
            Discard(r, true, true);
            // Must return here: the erase has invalidated the loop's iterators.
            return;
        }
    }
}

UndoRecord* GetFirst() {
    return At(0);
}

UndoRecord* GetCurrent() {
    // This is the record Redo would take, null when nothing is left to redo.
    return At(g_history.position);
}

UndoRecord* GetBefore(int32_t index) {
    return index <= g_history.position ? At(index - 1) : nullptr;
}

UndoRecord* GetAfter(int32_t index) {
    return At(index + 1);
}

}  // namespace UndoHistory
