// AnimationSet: the shared, named collection of one skeleton's clips. Every actor whose model uses that skeleton
// points at the same set; clips are loaded into it on demand, by name, the first time anyone asks, and the set owns
// them until it is destroyed. The asset cache creates the sets and keeps them by name; actors take and drop
// references. The player skeletons ("hmm", "hmf", "cyb") are never counted and never queued for removal.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

class MutexImpl;
struct V3DANIMMASKSET;
struct V3DCLIP;
struct V3DMODEL;
struct V3DNODE;
struct VFDIR;

// True for the player skeleton names "hmm", "hmf" and "cyb" (exact, case-sensitive): the one rule of the asset cache,
// the animation sets and the characters.
bool IsPlayerSkeleton(const char* name);

class AnimationSet {
public:
    // Node count and "bip01" from the model; the blend table from "<directory>\<name>.bln" (null when missing).
    AnimationSet(V3DMODEL* model, VFDIR* fileContext, const char* directory, const char* name);
    // Frees every clip still in the table and the blend table.
    ~AnimationSet();
    AnimationSet(const AnimationSet&) = delete;
    AnimationSet& operator=(const AnimationSet&) = delete;

    // The count afterwards; a player skeleton's stays 0. Reaching 0 on a release hands the set to the asset side's
    // removal queue (once per drop to 0).
    int32_t IncRefCount();
    int32_t DecRefCount();
    int32_t RefCount() const { return refCount_.load(); }
    // Set while the set waits in the removal queue, so that a set whose count drops to 0 again before the queue's
    // pass (a despawn, a respawn and a despawn) is queued once; cleared when the queue revives it.
    std::atomic<bool> removalQueued{false};

    // The clip of that name, or null. Safe from any thread.
    V3DCLIP* FindAnimation(const char* name);
    // The clip of that name, loaded when missing ("<dir>\<set>_<name>.v3b" with its ".v3n" notes). rootAxes bit 0
    // takes the horizontal root drift out as root motion, bit 1 the vertical. A null root node is the set's
    // "bip01". Null for an empty name, a null model, a model of another node count, or a failed load. Safe from any
    // thread: the file is read outside the lock, and when two threads load one name the first insertion stays. A
    // failed load is remembered by name while the file layer's generation stays (see VF_GetGeneration): the same
    // name is not looked for again every frame.
    V3DCLIP* LoadAnimation(const char* name, V3DMODEL* model, V3DNODE* rootNode, bool looping, int rootAxes);
    // Takes the clip out of the table without freeing it (the caller owns it then); by its name when it has one,
    // else by identity. Its name then reads "".
    void Remove(V3DCLIP* clip);
    // "<directory>/<set name>_<name>".
    std::string GetAnimationPath(const char* name) const;

    const std::string& Name() const { return name_; }
    const std::string& Directory() const { return directory_; }
    int32_t NodeCount() const { return nodeCount_; }
    V3DNODE* RootNode() const { return rootNode_; }
    // The skeleton's transition masks; null when the set has no ".bln" file.
    V3DANIMMASKSET* BlendTable() const { return blendTable_; }
    size_t Size();
    // Calls fn with each clip of the table (the clips loaded so far), under the lock; fn must not call back into
    // the set.
    void ForEachClip(void (*fn)(V3DCLIP* clip, void* context), void* context);

private:
    std::atomic<int32_t> refCount_{0};
    int32_t nodeCount_ = 0;
    VFDIR* fileContext_ = nullptr;  // not owned
    V3DNODE* rootNode_ = nullptr;   // not owned
    V3DANIMMASKSET* blendTable_ = nullptr;
    std::unique_ptr<MutexImpl> lock_;
    std::unordered_map<std::string, V3DCLIP*> table_;
    // Names whose load failed in failedGeneration_ of the file layer; looked up without building a string.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    std::unordered_set<std::string, NameHash, std::equal_to<>> failed_;
    uint32_t failedGeneration_ = 0;
    std::string directory_;
    std::string name_;
    bool player_ = false;
};

// Takes a reference on the set unless it is a player skeleton's.
void AcquireAnimationSet(AnimationSet* set);
