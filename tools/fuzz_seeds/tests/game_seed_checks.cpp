// The acceptance checks of the game-side targets' seeds: each seed is read as its target reads it and does what it
// was made for (a message read to its end, records delivered, a key applied, a layout written back unchanged).
#include "tools/fuzz_seeds/tests/game_seed_checks.h"

#include <cstring>
#include <set>
#include <string>

#include "core/lexer.h"
#include "core/log.h"
#include "game/entities/character.h"
#include "game/entities/world_object.h"
#include "game/player/movement_sync.h"
#include "game/player/tests/movement_test_world.h"
#include "game/world/light_keys.h"
#include "game/world/loader_hooks.h"
#include "game/world/map_objects.h"
#include "game/world/resource.h"
#include "game/world/rtf_reader.h"
#include "game/world/thumbnail_pack.h"
#include "game/world/zone_data.h"
#include "models/anim/v3d_notes.h"
#include "models/v3d_model.h"
#include "net/messages/game_handler.h"
#include "net/messages/tests/game_recorder.h"
#include "net/net_manager.h"
#include "scene/lights/v3d_lights.h"
#include "tools/memory_lex_source.h"
#include "ui/attribute_ranges.h"
#include "ui/chat/chat_links.h"
#include "ui/text_tokens.h"
#include "ui/window_layout.h"

namespace gameseeds {

namespace {

using fuzzseeds::Bytes;
using fuzzseeds::Seed;

std::string Text(const Bytes& b, size_t from = 0) {
    return std::string(b.begin() + ptrdiff_t(from), b.end());
}

// The message goes through the game handler in the state its selector asks for and is read to its last byte.
// Every line of the note text names one of the world's 28 note commands, so each runs.
bool AcceptNoteCommands(const Seed& s) {
    static int ran = 0;
    static const char* const kNames[] = {
        "show",         "hide",           "setvar",       "playsound",       "playdoor",      "talk",
        "lightvol",     "lightvoldir",    "light",        "beam_create",     "beam_destroy",  "effect_destroy",
        "partsys",      "partsys_create", "partsys_destroy", "trail_create",  "trail_destroy", "shockwave",
        "shakecam",     "mflash",         "effectdoor",   "swarm_create",    "swarm_destroy", "target_done",
        "effectobject", "throw",          "playreaction", "facefx"};
    if (s.bytes.size() < 2 || s.bytes[0] != 10)
        return false;
    const std::string text = Text(s.bytes, 1);
    size_t lines = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        lines += end != at;
        at = end == std::string::npos ? text.size() : end + 2;
    }
    V3D_InitNoteCommands();
    for (const char* name : kNames)
        V3D_RegisterNoteCommand(name, [](intptr_t, intptr_t, intptr_t, intptr_t, int32_t, char**) { return ++ran; },
                                V3D_NOTE_ALL);
    ran = 0;
    V3D_RunNoteText(0, 0, 0, 0, text.c_str(), V3D_NOTE_ALL);
    V3D_ShutdownNoteCommands();
    return lines > 0 && size_t(ran) == lines;
}

bool AcceptGame(const Seed& s) {
    const uint8_t states[] = {0, 2, 4, 6, 8, 9, 10, 11};
    gametest::Recorder rec;
    rec.state = states[s.bytes[3] & 7];
    rec.world = (s.bytes[3] & 8) != 0;
    if (s.bytes[3] & 16)
        rec.AddSlot(12)->movementSync = (s.bytes[3] & 32) != 0;
    NetManager manager{false};
    manager.SetServerDataVersion(19 + s.bytes[2] % 14);
    gametest::RecordingBuffer buffer;
    const int number = 1000 + (s.bytes[0] | s.bytes[1] << 8) % 2000;
    if (!RegisterGamePacketHandler(rec.Ports()))
        return false;
    const bool loaded = buffer.Load(number, Bytes(s.bytes.begin() + 4, s.bytes.end()));
    if (loaded)
        HandleGameMessage(number, &manager, &buffer);
    UnregisterGamePacketHandler();
    return loaded && buffer.BytesLeft() == 0;
}

// Every seed holds a link that resolves.
bool AcceptChatLink(const Seed& s) {
    std::string line(s.bytes.begin(), s.bytes.end());
    return ResolveChatLink(&line, nullptr, nullptr) >= 0;
}

// The script's operations, walked as the target walks them, end exactly at the last byte, and chat lines with a
// sender and text are among them.
bool AcceptChat(const Seed& s) {
    size_t at = 1, lines = 0;
    auto text = [&](size_t* length) {
        if (at >= s.bytes.size())
            return false;
        *length = s.bytes[at];
        at += 1 + *length;
        return at <= s.bytes.size();
    };
    for (int steps = 0; at < s.bytes.size() && steps < 64; ++steps) {
        const uint8_t op = s.bytes[at++] % 5;
        size_t sender = 0, said = 0;
        if (op == 0) {
            if (!text(&sender) || !text(&said))
                return false;
            at += 13;
            lines += sender > 0 && said > 0;
        } else if (op == 1) {
            if (!text(&said))
                return false;
            at += 1;
        } else {
            at += op == 3 ? 8 : 2;
        }
    }
    return at == s.bytes.size() && lines > 0;
}

// Read and written back as the target does, the layout file is the same text.
bool AcceptLayout(const Seed& s) {
    WindowLayout layout;
    ToolbarSlotTable slots;
    WaypointTable waypoints;
    RecipeFavourites favourites;
    MissionTrackTable tracks;
    LayoutReadTargets targets;
    targets.slots = &slots;
    targets.waypoints = &waypoints;
    targets.favourites = &favourites;
    targets.missionTracks = &tracks;
    targets.screenWidth = 800;
    targets.screenHeight = 600;
    SetLayoutReadDefaults(&layout, targets.screenWidth);
    ParseWindowLayout(Text(s.bytes), &layout, targets);
    LayoutWriteOptions options;
    options.screenWidth = 800;
    options.screenHeight = 600;
    options.guildWar = true;
    return FormatWindowLayout(layout, options) == Text(s.bytes);
}

// Every 40-byte record unpacks and packs back to itself.
bool AcceptAppearance(const Seed& s) {
    if (s.bytes.size() % kCharAppearanceSize != 0)
        return false;
    const int previous = LogGetLevel();
    LogSetLevel(0);
    bool ok = true;
    for (size_t at = 0; at < s.bytes.size(); at += kCharAppearanceSize) {
        Character c(UID{1, 2});
        c.SetAppearance(&s.bytes[at]);
        uint8_t packed[kCharAppearanceSize] = {};
        Character::PackAppearance(packed, c);
        ok = ok && std::memcmp(packed, &s.bytes[at], kCharAppearanceSize) == 0;
    }
    LogSetLevel(previous);
    return ok;
}

// The pack loads and some of the target's hashes find a thumbnail.
bool AcceptThumbnail(const Seed& s, const PutFile& put) {
    put("minpack.vtn", s.bytes);
    Thumbnail_LoadPack();
    int found = 0;
    for (uint32_t hash = 0; hash < 128; ++hash)
        found += Thumbnail_Find(hash, "") != nullptr;
    const bool ok = Thumbnail_Count() > 0 && found > 0;
    Thumbnail_FreePack();
    return ok;
}

std::string g_database;

// Every OBJECT block of the text becomes a definition.
bool AcceptDefinitionDb(const Seed& s) {
    g_database = Text(s.bytes);
    V3D_LexSetSourceOpener([](VFDIR*, const char*) -> LexSource* { return new tools::MemoryLexSource(g_database); });
    Resource* cache = Resource::Instance();
    cache->LoadObjectsDatabase();
    V3D_LexSetSourceOpener(nullptr);
    size_t blocks = 0;
    for (size_t at = g_database.find("OBJECT "); at != std::string::npos; at = g_database.find("OBJECT ", at + 1))
        ++blocks;
    const bool ok = blocks > 0 && cache->objectDefs.size() == blocks;
    Resource::DeleteInstance();
    return ok;
}

// Each seed gives its file's kind of entry: a static entry, an exclusion polygon or a travel zone.
bool AcceptZoneData(const Seed& s) {
    g_database = Text(s.bytes);
    V3D_LexSetSourceOpener([](VFDIR*, const char*) -> LexSource* { return new tools::MemoryLexSource(g_database); });
    int found = 0;
    V3DLEXER* lexer = OpenZoneDataFile(nullptr, s.name.c_str());
    if (s.name == "exclusion.dat")
        ReadExclusions(lexer, [&](uint32_t, const int32_t*, int) { ++found; });
    else if (s.name == "area.dat")
        ReadTravelZones(lexer, [&](TravelZoneRecord&&) { ++found; });
    else
        ReadStaticEntries(lexer, [&](const StaticEntry&) { ++found; });
    V3D_LexClose(lexer);
    V3D_LexSetSourceOpener(nullptr);
    return found > 0;
}

int g_records = 0;

// Every record line reaches a hook: the recording ones for an even first byte, the loader's placing ones for odd.
bool AcceptMapObject(const Seed& s) {
    static WorldObject* level = new WorldObject(UID{1, 2}, 4);
    MapObjectHooks& h = MapHooks();
    h = MapObjectHooks{};
    g_records = 0;
    if (s.bytes[0] & 1) {
        ResetLoaderHooks();
        LoaderHookTable().addObject = [](const MapObjectPlacement&) { ++g_records; };
        LoaderHookTable().addCameraPoint = [](const char*, const double*, float, float, float) { ++g_records; };
        InstallMapInstanceHook();
        InstallMapCameraHook();
        SetMapHookContext(level);
        ResetMapSubIds();
    } else {
        h.camera = [](const MapCameraRecord*, void*) { return ++g_records, 1; };
        h.instance = [](const MapPlacementRecord*, void*) { return ++g_records, 1; };
        h.actor = [](const MapPlacementRecord*, void*) { return ++g_records, 1; };
        h.testinstance = [](const char*, void*) { return ++g_records, 1; };
        h.defaultmusic = [](const char*, const char*, float, int32_t, void*) { return ++g_records, 1; };
        h.soundemitter = [](const MapSoundEmitterRecord*, void*) { return ++g_records, 1; };
    }
    const std::string text = Text(s.bytes);
    const bool read = MapObjectFile::ReadText(text.data(), text.size()) == 1;
    h = MapObjectHooks{};
    ResetLoaderHooks();
    // One call per line but the version line, the line of the selector byte and the text block's four; two for a
    // testinstance.
    int lines = 0;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        ++lines;
    const bool block = text.find("texturetextbegin") != std::string::npos;
    const bool test = text.find("testinstance") != std::string::npos;
    const int expected = lines - 2 - (block ? 4 : 0) + (test ? 1 : 0);
    return read && g_records == expected;
}

// The key is read whole over the target's lights.
bool AcceptLightKey(const Seed& s) {
    static V3DLIGHTMAN* manager = [] {
        V3D_LightInit();
        V3DLIGHTMAN* m = V3D_CreateLightManager();
        V3D_AddLightStyle(m, V3D_CreateLightStyle("AZ", 0.1f), "pulse");
        return m;
    }();
    V3DLIGHTMAN* saved = V3D_GetLightManager();
    V3DLIGHTMAN* savedScene = V3D_GetSceneLightManager();
    V3D_SetLightManager(manager);
    V3D_SetSceneLightManager(manager);
    const int count = s.bytes[0] % 9;
    V3DMODELLIGHT defs[8] = {};
    V3DLIGHT* lights[8] = {};
    for (int i = 0; i < count; ++i) {
        defs[i].range = 100.0f * float(i);
        lights[i] = V3D_CreateLight(V3D_LIGHT_POINT, 1, nullptr);
        lights[i]->source = (s.bytes[0] >> 4) & (1 << (i % 4)) ? nullptr : &defs[i];
        V3D_AddLight(nullptr, lights[i], manager);
    }
    const int result = ApplyLightKeyToLights(lights, count, Text(s.bytes, 1).c_str());
    for (int i = 0; i < count; ++i) {
        V3D_RemoveLight(lights[i], manager);
        V3D_FreeLight(lights[i]);
    }
    V3D_SetLightManager(saved);
    V3D_SetSceneLightManager(savedScene);
    return count > 0 && result == 1;
}

// The document is read without error and gives text.
bool AcceptRtf(const Seed& s) {
    size_t emitted = 0;
    const int code = RtfReader::Parse(
        reinterpret_cast<const char*>(s.bytes.data()), s.bytes.size(),
        [](void* context, char) { ++*static_cast<size_t*>(context); }, &emitted);
    return code == 0 && emitted > 0;
}

// Ranges parse into several; tokens and typographic characters are replaced.
bool AcceptUiText(const Seed& s) {
    const std::string text = Text(s.bytes, 3);
    const size_t capacity = 1 + ((size_t(s.bytes[1]) << 8 | s.bytes[2]) % 1024);
    switch (s.bytes[0] % 3) {
        case 0: {
            AttributeDesc desc;
            desc.name = "seed";
            return AttributeDesc::ParseRanges(text.c_str(), &desc) && desc.ranges.size() >= 3;
        }
        case 1: {
            if (text.size() >= capacity)
                return false;
            std::string buffer = text;
            buffer.resize(capacity, '\0');
            PlayerTokenValues values;
            values.name = "Abe";
            values.male = (s.bytes[1] & 1) != 0;
            values.rankName = (s.bytes[2] & 1) ? "Captain" : "";
            ReplacePlayerTokens(buffer.data(), capacity, values);
            return std::strstr(buffer.c_str(), "Abe") != nullptr;
        }
        default: {
            std::string buffer = text;
            buffer.resize(std::max(capacity, text.size() + 1), '\0');
            ReplaceTypographicChars(buffer.data(), capacity);
            for (const char* p = buffer.c_str(); *p; ++p)
                if (static_cast<unsigned char>(*p) >= 0x80)
                    return false;
            return text.size() < capacity;
        }
    }
}

}  // namespace

std::map<std::string, std::function<bool(const Seed&)>> Acceptors(const PutFile& put) {
    return {
        {"appearance_fuzz", AcceptAppearance},
        {"chat_fuzz", AcceptChat},
        {"chat_link_fuzz", AcceptChatLink},
        {"definition_db_fuzz", AcceptDefinitionDb},
        {"game_fuzz", AcceptGame},
        {"layout_fuzz", AcceptLayout},
        {"light_key_fuzz", AcceptLightKey},
        {"map_object_fuzz", AcceptMapObject},
        {"note_command_fuzz", AcceptNoteCommands},
        {"rtf_fuzz", AcceptRtf},
        {"thumbnail_fuzz", [put](const Seed& s) { return AcceptThumbnail(s, put); }},
        {"ui_text_fuzz", AcceptUiText},
        {"zone_data_fuzz", AcceptZoneData},
    };
}

}  // namespace gameseeds
