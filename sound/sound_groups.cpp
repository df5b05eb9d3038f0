// Channel groups and their effects from "effects._es", standalone effects, plugins and the shared reverb presets.
#include <AL/efx-presets.h>
#include <strings.h>

#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "platform/os/byte_order.h"
#include "sound/sound_local.h"

namespace {

constexpr int kPluginSlots = 16;
// Effect types from here up name plugin slots: 200 is slot 0 and 215 is slot 15, the last.
constexpr int kPluginTypeBase = 200;
// Below this sound system version Sound_LoadEffects returns at once and leaves the loaded groups
// as they are.
constexpr uint32_t kMinEffectsVersion = 0x40428;

// The shared reverb's presets: off, then the 26 standard environments in their usual order.
const audio::ReverbProperties kReverbPresets[27] = {
    {-1, {1.0f, 1.0f,      0.0f,  0.0f, 1.0f,  0.1f, 0.1f, 1.0f,    0.0f,   0.0f, {0, 0, 0}, 0.0f,
          0.0f, {0, 0, 0}, 0.25f, 0.0f, 0.25f, 0.0f, 1.0f, 5000.0f, 250.0f, 0.0f, 0}},
    {0, EFX_REVERB_PRESET_GENERIC},
    {1, EFX_REVERB_PRESET_PADDEDCELL},
    {2, EFX_REVERB_PRESET_ROOM},
    {3, EFX_REVERB_PRESET_BATHROOM},
    {4, EFX_REVERB_PRESET_LIVINGROOM},
    {5, EFX_REVERB_PRESET_STONEROOM},
    {6, EFX_REVERB_PRESET_AUDITORIUM},
    {7, EFX_REVERB_PRESET_CONCERTHALL},
    {8, EFX_REVERB_PRESET_CAVE},
    {9, EFX_REVERB_PRESET_ARENA},
    {10, EFX_REVERB_PRESET_HANGAR},
    {11, EFX_REVERB_PRESET_CARPETEDHALLWAY},
    {12, EFX_REVERB_PRESET_HALLWAY},
    {13, EFX_REVERB_PRESET_STONECORRIDOR},
    {14, EFX_REVERB_PRESET_ALLEY},
    {15, EFX_REVERB_PRESET_FOREST},
    {16, EFX_REVERB_PRESET_CITY},
    {17, EFX_REVERB_PRESET_MOUNTAINS},
    {18, EFX_REVERB_PRESET_QUARRY},
    {19, EFX_REVERB_PRESET_PLAIN},
    {20, EFX_REVERB_PRESET_PARKINGLOT},
    {21, EFX_REVERB_PRESET_SEWERPIPE},
    {22, EFX_REVERB_PRESET_UNDERWATER},
    {23, EFX_REVERB_PRESET_DRUGGED},
    {24, EFX_REVERB_PRESET_DIZZY},
    {25, EFX_REVERB_PRESET_PSYCHOTIC},
};

// A bounded reader over the whole effects file: every read checks the bytes left.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at;

    // Relies on at never passing size; otherwise the unsigned difference would wrap to a huge
    // count and every check would pass. Code that moves at by hand must check the bytes first, as
    // ReadParameterSets does.
    size_t Left() const { return size - at; }
    // On failure neither the value nor the position changes, so callers' preset values survive a
    // read past the end.
    bool Int(int32_t* v) {
        if (Left() < 4)
            return false;
        *v = static_cast<int32_t>(os::LoadLE32(data + at));
        at += 4;
        return true;
    }
    bool Float(float* v) {
        if (Left() < 4)
            return false;
        *v = os::LoadLEFloat(data + at);
        at += 4;
        return true;
    }
    // The field takes 32 bytes whatever the length of the name, so the next field starts at the
    // same distance.
    bool Name(char out[32]) {
        if (Left() < 32)
            return false;
        memcpy(out, data + at, 32);
        out[31] = 0;  // a name that fills the field is cut to keep it terminated
        at += 32;
        return true;
    }
};

// The group's effect list entry data.
EffectRecord* EffectAt(V3DLISTNODE* node) {
    return static_cast<EffectRecord*>(node->data);
}

// The oscillator's channel is stopped before its DSP is released, since it plays that DSP; Remove
// takes any other effect out of its group's chain. The list node is left to the caller, which
// destroys the whole list.
void ReleaseEffectRecord(EffectRecord* effect) {
    if (effect->oscillatorChannel)
        effect->oscillatorChannel->Stop();
    if (effect->dsp) {
        effect->dsp->Remove();
        effect->dsp->Release();
    }
    V3D_Free(effect);
}

// Creates a DSP by type (below 200) or by plugin slot; null on failure, also for slots that hold nothing.
audio::Dsp* CreateDsp(int type) {
    SoundState& s = SoundS();
    audio::Dsp* dsp = nullptr;
    if (type < kPluginTypeBase) {
        if (s.system->CreateDSPByType(type, &dsp) != audio::kOk)
            return nullptr;
        return dsp;
    }
    // Type 203 gives slot 3. An empty slot holds -1, which is why the stored handle is tested for
    // a negative value before it is cast back.
    const int slot = type - kPluginTypeBase;
    if (slot >= kPluginSlots || s.plugins[slot] < 0) {
        LogPrintf(1, "Sound: effect type %d has no plugin\n", type);
        return nullptr;
    }
    if (s.system->CreateDSPByPlugin(static_cast<uint32_t>(s.plugins[slot]), &dsp) != audio::kOk)
        return nullptr;
    return dsp;
}

// Reads one effect record into the group (group null: read and dropped). False when the record is cut short.
bool ReadEffect(Reader& in, ChannelGroupRecord* group) {
    SoundState& s = SoundS();
    int32_t type = 0, flags = 0, count = 0;
    if (!in.Int(&type) || !in.Int(&flags) || !in.Int(&count))
        return false;
    // A parameter is 8 bytes, an index and a float. Dividing the bytes left avoids the overflow
    // that multiplying count could bring: with 20 bytes left, a count of 2 passes and 3 is
    // refused.
    if (count < 0 || static_cast<size_t>(count) > in.Left() / 8)
        return false;
    // Stays null when there is no group or the DSP cannot be made. The parameters below are still
    // read then, so that the reader ends up at the next record.
    EffectRecord* effect = nullptr;
    if (group) {
        if (audio::Dsp* dsp = CreateDsp(type)) {
            effect = static_cast<EffectRecord*>(V3D_Malloc(sizeof(EffectRecord)));
            if (!effect) {
                dsp->Release();
            } else {
                memset(effect, 0, sizeof *effect);
                effect->dsp = dsp;
                effect->type = type;
                effect->flags = flags;
                if (type == audio::kDspOscillator) {
                    audio::Channel* channel = nullptr;
                    // An oscillator makes its own sound, so it gets a channel within the group
                    // instead of a place in the group's DSP chain. It starts paused, so that it is
                    // not heard before its parameters and volume are set.
                    if (s.system->PlayDSP(-2, dsp, true, &channel) == audio::kOk) {
                        effect->oscillatorChannel = channel;
                        channel->SetChannelGroup(group->group);
                        if (flags & 1)
                            dsp->SetActive(false);
                    }
                } else {
                    // Bit 0 of the flags loads the effect switched off: by bypass here, by
                    // SetActive for an oscillator.
                    if (flags & 1)
                        dsp->SetBypass(true);
                    group->group->AddDSP(dsp);
                }
                V3D_ListAddTail(group->effects, nullptr, type, effect);
            }
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        int32_t index = 0;
        float value = 0.0f;
        // The results need no check: count was held against the bytes left before the loop.
        in.Int(&index);
        in.Float(&value);
        if (!effect)
            continue;
        // A negative index is no DSP parameter: for an oscillator it sets the channel volume, and
        // for other effects the value is dropped.
        if (index >= 0)
            effect->dsp->SetParameter(index, value);
        else if (effect->oscillatorChannel)
            effect->oscillatorChannel->SetVolume(value);
    }
    if (effect && effect->oscillatorChannel)
        effect->oscillatorChannel->SetPaused(false);
    return true;
}

// Reads one channel-group record; false when it is cut short (the load ends there).
bool ReadGroup(Reader& in, int32_t parentIndex) {
    SoundState& s = SoundS();
    char name[32];
    int32_t flags = 0, effectCount = 0;
    float volume = 0.0f;
    // A group header takes 44 bytes here: 32 for the name and 4 each for flags, volume and effect
    // count. The parent index in front of it was already read by the caller.
    if (!in.Name(name) || !in.Int(&flags) || !in.Float(&volume) || !in.Int(&effectCount))
        return false;
    // 12 bytes is the smallest effect, its three ints with no parameters. With 100 bytes left, at
    // most 8 effects can follow.
    if (effectCount < 0 || static_cast<size_t>(effectCount) > in.Left() / 12)
        return false;
    // An index of an earlier group is a parent; anything else (its own position, later groups, -1) is the master.
    audio::ChannelGroup* parent = Sound_GetGroup(parentIndex < s.groups->count ? parentIndex : -1);
    audio::ChannelGroup* created = nullptr;
    ChannelGroupRecord* record = nullptr;
    if (s.system->CreateChannelGroup(nullptr, &created) == audio::kOk) {
        record = static_cast<ChannelGroupRecord*>(V3D_Malloc(sizeof(ChannelGroupRecord)));
        V3DLIST* effects = record ? V3D_ListCreate() : nullptr;
        // On a failed allocation the DSP group is released and record goes back to null, which
        // tells ReadEffect to read the effects and drop them.
        if (!record || !effects) {
            V3D_Free(record);
            created->Release();
            record = nullptr;
        } else {
            memset(record, 0, sizeof *record);
            record->group = created;
            record->effects = effects;
            if (parent)
                parent->AddGroup(created);
            // The parent had to be looked up before this: until now the list count was this
            // group's own index, so a group naming itself as parent was sent to the master.
            V3D_ListAddTail(s.groups, nullptr, 0, record);
            memcpy(record->name, name, sizeof record->name);
            record->flags = flags;
            // Kept as read, even when the master was used instead, so code that follows it must
            // check it again, as Sound_IsGroupSilent does.
            record->parentIndex = parentIndex;
            created->SetVolume(volume);
        }
    }
    // A cut-short effect ends the whole load, but this group and the effects read so far stay in
    // place.
    for (int32_t i = 0; i < effectCount; ++i)
        if (!ReadEffect(in, record))
            return false;
    return true;
}

// Fills s.plugins by position: the name at place i goes to slot i, reached by effect type 200 + i.
// It must run before any group is read, because CreateDsp looks the slots up. Only a bad count
// clears *ok; a plugin that fails to load just leaves its slot at -1.
void ReadPlugins(Reader& in, bool* ok) {
    SoundState& s = SoundS();
    int32_t count = 0;
    if (!in.Int(&count) || count < 0 || static_cast<size_t>(count) > in.Left() / 32) {
        *ok = false;
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        char name[32] = {};
        in.Name(name);
        // An empty name uses up its position, so the later plugins keep their slot numbers.
        if (!name[0])
            continue;
        if (i >= kPluginSlots) {
            LogPrintf(1, "Sound: plugin %d (%s) past the %d slots is ignored\n", i, name, kPluginSlots);
            // Goes on instead of leaving the loop, so that the remaining names are consumed and
            // the reader reaches the groups.
            continue;
        }
        uint32_t handle = 0;
        if (s.system->LoadPlugin(name, &handle, 0) != audio::kOk)
            continue;
        int type = 0;
        // Effects can be made only from DSP plugins, so any other kind is unloaded again and its
        // slot stays empty.
        if (s.system->GetPluginInfo(handle, &type, nullptr, 0, nullptr) != audio::kOk ||
            type != audio::kPluginTypeDsp) {
            s.system->UnloadPlugin(handle);
            continue;
        }
        s.plugins[i] = static_cast<int32_t>(handle);
    }
}

// Reads the table at the end of a version 2 file. It replaces s.parameterSets without freeing it,
// so FreeParameterSets must have run first, as it does in Sound_LoadEffects.
void ReadParameterSets(Reader& in) {
    SoundState& s = SoundS();
    int32_t columns = 0;
    if (!in.Int(&columns) || columns < 1 || columns > 31)
        return;
    // Needs one int for each column and one for the row count: 3 columns take 16 bytes. With this
    // checked, the reads below cannot fail.
    if (in.Left() < static_cast<size_t>(columns) * 4 + 4) {
        LogPrintf(1, "Sound: effects file cut short in the parameter sets\n");
        return;
    }
    auto* table = static_cast<ParameterSetTable*>(V3D_Malloc(sizeof(ParameterSetTable)));
    if (!table)
        return;
    memset(table, 0, sizeof *table);
    table->columns = columns;
    for (int32_t i = 0; i < columns; ++i)
        in.Int(&table->columnParameters[i]);
    // A row has 4 bytes for each column and 12 more: 3 columns give 24 bytes. With at least one
    // column it is never zero, so the division below is valid.
    table->rowSize = columns * 4 + 12;
    int32_t rows = 0;
    in.Int(&rows);
    if (rows < 0 || static_cast<size_t>(rows) > in.Left() / static_cast<size_t>(table->rowSize)) {
        LogPrintf(1, "Sound: effects file cut short in the parameter sets\n");
        // The table is kept with its columns and no rows; rowData stays null from the memset.
        rows = 0;
    }
    table->rows = rows;
    if (rows > 0) {
        const size_t bytes = static_cast<size_t>(rows) * static_cast<size_t>(table->rowSize);
        table->rowData = static_cast<uint8_t*>(V3D_Malloc(bytes));
        if (!table->rowData) {
            table->rows = 0;
        } else {
            // Rows are copied byte for byte, with no byte-order conversion, unlike the column
            // parameters, which go through Int.
            memcpy(table->rowData, in.data + in.at, bytes);
            in.at += bytes;
        }
    }
    s.parameterSets = table;
}

void FreeParameterSets() {
    SoundState& s = SoundS();
    if (s.parameterSets) {
        V3D_Free(s.parameterSets->rowData);
        V3D_Free(s.parameterSets);
        s.parameterSets = nullptr;
    }
}

// Looks the pointer up among the live effects and compares addresses only, so a pointer to a
// released effect can be passed in without being read. The effect's type is not in its record: it
// comes from the value of the list node.
StandaloneEffect* FindStandalone(StandaloneEffect* effect, int32_t* type) {
    SoundState& s = SoundS();
    if (!effect || !s.effects)
        return nullptr;
    for (V3DLISTNODE* node = s.effects->head; node; node = node->next)
        if (node->data == effect) {
            if (type)
                *type = node->value;
            return effect;
        }
    return nullptr;
}

}  // namespace

// Overwrites the lists without freeing them, so it is for a fresh state or one cleared by
// Sound_ShutdownGroups.
void Sound_ResetGroupState() {
    SoundState& s = SoundS();
    s.reverbPreset = 0;
    s.groups = V3D_ListCreate();
    s.ramps = V3D_ListCreate();
    s.effects = V3D_ListCreate();
    // Empty is -1 and not 0, because 0 is taken as a valid plugin handle.
    for (int32_t& slot : s.plugins)
        slot = -1;
    s.parameterSets = nullptr;
}

void Sound_ReleaseGroups() {
    SoundState& s = SoundS();
    if (!s.groups)
        return;
    // Ramps that drive a group or one of its effects would point at freed records: they go with the groups.
    for (V3DLISTNODE* node = s.ramps ? s.ramps->head : nullptr; node;) {
        V3DLISTNODE* next = node->next;
        // Ramps without a group drive something else and are kept.
        if (static_cast<ParameterRamp*>(node->data)->group) {
            V3D_Free(node->data);
            V3D_ListRemoveNode(s.ramps, node);
        }
        node = next;
    }
    // Runs from the tail because a parent always has a lower index than its child: children are
    // released before the group they hang under.
    for (V3DLISTNODE* node = s.groups->tail; node; node = node->prev) {
        auto* record = static_cast<ChannelGroupRecord*>(node->data);
        for (V3DLISTNODE* e = record->effects ? record->effects->head : nullptr; e; e = e->next)
            ReleaseEffectRecord(EffectAt(e));
        V3D_ListDestroy(record->effects);
        if (record->group)
            record->group->Release();
        V3D_Free(record);
    }
    V3D_ListDestroy(s.groups);
    // The list itself is gone too: lookups then find no group until Sound_LoadEffects makes a new
    // one.
    s.groups = nullptr;
}

// Without a system the slots are only marked empty, with no unload call.
void Sound_UnloadPlugins() {
    SoundState& s = SoundS();
    for (int32_t& slot : s.plugins)
        if (slot >= 0) {
            if (s.system)
                s.system->UnloadPlugin(static_cast<uint32_t>(slot));
            slot = -1;
        }
}

void Sound_ShutdownGroups() {
    SoundState& s = SoundS();
    // Ramps first: they point at effects of the groups.
    if (s.ramps) {
        for (V3DLISTNODE* node = s.ramps->head; node; node = node->next)
            V3D_Free(node->data);
        V3D_ListDestroy(s.ramps);
        s.ramps = nullptr;
    }
    Sound_ReleaseGroups();
    Sound_UnloadPlugins();
    if (s.effects) {
        // Each call takes the head off the list, which ends the loop. s.effects must still be set
        // here, since Sound_ReleaseEffect finds the effect through it.
        while (s.effects->head)
            Sound_ReleaseEffect(static_cast<StandaloneEffect*>(s.effects->head->data));
        V3D_ListDestroy(s.effects);
        s.effects = nullptr;
    }
    FreeParameterSets();
    // With this at 0 Sound_SetReverbPreset does nothing until the flag is set again.
    s.hardwareReverb = 0;
    s.reverbPreset = 0;
}

// Replaces all groups, plugins and parameter sets with those of the file. The old ones go even
// when the file cannot be opened or has an unknown version, which leaves an empty group list.
// Groups read before a cut-short record are kept.
void Sound_LoadEffects(const char* path, VFDIR* folder) {
    SoundState& s = SoundS();
    if (!s.system || s.version < kMinEffectsVersion)
        return;
    VFFILE* file = path ? VF_Open(folder, path, "rb") : nullptr;
    if (s.groups && s.groups->count > 0)
        Sound_ReleaseGroups();
    if (!s.groups)
        s.groups = V3D_ListCreate();
    // Plugins go after the groups, whose effects may have been made from them.
    Sound_UnloadPlugins();
    FreeParameterSets();
    if (!file)
        return;
    // The whole file is read first so that every count can be checked against the bytes left.
    VF_Seek(file, 0, 2);
    const long size = VF_Tell(file);
    VF_Seek(file, 0, 0);
    std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
    const size_t got = bytes.empty() ? 0 : VF_Read(bytes.data(), 1, bytes.size(), file);
    VF_Close(file);
    // Bounded by the bytes really read, so a short read is handled like a shorter file.
    Reader in{bytes.data(), got, 0};
    int32_t version = 0;
    if (!in.Int(&version) || (version != 1 && version != 2))
        return;
    bool ok = true;
    ReadPlugins(in, &ok);
    if (!ok) {
        LogPrintf(1, "Sound: effects file %s cut short in its plugin list\n", path);
        return;
    }
    // Version 1 has no group count and no parameter sets: groups follow one another until fewer
    // than 4 bytes are left for a parent index.
    if (version == 1) {
        int32_t parent = 0;
        while (in.Int(&parent))
            if (!ReadGroup(in, parent)) {
                LogPrintf(1, "Sound: effects file %s cut short in group %d\n", path, s.groups->count);
                return;
            }
        return;
    }
    int32_t count = 0;
    if (!in.Int(&count) || count < 0) {
        LogPrintf(1, "Sound: effects file %s has no group count\n", path);
        return;
    }
    // The count needs no upper check: a group that does not fit fails its own reads and ends the
    // loop.
    for (int32_t i = 0; i < count; ++i) {
        int32_t parent = 0;
        if (!in.Int(&parent) || !ReadGroup(in, parent)) {
            LogPrintf(1, "Sound: effects file %s cut short in group %d\n", path, i);
            return;
        }
    }
    ReadParameterSets(in);
}

// ---- Groups -------------------------------------------------------------------------------------------------------

int Sound_FindGroup(const char* name) {
    SoundState& s = SoundS();
    if (!name || !s.groups)
        return -1;
    int index = 0;
    for (V3DLISTNODE* node = s.groups->head; node; node = node->next, ++index)
        if (strcasecmp(static_cast<ChannelGroupRecord*>(node->data)->name, name) == 0)
            return index;
    return -1;
}

// This is the live list, not a copy; loading another effects file frees its records.
V3DLIST* Sound_GetGroupList() {
    return SoundS().groups;
}

int Sound_GetGroupCount() {
    return SoundS().groups ? SoundS().groups->count : 0;
}

// Null for any index outside the list. The record lasts until the groups are released or loaded
// again, so it should not be held across a load.
ChannelGroupRecord* Sound_GetGroupRecord(int index) {
    SoundState& s = SoundS();
    if (!s.groups || index < 0 || index >= s.groups->count)
        return nullptr;
    void* data = nullptr;
    V3D_ListGetAt(s.groups, index, nullptr, &data);
    return static_cast<ChannelGroupRecord*>(data);
}

ChannelGroupRecord* Sound_GetGroupByIndex(int index) {
    return Sound_GetGroupRecord(index);
}

int Sound_GetGroupFlag(int index) {
    ChannelGroupRecord* record = Sound_GetGroupRecord(index);
    return record ? (record->flags & 1) : 0;
}

// An index with no record, -1 included, gives the master group. ReadGroup and Sound_SetHandleGroup
// count on this fallback; null comes back only when the master cannot be had either.
audio::ChannelGroup* Sound_GetGroup(int index) {
    if (ChannelGroupRecord* record = Sound_GetGroupRecord(index))
        return record->group;
    SoundState& s = SoundS();
    audio::ChannelGroup* master = nullptr;
    if (!s.system || s.system->GetMasterChannelGroup(&master) != audio::kOk)
        return nullptr;
    return master;
}

// An index with no group moves the sound to the master group.
void Sound_SetHandleGroup(SoundHandle sound, int index) {
    SoundHandleRecord* r = Sound_ResolveChannel(sound);
    if (r)
        r->channel->SetChannelGroup(Sound_GetGroup(index));
}

// Finds the index by comparing group pointers. A sound in the master group gives -1, the same as
// an id that resolves to nothing.
int Sound_GetHandleGroupIndex(SoundHandle sound) {
    SoundHandleRecord* r = Sound_ResolveChannel(sound);
    audio::ChannelGroup* group = nullptr;
    if (!r || r->channel->GetChannelGroup(&group) != audio::kOk || !SoundS().groups)
        return -1;
    int index = 0;
    for (V3DLISTNODE* node = SoundS().groups->head; node; node = node->next, ++index)
        if (static_cast<ChannelGroupRecord*>(node->data)->group == group)
            return index;
    return -1;
}

// A result of 0 can mean a silent group or an index with no group.
float Sound_GetGroupVolumeFloat(int index) {
    ChannelGroupRecord* record = Sound_GetGroupRecord(index);
    float volume = 0.0f;
    if (!record || record->group->GetVolume(&volume) != audio::kOk)
        return 0.0f;
    return volume;
}

// Truncates and does not round: 0.5 becomes 127.
int Sound_GetGroupVolume(int index) {
    return static_cast<int>(Sound_GetGroupVolumeFloat(index) * 255.0f);
}

// The scale is 0 to 255, so 128 sets about 0.502. Values outside it are passed on unclamped.
void Sound_SetGroupVolume(int index, int volume) {
    if (ChannelGroupRecord* record = Sound_GetGroupRecord(index))
        record->group->SetVolume(static_cast<float>(volume) / 255.0f);
}

void Sound_SetGroupVolumeFloat(int index, float volume) {
    if (ChannelGroupRecord* record = Sound_GetGroupRecord(index))
        record->group->SetVolume(volume);
}

void Sound_SetGroupRecordVolume(ChannelGroupRecord* record, float volume) {
    if (record && record->group)
        record->group->SetVolume(volume);
}

// Gives 1 when the group or a parent above it is below 1/512, about 0.00195. Each volume is tested
// alone and not multiplied: a group at 0.04 under a parent at 0.04 is not silent here, although
// the product is 0.0016. The master's volume is not looked at.
int Sound_IsGroupSilent(int index) {
    // Only parents below a group's own index are followed (the others hang under the master group), so the walk
    // always ends.
    for (;;) {
        ChannelGroupRecord* record = Sound_GetGroupRecord(index);
        float volume = 0.0f;
        if (!record || record->group->GetVolume(&volume) != audio::kOk)
            return 0;
        if (volume < 1.0f / 512.0f)
            return 1;
        // Group 5 with parent 2 goes on to 2; with parent 5 or 7 it stops, as ReadGroup put it
        // under the master.
        if (record->parentIndex < 0 || record->parentIndex >= index)
            return 0;
        index = record->parentIndex;
    }
}

// ---- Standalone effects -------------------------------------------------------------------------------------------

StandaloneEffect* Sound_CreateEffect(int type) {
    SoundState& s = SoundS();
    if (!s.system || !s.effects)
        return nullptr;
    audio::Dsp* dsp = CreateDsp(type);
    if (!dsp)
        return nullptr;
    auto* effect = static_cast<StandaloneEffect*>(V3D_Malloc(sizeof(StandaloneEffect)));
    if (!effect) {
        dsp->Release();
        return nullptr;
    }
    effect->dsp = dsp;
    effect->oscillatorChannel = nullptr;
    // An oscillator attached with this volume is silent until Sound_SetEffectParameter sets one
    // through a negative parameter.
    effect->oscillatorVolume = 0.0f;
    // The type goes into the node's value, from where FindStandalone hands it back.
    if (!V3D_ListAddTail(s.effects, nullptr, type, effect)) {
        dsp->Release();
        V3D_Free(effect);
        return nullptr;
    }
    return effect;
}

void Sound_AttachEffect(SoundHandle sound, StandaloneEffect* effect) {
    SoundState& s = SoundS();
    SoundHandleRecord* r = Sound_ResolveChannel(sound);
    int32_t type = 0;
    if (!r || !FindStandalone(effect, &type))
        return;
    // A sound holds one attached effect: the former one is released for good, not just detached.
    // Attaching the same effect again must not release it.
    if (r->attachedEffect && r->attachedEffect != effect)
        Sound_ReleaseEffect(r->attachedEffect);
    r->attachedEffect = effect;
    if (type == audio::kDspOscillator) {
        audio::Channel* channel = nullptr;
        // An oscillator plays on a channel of its own, not through the sound's channel. Its volume
        // is set while it is still paused, so it does not start too loud.
        if (s.system->PlayDSP(-2, effect->dsp, true, &channel) == audio::kOk) {
            effect->oscillatorChannel = channel;
            channel->SetVolume(effect->oscillatorVolume);
            channel->SetPaused(false);
        }
    } else {
        r->channel->AddDSP(effect->dsp);
    }
}

// A pointer that is not in the list is ignored, so a second release of the same effect does
// nothing.
void Sound_ReleaseEffect(StandaloneEffect* effect) {
    SoundState& s = SoundS();
    if (!FindStandalone(effect, nullptr))
        return;
    V3D_ListRemoveData(s.effects, effect);
    // A sound it was attached to forgets it, so that a later effect at the same address is not taken for it.
    for (V3DLISTNODE* node = s.playing ? s.playing->head : nullptr; node; node = node->next) {
        auto* record = static_cast<SoundHandleRecord*>(node->data);
        if (record->attachedEffect == effect)
            record->attachedEffect = nullptr;
    }
    // A playing oscillator is ended by stopping its channel; any other effect is taken out of the
    // chain it was added to. Both come before the release of the DSP.
    if (effect->oscillatorChannel)
        effect->oscillatorChannel->Stop();
    else
        effect->dsp->Remove();
    effect->dsp->Release();
    V3D_Free(effect);
}

int Sound_IsEffectAlive(StandaloneEffect* effect) {
    return FindStandalone(effect, nullptr) ? 1 : 0;
}

int Sound_GetEffectParameter(StandaloneEffect* effect, int parameter, float* value) {
    int32_t type = 0;
    if (!FindStandalone(effect, &type) || !value)
        return 0;
    // The volume comes from the record and not from the channel, so it can be read before the
    // oscillator is attached.
    if (type == audio::kDspOscillator && parameter < 0) {
        *value = effect->oscillatorVolume;
        return 1;
    }
    return effect->dsp->GetParameter(parameter, value) == audio::kOk ? 1 : 0;
}

void Sound_SetEffectParameter(StandaloneEffect* effect, int parameter, float value) {
    int32_t type = 0;
    if (!FindStandalone(effect, &type))
        return;
    if (type == audio::kDspOscillator && parameter < 0) {
        // Stored even with no channel yet, so that Sound_AttachEffect can apply it when the
        // oscillator starts.
        effect->oscillatorVolume = value;
        if (effect->oscillatorChannel)
            effect->oscillatorChannel->SetVolume(value);
        return;
    }
    effect->dsp->SetParameter(parameter, value);
}

// ---- Reverb -------------------------------------------------------------------------------------------------------

void Sound_SetReverbPreset(int index) {
    SoundState& s = SoundS();
    // The limit 26 is the last index of kReverbPresets; a larger table needs a new limit here.
    // Asking for the current preset again does not reach the sound system.
    if (!s.system || !s.hardwareReverb || index == s.reverbPreset || index < 0 || index > 26)
        return;
    s.reverbPreset = index;
    s.system->SetReverbProperties(&kReverbPresets[index]);
}

int Sound_GetReverbPreset() {
    return SoundS().reverbPreset;
}

int Sound_HasHardwareReverb() {
    return SoundS().hardwareReverb;
}
