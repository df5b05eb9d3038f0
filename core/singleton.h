// The singleton base: every long-lived manager links itself into one list that is emptied at exit, newest first.
#pragma once

#include <new>

namespace velmora {

// Forbids copying and assignment of whatever derives from it.
class NonCopyable {
protected:
    constexpr NonCopyable() = default;
    ~NonCopyable() = default;

public:
    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;
};

// Base of every singleton. Construction pushes the object at the front of the process-wide list (it becomes the
// head, the newest member); destruction unlinks it from wherever it sits. Main thread only: no lock.
class ISingletonBase : public NonCopyable {
public:
    ISingletonBase();
    virtual ~ISingletonBase();

    // The newest singleton, or null when the list is empty.
    static ISingletonBase* Head();
    // The next older member, or null for the oldest.
    ISingletonBase* Next() const { return next_; }

private:
    struct AnchorTag {};
    // Builds the list anchor without linking it: a constant initialisation, so the list is valid (and empty)
    // before any static constructor of any file runs.
    constexpr explicit ISingletonBase(AnchorTag) : next_(nullptr), previous_(nullptr) {}

    // The anchor's next is the head of the list; it has no previous.
    static ISingletonBase anchor_;

    ISingletonBase* next_;      // older member, or null
    ISingletonBase* previous_;  // newer member, or the anchor for the head
};

// Creation policy: builds the singleton through the class's own static CreateInstance, which a class may declare
// to build a derived object (an interface whose implementation lives elsewhere).
struct CreationForwarder {
    template <class T>
    static T* Create() {
        return T::CreateInstance();
    }
};

// The per-class part of a singleton: one instance pointer per class T, set by the first object built and cleared
// when that object is destroyed.
template <class T, class Creation = CreationForwarder>
class Singleton : public ISingletonBase {
public:
    // The instance, created on first use on the calling thread (no lock). Null only when out of memory.
    static T* Instance() {
        if (!instance_)
            Creation::template Create<T>();
        return static_cast<T*>(instance_);
    }

    // Whether the instance exists now (never creates it).
    static bool Exists() { return instance_ != nullptr; }

    // Allocates and constructs a T; the constructor registers it. Classes may hide this with their own.
    static T* CreateInstance() { return new (std::nothrow) T(); }

protected:
    Singleton() {
        // A second object of the same class is linked into the list but does not replace the first.
        if (!instance_)
            instance_ = this;
    }
    ~Singleton() override {
        // Only the registered object clears the pointer: a second object going away must not orphan the first,
        // which would leave two live instances and let the older one clear its newer successor later.
        if (instance_ == this)
            instance_ = nullptr;
    }

private:
    // Kept as the base pointer: the object is not a T yet while this constructor runs.
    static inline Singleton* instance_ = nullptr;
};

}  // namespace velmora

// Deletes the head of the singleton list through its virtual destructor until the list is empty, so the
// singletons go newest first. A destructor may create or delete other singletons: the loop always takes the
// current head. Called once at the very end of the run; main thread only.
void DeleteAllSingletons();
