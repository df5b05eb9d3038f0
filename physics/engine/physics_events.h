// Deferred physics operations: the event interface, the outcome sinks and the generic add and remove events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_objects.h"

// A queued change to the physics world. Execute runs exactly once (discard is true only in the drain at the start of
// the engine's shutdown); the engine deletes the event right after.
class IPhysicsEvent {
public:
    virtual ~IPhysicsEvent() = default;
    virtual void Execute(bool discard) = 0;
    // Hands a parked add event its scene; only the add events use it.
    virtual void SetScene(IPhysicsScene*) {}
};

// Gives an event class posted every frame (a character's new position) its own operator new and delete that keep
// up to Keep freed blocks for the next events of the class, so that a steady frame's posts allocate nothing. Events
// are posted from any thread and deleted by the drain: the kept blocks are guarded by a lock.
template <class T, size_t Keep = 64>
class RecycledEvent {
public:
    static void* operator new(size_t size) {
        void* block = Take(size);
        return block ? block : ::operator new(size);
    }
    // The form posted where a failed allocation drops the event instead of ending the program.
    static void* operator new(size_t size, const std::nothrow_t&) noexcept {
        void* block = Take(size);
        return block ? block : ::operator new(size, std::nothrow);
    }
    static void operator delete(void* block, size_t size) noexcept {
        if (!block)
            return;
        if (size == sizeof(T)) {
            Store& store = GetStore();
            std::lock_guard<std::mutex> guard(store.lock);
            if (store.count < Keep) {
                store.blocks[store.count++] = block;
                return;
            }
        }
        ::operator delete(block);
    }
    // Only called when a constructor after the nothrow form throws: the block goes back as a plain one.
    static void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block, sizeof(T)); }
    // Blocks kept for reuse now; tests read it.
    static size_t KeptBlocks() {
        Store& store = GetStore();
        std::lock_guard<std::mutex> guard(store.lock);
        return store.count;
    }

private:
    // A kept block for an object of this class, or null.
    static void* Take(size_t size) {
        if (size != sizeof(T))
            return nullptr;
        Store& store = GetStore();
        std::lock_guard<std::mutex> guard(store.lock);
        return store.count > 0 ? store.blocks[--store.count] : nullptr;
    }
    struct Store {
        std::mutex lock;
        void* blocks[Keep] = {};
        size_t count = 0;
    };
    // Never destroyed: an event deleted during the program's exit still finds its store.
    static Store& GetStore() {
        static Store* store = new Store;
        return *store;
    }
};

enum EventOutcome : uint32_t { kEventAdded = 0, kEventRefused = 1, kEventDiscarded = 2 };

// Told the outcome of an add by pointer.
template <class T>
class IPhysicsEventNotify {
public:
    virtual ~IPhysicsEventNotify() = default;
    virtual void Notify(T** item, uint32_t outcome) = 0;
};

// Told the outcome of an add by handle (T's handle table).
template <class T>
class IPhysicsHandleNotify {
public:
    virtual ~IPhysicsHandleNotify() = default;
    virtual void Notify(uint32_t* handle, uint32_t outcome) = 0;
};

// Adds the object behind a handle to its scene. The record is owned; the sink is not.
template <class T>
class AddHandleEvent final : public IPhysicsEvent {
public:
    AddHandleEvent(uint32_t handle, std::unique_ptr<CreationRecord> record, IPhysicsHandleNotify<T>* notify)
        : handle_(handle), record_(std::move(record)), notify_(notify) {}

    void Execute(bool discard) override {
        T* object = PhysicsHandleMgr<T>::Get(handle_);
        if (!discard) {
            // An object that went away counts as added.
            if (!object || object->AddToScene(record_.get())) {
                if (notify_)
                    notify_->Notify(&handle_, kEventAdded);
                return;
            }
            if (notify_) {
                notify_->Notify(&handle_, kEventRefused);
                return;
            }
        } else if (notify_ && PhysicsHandleMgr<T>::IsValid(handle_)) {
            notify_->Notify(&handle_, kEventDiscarded);
            return;
        }
        PhysicsHandleMgr<T>::Destroy(handle_);
        handle_ = 0;
    }
    void SetScene(IPhysicsScene* scene) override {
        if (record_)
            record_->scene = scene;
    }
    uint32_t Handle() const { return handle_; }

private:
    uint32_t handle_;
    std::unique_ptr<CreationRecord> record_;
    IPhysicsHandleNotify<T>* notify_;
};

// Adds an object held by pointer (owned until added).
template <class T>
class AddEvent final : public IPhysicsEvent {
public:
    AddEvent(T* item, std::unique_ptr<CreationRecord> record, IPhysicsEventNotify<T>* notify)
        : item_(item), record_(std::move(record)), notify_(notify) {}

    void Execute(bool discard) override {
        if (discard) {
            if (notify_) {
                notify_->Notify(&item_, kEventDiscarded);
                return;
            }
            delete item_;
            item_ = nullptr;
            return;
        }
        if (item_ && item_->AddToScene(record_.get())) {
            if (notify_)
                notify_->Notify(&item_, kEventAdded);
            return;
        }
        if (notify_)
            notify_->Notify(&item_, kEventRefused);
        delete item_;
        item_ = nullptr;
    }
    void SetScene(IPhysicsScene* scene) override {
        if (record_)
            record_->scene = scene;
    }

private:
    T* item_;
    std::unique_ptr<CreationRecord> record_;
    IPhysicsEventNotify<T>* notify_;
};

// Makes a water effect from its owned description (the three AddEvent forms below). A made effect stays with the
// engine's lists; one that is refused, or discarded without a sink, leaves its actor's attachments and the engine's
// lists before it is deleted, so neither keeps a pointer to it.
template <class T>
class AddDescribedEvent : public IPhysicsEvent {
public:
    using Desc = typename T::Desc;
    AddDescribedEvent(T* item, std::unique_ptr<Desc> desc, IPhysicsEventNotify<T>* notify)
        : item_(item), desc_(std::move(desc)), notify_(notify) {}

    void Execute(bool discard) override {
        if (discard) {
            if (notify_) {
                notify_->Notify(&item_, kEventDiscarded);
                return;
            }
            Drop();
            return;
        }
        if (item_ && desc_ && item_->Create(*desc_)) {
            if (notify_)
                notify_->Notify(&item_, kEventAdded);
            return;
        }
        if (notify_)
            notify_->Notify(&item_, kEventRefused);
        Drop();
    }
    void SetScene(IPhysicsScene* scene) override {
        if (desc_)
            desc_->scene = scene;
    }

private:
    void Drop() {
        if (!item_)
            return;
        if (IPhysicsPageable* parent = item_->GetParentPageable())
            parent->DetachPageable(item_);
        IPhysicsEngine::Instance()->ForgetWaterEffect(item_);
        delete item_;
        item_ = nullptr;
    }

    T* item_;
    std::unique_ptr<Desc> desc_;
    IPhysicsEventNotify<T>* notify_;
};
template <>
class AddEvent<IPhysicsFluid> final : public AddDescribedEvent<IPhysicsFluid> {
    using AddDescribedEvent::AddDescribedEvent;
};
template <>
class AddEvent<IPhysicsFluidEmitter> final : public AddDescribedEvent<IPhysicsFluidEmitter> {
    using AddDescribedEvent::AddDescribedEvent;
};
template <>
class AddEvent<IPhysicsHeightfieldFluid> final : public AddDescribedEvent<IPhysicsHeightfieldFluid> {
    using AddDescribedEvent::AddDescribedEvent;
};

// Deletes an object held by pointer (not when discarding).
template <class T>
class RemoveEvent final : public IPhysicsEvent {
public:
    explicit RemoveEvent(T* item) : item_(item) {}
    void Execute(bool discard) override {
        if (discard)
            return;
        delete item_;
        item_ = nullptr;
    }

private:
    T* item_;
};

// Destroys the object behind a handle; a stale handle does nothing.
template <class T>
class RemoveHandleEvent final : public IPhysicsEvent {
public:
    explicit RemoveHandleEvent(uint32_t handle) : handle_(handle) {}
    void Execute(bool) override {
        PhysicsHandleMgr<T>::Destroy(handle_);
        handle_ = 0;
    }

private:
    uint32_t handle_;
};
