// Directional sound groups: when enough like sounds (the members, by file name) come from one of eight 45-degree
// sectors around the listener for more than a second, they fade out and one looping group sound plays from that
// direction at their mean distance; when the direction no longer qualifies the members fade back in. Groups come
// from the list file's sixth section. Module state of the sound manager; main thread only.
#pragma once

#include <cstdint>

#include "sound/sound_handle.h"

struct SoundWorldTable;

struct DirectionalGroup {
    int32_t threshold;     // a sector dominates when its weighted count exceeds this
    float minDistance;     // cm, of the group sound
    int32_t channelGroup;  // of the group sound
    SoundHandle members[8];
    SoundHandle groupSound;
    int32_t dominantSector;  // 0-7, -1 for none
    float time;              // seconds a dominant sector has existed
};

namespace SoundMgr {

// A new group under the group sound's (normalised) file name; null when it cannot be made.
DirectionalGroup* AddGroup(const char* groupSoundName, int threshold, float minDistance, int channelGroup);
void AddGroupMember(DirectionalGroup* group, const char* memberName);
void ClearGroups();  // forgets every group (shutdown, tests); the schedule starts at 2 again
int GroupCount();
DirectionalGroup* GroupAt(int index);  // in list order, null out of range
int GroupScheduleStart();               // the group the next frame's update starts at
void SetGroupScheduleStart(int index);  // tests

// The per-frame step: up to 15 groups, continuing where the last frame stopped.
void UpdateGroups(float frameSeconds);
void UpdateGroup(DirectionalGroup* group, const char* groupSoundName, float frameSeconds);
// The sector (0-7) of a point around the listener, -1 within 1.5 x distance x factor; the squared distance out.
int SectorOf(const float* position, float* distanceSquared, float distance, float factor);
// The point at the distance from the listener towards the centre of the sector, at the listener's height.
void SectorCentre(int sector, float* position, float distance);
// The group a positional sound about to play must join muted (its sector is the dominant one or beside it and
// the group has a free member slot), else null; found is set when the name is a member of any group.
DirectionalGroup* CheckGroupMember(const float* position, const char* fileName, float minDistance, int* found);

// The world-table entries: whether a play starts muted, and the muted sound taken into its group.
int GroupStartsMuted(const char* fileName, const float* position, float minDistance);
void GroupMutedStarted(const char* fileName, SoundHandle sound, int volume);
void FillGroupEntries(SoundWorldTable* table);

}  // namespace SoundMgr
