// UserObject, a world object the player placed from the user palette, and UserObjectEdit, its edit record in the
// game world's edit list: saved pose, snapshot while deleted, stacking links and the four state flags with their
// process-wide counters. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/entities/world_object.h"

struct UserPaletteEntry;  // the palette window's entry (ui/world)
class UserObjectEdit;

// The creation data of a deleted object, enough to make it again.
struct UserObjectSnapshot {
    uint32_t baseId = 0;
    int32_t modelId = 0;
    double position[3] = {0, 0, 0};
    float heading = 0, pitch = 0, bank = 0;
    UID uid;
    int32_t creationValue = 0;
    uint32_t flags = 0;
    int32_t extraValue = 0;
    char name[32] = {};
    char text[256] = {};
};

// What the records and objects call above the entities, filled at start-up by the palette's owner. A null entry
// does nothing (a null answer: 0, false, null).
struct UserObjectLinks {
    // The count of a palette entry changes by delta; the base id of the entry's item.
    void (*adjustEntryCount)(UserPaletteEntry* entry, int delta) = nullptr;
    uint32_t (*entryBaseId)(const UserPaletteEntry* entry) = nullptr;
    // The palette deselects every record.
    void (*deselectAll)() = nullptr;
    // Aligns the record's object to the surface its entry was dropped on.
    void (*alignToDrop)(UserPaletteEntry* entry, UserObjectEdit* record) = nullptr;
    // Opens the sign editor for the record.
    void (*openSignEditor)(UserObjectEdit* record) = nullptr;
    // The current camera's heading (tenths of a degree).
    float (*cameraHeading)() = nullptr;
    // The TYPE of the object definition of a model id (null: none).
    const char* (*definitionType)(int32_t modelId) = nullptr;
    // Makes the object of a snapshot again, bound to the record (restore flag 1, no palette entry).
    void (*addObject)(const UserObjectSnapshot& snapshot, UserObjectEdit* record) = nullptr;
    // The edit list is about to be emptied (a new scene): the palette forgets the records it holds.
    void (*recordsCleared)() = nullptr;
};
UserObjectLinks& UserObjectLink();
int UserObjectLinksMissing(const char** names, int capacity);

class UserObject final : public WorldObject {
public:
    // A palette placement (entry) turns to the camera's heading − 900, takes one from the entry's count and
    // deselects everything; a restore binds to editRecord.
    UserObject(UserObjectEdit* editRecord, const UID& uid, UserPaletteEntry* paletteEntry);
    ~UserObject() override;

    void Build(V3DSCENE* scene) override;
    void SetEditorHighlight(int value) override { SetHighlighted(uint8_t(value)); }
    void SetEditorSelected(int value) override { SetHovered(uint8_t(value)); }
    bool IsPlayerPlaced() const override { return true; }
    bool IsEditorHighlighted() const override { return highlighted != 0; }
    bool IsEditorSelected() const override { return hovered != 0; }
    int GetEditorValue() const override { return int(baseId); }
    void SetEditorValue(int) override {}
    void SyncPhysicsPose() override { ApplyTransform(); }

    void SetHighlighted(uint8_t value) { highlighted = value; }
    void SetHovered(uint8_t value) { hovered = value; }
    bool IsEditable() const { return true; }
    bool IsHighlighted() const { return highlighted != 0; }
    bool IsHovered() const { return hovered != 0; }
    uint32_t GetBaseId() const { return baseId; }
    void SetPaletteEntry(UserPaletteEntry* entry) { paletteEntry = entry; }
    UserPaletteEntry* PaletteEntry() const { return paletteEntry; }
    // Puts the pose into the scene object (and its transform).
    void ApplyTransform();

    UserPaletteEntry* paletteEntry = nullptr;
    UserObjectEdit* editRecord = nullptr;
    uint32_t baseId = 0;
    uint8_t highlighted = 0;
    uint8_t hovered = 0;

private:
    bool headingTaken_ = false;
};

// The user object behind a world object, or null.
inline UserObject* AsUserObject(WorldObject* object) {
    return object && object->IsPlayerPlaced() ? static_cast<UserObject*>(object) : nullptr;
}

class UserObjectEdit {
public:
    // A record of the object (saved pose = its pose, snap points built), appended to the game world's edit list.
    static UserObjectEdit* Create(UserObject* object);
    // Takes the record out of the stacking, frees its snapshot, clears its object's pointer highlight and takes its
    // flags off the counters. The caller frees it.
    static void Destroy(UserObjectEdit* record);
    // Leaves the old support, releases the stacked records and picks the user object below as the new support.
    static void FindSupport(UserObjectEdit* record);
    static void DetachStacked(UserObjectEdit* record);
    // False when already deleted or without an object; else snapshots the object and removes it from the world.
    static bool Delete(UserObjectEdit* record);
    // Only for a deleted record with a snapshot: the object is made again.
    static bool Restore(UserObjectEdit* record);
    // Only for a modified record with an object: back to the saved pose.
    static bool Revert(UserObjectEdit* record);
    static void TakeSnapshot(UserObjectEdit* record, UserObjectSnapshot* snapshot);

    void MarkModified();
    void ClearModified();
    void MarkNew();
    void ClearNew();
    void MarkDeleted();
    void ClearDeleted();
    void MarkAwaiting() { awaitingCreate = 1; }
    void ClearAwaiting() { awaitingCreate = 0; }

    static int modifiedCount, newCount, deletedCount;

    double savedPosition[3] = {0, 0, 0};
    float savedHeading = 0, savedPitch = 0, savedBank = 0;
    float dragHeading = 0;
    UserObject* object = nullptr;
    UserObjectEdit* support = nullptr;
    std::vector<UserObjectEdit*> stacked;
    UserObjectSnapshot* snapshot = nullptr;
    float snapMatrix[16] = {};
    double snapPosition[3] = {0, 0, 0};
    float snapHeading = 0;
    uint8_t modified = 0, isNew = 0, deleted = 0, awaitingCreate = 0;

    ~UserObjectEdit();
};
