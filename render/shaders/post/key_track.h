// The key-sorted track: keys at integer times with six values each, evaluated by Kochanek-Bartels Hermite
// interpolation (or linearly, per key). The program keeps one program-wide track (the sun-shaft strength over the
// day), filled from "sunshaft.inf" or nine built-in keys. Main thread only.
#pragma once

#include <cstdint>

struct V3DLIST;
struct VFDIR;

struct V3DTRACKKEY {
    double values[6];
    double tension;     // 1.0 in a new key
    double continuity;  // 0
    double bias;        // 0
    int32_t linear;     // non-zero: the segment ending at this key is a straight line
    int32_t time;
};

struct V3DKEYTRACK {
    V3DLIST* keys;  // V3DTRACKKEY records (owned), ascending by time
};

// A key with zero values and the defaults above; null when out of memory.
V3DTRACKKEY* V3D_NewTrackKey(int time);
void V3D_FreeTrackKey(V3DTRACKKEY* key);
// A track with an empty key list; null when out of memory.
V3DKEYTRACK* V3D_CreateTrack();
// The program-wide track (null while there is none); V3D_CreateTrack does not install it.
V3DKEYTRACK* V3D_GetGlobalTrack();
void V3D_SetGlobalTrack(V3DKEYTRACK* track);  // the old one is freed
void V3D_FreeGlobalTrack();
// Before the first key whose time is equal or greater (so the last inserted of equal times comes first); the track
// owns the key afterwards. A null key, or no track: nothing (the key stays the caller's).
void V3D_InsertGlobalTrackKey(V3DTRACKKEY* key);
void V3D_HermiteBasis(double u, double* h00, double* h01, double* h10, double* h11);
// The six values at that time (zeros without a track or keys).
void V3D_EvaluateGlobalTrack(double time, double out[6]);

// The sun-shaft track: "sunshaft.inf" of the dir (lines of at most 63 characters read as "%d,%f", until the end or a
// line holding "EOF"; lines that do not parse, or give a value that is not finite, are skipped), or the nine built-in
// keys when the file is missing. Replaces the program-wide track; 1 when the file was read.
int V3D_LoadSunShaftTrack(VFDIR* dir);
