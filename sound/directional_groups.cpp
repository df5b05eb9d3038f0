// Directional sound groups: sectors around the listener, the 15-a-frame schedule, the one-second delay, the group
// sound with its mute and restore fades, and the check a positional sound makes before it starts.
#include "sound/directional_groups.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "math/fast_sqrt.h"
#include "sound/sound_local.h"
#include "sound/sound_mgr.h"

namespace {

// Bounds the work of one frame: with 20 groups and start 2, a frame updates 2 to 16 and the next
// one 17 to 19, then 0 to 11.
constexpr int kGroupsPerFrame = 15;
constexpr int kFirstStart = 2;
constexpr float kDelaySeconds = 1.0f;
constexpr float kFadeSeconds = 0.5f;

// The centre direction (x, y) of each sector; sectors 4-7 are 0-3 negated.
constexpr float kSectorCentre[8][2] = {
    {0.38268343f, 0.9238795f},   {0.9238795f, 0.38268343f},   {0.9238795f, -0.38268343f},
    {0.38268343f, -0.9238795f},  {-0.38268343f, -0.9238795f}, {-0.9238795f, -0.38268343f},
    {-0.9238795f, 0.38268343f},  {-0.38268343f, 0.9238795f},
};

struct NamedGroup {
    std::string name;
    DirectionalGroup group;
};

// Each group has its own allocation, so the pointers in members and those handed out by AddGroup
// stay valid while the vector grows.
struct GroupState {
    std::vector<std::unique_ptr<NamedGroup>> groups;
    std::unordered_map<std::string, DirectionalGroup*> members;  // the first entry of a name counts
    int start = kFirstStart;
};
GroupState g;

// Rebuilt from zero for each group update. A sound counts 2 in its own sector and 1 in both
// neighbours: three sounds in sector 3 give it 6, and sectors 2 and 4 get 3 each.
struct SectorTable {
    int32_t weighted[8];
    int32_t count[8];
    SoundHandle sounds[8][8];
    float distanceSquared[8][8];
};

struct Chosen {
    SoundHandle sounds[8];
    int count = 0;
    // Sum of squared distances, not of distances.
    float sum = 0.0f;

    bool Holds(SoundHandle h) const {
        for (int i = 0; i < count; ++i)
            if (sounds[i] == h)
                return true;
        return false;
    }
    // Duplicates and a ninth sound are dropped without touching the sum, so sum / count stays the
    // mean of what is held. Earlier calls win the slots.
    void Add(SoundHandle h, float d2) {
        if (count < 8 && !Holds(h)) {
            sounds[count++] = h;
            sum += d2;
        }
    }
};

int Neighbour(int sector, int step) {
    // The + 8 keeps the remainder non-negative: sector 0 with step -1 gives 7, sector 7 with step
    // 1 gives 0.
    return (sector + step + 8) % 8;
}

bool IsMember(const DirectionalGroup* group, SoundHandle h) {
    for (SoundHandle m : group->members)
        if (m && m == h)
            return true;
    return false;
}

void AddToSector(int sector, SectorTable* table, SoundHandle h, float d2) {
    if (!SoundS().system || !Sound_ResolveChannel(h) || (Sound_GetFlags(h) & kSoundFlagVirtual))
        return;
    // A full sector takes neither the sound nor its weight, so the arrays stay in bounds.
    if (table->count[sector] >= 8)
        return;
    const int n = table->count[sector]++;
    table->sounds[sector][n] = h;
    table->distanceSquared[sector][n] = d2;
    table->weighted[sector] += 2;
    table->weighted[Neighbour(sector, -1)] += 1;
    table->weighted[Neighbour(sector, 1)] += 1;
}

struct FillContext {
    DirectionalGroup* group;
    SectorTable* table;
    float factor;
};

void FillOne(const char* fileName, SoundHandle h, void* user) {
    FillContext* c = static_cast<FillContext*>(user);
    if (!fileName)
        return;
    auto it = g.members.find(fileName);
    const SoundHandleRecord* record = Sound_Resolve(h);
    if (it == g.members.end() || it->second != c->group || !record)
        return;
    float d2;
    // The sound's own minimum distance sets how near is too near; such sounds get -1 and carry no
    // weight.
    const int sector = SoundMgr::SectorOf(record->position, &d2, record->minDistance, c->factor);
    if (sector >= 0)
        AddToSector(sector, c->table, h, d2);
}

void CollectMembers(const SectorTable& table, Chosen* out, const DirectionalGroup* group, int sector) {
    for (int i = 0; i < table.count[sector]; ++i)
        if (IsMember(group, table.sounds[sector][i]))
            out->Add(table.sounds[sector][i], table.distanceSquared[sector][i]);
}

void CollectSector(const SectorTable& table, Chosen* out, int sector) {
    for (int i = 0; i < table.count[sector]; ++i)
        out->Add(table.sounds[sector][i], table.distanceSquared[sector][i]);
}

// Must run while the group's slots still hold the previous set: sounds found there are already
// muted and are not faded again.
void MuteMembers(const Chosen& chosen, const DirectionalGroup* group) {
    for (int i = 0; i < chosen.count; ++i) {
        const SoundHandle h = chosen.sounds[i];
        if (!IsMember(group, h))
            Sound_Fade(h, kFadeSeconds, -1.0f, 0.0f, 0, 1, Sound_IsLoopingForever(h) ? 1 : 0);
    }
}

// Fades back the members that are no longer chosen and frees their slots. An empty Chosen releases
// every member that is still valid.
void RestoreMembers(const Chosen& chosen, DirectionalGroup* group) {
    for (SoundHandle& m : group->members) {
        if (!m || chosen.Holds(m) || !SoundMgr::IsValidSound(m))
            continue;
        Sound_SetPaused(m, 0);
        Sound_Fade(m, kFadeSeconds, -1.0f, 1.0f, 0, 0, 0);
        m = 0;
    }
}

}  // namespace

namespace SoundMgr {

DirectionalGroup* AddGroup(const char* groupSoundName, int threshold, float minDistance, int channelGroup) {
    if (!groupSoundName)
        return nullptr;
    auto entry = std::make_unique<NamedGroup>();
    entry->name = groupSoundName;
    entry->group = DirectionalGroup{threshold, minDistance, channelGroup, {}, 0, -1, 0.0f};
    g.groups.push_back(std::move(entry));
    return &g.groups.back()->group;
}

void AddGroupMember(DirectionalGroup* group, const char* memberName) {
    // emplace keeps an existing entry, so a name already listed stays with its first group.
    if (group && memberName)
        g.members.emplace(memberName, group);
}

// Pointers from AddGroup and GroupAt end here; the name map points into the same groups and has to
// be emptied with them.
void ClearGroups() {
    g.groups.clear();
    g.members.clear();
    g.start = kFirstStart;
}

int GroupCount() {
    return int(g.groups.size());
}

DirectionalGroup* GroupAt(int index) {
    return index >= 0 && index < GroupCount() ? &g.groups[size_t(index)]->group : nullptr;
}

int GroupScheduleStart() {
    return g.start;
}

// The index must not be negative; one past the last group is taken as 0 by the next UpdateGroups.
void SetGroupScheduleStart(int index) {
    g.start = index;
}

int SectorOf(const float* position, float* distanceSquared, float distance, float factor) {
    double listener[3];
    GetListener(listener, nullptr, nullptr, nullptr, nullptr);
    float dx = position[0] - float(listener[0]);
    float dy = position[1] - float(listener[1]);
    const float dz = position[2] - float(listener[2]);
    // Height counts towards the distance but not towards the sector, which comes from x and y
    // alone.
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (distanceSquared)
        *distanceSquared = d2;
    const float r = distance * 1.5f * factor;
    if (d2 < r * r)
        return -1;
    int sector = 0;
    // Points with negative x are mirrored through the listener, leaving four cases to test. For
    // (-100, 50) the mirrored point is (100, -50): 4, plus 2 because 50 does not exceed 100, gives
    // sector 6.
    if (dx < 0.0f) {
        dx = -dx;
        dy = -dy;
        sector = 4;
    }
    if (dy < 0.0f)
        sector += -dy > dx ? 3 : 2;
    else if (dx > dy)
        sector += 1;
    return sector;
}

// The sector must be 0-7, as it indexes the table unchecked.
void SectorCentre(int sector, float* position, float distance) {
    double listener[3];
    GetListener(listener, nullptr, nullptr, nullptr, nullptr);
    position[0] = float(listener[0] + double(kSectorCentre[sector][0] * distance));
    position[1] = float(listener[1] + double(kSectorCentre[sector][1] * distance));
    position[2] = float(listener[2]);
}

void UpdateGroup(DirectionalGroup* group, const char* name, float dt) {
    group->dominantSector = -1;
    SectorTable table{};
    // Starting needs more distance than continuing, so a sound near the limit does not switch the
    // group on and off: with a minimum distance of 400, sounds count from 720 before the group
    // sound plays and from 600 while it does.
    FillContext context{group, &table, group->groupSound ? 1.0f : 1.2f};
    ForEachPlacedSound(FillOne, &context);
    // The highest-numbered sector over the threshold wins, not the heaviest: with threshold 3,
    // four sounds in sector 2 weigh 8 there and 4 in sector 3, and 3 is taken.
    for (int k = 7; k >= 0; --k)
        if (table.weighted[k] > group->threshold) {
            group->dominantSector = k;
            break;
        }
    const int k = group->dominantSector;
    // A change from one dominant sector to another keeps the time running; only having none resets
    // it.
    group->time = k >= 0 ? group->time + dt : 0.0f;
    // Passing this test implies k is a valid sector, since the time is 0 without one. At 0.25 s
    // per update, the fifth update is the first to pass.
    if (group->time > kDelaySeconds) {
        Chosen chosen;
        // Current members are collected first so that newcomers cannot push them out of the eight
        // slots.
        if (group->groupSound)
            for (int step : {0, 1, -1})
                CollectMembers(table, &chosen, group, Neighbour(k, step));
        for (int step : {0, 1, -1})
            CollectSector(table, &chosen, Neighbour(k, step));
        // Root of the mean square: 300 and 400 give about 354. The count test avoids a division by
        // zero.
        const float distance = chosen.count ? V3D_FastSqrt(chosen.sum / float(chosen.count)) : 0.0f;
        float at[3];
        SectorCentre(k, at, distance);
        if (group->groupSound && IsValidSound(group->groupSound)) {
            const float still[3] = {0.0f, 0.0f, 0.0f};
            Sound_Set3DAttributes(group->groupSound, at, still);
        } else {
            // Also reached when an earlier group sound has ended and its handle is no longer
            // valid.
            group->groupSound =
                PlayFile3D(at, name, group->channelGroup, 1, 0, group->minDistance, chosen.sum, 0, 1);
            if (group->groupSound) {
                Sound_Fade(group->groupSound, kFadeSeconds, 0.0f, 1.0f, 0, 0, 0);
                Sound_SetVolume(group->groupSound, 255);
                MuteMembers(chosen, group);
            } else {
                // With no group sound to replace them, nothing may stay muted: the emptied set
                // makes RestoreMembers release the members and clears all slots below. The time is
                // kept, so the next update can try again.
                chosen.count = 0;
            }
        }
        // Has to precede the rewrite of the slots, or sounds dropped from the set would stay muted
        // with nothing left to restore them.
        RestoreMembers(chosen, group);
        for (int i = 0; i < 8; ++i)
            group->members[i] = i < chosen.count ? chosen.sounds[i] : 0;
    } else if (group->groupSound) {
        RestoreMembers(Chosen{}, group);
        if (IsValidSound(group->groupSound))
            Sound_Fade(group->groupSound, kFadeSeconds, -1.0f, 0.0f, 1, 0, 0);
        // A zero handle also brings back the wider starting distance on the next update.
        group->groupSound = 0;
    }
}

void UpdateGroups(float frameSeconds) {
    const int n = GroupCount();
    if (n == 0 || g.members.empty())
        return;
    // The start can lie past the end, as with the initial 2 and a single group.
    int i = g.start < n ? g.start : 0;
    const int first = i;
    for (int done = 0; done < kGroupsPerFrame; ++done) {
        if (i == n)
            i = 0;
        // Back at the first group: with fewer than 15 groups, none is updated twice in a frame and
        // its time advances once.
        if (done > 0 && i == first)
            break;
        NamedGroup& entry = *g.groups[size_t(i)];
        UpdateGroup(&entry.group, entry.name.c_str(), frameSeconds);
        ++i;
    }
    g.start = i == n ? 0 : i;
}

// Found is only ever set to 1, so the caller clears it first. It is set before the remaining
// checks and can be 1 although the result is null.
DirectionalGroup* CheckGroupMember(const float* position, const char* fileName, float minDistance, int* found) {
    if (!fileName || !position)
        return nullptr;
    auto it = g.members.find(fileName);
    if (it == g.members.end())
        return nullptr;
    if (found)
        *found = 1;
    DirectionalGroup* group = it->second;
    const int dominant = group->dominantSector;
    if (!group->groupSound || dominant < 0)
        return nullptr;
    const int s = SectorOf(position, nullptr, minDistance, 1.0f);
    if (s < 0 || (s != dominant && s != Neighbour(dominant, -1) && s != Neighbour(dominant, 1)))
        return nullptr;
    // A free slot is required because RestoreMembers only fades back sounds held in one.
    for (SoundHandle m : group->members)
        if (!m)
            return group;
    return nullptr;
}

// Only answers the question and reserves no slot; GroupMutedStarted takes one once the handle
// exists.
int GroupStartsMuted(const char* fileName, const float* position, float minDistance) {
    int found = 0;
    return CheckGroupMember(position, fileName, minDistance, &found) ? 1 : 0;
}

void GroupMutedStarted(const char* fileName, SoundHandle sound, int volume) {
    auto it = fileName ? g.members.find(fileName) : g.members.end();
    if (it == g.members.end() || !sound)
        return;
    DirectionalGroup* group = it->second;
    Sound_Fade(sound, 0.0f, 0.0f, 0.0f, 0, 1, 0);
    // RestoreMembers later fades the sound up without setting a volume, so it is set here.
    Sound_SetVolume(sound, volume);
    // A handle already held must not occupy a second slot.
    if (IsMember(group, sound))
        return;
    for (SoundHandle& m : group->members)
        if (!m) {
            m = sound;
            return;
        }
}

void FillGroupEntries(SoundWorldTable* table) {
    table->updateGroups = UpdateGroups;
    table->startsMuted = GroupStartsMuted;
    table->onMutedStarted = GroupMutedStarted;
}

}  // namespace SoundMgr
