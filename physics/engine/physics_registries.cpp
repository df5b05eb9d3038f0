// The engine's definition registries (objects by name, by file, by preload id, levels and ragdolls), their load
// events and the pending record of the next scene object.
#include <memory>
#include <new>
#include <string>

#include "core/file_layer.h"
#include "core/log.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/file_stream.h"
#include "physics/engine/physics_engine_impl.h"
#include "physics/engine/physics_events.h"

namespace {

// Reads a definition opened by a loader in the next drain; on failure its registry entry goes and the definition
// is destroyed, so callers that kept the handle find it stale.
template <class Key>
class LoadPreLoadedObjectEvent final : public IPhysicsEvent {
public:
    LoadPreLoadedObjectEvent(IPhysicsFileStream* stream, uint32_t handle, Key key, PhysicsEngineImpl* engine)
        : stream_(stream), handle_(handle), key_(std::move(key)), engine_(engine) {}

    // Runs when the engine drains its events. On a discard the registry entry and the definition
    // are left as they are, and the stream is released when the event is destroyed.
    void Execute(bool discard) override {
        if (discard)
            return;
        // The handle is resolved only now, because the definition may have been destroyed between
        // the post and this drain; a stale handle then takes the failure path without a log line.
        IPhysicsObject* object = PhysicsHandleMgr<IPhysicsObject>::Get(handle_);
        if (object && stream_ && object->Load(stream_.get(), true))
            return;
        // The entry goes before the definition is destroyed, so a lookup by id is not handed a
        // handle that is about to go stale.
        Erase(key_);
        if (object) {
            LogPrintf(1, "Physics: \"%s\" could not be read\n", stream_ ? stream_->GetName().c_str() : "(none)");
            PhysicsHandleMgr<IPhysicsObject>::Destroy(handle_);
        }
        handle_ = 0;
    }

private:
    // Chosen by the type of the key, so an event with another key type needs its own overload that
    // reaches the matching registry.
    void Erase(int32_t id) { engine_->ErasePreloaded(id); }

    std::unique_ptr<IPhysicsFileStream> stream_;
    uint32_t handle_;
    Key key_;
    PhysicsEngineImpl* engine_;
};

// Declared ahead of its body because LoadLevelEvent rebuilds definitions through it.
uint32_t CreateObject(void* description);

// Reads a level's collision file in the next drain; without one, or when it is refused, the definition is built
// from the level record itself. Only when neither gives a shape does the registry entry go.
class LoadLevelEvent final : public IPhysicsEvent {
public:
    // Takes ownership of the stream, which may be null. The level record is only borrowed and is
    // read when the event runs, so it must stay alive until then.
    LoadLevelEvent(IPhysicsFileStream* stream, uint32_t handle, std::string name, void* level,
                   PhysicsEngineImpl* engine)
        : stream_(stream), handle_(handle), name_(std::move(name)), level_(level), engine_(engine) {}

    void Execute(bool discard) override {
        if (discard)
            return;
        IPhysicsObject* object = PhysicsHandleMgr<IPhysicsObject>::Get(handle_);
        if (!object)
            return;
        // A file counts as read only when nothing is left over: one that loads but still has bytes
        // behind it is refused and goes on to the build below.
        if (stream_ && object->Load(stream_.get(), true) && stream_->GetStream() &&
            stream_->GetStream()->bytesLeft() == 0)
            return;
        if (stream_)
            LogPrintf(1, "Physics: level collision \"%s\" refused\n", stream_->GetName().c_str());
        // A file read in part may have left shapes: the build starts from a new, empty definition under the name.
        if (object->GetShapeCount() > 0) {
            // From here the handle that LoadLevel returned is stale. Code that needs the level
            // after the drain should look it up by name again.
            PhysicsHandleMgr<IPhysicsObject>::Destroy(handle_);
            handle_ = level_ ? CreateObject(level_) : 0;
            object = PhysicsHandleMgr<IPhysicsObject>::Get(handle_);
        }
        const auto build = GetPhysicsSceneFactories().buildLevelObject;
        // The build may report success and still give no shape, so the count is checked too; an
        // empty level definition is not kept.
        if (object && level_ && build && build(object, level_, name_.c_str()) && object->GetShapeCount() > 0) {
            // Writes the handle back under the name, since it may be the replacement made above;
            // when the first definition was kept this stores the same value again.
            engine_->SetLevel(name_, handle_);
            return;
        }
        engine_->EraseLevel(name_);
        PhysicsHandleMgr<IPhysicsObject>::Destroy(handle_);
    }

private:
    std::unique_ptr<IPhysicsFileStream> stream_;
    uint32_t handle_;
    std::string name_;
    void* level_;
    PhysicsEngineImpl* engine_;
};

// Answers 0 when no factory is installed; callers find that out by resolving the handle, which
// gives no object.
uint32_t CreateObject(void* description) {
    const auto make = GetPhysicsSceneFactories().createObject;
    return make ? make(description) : 0;
}

// A null name becomes the empty string, so null and "" share one registry key.
std::string NameOf(const char* name) {
    return name ? name : "";
}

}  // namespace

// Cuts from the last ".v3c" to the end, or else from the last dot, then adds the extension:
// "rock.v3c" and "rock.v3c.old" both give "rock.pxo", and "a.b.mesh" gives "a.b.pxo".
std::string PhysicsObjectFileName(const std::string& name) {
    std::string file = name;
    const size_t v3c = file.rfind(".v3c");
    if (v3c != std::string::npos)
        file.erase(v3c);
    else if (const size_t dot = file.rfind('.'); dot != std::string::npos)
        file.erase(dot);
    return file + ".pxo";
}

// Adds the folder unless "maps\" already occurs in the name, and cuts only ".ilv": "dm1.ilv" gives
// "maps\dm1.pxl", while "dm1.old" gives "maps\dm1.old.pxl".
std::string PhysicsLevelFileName(const std::string& name) {
    std::string file = name.find("maps\\") == std::string::npos ? "maps\\" + name : name;
    const size_t ilv = file.rfind(".ilv");
    if (ilv != std::string::npos)
        file.erase(ilv);
    return file + ".pxl";
}

uint32_t PhysicsEngineImpl::GetObjectByName(const char* name, V3DTREETYPE* tree) {
    const PhysicsSceneFactories& factories = GetPhysicsSceneFactories();
    // This test comes before the registry lookup, so a type without primitives answers 0 even when
    // its name is already registered.
    if (!tree || !factories.treePrimitiveCount || factories.treePrimitiveCount(tree) == 0)
        return 0;
    const std::string key = NameOf(name);
    if (auto it = namedObjects_.find(key); it != namedObjects_.end())
        return it->second;
    const uint32_t handle = CreateObject(nullptr);
    IPhysicsObject* object = PhysicsHandleMgr<IPhysicsObject>::Get(handle);
    if (object && object->BuildFromTreePrimitives(tree)) {
        namedObjects_[key] = handle;
        return handle;
    }
    PhysicsHandleMgr<IPhysicsObject>::Destroy(handle);
    // Later calls with this type answer 0 at once.
    if (factories.setTreePrimitiveCount)
        factories.setTreePrimitiveCount(tree, 0);
    return 0;
}

uint32_t PhysicsEngineImpl::FindObjectByName(const char* name) {
    auto it = namedObjects_.find(NameOf(name));
    return it == namedObjects_.end() ? 0 : it->second;
}

// Reads the file within the call, unlike LoadLevel and LoadPreloaded, so a handle it has
// registered is already filled.
uint32_t PhysicsEngineImpl::LoadObject(VFDIR* archive, const char* name) {
    const std::string key = NameOf(name);
    if (auto it = fileObjects_.find(key); it != fileObjects_.end())
        return it->second;
    const std::string file = PhysicsObjectFileName(key);
    if (!PhysicsSafeFileName(file.c_str()))
        return 0;
    const uint32_t handle = CreateObject(nullptr);
    IPhysicsObject* object = PhysicsHandleMgr<IPhysicsObject>::Get(handle);
    if (!object)
        return handle;
    std::unique_ptr<IPhysicsFileStream> stream(
        PhysicsFileStreamImpl::Create(archive ? archive : archive_, file.c_str(), "rb", true));
    if (stream && object->Load(stream.get(), true)) {
        // Registered only after a full read; a failed load leaves no entry, and the next call with
        // the name tries the file again.
        fileObjects_[key] = handle;
        return handle;
    }
    PhysicsHandleMgr<IPhysicsObject>::Destroy(handle);
    return 0;
}

uint32_t PhysicsEngineImpl::FindObject(const char* name) {
    auto it = fileObjects_.find(NameOf(name));
    return it == fileObjects_.end() ? 0 : it->second;
}

// Answers a handle before the collision has been read: the definition is registered at once and
// filled by LoadLevelEvent in the next drain. Asking again for the same name meanwhile gives the
// same handle and posts no second event.
uint32_t PhysicsEngineImpl::LoadLevel(VFDIR* archive, const char* name, void* description) {
    const std::string key = NameOf(name);
    if (const uint32_t known = FindLevel(key.c_str()))
        return known;
    const std::string file = PhysicsLevelFileName(key);
    // A name that would leave the maps folder opens no file; the level's own collision still serves.
    IPhysicsFileStream* stream = nullptr;
    if (PhysicsSafeFileName(file.c_str()))
        stream = PhysicsFileStreamImpl::Create(archive ? archive : archive_, file.c_str(), "rb", true);
    // Either source is enough: a file without a level record, or a record without a file.
    if (!stream && !description)
        return 0;
    const uint32_t handle = CreateObject(description);
    if (!PhysicsHandleMgr<IPhysicsObject>::Get(handle)) {
        delete stream;
        return handle;
    }
    {
        // The entry is written before the event is posted; otherwise the event's EraseLevel could
        // run first and this write would then leave a dead handle under the name.
        MutexGuard guard(levelsLock_);
        levels_[key] = handle;
    }
    PostEvent(new LoadLevelEvent(stream, handle, key, description, this));
    return handle;
}

uint32_t PhysicsEngineImpl::FindLevel(const char* name) {
    MutexGuard guard(levelsLock_);
    auto it = levels_.find(NameOf(name));
    return it == levels_.end() ? 0 : it->second;
}

uint32_t PhysicsEngineImpl::LoadPreloaded(VFDIR* archive, const char* fileName, int32_t id, void* description) {
    if (const uint32_t known = FindPreloaded(id))
        return known;
    const std::string file = PhysicsObjectFileName(NameOf(fileName));
    VFDIR* dir = archive ? archive : archive_;
    // The name is checked before anything is looked up or opened.
    if (!dir || !PhysicsSafeFileName(file.c_str()) || VF_FindEntry(dir, file.c_str()) < 0)
        return 0;
    IPhysicsFileStream* stream = PhysicsFileStreamImpl::Create(dir, file.c_str(), "rb", true);
    if (!stream)
        return 0;
    const uint32_t handle = CreateObject(description);
    // A refused registration undoes everything here, since no event has taken over the stream or
    // the definition yet.
    if (!PhysicsHandleMgr<IPhysicsObject>::Get(handle) || !RegisterPreloaded(id, handle)) {
        delete stream;
        PhysicsHandleMgr<IPhysicsObject>::Destroy(handle);
        return 0;
    }
    // The event now owns the stream, and a failed read will take the id out of the registry again.
    PostEvent(new LoadPreLoadedObjectEvent<int32_t>(stream, handle, id, this));
    return handle;
}

// Removes the entry only; destroying the definition is left to the caller, which holds the handle.
void PhysicsEngineImpl::ErasePreloaded(int32_t id) {
    MutexGuard guard(preloadedLock_);
    preloadedObjects_.erase(id);
}

void PhysicsEngineImpl::SetLevel(const std::string& name, uint32_t handle) {
    MutexGuard guard(levelsLock_);
    levels_[name] = handle;
}

void PhysicsEngineImpl::EraseLevel(const std::string& name) {
    MutexGuard guard(levelsLock_);
    levels_.erase(name);
}

uint32_t PhysicsEngineImpl::LoadRagdoll(VFDIR* source, const char* name) {
    const std::string key = NameOf(name);
    if (auto it = ragdolls_.find(key); it != ragdolls_.end())
        return it->second;
    const auto load = GetPhysicsSceneFactories().loadRagdoll;
    if (!load || !PhysicsSafeFileName(key.c_str()))
        return 0;
    IPhysicsRagdoll* ragdoll = load(source ? source : archive_, key.c_str());
    if (!ragdoll)
        return 0;
    const uint32_t handle = PhysicsHandleMgr<IPhysicsRagdoll>::Add(ragdoll);
    // Without a handle the ragdoll still belongs to this call, so it is deleted here.
    if (handle == 0) {
        delete ragdoll;
        return 0;
    }
    ragdolls_[key] = handle;
    return handle;
}

uint32_t PhysicsEngineImpl::FindRagdoll(const char* name) {
    auto it = ragdolls_.find(NameOf(name));
    return it == ragdolls_.end() ? 0 : it->second;
}

void PhysicsEngineImpl::SetPendingObjectInfo(uint32_t handle, uint32_t secondHandle, const char* name,
                                             const char* secondName) {
    pending_.group = kLevel;
    pending_.handle = handle;
    pending_.secondHandle = secondHandle;
    // A null name keeps the one from an earlier call, while the handles above are overwritten
    // whatever they are.
    if (name)
        pending_.name = name;
    if (secondName)
        pending_.secondName = secondName;
}

void PhysicsEngineImpl::SetPendingInstanceInfo(int32_t instanceKind, int32_t group, uint32_t handle, const char* name) {
    pending_.instanceKind = instanceKind;
    pending_.group = group;
    pending_.handle = handle;
    if (name)
        pending_.name = name;
    // An instance has no second object, so what SetPendingObjectInfo may have left there is
    // cleared.
    pending_.secondHandle = 0;
    pending_.secondName.clear();
}
