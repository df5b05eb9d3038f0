// The undo history: a bounded list of records naming a glyph, an action code and a value. Undo and redo hand a
// record back to its glyph as message 31 or 32; the glyph performs the change. Main thread only.
#pragma once

#include <cstdint>

struct Glyph;

struct UndoRecord {
    int32_t action;  // the glyph's own action code; never 0
    intptr_t value;  // the glyph's own value (pointer-wide)
    Glyph* glyph;    // performs undo and redo of this record
    int32_t index;   // position in the history, 0 = oldest
};

namespace UndoHistory {

// Creates the history, or discards every record of an existing one (message 30 to each).
void Start();
// Discards every record without messages and frees the history.
void Stop();
void SetLimit(int32_t n);  // negative: 0
int32_t GetLimit();
int32_t GetPosition();
int32_t GetCount();
// Drops the redo tail (message 30 each), appends the record and keeps at most the limit (the oldest goes).
void Record(int32_t action, intptr_t value, Glyph* glyph);
// Message 31 for the record before the position (null when none); message 32 for the record at the position.
UndoRecord* Undo();
UndoRecord* Redo();
int32_t RestorePosition();
void Clear();
void ForgetGlyph(Glyph* glyph);
void RemoveAt(int32_t index);
void RemoveRecord(UndoRecord* record);
void RemoveByValue(intptr_t value);
UndoRecord* GetFirst();
UndoRecord* GetCurrent();
UndoRecord* GetBefore(int32_t index);
UndoRecord* GetAfter(int32_t index);

}  // namespace UndoHistory
