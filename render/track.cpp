// Keyframe tracks: segments, reset to a time and advancing with wrap-around.
#include "render/track.h"

#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"

namespace {

// Plays looping piecewise-linear keyframes by stepping along stored rates rather than
// interpolating between keys. Adding a segment turns its end values into rates, entering one loads
// its start values, rates and duration into the track, and advancing spends the step against the
// time remaining, then copies the values to the target. A reset is an advance from the first
// segment, so both share one walk. Until a segment is added, reset and advance do nothing.
V3DTRACKSEGMENT* SegmentAt(V3DTRACK* track, int index) {
    void* data = nullptr;
    V3D_ListGetAt(track->segments, index, nullptr, &data);
    return static_cast<V3DTRACKSEGMENT*>(data);
}

// Enters a segment: its start values and rates become current.
void Enter(V3DTRACK* track, int index) {
    V3DTRACKSEGMENT* s = SegmentAt(track, index);
    if (!s)
        return;
    track->current = index;
    track->remaining = s->duration;
    std::memcpy(track->values, s->start, sizeof track->values);
    std::memcpy(track->rates, s->rate, sizeof track->rates);
}

void Write(V3DTRACK* track) {
    if (track->target)
        std::memcpy(track->target, track->values, sizeof(float) * size_t(track->count));
}

}  // namespace

V3DTRACK* V3D_TrackCreate(int count, float* target) {
    auto* t = static_cast<V3DTRACK*>(V3D_Malloc(sizeof(V3DTRACK)));
    if (!t)
        return nullptr;
    std::memset(t, 0, sizeof *t);
    // The clamp keeps the loops over count inside the four-element arrays: 0 becomes 1 and 9
    // becomes 4.
    t->count = count < 1 ? 1 : count > 4 ? 4 : count;
    t->target = target;
    t->current = -1;
    return t;
}

void V3D_TrackFree(V3DTRACK* track) {
    if (!track)
        return;
    V3D_ListDestroyFree(track->segments);
    V3D_Free(track);
}

int V3D_TrackAddSegment(float duration, const float* start, const float* end, V3DTRACK* track) {
    // The negated comparison also refuses a NaN duration, which would otherwise spoil total for
    // good.
    if (!track || !start || !end || !(duration > 0.0f))
        return 0;
    if (!track->segments && !(track->segments = V3D_ListCreate()))
        return 0;
    auto* s = static_cast<V3DTRACKSEGMENT*>(V3D_Malloc(sizeof(V3DTRACKSEGMENT)));
    if (!s)
        return 0;
    std::memset(s, 0, sizeof *s);
    s->duration = duration;
    for (int i = 0; i < track->count; ++i) {
        s->start[i] = start[i];
        // Going from 2 to 6 over 0.5 seconds gives a rate of 8 per second.
        s->rate[i] = (end[i] - start[i]) / duration;
    }
    // The list takes over the record only when this succeeds; until then it has to be freed here.
    if (!V3D_ListAddTail(track->segments, nullptr, 0, s)) {
        V3D_Free(s);
        return 0;
    }
    track->total += duration;
    // Loads the first segment's start values, but the target stays untouched until a reset or
    // advance.
    if (track->current < 0)
        Enter(track, 0);
    return 1;
}

void V3D_TrackReset(V3DTRACK* track, float time) {
    if (!track || !track->segments || track->segments->count == 0)
        return;
    Enter(track, 0);
    float t = track->offset + time;
    // With a total of 4, offset 1 and time 9 give 10, which wraps to 2. fmod keeps the sign, so
    // -1.5 stays negative here and becomes 2.5 below.
    if (track->total > 0.0f)
        t = std::fmod(t, track->total);
    if (t < 0.0f)
        t += track->total;
    V3D_TrackAdvance(track, t);
}

void V3D_TrackAdvance(V3DTRACK* track, float step) {
    if (!track || track->current < 0 || !track->segments)
        return;
    // Whole loops change nothing: only the remainder is walked, so a huge step cannot spin.
    if (track->total > 0.0f && step > track->total)
        step = std::fmod(step, track->total);
    // Bounded as well: a segment shorter than the step's rounding unit would not shrink the step.
    for (int guard = 2 * track->segments->count + 2; guard > 0 && step > 0.0f && step >= track->remaining; --guard) {
        // Must come before Enter, which overwrites remaining. A step of 3 with 1 left enters the
        // next segment with 2 to spend; a step equal to remaining lands exactly on the next start.
        step -= track->remaining;
        int next = track->current + 1;
        Enter(track, next < track->segments->count ? next : 0);
    }
    if (step > 0.0f) {
        for (int i = 0; i < track->count; ++i)
            track->values[i] += track->rates[i] * step;
        track->remaining -= step;
    }
    Write(track);
}

V3DTRACK* V3D_TrackCopy(const V3DTRACK* track, float* target) {
    if (!track)
        return nullptr;
    V3DTRACK* copy = V3D_TrackCreate(track->count, target);
    if (!copy)
        return nullptr;
    copy->offset = track->offset;
    for (int i = 0; track->segments && i < track->segments->count; ++i) {
        V3DTRACKSEGMENT* s = SegmentAt(const_cast<V3DTRACK*>(track), i);
        float end[4];
        // Adding a segment takes end values, so they are rebuilt from the rates. Components beyond
        // count are zero in the record, so reading all four is fine.
        for (int k = 0; k < 4; ++k)
            end[k] = s->start[k] + s->rate[k] * s->duration;
        if (!V3D_TrackAddSegment(s->duration, s->start, end, copy)) {
            V3D_TrackFree(copy);
            return nullptr;
        }
    }
    // The copy starts at its offset, not at the source's current position, so offset has to be set
    // before this.
    if (copy->segments)
        V3D_TrackReset(copy, 0.0f);
    return copy;
}
