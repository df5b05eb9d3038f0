// The user object and its edit record.
#include "game/entities/user_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/object_model.h"
#include "math/v3d_rotation.h"
#include "scene/v3d_object.h"
#include "scene/v3d_queries.h"

namespace {

// Ties a placed world object to its record in the game world's edit list. Building the object
// finds or creates the record, which then looks for a user object beneath it and joins that one's
// stack. Deleting removes the object but keeps the record with a snapshot, from which Restore asks
// for the object again. Object and record point at each other, and so do a support and the records
// stacked on it, so both ends of a link must change together. Palette calls go through one table
// of function pointers, tested for null before use.
UserObjectLinks g_links;

constexpr uint32_t kNoPick = 0x2000;          // the scene object is left out of picks
constexpr uint32_t kPointerHighlight = 0x7;   // the pointer-highlight bits of the scene object
constexpr uint32_t kSignFlag = 0x100;
constexpr uint32_t kActiveFlag = 0x40;

std::vector<UserObjectEdit*>* EditList() {
    GameWorld* world = TheGameWorld();
    return world ? &world->placedObjects : nullptr;
}

// Cuts both ends of the downward link: the entry in the support's list and the pointer to the
// support. Records stacked on this one are not touched.
void Unlink(UserObjectEdit* record) {
    if (record->support)
        std::erase(record->support->stacked, record);
    record->support = nullptr;
}

// Copies at most size - 1 characters into the cleared buffer, so the last byte stays zero: a
// 32-byte name keeps 31. Null text leaves an empty string.
void CopyText(char* out, size_t size, const char* text) {
    std::memset(out, 0, size);
    if (text)
        std::strncpy(out, text, size - 1);
}

}  // namespace

UserObjectLinks& UserObjectLink() {
    return g_links;
}

// Returns the full number of unset links even when the array is smaller: with five missing and
// capacity 2, two names are written and 5 is returned. Null names just counts.
int UserObjectLinksMissing(const char** names, int capacity) {
    const UserObjectLinks& l = g_links;
    // A link added to UserObjectLinks needs a row here, or its absence goes unreported.
    const std::pair<bool, const char*> rows[] = {
        {l.adjustEntryCount != nullptr, "UserObjectLink.adjustEntryCount"},
        {l.entryBaseId != nullptr, "UserObjectLink.entryBaseId"},
        {l.deselectAll != nullptr, "UserObjectLink.deselectAll"},
        {l.alignToDrop != nullptr, "UserObjectLink.alignToDrop"},
        {l.openSignEditor != nullptr, "UserObjectLink.openSignEditor"},
        {l.cameraHeading != nullptr, "UserObjectLink.cameraHeading"},
        {l.definitionType != nullptr, "UserObjectLink.definitionType"},
        {l.addObject != nullptr, "UserObjectLink.addObject"},
        {l.recordsCleared != nullptr, "UserObjectLink.recordsCleared"},
    };
    int count = 0;
    for (const auto& row : rows)
        if (!row.first) {
            if (names && count < capacity)
                names[count] = row.second;
            ++count;
        }
    return count;
}

// ---- UserObject -------------------------------------------------------------------------------------------------

UserObject::UserObject(UserObjectEdit* record, const UID& id, UserPaletteEntry* entry)
    : WorldObject(id, kEntityObject), paletteEntry(entry), editRecord(record) {
    // The entry decides the base id when there is one. Otherwise a live object on the record is
    // asked first, then the snapshot, which is what a deleted record still has; with neither, the
    // id stays 0.
    if (entry) {
        baseId = g_links.entryBaseId ? g_links.entryBaseId(entry) : 0;
    } else if (record) {
        if (record->object)
            baseId = record->object->GetBaseId();
        else if (record->snapshot)
            baseId = record->snapshot->baseId;
    }
    if (entry) {
        if (g_links.adjustEntryCount)
            g_links.adjustEntryCount(entry, -1);
        if (g_links.deselectAll)
            g_links.deselectAll();
    }
}

// Gives back the unit the constructor took, to whichever entry is set now. Setting the entry to
// null beforehand keeps that unit spent.
UserObject::~UserObject() {
    if (paletteEntry && g_links.adjustEntryCount)
        g_links.adjustEntryCount(paletteEntry, +1);
}

void UserObject::Build(V3DSCENE* scene) {
    // A palette placement faces the camera's heading - 900; done at the first build because the loader gives the
    // new object the drop's angles (0) after constructing it.
    if (paletteEntry && !headingTaken_ && g_links.cameraHeading) {
        // fmod keeps the sign of its input, so a negative result is shifted up: a camera heading
        // of 300 gives -600, then 3000.
        float h = std::fmod(g_links.cameraHeading() - 900.0f, 3600.0f);
        SetOrientation(h < 0 ? h + 3600.0f : h, pitch, bank);
    }
    // Set on the first build of any object, so a later rebuild does not overwrite a heading chosen
    // since.
    headingTaken_ = true;
    const char* type = g_links.definitionType ? g_links.definitionType(modelId) : nullptr;
    if (type && std::strstr(type, "_edit"))
        flags |= kSignFlag;
    if (model && (model->animation || FindModelNodeProperty(model, "altmat", true)))
        flags |= kActiveFlag;
    WorldObject::Build(scene);
    // The object draws itself so the editor's marks (placed, selected, snap candidate) tint it.
    if (sceneObject)
        V3D_SetObjectDrawCallback(sceneObject, WorldObjectDrawCallback);
    ApplyTransform();
    UserObjectEdit* record = editRecord;
    // A record given to the constructor is bound to this object, which closes the link that Delete
    // cut. Otherwise the world is searched before a record is made, so an object that already has
    // one gets no second.
    if (record) {
        record->object = this;
    } else if (GameWorld* world = TheGameWorld()) {
        record = world->FindObjectEdit(this);
        if (!record)
            record = UserObjectEdit::Create(this);
    }
    editRecord = record;
    if (!record)
        return;
    // Alignment runs before FindSupport because the support search casts from the object's
    // position.
    if (paletteEntry) {
        record->MarkNew();
        if (g_links.alignToDrop)
            g_links.alignToDrop(paletteEntry, record);
    }
    UserObjectEdit::FindSupport(record);
    if (paletteEntry && (flags & kSignFlag) && g_links.openSignEditor)
        g_links.openSignEditor(record);
}

// Without a scene object nothing happens, physics included. The physics pose is refreshed last,
// after the scene transform has been computed from the new position and angles.
void UserObject::ApplyTransform() {
    if (!sceneObject)
        return;
    const double p[3] = {Pos.x, Pos.y, Pos.z};
    V3D_SetObjectPosition(sceneObject, p);
    V3D_SetObjectRotation(sceneObject, heading, pitch, bank);
    V3D_UpdateSceneObject(sceneObject);
    V3D_ComputeObjectTransform(sceneObject);
    if (physicsInstance && PhysicsLink().refreshPose)
        PhysicsLink().refreshPose(physicsInstance);
}

// ---- UserObjectEdit ---------------------------------------------------------------------------------------------

int UserObjectEdit::modifiedCount = 0;
int UserObjectEdit::newCount = 0;
int UserObjectEdit::deletedCount = 0;

namespace {

// Sets or clears one state flag of a record, keeping its counter equal to the number of records with it set.
void SetCounted(uint8_t& flag, int& count, bool on) {
    // A repeated set or clear leaves the counter alone, so Destroy followed by the destructor does
    // not subtract twice.
    if (bool(flag) == on)
        return;
    flag = on ? 1 : 0;
    count += on ? 1 : -1;
}

}  // namespace

void UserObjectEdit::MarkModified() {
    SetCounted(modified, modifiedCount, true);
}
void UserObjectEdit::ClearModified() {
    SetCounted(modified, modifiedCount, false);
}
void UserObjectEdit::MarkNew() {
    SetCounted(isNew, newCount, true);
}
void UserObjectEdit::ClearNew() {
    SetCounted(isNew, newCount, false);
}
void UserObjectEdit::MarkDeleted() {
    SetCounted(deleted, deletedCount, true);
}
void UserObjectEdit::ClearDeleted() {
    SetCounted(deleted, deletedCount, false);
}

UserObjectEdit::~UserObjectEdit() {
    // A record freed without Destroy still keeps the counters exact.
    ClearModified();
    // The stacking links are not undone here; a record that still has a support or stacked records
    // must pass through Destroy first, or its neighbours keep pointers to freed memory.
    ClearNew();
    ClearDeleted();
    delete snapshot;
}

// The pose saved here is the one Revert goes back to. A null object gives a record with a zero
// pose, and without a game world the record is returned but stands in no list.
UserObjectEdit* UserObjectEdit::Create(UserObject* object) {
    auto* record = new UserObjectEdit;
    record->object = object;
    if (object) {
        record->savedPosition[0] = object->Pos.x;
        record->savedPosition[1] = object->Pos.y;
        record->savedPosition[2] = object->Pos.z;
        record->savedHeading = object->heading;
        record->savedPitch = object->pitch;
        record->savedBank = object->bank;
        object->editRecord = record;
        BuildSnapList(object->model);
    }
    if (auto* list = EditList())
        list->push_back(record);
    return record;
}

// The record stays in the world's edit list, since nothing here erases it.
void UserObjectEdit::Destroy(UserObjectEdit* record) {
    if (!record)
        return;
    Unlink(record);
    // Clears the pointers directly; calling Unlink on these records would erase from the vector
    // being walked.
    for (UserObjectEdit* s : record->stacked)
        s->support = nullptr;
    record->stacked.clear();
    record->stacked.shrink_to_fit();
    delete record->snapshot;
    record->snapshot = nullptr;
    if (record->object) {
        if (record->object->sceneObject)
            record->object->sceneObject->flags &= ~kPointerHighlight;
        // The object may have been bound to another record meanwhile, and that link must survive.
        if (record->object->editRecord == record)
            record->object->editRecord = nullptr;
    }
    record->ClearModified();
    record->ClearDeleted();
    record->ClearNew();
}

void UserObjectEdit::DetachStacked(UserObjectEdit* record) {
    if (!record)
        return;
    Unlink(record);
    for (UserObjectEdit* s : record->stacked)
        s->support = nullptr;
    record->stacked.clear();
}

void UserObjectEdit::FindSupport(UserObjectEdit* record) {
    if (!record || !record->object)
        return;
    UserObject* object = record->object;
    V3DOBJECT* own = object->sceneObject;
    // The object is hidden from picks so that the segment cannot hit it. The earlier state of the
    // bit is kept, so an object that was already left out remains so afterwards.
    const bool hadNoPick = own && (own->flags & kNoPick);
    if (own)
        own->flags |= kNoPick;
    DetachStacked(record);
    GameWorld* world = TheGameWorld();
    if (world && world->scene) {
        // The segment runs from 50 above the object's position to 50 below: at height 100 it goes
        // from 150 to 50.
        const double from[3] = {object->Pos.x, object->Pos.y, object->Pos.z + 50.0};
        const double to[3] = {object->Pos.x, object->Pos.y, object->Pos.z - 50.0};
        double x, y, z;
        float distance, normal[3];
        const char* surface = nullptr;
        V3DOBJECT* hit = nullptr;
        if (V3D_PickSegment(world->scene, from, to, &x, &y, &z, &distance, normal, &surface, &hit, 15) && hit &&
            hit->kind == V3D_OBJ_MODEL) {
            auto* owner = reinterpret_cast<SceneInstance*>(V3D_GetObjectUserData(hit));
            // The kind is tested before the cast, as the user data may belong to another sort of
            // entity.
            if (owner && owner->kind == kEntityObject) {
                if (UserObjectEdit* below = world->FindObjectEdit(static_cast<WorldObject*>(owner));
                    below && below != record) {
                    record->support = below;
                    below->stacked.push_back(record);
                }
            }
        }
    }
    if (own && !hadNoPick)
        own->flags &= ~kNoPick;
}

// Copies values and text out of the object, so the snapshot stays usable once the object is gone.
// A new snapshot field must be filled here too.
void UserObjectEdit::TakeSnapshot(UserObjectEdit* record, UserObjectSnapshot* s) {
    if (!record || !record->object || !s)
        return;
    const UserObject* o = record->object;
    s->baseId = o->GetBaseId();
    s->modelId = o->modelId;
    s->position[0] = o->Pos.x;
    s->position[1] = o->Pos.y;
    s->position[2] = o->Pos.z;
    s->heading = o->heading;
    s->pitch = o->pitch;
    s->bank = o->bank;
    s->uid = o->uid;
    s->creationValue = o->creationValue;
    s->flags = o->flags;
    s->extraValue = o->extraValue;
    CopyText(s->name, sizeof s->name, o->name);
    CopyText(s->text, sizeof s->text, o->text);
}

bool UserObjectEdit::Delete(UserObjectEdit* record) {
    if (!record || record->deleted || !record->object)
        return false;
    record->MarkDeleted();
    DetachStacked(record);
    // A record deleted again after a restore reuses its old snapshot, and TakeSnapshot overwrites
    // the contents.
    if (!record->snapshot)
        record->snapshot = new UserObjectSnapshot;
    TakeSnapshot(record, record->snapshot);
    UserObject* object = record->object;
    // The snapshot is complete and both pointers are cut before the world removes the object, so
    // the record keeps no pointer to it.
    record->object = nullptr;
    object->editRecord = nullptr;
    if (GameWorld* world = TheGameWorld())
        world->RemoveObject(object);
    return true;
}

// The snapshot is kept after the call. The record gets its object pointer back when the new object
// is built with this record.
bool UserObjectEdit::Restore(UserObjectEdit* record) {
    if (!record || !record->deleted || !record->snapshot)
        return false;
    record->ClearDeleted();
    if (g_links.addObject)
        g_links.addObject(*record->snapshot, record);
    return true;
}

bool UserObjectEdit::Revert(UserObjectEdit* record) {
    if (!record || !record->modified || !record->object)
        return false;
    UserObject* o = record->object;
    o->SetPosition(record->savedPosition);
    o->SetOrientation(record->savedHeading, record->savedPitch, record->savedBank);
    o->ApplyTransform();
    record->ClearModified();
    return true;
}
