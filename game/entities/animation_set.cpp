// The shared clip table of a skeleton: on-demand loading outside the table lock, counted references and the
// hand-over to the asset side's removal queue.
#include "game/entities/animation_set.h"

#include <cstdio>
#include <cstring>

#include "core/file_layer.h"
#include "core/log.h"
#include "core/mutex.h"
#include "game/entities/entity_links.h"
#include "models/anim/v3d_skeleton.h"
#include "models/v3d_model.h"

namespace {

// The name of a clip taken out of its table.
const char kNoName[] = "";
// At most this many failed names are remembered per set (the names come from data files).
constexpr size_t kMaxFailedNames = 256;

}  // namespace

bool IsPlayerSkeleton(const char* name) {
    // Male, female and cyborg: the asset cache builds and keeps these sets itself, so they are never counted.
    for (const char* skeleton : {"hmm", "hmf", "cyb"})
        if (name && std::strcmp(name, skeleton) == 0)
            return true;
    return false;
}

AnimationSet::AnimationSet(V3DMODEL* model, VFDIR* fileContext, const char* directory, const char* name)
    : nodeCount_(model ? V3D_GetNodeCount(model) : 0),
      fileContext_(fileContext),
      lock_(MakeMutex(true)),
      directory_(directory ? directory : ""),
      name_(name ? name : "") {
    player_ = IsPlayerSkeleton(name_.c_str());
    rootNode_ = model ? V3D_FindNode("bip01", model) : nullptr;
    char path[512];
    const int n = std::snprintf(path, sizeof path, "%s\\%s.bln", directory_.c_str(), name_.c_str());
    if (model && n > 0 && size_t(n) < sizeof path)
        blendTable_ = V3D_LoadAnimMaskSet(path, fileContext_, model);
}

AnimationSet::~AnimationSet() {
    for (auto& [key, clip] : table_)
        V3D_FreeClip(clip);
    table_.clear();
    V3D_FreeAnimMaskSet(blendTable_);
}

int32_t AnimationSet::IncRefCount() {
    if (player_)
        return refCount_.load();
    const int32_t count = refCount_.fetch_add(1) + 1;
    LogPrintf(15, "AnimationSet::IncRefCount: AnimSet[%s] refcount|% 4d|\n", name_.c_str(), count);
    return count;
}

int32_t AnimationSet::DecRefCount() {
    if (player_)
        return refCount_.load();
    LogPrintf(15, "AnimationSet::DecRefCount: AnimSet[%s] refcount|% 4d|\n", name_.c_str(), refCount_.load() - 1);
    const int32_t count = refCount_.fetch_sub(1) - 1;
    if (count == 0) {
        if (auto queue = ResourceLink().queueAnimationSetForRemoval)
            queue(this);
    }
    return count;
}

V3DCLIP* AnimationSet::FindAnimation(const char* name) {
    if (!name)
        return nullptr;
    MutexGuard guard(lock_.get());
    auto it = table_.find(name);
    return it == table_.end() ? nullptr : it->second;
}

size_t AnimationSet::Size() {
    MutexGuard guard(lock_.get());
    return table_.size();
}

void AnimationSet::ForEachClip(void (*fn)(V3DCLIP* clip, void* context), void* context) {
    MutexGuard guard(lock_.get());
    for (auto& entry : table_)
        if (entry.second)
            fn(entry.second, context);
}

V3DCLIP* AnimationSet::LoadAnimation(const char* name, V3DMODEL* model, V3DNODE* rootNode, bool looping,
                                     int rootAxes) {
    if (!name || !*name || !model)
        return nullptr;
    if (!rootNode)
        rootNode = rootNode_;
    if (V3D_GetNodeCount(model) != nodeCount_)
        return nullptr;
    if (V3DCLIP* found = FindAnimation(name))
        return found;
    // The generation is read before the load: a file that arrives during the load moves it, so the failure below
    // is then forgotten at the next request.
    const uint32_t generation = VF_GetGeneration();
    {
        MutexGuard guard(lock_.get());
        if (failedGeneration_ != generation) {
            failed_.clear();
            failedGeneration_ = generation;
        }
        if (failed_.find(std::string_view(name)) != failed_.end())
            return nullptr;
    }
    V3DCLIP* clip = V3D_LoadSkeletonClip(fileContext_, model, rootNode, blendTable_, directory_.c_str(),
                                         name_.c_str(), name, looping ? 1 : 0, rootAxes);
    MutexGuard guard(lock_.get());
    if (!clip) {
        if (failedGeneration_ == generation && failed_.size() < kMaxFailedNames && failed_.emplace(name).second)
            LogPrintf(0, "AnimationSet[%s]: no clip \"%s\" in %s\n", name_.c_str(), name, directory_.c_str());
        return nullptr;
    }
    auto [it, placed] = table_.emplace(name, clip);
    if (!placed) {
        // Another thread loaded the same name first: its record is the one everybody shares.
        V3D_FreeClip(clip);
        return it->second;
    }
    clip->name = it->first.c_str();
    return clip;
}

void AnimationSet::Remove(V3DCLIP* clip) {
    if (!clip)
        return;
    MutexGuard guard(lock_.get());
    auto it = table_.end();
    if (clip->name && *clip->name) {
        it = table_.find(clip->name);
        if (it != table_.end() && it->second != clip)
            it = table_.end();
    } else {
        for (auto i = table_.begin(); i != table_.end(); ++i)
            if (i->second == clip) {
                it = i;
                break;
            }
    }
    if (it == table_.end())
        return;
    LogPrintf(10, "AnimationSet[%s]::Remove [%p][%p] {%32s}\n", name_.c_str(), static_cast<void*>(this),
              static_cast<void*>(clip), it->first.c_str());
    table_.erase(it);
    clip->name = kNoName;
}

std::string AnimationSet::GetAnimationPath(const char* name) const {
    return directory_ + "/" + name_ + "_" + (name ? name : "");
}

void AcquireAnimationSet(AnimationSet* set) {
    if (set && !IsPlayerSkeleton(set->Name().c_str()))
        set->IncRefCount();
}
