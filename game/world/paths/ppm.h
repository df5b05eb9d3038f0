// PPM: an actor's patrol path manager, holding the actor's own copy of the path it patrols and its parameter word.
#pragma once

#include <cstdint>

#include "game/world/paths/patrol_path.h"

class MutexImpl;

class PPM {
public:
    static constexpr int32_t kDefaultParameter = 80;

    PPM();
    ~PPM();
    PPM(const PPM&) = delete;
    PPM& operator=(const PPM&) = delete;

    // Copies the path (PPath::CopyFrom) into the manager's own; 1 on success, 0 for a null path or a failed copy.
    int SetPath(PPath* path);
    void SetParameter(int32_t value);
    int32_t GetParameter();
    // The manager's own path (empty until SetPath).
    PPath& Path() { return path_; }

private:
    MutexImpl* lock_;
    PPath path_;
    int32_t parameter_ = kDefaultParameter;
};
