// Seeds of the game-side targets: game server messages behind the game target's selector bytes and movement update
// payloads (made with the scripted servers' message builder), chat traffic scripts, window layout files written by
// the layout writer, packed character appearances, thumbnail packs, and the world's text formats (object
// definitions, map object files, light keys, RTF, the server's attribute and token texts).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "game/entities/character.h"
#include "models/anim/v3d_anim.h"
#include "tools/fuzz_seeds/fuzz_seeds.h"
#include "ui/chat/chat_channel.h"
#include "ui/chat/chat_command_handlers.h"
#include "ui/chat/chat_commands.h"
#include "ui/chat/chat_links.h"
#include "ui/chat/chat_manager.h"
#include "tools/sample_data/sample_world.h"
#include "tools/scripted_server/demo_server.h"
#include "tools/test_server.h"
#include "tools/thumbnail_pack_builder.h"
#include "ui/window_layout.h"

namespace fuzzseeds {

namespace {

using zxtest::MessageBuilder;

// The game target's selector: the message number's offset from 1000, the data version (19 + byte % 14), then the
// state byte (bits 0-2 the game state's index in 0, 2, 4, 6, 8, 9, 10, 11; bit 3 a world; bit 4 a character in slot
// 12; bit 5 that character synchronises its movement), then the payload.
Bytes GameMessage(int number, int version, uint8_t state, const MessageBuilder& payload) {
    const int offset = number - 1000;
    return Prefixed({uint8_t(offset), uint8_t(offset >> 8), uint8_t(version - 19), state}, payload.Data());
}

constexpr uint8_t kInWorld = 7 | 8;  // game state 11 with a world
constexpr uint8_t kSlot12 = 16;
constexpr uint8_t kSynced = 32;

// One NEWCHAR entry as the game server sends it (the version 20 layout with the value C word).
MessageBuilder NewChar(int32_t flags) {
    MessageBuilder b;
    b.F64(12.5).U32(3).U32(0xA0000001).Str("Grum").I32(301).I32(flags).I32(0).U8(0).U8(2);
    b.I32(100).I32(20).I32(30).U16(0).U16(0).U16(0).U16(450).U16(40).U16(7).U16(120);
    if (flags & 0x20)
        for (int i = 0; i < 40; ++i)
            b.U8(uint8_t(i));
    b.U16(0).I32(55).U16(61).I32(8).U16(2);
    return b;
}

// Chat target script: byte 0 bit 0 opens private tabs; then operations (the byte % 5).
struct ChatScript {
    Bytes bytes;
    explicit ChatScript(bool privateTabs) : bytes{uint8_t(privateTabs)} {}
    void Text(const std::string& s) {
        bytes.push_back(uint8_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    }
    ChatScript& Line(const std::string& sender, const std::string& text, uint8_t kind, uint32_t uidLow,
                     uint32_t flags) {
        bytes.push_back(0);
        Text(sender);
        Text(text);
        bytes.push_back(kind);
        U32(uidLow);
        U32(0);
        U32(flags);
        return *this;
    }
    ChatScript& Typed(const std::string& text, uint8_t window) {
        bytes.push_back(1);
        Text(text);
        bytes.push_back(window);
        return *this;
    }
    ChatScript& Channel(uint8_t id, uint8_t joined) {
        bytes.insert(bytes.end(), {2, id, joined});
        return *this;
    }
    ChatScript& Colour(int32_t id, uint32_t rgb) {
        bytes.push_back(3);
        U32(uint32_t(id));
        U32(rgb);
        return *this;
    }
    ChatScript& Available(uint8_t kind, bool on) {
        bytes.insert(bytes.end(), {4, kind, uint8_t(on)});
        return *this;
    }
};

// The packed record of a character put together field by field (head, hair style and colour, eyes, skin and tint,
// age, the facial hair and face pieces, head layers and bolton sets).
Bytes Appearance(uint8_t head, uint16_t hair, uint8_t skin, uint8_t age, uint32_t boltons) {
    Character c(UID{1, 2});
    c.head = head;
    c.hair = hair;
    c.eyeNumber = 3;
    c.headParams.skin = skin;
    c.headParams.age = age;
    c.SetSkinTint(2);
    c.faceAccessories = std::make_unique<FaceAccessory[]>(kFaceAccessoryCount);
    c.faceAccessories[0].code = 0x0204;
    for (int i = 1; i < kFaceAccessoryCount; ++i)
        c.faceAccessories[i].code = uint16_t(i * 5);
    for (int i = 0; i < 12; ++i)
        c.headParams.headLayers[i] = uint16_t(i * 17 + head);
    c.boltonSetMask = boltons;
    Bytes out(kCharAppearanceSize);
    Character::PackAppearance(out.data(), c);
    return out;
}

// The game target's inputs of the demo's traffic (the lobby's answers and the later owners' families left out, and so
// are the area's details, the boards and the achievements, which the game handler hands to their own readers), each in
// the client state it arrives in: the hail online (state 0), the world entry in state 6 with the world made (the worn
// and carried bolt-ons and the grade still come while the client loads), the rest in the world (the road's system
// answers, speech, weather, character updates and scripts). A message that names a character by its slot first names
// the target's own character of slot 12 instead (the target knows no other), so the message is read to its end.
void AddDemoGameSeeds(std::vector<Seed>* seeds) {
    struct Kind {
        int id;
        const char* name;
        uint8_t state;
        bool slotFirst = false;
        // At most this many of the kind (0: all): the walkers' movement updates come by the hundred and differ only
        // in their positions, so a few teach the fuzzer all they have.
        int most = 0;
    };
    static const Kind kKinds[] = {
        {2000, "hail", 0},
        {2002, "enter", 3 | 8},
        {1500, "timesync", 3 | 8},
        {2112, "beginscene", 3 | 8},
        {2004, "newchar", 3 | 8},
        {2005, "newobject", 3 | 8},
        {2115, "timeinfo", 3 | 8},
        {2114, "area", 3 | 8},
        {2010, "charinv", 3 | 8 | kSlot12, true},
        {2113, "scenedone", 3 | 8},
        {2084, "setgrade", 3 | 8},
        {2047, "moveupdate", kInWorld, false, 3},
        {2031, "chat", kInWorld},
        {2030, "system", kInWorld},
        {2032, "speech", kInWorld},
        {2080, "weather", kInWorld},
        {2135, "charupdate", kInWorld | kSlot12, true},
        {2191, "runscript", kInWorld},
        {2118, "uiaction", kInWorld},
        {2190, "voip", kInWorld},
        {2325, "clearachievements", kInWorld},
        {2009, "leave", kInWorld},
    };
    int n = 0;
    std::map<int, int> taken;
    for (const DemoMessage& m : DemoTraffic()) {
        const Kind* kind =
            std::find_if(std::begin(kKinds), std::end(kKinds), [&m](const Kind& k) { return k.id == m.id; });
        if (kind == std::end(kKinds) || (kind->most > 0 && taken[m.id] >= kind->most))
            continue;
        ++taken[m.id];
        Bytes payload = m.payload;
        if (kind->slotFirst && payload.size() >= 2) {
            payload[0] = 12;
            payload[1] = 0;
        }
        char name[48];
        std::snprintf(name, sizeof name, "demo_%02d_%s.bin", ++n, kind->name);
        seeds->push_back({name, GameMessage(m.id, zxtest::DemoServer::kServerVersion, kind->state,
                                            MessageBuilder().Bytes(payload.data(), payload.size()))});
    }
}

}  // namespace

std::vector<Seed> GameSeeds() {
    std::vector<Seed> seeds = {
        {"timesync.bin", GameMessage(1500, 32, kInWorld, MessageBuilder().U8(1).F64(1234.25))},
        {"data_version.bin", GameMessage(2000, 32, 0, MessageBuilder().I32(25))},
        {"newchar.bin", GameMessage(2004, 20, kInWorld, NewChar(0))},
        {"newchar_appearance.bin", GameMessage(2004, 20, kInWorld, NewChar(0x20))},
        {"chatmessage.bin",
         GameMessage(2031, 32, kInWorld, MessageBuilder().U8(3).U32(17).U32(0).Str("Ada").Str("hello").U8(1))},
        {"compact_update.bin", GameMessage(2016, 32, kInWorld | kSlot12,
                                           MessageBuilder().U16(0x0042).U16(12).U8(128).U16(0x0002).U8(12).U8(255))},
        {"moveupdate.bin", GameMessage(2047, 32, kInWorld | kSlot12 | kSynced,
                                       MessageBuilder().F64(3.0).U16(12).U8(1).I32(500).U8(2).I32(600).U8(0))},
        {"beginscene.bin",
         GameMessage(2112, 32, 6 | 8, MessageBuilder().I32(1000).I32(-20).I32(35).U16(1).U16(2).U16(uint16_t(-900)))},
        {"system_info.bin",
         GameMessage(2114, 32, kInWorld,
                     MessageBuilder().Str("Mire").Str("A bog").I32(0).Str("Fen").I32(0).I32(0).U8(1).I32(3))},
    };
    AddDemoGameSeeds(&seeds);
    return seeds;
}

// Received lines with links from the writers: an item, a recipe and a component with bytes above 127, two links in
// one line.
std::vector<Seed> ChatLinkSeeds() {
    auto bytes = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
    std::string item = "selling ";
    AppendChatLink(&item, "Rusty Knife", 1234, 56, 7);
    item += " cheap";
    std::string recipe;
    BuildRecipeLinkText(&recipe, 3, "Stew", 77, 8, true, 9);
    std::string component;
    BuildRecipeLinkText(&component, 1, "Sal\xE4t", 5, 6, false, 11);
    std::string two;
    AppendChatLink(&two, "First", -1, 2147483647, 13);
    AppendChatLink(&two, "Second", 3, 4, 15);
    return {{"item.bin", bytes(item)},
            {"recipe.bin", bytes(recipe)},
            {"component.bin", bytes(component)},
            {"two_links.bin", bytes(two)}};
}

std::vector<Seed> ChatSeeds() {
    ChatScript say(false);
    say.Line("Ada", "hello there", 3, 17, 0).Line("Borin", "the gate is open", 1, 21, 1).Typed("hi all", 0);
    ChatScript tells(true);
    tells.Line("Ada", "meet me at the well", 4, 17, 0).Line("Cora", "on my way", 4, 33, 0).Typed("/tell Ada soon", 0);
    ChatScript channels(false);
    channels.Channel(9, 1).Channel(12, 0).Colour(49, 0xFFEE00).Colour(3, 0x00FF00).Available(9, true);
    channels.Line("Trader", "selling ore", 9, 40, 0).Typed("/9 buying wood", 0);
    std::vector<Seed> seeds = {
        {"say.bin", say.bytes}, {"private_tabs.bin", tells.bytes}, {"channels.bin", channels.bytes}};
    // The demo's lines as it sent them (the walkers', the player's own echoed, the system's answers such as "/who"'s,
    // which reach the chat as kind 0 from no one), then the line the player typed.
    ChatScript demo(false);
    for (const DemoMessage& m : DemoTraffic()) {
        if (m.id != 2031 && m.id != 2030)
            continue;
        zxtest::MessageReader r(m.payload);
        const uint8_t kind = m.id == 2031 ? r.U8() : 0;
        const uint32_t uidLow = r.U32();
        r.U32();
        const std::string sender = r.Str();
        const std::string text = r.Str();
        if (!r.Failed())
            demo.Line(sender, text, kind, m.id == 2031 ? uidLow : 0, 0);
    }
    if (demo.bytes.size() > 1)
        seeds.push_back({"demo_lines.bin", demo.Typed("hello", 0).bytes});
    return seeds;
}

std::vector<Seed> SlashCommandSeeds() {
    // The registry as the chat manager builds it (with the duel commands), read for the names and their needs.
    ChatCommandHandlerTable saved = ChatCommandHandlers();
    ChatCommandHandlers().duelingEnabled = [] { return true; };
    std::vector<Seed> seeds;
    {
        ChatMgr chat(nullptr);
        int index = 0;
        for (const auto& command : chat.Commands().commands) {
            std::string line = command->name;
            if (command->name == "friend" || command->name == "ignore")
                line += " add Ada";
            else if (command->name == "chat")
                line += " r";
            else if (command->needsArguments)
                line += " 1 2";
            std::string file = "cmd_" + std::to_string(index++) + "_";
            for (char c : command->name)
                file += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ? c : 'x';
            Bytes bytes = {3};
            bytes.insert(bytes.end(), line.begin(), line.end());
            seeds.push_back({file + ".bin", bytes});
        }
    }
    ChatChannel::DestroyAll();
    ChatCommandHandlers() = saved;
    return seeds;
}

std::vector<Seed> LayoutSeeds() {
    std::vector<Seed> seeds;
    // Written over the reader's defaults, as the program reads its file before it writes it.
    auto write = [](WindowLayout& layout) {
        LayoutWriteOptions options;
        options.screenWidth = 800;
        options.screenHeight = 600;
        options.guildWar = true;
        return ToBytes(FormatWindowLayout(layout, options));
    };
    {
        WindowLayout layout;
        SetLayoutReadDefaults(&layout, 800);
        seeds.push_back({"defaults.ini", write(layout)});
    }
    WindowLayout layout;
    SetLayoutReadDefaults(&layout, 800);
    layout.startMenu.x = 10;
    layout.startMenu.y = 500;
    layout.df = 3;
    for (int n = 1; n <= kWindowPlacementCount; n += 3) {
        WindowPlacement* p = layout.Placement(n);
        p->x = 20 * n;
        p->y = 10 * n;
        p->width = 200;
        p->height = 150;
        p->visible = n & 1;
        p->scale = 1 + n % 3;
    }
    ChatWindowSettings chat;
    chat.placement.x = 0;
    chat.placement.y = 400;
    chat.placement.width = 300;
    chat.placement.height = 150;
    std::strcpy(chat.name, "All");
    layout.chatWindows.push_back(chat);
    std::strcpy(chat.name, "Trade");
    chat.filterFlags = 0x200;
    chat.channel = 9;
    layout.chatWindows.push_back(chat);
    ActionBarSetting bar;
    bar.rows = 2;
    bar.columns = 6;
    bar.placement.x = 300;
    bar.placement.y = 550;
    layout.actionBars.push_back(bar);
    layout.actionBarCount = 1;
    layout.rm = 1;
    layout.rz = 3;
    layout.Kept(LayoutLineKind::kChatChannel).push_back("CHATCHANNEL=,id9,jn1 Trade");
    layout.Kept(LayoutLineKind::kChatColour).push_back("CHATCOLOR=,id49,rgbFFEE00");
    layout.Kept(LayoutLineKind::kToolbar).push_back("TOOLBARITEM_3=55,4 Big Sword");
    layout.Kept(LayoutLineKind::kToolbar).push_back("TOOLBARACTION_95=12");
    layout.Kept(LayoutLineKind::kWaypoint).push_back("WAYPOINT_2=Home,1.5,-2,3e2");
    layout.Kept(LayoutLineKind::kPackTab).push_back("PACKTAB=,tf7 Loot bag");
    layout.Kept(LayoutLineKind::kRecipeFavourite).push_back("RECIPEFAVE=id4");
    layout.Kept(LayoutLineKind::kMissionTrack).push_back("MISTRACK_1=,id77,exp1");
    seeds.push_back({"arranged.ini", write(layout)});
    return seeds;
}

std::vector<Seed> AppearanceSeeds() {
    // 40 bytes: one record unpacked twice; 80: the second record over the first.
    const Bytes plain = Appearance(4, 0x0305, 2, 1, 0x00000101);
    const Bytes bald = Appearance(7, 0, 5, 3, 0x80000001);
    Bytes restyled = plain;
    const Bytes other = Appearance(12, 0x0110, 9, 4, 0x0000FF00);
    restyled.insert(restyled.end(), other.begin(), other.end());
    Bytes shaved = plain;
    shaved.insert(shaved.end(), bald.begin(), bald.end());
    return {{"one_record.bin", plain}, {"restyled.bin", restyled}, {"hair_removed.bin", shaved}};
}

std::vector<Seed> ThumbnailSeeds() {
    // The target looks up hashes 0-127: entries in several buckets, two sharing one.
    const std::vector<tools::ThumbnailData> thumbs = {{4, 4, 1, 0x11}, {16, 8, 3, 0x22}, {5, 7, 5, 0x33}};
    return {
        {"three.vtn", ToBytes(tools::BuildThumbnailPack(thumbs, {{1, 0}, {65, 1}, {2, 2}, {127, 0}}))},
        {"one.vtn", ToBytes(tools::BuildThumbnailPack({{8, 8, 1, 0x5A}}, {{40, 0}}))},
    };
}

std::vector<Seed> DefinitionDbSeeds() {
    return {
        {"actors.db", ToBytes("OBJECT 7 {\r\nTYPE hmf\r\nMODEL hmf\r\nFILENAME actors\\hmf\\hmf.v3c\r\n}\r\n"
                              "OBJECT 20 {\r\nTYPE HRS\r\nMODEL horse\r\nFILENAME actors\\horse\\horse.v3c\r\n}\r\n"
                              "OBJECT 2181 {\r\nTYPE proj\r\nMODEL tracer\r\nFILENAME proj\\tracer.v3c\r\n}\r\n")},
        {"furniture.db", ToBytes("OBJECT 208 {\r\nCATEGORY furniture\r\nMODEL=chair.v3c\r\n; comment\r\nSKIN 300\r\n"
                                 "COLOR0 0x1F\r\nSHOW (\r\nseat back\r\nlegs\r\n)\r\nHIDE (\r\ncushion\r\n)\r\n}\r\n"
                                 "OBJECT 9 {\r\nMATERIAL wood\r\n}\r\n")},
    };
}

// The note-command target: byte 10 (the animated body, owner kind 1, every class), then note text: the notes of the
// sample world's animations, and a line of each command with the arguments it reads (the body's "hand", the weapon's
// "w_muzzle", the library's "spark", "beam", "halo", the world's projectile model 1).
std::vector<Seed> NoteCommandSeeds() {
    std::vector<Seed> seeds;
    int clips = 0;
    for (const auto& [name, bytes] : sample_data::SampleWorldFiles()) {
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".v3b") != 0)
            continue;
        V3DANIM* clip = V3D_LoadAnimationBytes(bytes.data(), bytes.size());
        std::string text;
        for (int i = 0; i < V3D_GetAnimNoteCount(clip); ++i) {
            int frame = 0;
            if (const char* note = V3D_GetAnimNote(i, &frame, clip))
                text += std::string(note) + "\r\n";
        }
        V3D_FreeAnimation(clip);
        if (!text.empty())
            seeds.push_back({"sample_notes_" + std::to_string(clips++) + ".txt", Prefixed({10}, ToBytes(text))});
    }
    const char* const lines[] = {
        "hide(hand)\r\nshow(hand)\r\nhide(x,w_muzzle)\r\nshow(x,w_muzzle)",
        "setvar(weapon_right,bolton)\r\ntalk(hello)\r\nlight(1)\r\nlight(0)",
        "lightvol(hall,100)\r\nlightvoldir(hall,0,1,-1,2)\r\nplaysound(footstep_walk,hand)\r\nplaydoor(creak,open)",
        "beam_create(7,beam,0,0,0,w_muzzle,1,2,3,$,12,4.5,0.5,10,20,30,40,250,500,1000)\r\nbeam_destroy(7,w_muzzle)",
        "trail_create(3,beam,0,0,0,hand,0,0,5,w_muzzle,16,50,500,255,255,255,128)\r\ntrail_destroy(3,hand)",
        "shockwave(0,0,0,beam,0,0,10,hand,5,100,8,750,255,200,100,255,0,0,1)",
        "shakecam(100,300,hand,1,10,500,2,20,600,3,30,700,4,40,800,5,50,900,6,60,1000)",
        "mflash(halo,beam,5,20,w_muzzle,1.5,2,10,3)",
        "swarm_create(9,beam,0,0,20,hand,12,4,30,1,0.5,0.5,0.2,0.1)\r\nswarm_destroy(9,hand)",
        "partsys(spark,hand,1,60)\r\npartsys_create(4,spark,hand,1,3)\r\npartsys_destroy(4,hand)",
        "effectobject(0,1,0,0,0,hand,0,0,0,$,400,0,3,10,0)\r\ntarget_done()\r\nthrow()",
        "playreaction(ue012,1)\r\nfacefx(jaw,0.5,0.2)\r\neffectdoor(spark,open,1,2)",
    };
    int index = 0;
    for (const char* line : lines)
        seeds.push_back({"commands_" + std::to_string(index++) + ".txt", Prefixed({10}, ToBytes(line))});
    return seeds;
}

// One seed per zone data file; the target reads the bytes as each of the four.
std::vector<Seed> ZoneDataSeeds() {
    return {
        {"static.dat", ToBytes("# scenery\r\nOBJTYPE OBJECT {\r\n  OBJECT 12\r\n  NAME keep:2\r\n"
                               "  POSITION 1.5,2,3\r\n  ORIENTATION 900,0,0\r\n}\r\n"
                               "OBJTYPE TREE {\r\n  NAME pine\r\n  POSITION 10,20,0\r\n}\r\n")},
        {"lobby.dat", ToBytes("OBJTYPE CAMERA {\r\n  POSITION 4,5,6\r\n  ORIENTATION 1800,50,0\r\n}\r\n")},
        {"exclusion.dat", ToBytes("OBJTYPE EXCLUSION {\r\n  EXCLUDESCRUB EXCLUDETREE\r\n  KEYS 4\r\n  0,0,0\r\n"
                                  "  100,0,0\r\n  100,100,0\r\n  0,100,0\r\n}\r\n")},
        {"area.dat", ToBytes("OBJTYPE TRAVELZONE {\r\n  ID 3\r\n  NOMOUNT NODISPLAY\r\n  KEYS 3\r\n  0,0,0\r\n"
                             "  50,0,0\r\n  0,50,0\r\n}\r\n")},
    };
}

std::vector<Seed> MapObjectSeeds() {
    // Byte 0 odd: the loader's own handlers place the lines on a level object; even: every record kind.
    const std::string records =
        "version 2\n"
        "instance 5 7 64 1 2 3 10 20 30\n"
        "actor 6 65 1 2 3 10 20 30 9\n"
        "testinstance \"lamp post\" 5 64 1 2 3 10 20 30 4\n"
        "instance 5 256 0 0 0 0 0 0 0\r\ntexturetextbegin\r\n{#FF0000#}\r\nsecond\r\ntexturetextend\r\n"
        "camera \"top\" 1 2 3 0 450 0\n"
        "defaultmusic _null_ theme 0.5\n"
        "soundemitter \"brook\" 1 2 3 4\n";
    const std::string level =
        "version 2\n"
        "instance 11 64 100 0 0 10 20 30 0\n"
        "instance 12 0 0 0 10 0 0 0 0\n"
        "camera \"up\" 0 0 0 0 3000 0\n"
        "camera \"down\" 0 100 0 0 1200 0\n";
    return {{"records.txt", Prefixed({'\n'}, ToBytes(records))}, {"level.txt", Prefixed({'#', '\n'}, ToBytes(level))}};
}

std::vector<Seed> LightKeySeeds() {
    // Byte 0: the light count (byte % 9), bits 4-7 lights without a definition (40: four lights, the second without);
    // then the key.
    return {
        {"colours.txt", Prefixed({3}, ToBytes("{#FF0000#}{#*#}{#F03-500*#}"))},
        {"schedule.txt", Prefixed({2}, ToBytes("{T480-1020T}{T*-*T}"))},
        {"flags_style_range.txt", Prefixed({40}, ToBytes("{F03F}{\"pulse\"}{A-500A}{R2.50R}"))},
    };
}

std::vector<Seed> RtfSeeds() {
    return {
        {"plain.rtf", ToBytes("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Hello\\par World}")},
        {"escapes.rtf", ToBytes("{\\rtf1 caf\\'e9 {\\b bold}\\tab \\ldblquote q\\rdblquote \\{\\}\\\\\\par}")},
        {"destinations.rtf", ToBytes("{\\rtf1{\\*\\unknownword hidden}{\\info \\'zz}\\li720 x\\bin3 {}\\x}")},
    };
}

std::vector<Seed> UiTextSeeds() {
    // Byte 0 % 3: attribute ranges, player tokens or typographic characters; bytes 1-2 the capacity (bit 0 of byte 1
    // a male player, of byte 2 a rank); then the text.
    return {
        {"ranges.txt", Prefixed({0, 1, 0}, ToBytes("Novice=(0,9), Adept=(10, 19), Master=20"))},
        {"tokens.txt", Prefixed({1, 0, 255}, ToBytes("Welcome, <name>. Yes, <gendertitle>! <FactTitle> of "
                                                     "<HighFact>, a <GenderSex> <GenderPlain>"))},
        {"tokens_short.txt", Prefixed({1, 1, 9}, ToBytes("<Name> the <facttitle>"))},
        {"typography.txt", Prefixed({2, 0, 200}, ToBytes("\x93Quoted\x94 it\x92s \x96 a dash \x97 more\x85"))},
    };
}

std::vector<Seed> TuningLinesSeeds() {
    // The tool's answers as it sends them: NUL-ended lines, after the byte that picks the read size.
    auto lines = [](uint8_t readSize, std::initializer_list<const char*> list) {
        Bytes bytes = {readSize};
        for (const char* line : list) {
            bytes.insert(bytes.end(), line, line + std::strlen(line));
            bytes.push_back(0);
        }
        return bytes;
    };
    return {
        {"panel.bin", lines(255, {"C 1,1", "L 2,4", "S 3,0.5", "S 8,40", "C 7,1", "S 11,0.25", "S 12,127.5", "B 0"})},
        {"cut_reads.bin", lines(2, {"S 4,1.25", "L 2,8", "C 1,0", "S 13,255"})},
    };
}

}  // namespace fuzzseeds
