// PPM: the patrol path manager of an actor.
#include "game/world/paths/ppm.h"

#include "core/mutex.h"

PPM::PPM() : lock_(MakeMutex(true)) {}

PPM::~PPM() {
    delete lock_;
}

int PPM::SetPath(PPath* path) {
    if (!path)
        return 0;
    // The lock stays held through the whole copy, so two SetPath calls cannot clear and refill
    // path_ at the same time.
    MutexGuard guard(lock_);
    return PPath::CopyFrom(path, &path_);
}

void PPM::SetParameter(int32_t value) {
    MutexGuard guard(lock_);
    parameter_ = value;
}

int32_t PPM::GetParameter() {
    MutexGuard guard(lock_);
    return parameter_;
}
