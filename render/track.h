// Keyframe tracks: piecewise-linear runs of 1 to 4 floats that loop and write into a target field.
#pragma once

#include <cstdint>

struct V3DLIST;

struct V3DTRACKSEGMENT {
    float duration;  // seconds
    float start[4];
    float rate[4];  // (end - start) / duration
};

struct V3DTRACK {
    int32_t count;      // values, 1 to 4
    float offset;       // start offset in seconds
    float remaining;    // time left in the current segment
    float total;        // sum of the segment durations
    float values[4];    // current values
    float rates[4];     // rates of the current segment
    float* target;      // field the values are copied to (count floats)
    V3DLIST* segments;  // V3DTRACKSEGMENT records, in order
    int32_t current;    // index of the current segment, -1 without one
};

// An empty track of count values (clamped to 1..4) writing to target; null when out of memory.
V3DTRACK* V3D_TrackCreate(int count, float* target);
// Frees the segments and the track; null is ignored.
void V3D_TrackFree(V3DTRACK* track);
// Appends a segment from start to end values over duration seconds (refused for a duration of 0 or less); the
// first segment becomes current. 1 on success.
int V3D_TrackAddSegment(float duration, const float* start, const float* end, V3DTRACK* track);
// Makes the first segment current and advances by the start offset plus time, modulo the total.
void V3D_TrackReset(V3DTRACK* track, float time);
// Moves the values by rate x step across segment ends (the first again after the last) and writes the target.
void V3D_TrackAdvance(V3DTRACK* track, float step);
// A copy with its own segments, writing to target; null when out of memory.
V3DTRACK* V3D_TrackCopy(const V3DTRACK* track, float* target);
