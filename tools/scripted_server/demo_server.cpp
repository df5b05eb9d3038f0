// The demo game service: the login road, the character list, the order of play into a small world, walkers, chat
// echo and leaving.
#include "tools/scripted_server/demo_server.h"
#include "tools/scripted_server/demo_wire_local.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <numbers>
#include <tuple>
#include <utility>
#include <vector>

#include "game/player/report_generator.h"
#include "game/world/areas/area_info.h"
#include "net/packet_buffer.h"
#include "tools/sample_data/sample_items.h"
#include "tools/sample_data/sample_minigames.h"
#include "tools/sample_data/sample_world.h"
#include "tools/scripted_server.h"
#include "ui/chat/chat_links.h"

namespace zxtest {
namespace {

// Message numbers of both services.
enum : int {
    kGreeting = 0,
    kGoodbye = 3,
    kLogin = 32,
    kGameLogin = 35,
    kOnline = 50,
    kCharacterChosen = 52,
    kSystemEntry = 73,
    kSystemList = 75,
    kCharacterList = 90,
    kChooseCharacter = 91,
    kCharacterSession = 190,
    kFriendAdd = 301,
    kIgnoreAdd = 306,
    kTimeSync = 1500,
    kHail = 2000,
    kEnter = 2002,
    kMovementReport = 2003,
    kNewCharacter = 2004,
    kNewObject = 2005,
    kLeave = 2009,
    kChatLine = 2031,
    kChatCommand = 2030,
    kEmote = 2012,
    kSpeech = 2032,
    kCharUpdate = 2135,
    kMoveUpdate = 2047,
    kBeginScene = 2112,
    kSceneDone = 2113,
    kAreaChange = 2114,
    kAreaInfo = 2116,
    kWeatherData = 2080,
    kTimeInfo = 2115,
    kDefineItem = 2018,
    kSackToSack = 2025,
    kSwapEquipment = 2043,
    kDefineItemShort = 2059,
    kSackToVault = 2072,
    kVehicleReport = 2175,
    kAim = 2013,
    kFireReport = 2014,
    kReload = 2040,
    kCombatResult = 2123,
    kProjectile = 2124,
    kSetTargetChar = 2120,
    kMiniGame = 2170,
    kActionStatus = 2108,
};

constexpr int32_t kAccountId = 1001;
constexpr int32_t kSystemId = 1;
constexpr char kTicket[] = "DEMO-TICKET";
constexpr uint16_t kPlayerSlot = kDemoPlayerSlot;
constexpr int kLeaveCancel = 5;
constexpr uint8_t kStateIdle = 0, kStateWalk = 1;

struct DemoCharacter {
    int32_t model;
    const char* name;
    int32_t hat, shirt;  // bolt-on models worn on slots 0 and 6 (0: none)
};
// Ada wears the equipped NPC's hat and shirt, so the character selection shows worn bolt-ons.
constexpr DemoCharacter kCharacters[] = {{1, "Ada", sample_data::kHatObjectId, sample_data::kShirtObjectId},
                                         {7, "Bram", 0, 0}};

// Where the player starts (game units), on the sample world's ground, facing the standing character.
const double kSpawn[3] = {sample_data::kPlayerStart[0], sample_data::kPlayerStart[1],
                          sample_data::GroundHeight(sample_data::kPlayerStart[0], sample_data::kPlayerStart[1])};

// The area message body of the yard around the start, where players may place objects.
std::vector<uint8_t> YardAreaBody() {
    const double* yard = sample_data::kPlacementYard;
    char outline[256];
    std::snprintf(outline, sizeof outline, "[(%.0f,%.0f,0)(%.0f,%.0f,0)(%.0f,%.0f,0)(%.0f,%.0f,0)]", yard[0], yard[1],
                  yard[2], yard[1], yard[2], yard[3], yard[0], yard[3]);
    AreaInfo area;
    area.AddDefinition(outline, 'P', 0, 0);
    area.id = 100;
    area.flags = kAreaObjectPlacement;
    AreaInfo::SetText(area.firstText, "Demo yard");
    PacketBuffer out(4096);
    out.BeginMessage(GAMEPACKET_AREAINFO);
    area.Write(out);
    const PacketBufferSide& side = out.SendSide();
    return std::vector<uint8_t>(side.data + out.HeaderSize(), side.data + side.length);
}

}  // namespace

int16_t HeadingFromTo(const double from[2], const double to[2]) {
    double h = std::atan2(to[0] - from[0], from[1] - to[1]) * 1800.0 / std::numbers::pi;
    if (h < 0)
        h += 3600.0;
    return static_cast<int16_t>(std::lround(h) % 3600);
}

namespace {

// The characters the server moves: one stands, two walk circles (centre offset from the spawn, radius, phase).
struct Npc {
    uint32_t uidLow;
    uint16_t slot;
    const char* name;
    bool walks;
    double centre[2];
    double radius;
    double phase;
    uint16_t role;  // 1: a character that talks (using it greets it, demo_conversation.cpp)
};
constexpr Npc kNpcs[] = {
    {700, 40, "Warden", false, {sample_data::kStandingNpc[0] - sample_data::kPlayerStart[0],
                                sample_data::kStandingNpc[1] - sample_data::kPlayerStart[1]}, 0.0, 0.0, 1},
    {701, 41, "Hound", true, {0.0, 600.0}, 400.0, 0.0, 0},
    {702, 42, "Pedlar", true, {-500.0, -300.0}, 250.0, 2.0, 0},
};
// The equipped character on the mound's slope, facing the player, and what it wears (slot, object id).
constexpr uint32_t kEquippedUid = 703;
constexpr uint16_t kEquippedSlot = 43;
constexpr struct {
    uint8_t slot;
    int32_t object;
} kEquippedItems[] = {{0, sample_data::kHatObjectId},
                      {6, sample_data::kShirtObjectId},
                      {25, sample_data::kPistolObjectId},
                      {27, sample_data::kRifleObjectId}};
// Two of the sample buggies south of the start: the player's to drive, and one that a demo driver drives by the
// player's own reports, relayed with the offset between the two.
constexpr int32_t kVehicleFlag = 0x40000000;
constexpr uint8_t kStanceDriving = 5;
constexpr uint32_t kBuggyUid = 704, kDemoBuggyUid = 705, kDriverUid = 706;
// The player's buggy is its own companion (such UIDs start at 0xB0000000): using it asks the server, whose answer
// (the player's mount slot in a character update) puts the player on it; the mount action is an item action of
// type 10 that the player knows.
constexpr uint32_t kCompanionUidHigh = 0xB0000001u;
constexpr int32_t kMountAction = 9010;
constexpr uint32_t kMountActionType = 10;
constexpr int32_t kMountSlotChange = 0x0200;
constexpr uint16_t kBuggySlot = 44, kDemoBuggySlot = 45, kDriverSlot = 46;
// The auctioneer stands a few steps east of the start, facing the player.
constexpr uint16_t kAuctioneerSlot = 48, kAuctioneerRole = 10;
// Behind and beside the start: out of the view ahead, off the camera's line and away from the chair.
constexpr double kAuctioneerAt[2] = {sample_data::kPlayerStart[0] - 250, sample_data::kPlayerStart[1] + 250};
// The merchant (a character flagged as one) and the vault, behind the start on either side, within 500 units of it.
constexpr uint16_t kMerchantSlot = 62;
constexpr int32_t kMerchantFlag = 0x4;
constexpr uint32_t kVaultObjectFlag = 0x40000;
constexpr double kMerchantAt[2] = {sample_data::kPlayerStart[0] - 150, sample_data::kPlayerStart[1] + 400};
// The vault keeps 400 units off the line y = start, along which the building test walks behind the start.
constexpr double kVaultAt[2] = {sample_data::kPlayerStart[0] - 250, sample_data::kPlayerStart[1] - 400};
constexpr double kGuitarStageAt[2] = {sample_data::kPlayerStart[0] + 150, sample_data::kPlayerStart[1] - 800};
constexpr int32_t kMountFlag = 0x100;
constexpr uint32_t kHorseUid = 760;
constexpr uint16_t kHorseSlot = 60;
// The rigged rover nobody owns (mounted locally, like the horse) on its dirt track behind the start on the right.
constexpr uint32_t kRoverUid = 764, kDirtTrackUid = 964;
constexpr uint16_t kRoverSlot = 64;
constexpr double kBuggyAt[2] = {sample_data::kPlayerStart[0], sample_data::kPlayerStart[1] - 300};  // in reach
constexpr double kDemoBuggyAt[2] = {sample_data::kPlayerStart[0] - 300, sample_data::kPlayerStart[1] - 950};
constexpr double kWalkSpeed = 100.0;  // units per second along the circle
// The weather after the client's scene is done: rain (intensity 60, clouds 80 %, lightning) a few seconds later,
// clear skies again after a while.
constexpr double kRainDelay = 3.0, kClearDelay = 40.0;
constexpr uint8_t kRain[4] = {1, 60, 80, 1}, kClear[4] = {0, 0, 0, 0};
// The first line shows an item link (the tonic flask), which a click opens as the item's tooltip.
constexpr const char* kNpcLines[] = {"I found a %s by the lake.", "Fine weather for a walk.", "Mind the hill.",
                                     "Anything to trade?"};
constexpr int32_t kLinkedItem = 1300;
// The equipped character greets the player once per approach: a second after the client's scene is done when the
// player stands within kRangerGreetRange of it (the start does), else when the player comes that near; again only
// after the player has gone beyond kRangerLeaveRange (the margin keeps a player at the edge from being greeted at
// every step).
constexpr const char* kRangerLine = "Well met, traveller. The road north is clear.";
constexpr double kRangerDelay = 1.0;
constexpr double kRangerGreetRange = 3000;
constexpr double kRangerLeaveRange = 4000;

int32_t Tenths(double units) { return static_cast<int32_t>(std::lround(units * 10.0)); }


// Combat: the seed of the fire reports' generator, the rifle's magazine, its ammunition and the rounds in the pack,
// its use interval (tenths of a second), and what a shot at the standing character does (a hit of shot kind 1).
constexpr int32_t kReportSeed = 17;
constexpr int32_t kRifleRounds = 12, kRifleAmmo = 1400, kSpareRounds = 30, kRifleInterval = 10;
constexpr uint8_t kShotKind = 1;
constexpr int8_t kResultHit = 1;
constexpr uint16_t kShotDamage = 12;
constexpr double kReloadSeconds = 1.5;

// The walker's place and heading (tenths of a degree, along its way) at a server time.
void WalkerAt(const Npc& n, double t, double out[3], float* heading) {
    const double a = n.phase + t * kWalkSpeed / n.radius;
    out[0] = kSpawn[0] + n.centre[0] + n.radius * std::cos(a);
    out[1] = kSpawn[1] + n.centre[1] + n.radius * std::sin(a);
    out[2] = sample_data::GroundHeight(out[0], out[1]);
    // Along the circle: the direction (-sin a, cos a), which is heading a + 180 degrees.
    double h = (a + std::numbers::pi) * 1800.0 / std::numbers::pi;
    h = std::fmod(h, 3600.0);
    *heading = static_cast<float>(h < 0 ? h + 3600.0 : h);
}

// A walker's movement entry: state, heading and an absolute position; then the character's closing 0.
void AppendWalkerMove(MessageBuilder& m, uint16_t slot, const double at[3], float heading) {
    m.U16(slot).U8(0x80 | 0x04 | 0x01).U8(0x01).U16(0).U8(kStateWalk);
    m.U16(static_cast<uint16_t>(std::lround(heading / 3600.0f * 65535.0f)));
    m.F64(at[0]).F64(at[1]).F64(at[2]).U8(0);
}

}  // namespace

void NewCharacterEntry(MessageBuilder& m, uint32_t low, uint32_t high, const char* name, int32_t model,
                       uint8_t state, const double at[3], int16_t yaw, uint16_t slot, int32_t flags,
                       uint8_t stance, uint16_t mountSlot, int32_t status, uint16_t role) {
    m.U32(low).U32(high).Str(name).I32(model).I32(flags).I32(status).U8(state).U8(stance);
    m.I32(Tenths(at[0])).I32(Tenths(at[1])).I32(Tenths(at[2])).U16(0);
    m.U16(0).U16(0).U16(static_cast<uint16_t>(yaw)).U16(slot).U16(0).U16(100);
    m.U16(mountSlot).I32(0);
    if (high >= 0xA0000000u)
        m.U16(role);  // a server character's role (10: auctioneer)
    m.I32(0).U16(0);
}

DemoServer::DemoServer(const DemoOptions& options) : options_(options) {
    if (options_.slots < 1)
        options_.slots = 1;
    if (options_.slots > 2)
        options_.slots = 2;
    options_.crowd = std::clamp(options_.crowd, 0, kMaxCrowd);
}

bool DemoServer::Listen() {
    if (!login_.Listen(options_.port))
        return false;
    // The game server beside the login service when a port was named, else wherever a port is free.
    const uint16_t next = options_.port != 0 && options_.port < 65535 ? static_cast<uint16_t>(options_.port + 1) : 0;
    if (!game_.Listen(next) && !(next != 0 && game_.Listen(0)))
        return false;
    login_.SetCipher(true);
    game_.SetCipher(true);
    // The web pages are the demo's extra: without a port for them the game is served all the same.
    ListenPages();
    // So is the voice service.
    ListenVoice();
    return true;
}

void DemoServer::Poll(double now) {
    if (start_ < 0)
        start_ = now;
    ServeLogin();
    ServeGame(now);
    ServePages(now);
    ServeVoice();
    if (inWorld_) {
        SendWalkers(now);
        SendWeather(now);
        SendReadyActions(now);
        SendCraftUpdates(now);
        SendDuelResult(now);
        ReviveFoe(now);
    }
}

void DemoServer::SendReadyActions(double now) {
    std::erase_if(actionReadyAt_, [&](const std::pair<int32_t, double>& ready) {
        if (now < ready.second)
            return false;
        game_.SendMessage(kActionStatus, MessageBuilder().I32(ready.first).F64(0).F64(0).Data());
        return true;
    });
}

void DemoServer::SendWeather(double now) {
    auto send = [&](double* at, const uint8_t* values) {
        if (*at < 0 || now < *at)
            return;
        *at = -1;
        game_.SendMessage(kWeatherData, std::vector<uint8_t>(values, values + 4));
        ++weatherMessages_;
    };
    send(&rainAt_, kRain);
    send(&clearAt_, kClear);
}

void DemoServer::ServeLogin() {
    if ((!login_.HasClient() || login_.PeerClosed()) && !login_.Accept(0))
        return;
    ReceivedMessage m;
    while (login_.Poll(&m)) {
        switch (m.id) {
            case kLogin: {
                MessageReader r(m.payload);
                Event("login " + r.Str());
                login_.SendMessage(kLogin, LoginAnswer(kAccountId, 9).Data());
                login_.SendMessage(kOnline, OnlineAnswer().Data());
                break;
            }
            case kSystemList:
                login_.SendMessage(kSystemList,
                                   SystemListAnswer({{kSystemId, 1, 0, "Demo", "The demo world"}}).Data());
                break;
            case kSystemEntry:
                login_.SendMessage(kSystemEntry, SystemAddressAnswer("127.0.0.1", game_.Port(), kTicket).Data());
                break;
            case kGoodbye:
                Event("goodbye login");
                login_.CloseClient();
                return;
            default:
                break;  // the greeting and anything the demo has no answer for
        }
    }
}

void DemoServer::ServeGame(double now) {
    if ((!game_.HasClient() || game_.PeerClosed()) && !game_.Accept(0)) {
        if (inWorld_)
            Event("gone");
        inWorld_ = false;
        return;
    }
    ReceivedMessage m;
    while (game_.HasClient() && game_.Poll(&m))
        OnGameMessage(m, now);
}

void DemoServer::SendCharacterList() {
    std::vector<CharacterEntry> list;
    for (int i = 0; i < options_.slots; ++i) {
        const DemoCharacter& c = kCharacters[i];
        list.push_back({c.model, c.name, {}});
        for (const auto& [slot, model] : {std::pair<int, int32_t>{0, c.hat}, {6, c.shirt}})
            if (model)
                list.back().boltOns.emplace_back(slot, model);
    }
    game_.SendMessage(kCharacterList, CharacterListAnswer(5, options_.slots, list).Data());
}

void DemoServer::OnGameMessage(const ReceivedMessage& m, double now) {
    MessageReader r(m.payload);
    switch (m.id) {
        case kGameLogin:
            Event("game login");
            playing_.clear();
            inWorld_ = false;
            game_.SendMessage(kGameLogin, GameLoginAnswer(5).Data());
            game_.SendMessage(kOnline, OnlineAnswer().Data());
            SendCharacterList();
            break;
        case kChooseCharacter: {
            const std::string name = r.Str();
            if (name.empty()) {
                Event("list");
                inWorld_ = false;
                SendCharacterList();
                break;
            }
            playing_.clear();
            for (int i = 0; i < options_.slots; ++i)
                if (name == kCharacters[i].name)
                    playing_ = name;
            if (playing_.empty()) {
                Event("no character " + name);
                game_.SendMessage(kCharacterChosen, MessageBuilder().I32(0).Data());
                break;
            }
            Event("play " + playing_);
            game_.SendMessage(kCharacterChosen, MessageBuilder().I32(1).Data());
            game_.SendMessage(kHail, MessageBuilder().I32(kServerVersion).I32(kMemberVersion).Data());
            break;
        }
        case kHail:
            if (!playing_.empty())
                SendWorld(now);
            break;
        case kTimeSync:
            // The answer to our first sync: the server's clock follows.
            if (r.U8() == 2)
                game_.SendMessage(kTimeSync, MessageBuilder().U8(3).F64(ServerTime(now)).Data());
            break;
        case kMovementReport:
            ReadMovementReport(m.payload);
            CheckMissionWalk();
            break;
        case kCharUpdate:
            EchoCharUpdate(m.payload);
            break;
        case kVehicleReport:
            RelayVehicleReport(m.payload);
            break;
        case kChatLine: {
            const uint8_t kind = r.U8();
            const std::string target = r.Str();
            const std::string text = r.Str();
            Event("chat " + (target.empty() ? "" : target + " ") + text);
            // Every line comes back as the player's: the demo has no one else to hand it to.
            game_.SendMessage(kChatLine, MessageBuilder()
                                             .U8(kind)
                                             .U32(1000 + kPlayerSlot)
                                             .U32(kPlayerUidHigh)
                                             .Str(playing_)
                                             .Str(text)
                                             .Data());
            break;
        }
        case kChatCommand: {
            // A typed "/command" the client did not handle itself: the demo's triggers act on theirs, any other is
            // only noted.
            const std::string line = r.Str();
            Event("command " + line);
            // Each family answers its own triggers (false: not one of its lines).
            using Trigger = bool (DemoServer::*)(const std::string&);
            static constexpr Trigger kTriggers[] = {
                &DemoServer::OnGuildTrigger,    &DemoServer::OnWarTrigger,         &DemoServer::OnScriptTrigger,
                &DemoServer::OnTeamTrigger,     &DemoServer::OnMissionTrigger,     &DemoServer::OnBloodSportsTrigger,
                &DemoServer::OnFactionsTrigger, &DemoServer::OnWhoTrigger};
            for (Trigger trigger : kTriggers)
                if ((this->*trigger)(line))
                    break;
            break;
        }
        case kEmote: {
            // The player's emote, which a server would show to the others near.
            const uint16_t emote = r.U16();
            Event("emote " + std::to_string(emote) + " " + std::to_string(r.U8()));
            break;
        }
        case kLeave:
            if (!m.payload.empty() && m.payload[0] == kLeaveCancel)
                break;
            Event("leave");
            inWorld_ = false;
            game_.SendMessage(kLeave, MessageBuilder().I32(1).Data());
            break;
        case kSceneDone:
            Event("scene done");
            // The character sheet's definitions and values reach a client whose game windows exist.
            SendAttributes();
            SendEffectsAndAchievements(now);
            SendKnowledgeAndFatigue();
            SendCompanions();
            SendCrafting();
            SendMissions(now);
            // The bar actions are defined once the player stands in the world, where the client places them on
            // its action bar.
            SendActions();
            rangerLineAt_ = now + kRangerDelay;
            rainAt_ = now + kRainDelay;
            clearAt_ = now + kClearDelay;
            break;
        case kGoodbye:
            Event("goodbye game");
            break;
        case kAim:
            OnAim(m.payload);
            break;
        case kFireReport:
            OnFireReport(m.payload, now);
            if (inWorld_)
                CompleteFirstShot();
            break;
        case kReload:
            OnReload(m.payload, now);
            break;
        case kProjectile:
            OnProjectileFire(m.payload);
            break;
        case kSetTargetChar:
            OnSetTarget(m.payload);
            break;
        case kMiniGame:
            OnMiniGame(m.payload);
            break;
        default:
            // 2107 asks for one of the demo's actions or, with a dye kit's values, for a dye.
            if (m.id == kDoAction && (OnMountAction(m.payload) || OnDoAction(m.payload, now)))
                break;
            if (OnCompanionMessage(m, now) || OnAuctionMessage(m, now) || OnMailMessage(m, now) ||
                OnTrainerMessage(m) || OnMerchantMessage(m) || OnGuildMessage(m) || OnOptionsMessage(m) ||
                OnVoiceMessage(m))
                break;
            if (OnTeamMessage(m) || OnKnowledgeOrSportsMessage(m) || OnCraftingMessage(m, now) ||
                OnDuelMessage(m, now) || OnSocialMessage(m) || OnFactionsMessage(m) || OnMissionMessage(m) ||
                OnPlacementMessage(m))
                break;
            if (OnConversationMessage(m))
                break;
            if (!OnAttributeMessage(m) && !OnEffectsMessage(m, now) && !OnCorpseOrDyeMessage(m, now))
                OnItemMessage(m);
            break;  // otherwise the first-entry notice, keep-alives, chat channels and commands
    }
}

// The player's appearance (0x02) and bolt-on sets (0x100) come back as the server's character update of its slot, as
// a world server tells everyone near; the request's other parts are the lobby's and are only read past.
void DemoServer::EchoCharUpdate(const std::vector<uint8_t>& payload) {
    MessageReader r(payload);
    const uint32_t mask = r.U32();
    uint8_t appearance[40] = {};
    for (int i = 0; (mask & 0x01) && i < 26; ++i)
        r.U8();
    for (int i = 0; (mask & 0x02) && i < 40; ++i)
        appearance[i] = r.U8();
    if (mask & 0x04)
        r.U32();
    if (mask & 0x08)
        r.U16();
    if (mask & 0x10)
        r.Str();
    const uint32_t value = (mask & 0x120) ? r.U32() : 0;
    Event("char update " + std::to_string(mask));
    const uint32_t echoed = (mask & 0x02) | ((mask & 0x100) && !(mask & 0x20) ? 0x100u : 0u);
    if (r.Failed() || !echoed || !inWorld_)
        return;
    MessageBuilder answer;
    answer.U16(kPlayerSlot).I32(int32_t(echoed));
    if (echoed & 0x02)
        answer.Bytes(appearance, sizeof appearance);
    if (echoed & 0x100)
        answer.U32(value);
    game_.SendMessage(kCharUpdate, answer.Data());
}

void DemoServer::SendWorld(double now) {
    const double t = ServerTime(now);
    int model = kCharacters[0].model;
    for (const DemoCharacter& c : kCharacters)
        if (playing_ == c.name)
            model = c.model;
    const uint32_t playerLow = 1000 + kPlayerSlot;
    const int16_t facing = HeadingFromTo(kSpawn, sample_data::kStandingNpc);
    // The seed of the fire reports' generator; the demo mirrors the client's draws from it.
    reportGenerator_ = kReportSeed;
    game_.SendMessage(kEnter,
                      MessageBuilder().I32(1).U32(playerLow).U32(kPlayerUidHigh).I32(kReportSeed).U16(1).Data());
    game_.SendMessage(kTimeSync, MessageBuilder().U8(1).F64(t).Data());
    // The scene, facing the standing character.
    game_.SendMessage(kBeginScene, MessageBuilder()
                                       .I32(Tenths(kSpawn[0]))
                                       .I32(Tenths(kSpawn[1]))
                                       .I32(Tenths(kSpawn[2]))
                                       .U16(0)
                                       .U16(0)
                                       .U16(static_cast<uint16_t>(facing))
                                       .Data());
    MessageBuilder chars;
    chars.F64(t);
    // The player is alive (status bit 0x1): it may mount.
    NewCharacterEntry(chars, playerLow, kPlayerUidHigh, playing_.c_str(), model, kStateIdle, kSpawn, facing,
                      kPlayerSlot, 0, 0, 0, kStatusAlive);
    for (const Npc& n : kNpcs) {
        double at[3];
        float heading = 0;
        if (n.walks) {
            WalkerAt(n, t, at, &heading);
        } else {
            // The standing one faces the player.
            at[0] = kSpawn[0] + n.centre[0];
            at[1] = kSpawn[1] + n.centre[1];
            at[2] = sample_data::GroundHeight(at[0], at[1]);
            heading = HeadingFromTo(at, kSpawn);
        }
        NewCharacterEntry(chars, n.uidLow, kServerUidHigh, n.name, 1, n.walks ? kStateWalk : kStateIdle, at,
                          static_cast<int16_t>(heading), n.slot, 0, 0, 0, 0, n.role);
    }
    {
        double at[3];
        float heading = 0;
        PatrolAt(t, at, &heading);
        NewCharacterEntry(chars, kDemoPatrolUid, kServerUidHigh, kDemoPatrolName, 1, kStateWalk, at,
                          static_cast<int16_t>(heading), kDemoPatrolSlot);
    }
    double equippedAt[3] = {sample_data::kEquippedNpc[0], sample_data::kEquippedNpc[1], 0};
    equippedAt[2] = sample_data::GroundHeight(equippedAt[0], equippedAt[1]);
    NewCharacterEntry(chars, kEquippedUid, kServerUidHigh, "Ranger", sample_data::kEquippedActorId, kStateIdle,
                      equippedAt, HeadingFromTo(equippedAt, kSpawn), kEquippedSlot);
    // A vehicle somebody drives carries the state bit that lets its driver board it (and keeps the actor's own
    // movement off it: its driver's relayed reports move it).
    constexpr int32_t kStateDriven = 0x800000;
    for (const auto& [uid, high, slot, spot, status] :
         {std::tuple{kBuggyUid, kCompanionUidHigh, kBuggySlot, kBuggyAt, 0},
          std::tuple{kDemoBuggyUid, kServerUidHigh, kDemoBuggySlot, kDemoBuggyAt, kStateDriven}}) {
        const double at[3] = {spot[0], spot[1], sample_data::GroundHeight(spot[0], spot[1])};
        NewCharacterEntry(chars, uid, high, "buggy", sample_data::kVehicleObjectId, kStateIdle, at, 0, slot,
                          kVehicleFlag, 0, 0, status);
    }
    // A horse that nobody owns stands beside the start: using it mounts it (no server step), using it again leaves it.
    const double horseAt[3] = {sample_data::kHorseSpot[0], sample_data::kHorseSpot[1],
                               sample_data::GroundHeight(sample_data::kHorseSpot[0], sample_data::kHorseSpot[1])};
    NewCharacterEntry(chars, kHorseUid, kServerUidHigh, "horse", sample_data::kHorseActorId, kStateIdle, horseAt,
                      HeadingFromTo(horseAt, kSpawn), kHorseSlot, kMountFlag);
    const double roverAt[3] = {sample_data::kRoverSpot[0], sample_data::kRoverSpot[1],
                               sample_data::GroundHeight(sample_data::kRoverSpot[0], sample_data::kRoverSpot[1])};
    NewCharacterEntry(chars, kRoverUid, kServerUidHigh, "rover", sample_data::kRoverActorId, kStateIdle, roverAt,
                      sample_data::kRoverHeading, kRoverSlot, kMountFlag);
    const double driverAt[3] = {kDemoBuggyAt[0], kDemoBuggyAt[1],
                                sample_data::GroundHeight(kDemoBuggyAt[0], kDemoBuggyAt[1])};
    NewCharacterEntry(chars, kDriverUid, kServerUidHigh, "Driver", 1, kStateIdle, driverAt, 0, kDriverSlot, 0,
                      kStanceDriving, kDemoBuggySlot);
    const double auctioneerAt[3] = {kAuctioneerAt[0], kAuctioneerAt[1],
                                    sample_data::GroundHeight(kAuctioneerAt[0], kAuctioneerAt[1])};
    NewCharacterEntry(chars, kDemoAuctioneerUid, kServerUidHigh, "Auctioneer", 1, kStateIdle, auctioneerAt,
                      HeadingFromTo(auctioneerAt, kSpawn), kAuctioneerSlot, 0, 0, 0, 0, kAuctioneerRole);
    const double merchantAt[3] = {kMerchantAt[0], kMerchantAt[1],
                                  sample_data::GroundHeight(kMerchantAt[0], kMerchantAt[1])};
    NewCharacterEntry(chars, kDemoMerchantUid, kServerUidHigh, "Merchant", 1, kStateIdle, merchantAt,
                      HeadingFromTo(merchantAt, kSpawn), kMerchantSlot, kMerchantFlag, 0, 0, kStatusAlive);
    SendCompanionActors(chars);
    SendTrainerActor(chars);
    SendVoiceTalker(chars);
    SendFoeActor(chars);
    game_.SendMessage(kNewCharacter, chars.Data());
    SendFoeHealth();
    SendCrowd(t);
    // The standing character carries the sample rifle in its right hand (its bolt-ons: slot, model, hand byte, tint).
    MessageBuilder boltons;
    boltons.U16(kNpcs[0].slot).U8(27).I32(sample_data::FindSampleItem(140)->objectId).U8(0).I32(0);
    game_.SendMessage(kCharacterBoltons, boltons.Data());
    // The equipped one's worn items, untinted (its hat takes the colour of its definition); the hands carry a byte.
    MessageBuilder worn;
    worn.U16(kEquippedSlot);
    for (const auto& item : kEquippedItems) {
        worn.U8(item.slot).I32(item.object);
        if (item.slot == 27 || item.slot == 28)
            worn.U8(0);
        worn.I32(0);
    }
    game_.SendMessage(kCharacterBoltons, worn.Data());
    MessageBuilder crate;
    crate.U32(900).U32(kServerUidHigh).Str("crate").I32(55).I32(0);
    crate.I32(Tenths(kSpawn[0] + 150)).I32(Tenths(kSpawn[1] - 150));
    crate.I32(Tenths(sample_data::GroundHeight(kSpawn[0] + 150, kSpawn[1] - 150)));
    crate.U16(0).U16(0).U16(0).U32(0).U32(0).Str("").I32(0).I32(0).I32(0).I32(0);
    game_.SendMessage(kNewObject, crate.Data());
    // The small building behind the start: a level object (flags bit 0) naming its level, turned half round, its
    // floor 2 units above the ground at its origin (level with it, the terrain would fight the floor for the same
    // depths; the ground falls away under the rest).
    const double* at = sample_data::kBuildingAt;
    MessageBuilder building;
    building.U32(901).U32(kServerUidHigh).Str("building").I32(sample_data::kBuildingObjectId).I32(1);
    building.I32(Tenths(at[0])).I32(Tenths(at[1])).I32(Tenths(sample_data::GroundHeight(at[0], at[1]) + 2));
    building.U16(0).U16(0).U16(uint16_t(sample_data::kBuildingYaw)).U32(0).U32(0).Str(sample_data::kBuildingLevel);
    building.I32(0).I32(0).I32(0).I32(0);
    game_.SendMessage(kNewObject, building.Data());
    // Objects standing on the ground: the banner with its two hanging sheets ahead of the player, the fountain beside
    // the path (its spout pouring into its basin on physics hardware), a chair a few steps ahead of the start to sit
    // on, and the camp fire behind it, burning.
    for (const auto& [uid, name, object, spot] :
         {std::tuple{902u, "banner", sample_data::kBannerObjectId, sample_data::kBannerSpot},
          std::tuple{903u, "fountain", sample_data::kFountainObjectId, sample_data::kFountainSpot},
          std::tuple{904u, "chair", sample_data::kChairObjectId, sample_data::kChairSpot},
          std::tuple{906u, "camp fire", sample_data::kFireObjectId, sample_data::kFireSpot}}) {
        MessageBuilder m;
        m.U32(uid).U32(kServerUidHigh).Str(name).I32(object).I32(0);
        m.I32(Tenths(spot[0])).I32(Tenths(spot[1])).I32(Tenths(sample_data::GroundHeight(spot[0], spot[1])));
        m.U16(0).U16(0).U16(0).U32(0).U32(0).Str("").I32(0).I32(0).I32(0).I32(0);
        game_.SendMessage(kNewObject, m.Data());
    }
    // The ladder up its tower, ahead of the start on the left, the climber facing the tower.
    MessageBuilder ladder;
    const double* ladderAt = sample_data::kLadderSpot;
    ladder.U32(kDemoLadderUid).U32(kServerUidHigh).Str("ladder").I32(sample_data::kLadderObjectId).I32(0);
    ladder.I32(Tenths(ladderAt[0])).I32(Tenths(ladderAt[1]));
    ladder.I32(Tenths(sample_data::GroundHeight(ladderAt[0], ladderAt[1])));
    ladder.U16(0).U16(0).U16(uint16_t(sample_data::kLadderHeading)).U32(0).U32(0).Str("").I32(0).I32(0).I32(0).I32(0);
    game_.SendMessage(kNewObject, ladder.Data());
    // The dirt track the rover stands on, at the ground's height at its middle.
    MessageBuilder track;
    const double trackAt[2] = {(sample_data::kDirtTrack[0] + sample_data::kDirtTrack[2]) / 2,
                               (sample_data::kDirtTrack[1] + sample_data::kDirtTrack[3]) / 2};
    track.U32(kDirtTrackUid).U32(kServerUidHigh).Str("dirt track").I32(sample_data::kDirtTrackObjectId).I32(0);
    track.I32(Tenths(trackAt[0])).I32(Tenths(trackAt[1]));
    track.I32(Tenths(sample_data::GroundHeight(trackAt[0], trackAt[1])));
    track.U16(0).U16(0).U16(0).U32(0).U32(0).Str("").I32(0).I32(0).I32(0).I32(0);
    game_.SendMessage(kNewObject, track.Data());
    // The mailbox (a crate marked as one), behind and to the right of the start, out of the view ahead and off the walk
    // into the building.
    MessageBuilder mailbox;
    const double mailboxAt[2] = {sample_data::kPlayerStart[0] - 100, sample_data::kPlayerStart[1] - 450};
    mailbox.U32(kDemoMailboxUid).U32(kServerUidHigh).Str("mailbox").I32(sample_data::kCrateObjectId).I32(0x10000000);
    mailbox.I32(Tenths(mailboxAt[0])).I32(Tenths(mailboxAt[1]));
    mailbox.I32(Tenths(sample_data::GroundHeight(mailboxAt[0], mailboxAt[1])));
    mailbox.U16(0).U16(0).U16(0).U32(0).U32(0).Str("").I32(0).I32(0).I32(0).I32(0);
    game_.SendMessage(kNewObject, mailbox.Data());
    MessageBuilder vault;
    vault.U32(kDemoVaultUid).U32(kServerUidHigh).Str("vault").I32(sample_data::kCrateObjectId).I32(int32_t(kVaultObjectFlag));
    vault.I32(Tenths(kVaultAt[0])).I32(Tenths(kVaultAt[1])).I32(Tenths(sample_data::GroundHeight(kVaultAt[0], kVaultAt[1])));
    vault.U16(0).U16(0).U16(0).U32(0).U32(0).Str("").I32(0).I32(0).I32(0).I32(0);
    game_.SendMessage(kNewObject, vault.Data());
    // The web link (a crate marked as one, no name: its text is the address it opens), ahead and to the right of the
    // start within reach, with no character or vehicle near the line from behind the player to it (beside the parked
    // buggy, the buggy's pick took the uses meant for the link).
    if (PagesPort() != 0) {
        MessageBuilder link;
        const double linkAt[2] = {sample_data::kPlayerStart[0] + 230, sample_data::kPlayerStart[1] - 100};
        link.U32(kDemoWebLinkUid).U32(kServerUidHigh).Str("").I32(sample_data::kCrateObjectId).I32(0x8000000);
        link.I32(Tenths(linkAt[0])).I32(Tenths(linkAt[1])).I32(Tenths(sample_data::GroundHeight(linkAt[0], linkAt[1])));
        link.U16(0).U16(0).U16(0).U32(0).U32(0).Str(PageUrl("/index.html")).I32(0).I32(0).I32(0).I32(0);
        game_.SendMessage(kNewObject, link.Data());
    }
    // The guitar stage, off to the right of the view ahead, its screen facing the start.
    MessageBuilder stage;
    stage.U32(kDemoGuitarStageUid).U32(kServerUidHigh).Str("guitar stage").I32(sample_data::kGuitarStageObjectId).I32(0);
    stage.I32(Tenths(kGuitarStageAt[0])).I32(Tenths(kGuitarStageAt[1]));
    stage.I32(Tenths(sample_data::GroundHeight(kGuitarStageAt[0], kGuitarStageAt[1])));
    stage.U16(0).U16(0).U16(0).U32(0).U32(0).Str("").I32(0).I32(0).I32(0).I32(0);
    game_.SendMessage(kNewObject, stage.Data());
    // The video screen, behind and right of the start: it plays while the player is within 600 units.
    MessageBuilder screen;
    const double* screenAt = sample_data::kVideoScreenSpot;
    screen.U32(kDemoVideoScreenUid).U32(kServerUidHigh).Str("video screen").I32(sample_data::kVideoScreenObjectId);
    screen.I32(0).I32(Tenths(screenAt[0])).I32(Tenths(screenAt[1]));
    screen.I32(Tenths(sample_data::GroundHeight(screenAt[0], screenAt[1])));
    screen.U16(0).U16(0).U16(0).U32(0).U32(0).Str("").I32(0).I32(0).I32(0).I32(0);
    game_.SendMessage(kNewObject, screen.Data());
    game_.SendMessage(kTimeInfo, MessageBuilder().U16(12).U16(2026).U16(5).U16(14).Data());
    game_.SendMessage(kAreaChange, MessageBuilder()
                                       .Str("Demo Vale")
                                       .Str("The demo vale")
                                       .I32(0x10)
                                       .Str("Demo")
                                       .I32(kDemoAreaVoiceChannel)
                                       .I32(0)
                                       .U8(0)
                                       .I32(0)
                                       .Data());
    game_.SendMessage(kAreaInfo, YardAreaBody());
    game_.SendMessage(kSceneDone, {});
    SendCharacterInfo();
    SendItems();
    SendCorpseAndDyeKit(t);
    // The mount action (no time, no reuse, icon 0, hidden from the actions window: flags 0x800).
    game_.SendMessage(kDefineAction, MessageBuilder()
                                         .I32(kMountAction)
                                         .Str("Mount")
                                         .Str("Get on or off your mount")
                                         .I32(0)
                                         .U32(0)
                                         .I32(0)
                                         .I32(0)
                                         .I32(0)
                                         .I32(int32_t(kMountActionType))
                                         .I32(0x800)
                                         .U8('I')
                                         .U8(kItemActionCategory)
                                         .Data());
    onBuggy_ = false;
    // Attributes (number, value, maximum): the player's stamina, health, gamma and level; the Warden's health (in
    // thousandths) and level; the horse's and the rover's condition.
    for (const auto& [slot, rows] : {std::pair{kPlayerSlot, std::vector<std::array<int32_t, 3>>{
                                                                {12, 80, 100}, {13, 86, 120}, {14, 45, 60}, {31, 4, 0},
                                                                {17, cash_, 0}}},
                                     std::pair{kNpcs[0].slot, std::vector<std::array<int32_t, 3>>{{16, 850, 1000},
                                                                                                  {31, 12, 12}}},
                                     // The horse's condition: fit for every gait (0 would stop it).
                                     std::pair{kHorseSlot, std::vector<std::array<int32_t, 3>>{{12, 100, 100}}},
                                     std::pair{kRoverSlot, std::vector<std::array<int32_t, 3>>{{12, 100, 100}}}}) {
        MessageBuilder m;
        m.U16(slot).I32(int32_t(rows.size()));
        for (const auto& [number, value, maximum] : rows)
            m.I32(number).I32(value).I32(maximum);
        game_.SendMessage(kCharAttribute, m.Data());
    }
    // The messenger's lists: one friend online (name, second name, status, two values) and one ignored name.
    game_.SendMessage(kFriendAdd, MessageBuilder().Str(kDemoFriend).Str("").I32(1).I32(0).U16(0).Data());
    game_.SendMessage(kIgnoreAdd, MessageBuilder().Str(kDemoIgnored).Data());
    for (int i = 0; i < 3; ++i)
        player_[i] = kSpawn[i];
    playerHeading_ = facing;
    inWorld_ = true;
    // The driver's first movement entry, counted with the walkers' updates, gives it the movement record through
    // which it boards the demo's buggy.
    MessageBuilder driverMove;
    driverMove.F64(t).U16(kDriverSlot).U8(0x80 | 0x04 | 0x01).U8(0x01).U16(0).U8(kStateIdle).U16(0);
    driverMove.F64(driverAt[0]).F64(driverAt[1]).F64(driverAt[2]).U8(0);
    game_.SendMessage(kMoveUpdate, driverMove.Data());
    moveUpdates_ = 1;
    rainAt_ = clearAt_ = -1;
    actionReadyAt_.clear();
    nextMove_ = now;
    nextLine_ = now + kLineInterval;
    rangerLineAt_ = -1;
    rangerGreeted_ = false;
    Event("world");
}

std::string DemoServer::NpcLine(int index) {
    const std::string line = kNpcLines[size_t(index) % std::size(kNpcLines)];
    const size_t at = line.find("%s");
    const sample_data::SampleItem* item = sample_data::FindSampleItem(kLinkedItem);
    if (at == std::string::npos || !item)
        return line;
    std::string text = line.substr(0, at);
    AppendChatLink(&text, item->name, item->baseId, item->objectId, uint32_t(index) + 1);
    return text + line.substr(at + 2);
}

namespace {

// The crowd of --crowd: rows of walkers on small circles ahead of the start (+x), from 400 units out, 25 to a row
// across 1,000 units; their slots (up to the client's last, 511) and UIDs are clear of the demo's own.
constexpr uint16_t kCrowdFirstSlot = 100;
constexpr uint32_t kCrowdFirstUid = 20000;
constexpr int kCrowdRow = 25;
constexpr int kCrowdPerMessage = 100;  // keeps each message well inside its 16-bit length

Npc CrowdWalker(int i) {
    const double centre[2] = {400.0 + 40.0 * (i / kCrowdRow), -480.0 + 40.0 * (i % kCrowdRow)};
    return Npc{kCrowdFirstUid + uint32_t(i), uint16_t(kCrowdFirstSlot + i), "Walker", true, {centre[0], centre[1]},
               15.0, 0.37 * i, 0};
}

}  // namespace

// The crowd at time t in messages of kCrowdPerMessage walkers: each walker's place and heading go to write.
template <typename Write>
void DemoServer::SendCrowdMessages(uint16_t number, double t, Write write) {
    for (int first = 0; first < options_.crowd; first += kCrowdPerMessage) {
        MessageBuilder m;
        m.F64(t);
        for (int i = first; i < std::min(options_.crowd, first + kCrowdPerMessage); ++i) {
            const Npc n = CrowdWalker(i);
            double at[3];
            float heading = 0;
            WalkerAt(n, t, at, &heading);
            write(m, n, at, heading);
        }
        game_.SendMessage(number, m.Data());
    }
}

void DemoServer::SendCrowd(double t) {
    SendCrowdMessages(kNewCharacter, t, [](MessageBuilder& m, const Npc& n, const double* at, float heading) {
        NewCharacterEntry(m, n.uidLow, kServerUidHigh, n.name, 1, kStateWalk, at, static_cast<int16_t>(heading),
                          n.slot, 0, 0, 0, 0, n.role);
    });
}

void DemoServer::SendCrowdMoves(double t) {
    SendCrowdMessages(kMoveUpdate, t, [](MessageBuilder& m, const Npc& n, const double* at, float heading) {
        AppendWalkerMove(m, n.slot, at, heading);
    });
}

void DemoServer::SendWalkers(double now) {
    if (now >= nextMove_) {
        const double t = ServerTime(now);
        MessageBuilder m;
        m.F64(t);
        for (const Npc& n : kNpcs) {
            if (!n.walks)
                continue;
            double at[3];
            float heading = 0;
            WalkerAt(n, t, at, &heading);
            AppendWalkerMove(m, n.slot, at, heading);
        }
        double at[3];
        float heading = 0;
        PatrolAt(t, at, &heading);
        AppendWalkerMove(m, kDemoPatrolSlot, at, heading);
        game_.SendMessage(kMoveUpdate, m.Data());
        SendCrowdMoves(t);
        ++moveUpdates_;
        // A slow caller gets one update, not a burst of stale ones.
        nextMove_ = std::max(nextMove_ + kMoveInterval, now);
    }
    if (now >= nextLine_) {
        const Npc& n = kNpcs[1 + lineIndex_ % 2];
        const std::string text = NpcLine(lineIndex_);
        ++lineIndex_;
        game_.SendMessage(kChatLine,
                          MessageBuilder().U8(0).U32(n.uidLow).U32(kServerUidHigh).Str(n.name).Str(text).Data());
        nextLine_ = now + kLineInterval;
    }
    const double rangerDistance = std::hypot(player_[0] - sample_data::kEquippedNpc[0],
                                             player_[1] - sample_data::kEquippedNpc[1]);
    if (rangerGreeted_ && rangerDistance > kRangerLeaveRange)
        rangerGreeted_ = false;
    if (!rangerGreeted_ && rangerLineAt_ >= 0 && now >= rangerLineAt_ && rangerDistance <= kRangerGreetRange) {
        game_.SendMessage(kChatLine, MessageBuilder()
                                         .U8(0)
                                         .U32(kEquippedUid)
                                         .U32(kServerUidHigh)
                                         .Str("Ranger")
                                         .Str(kRangerLine)
                                         .Data());
        // It turns its head to the player it greets (the look target of a character update), and says its line
        // aloud, heard at the player's ears (not placed at the speaker), of no special kind.
        constexpr int32_t kLookTargetChange = 0x2000;
        game_.SendMessage(kCharUpdate,
                          MessageBuilder().U16(kEquippedSlot).I32(kLookTargetChange).U16(kPlayerSlot).Data());
        game_.SendMessage(kSpeech, MessageBuilder()
                                       .U32(kEquippedUid)
                                       .U32(kServerUidHigh)
                                       .I32(sample_data::kGreetingSpeechId)
                                       .U8(0)
                                       .U8(0)
                                       .Data());
        rangerGreeted_ = true;
    }
}

// The player's action (id, target kind, target): the mount action on its buggy puts the player on it, or off it when
// it is on; the action is done at once and ready again.
bool DemoServer::OnMountAction(const std::vector<uint8_t>& payload) {
    MessageReader r(payload);
    const int32_t id = int32_t(r.U32());
    const uint8_t kind = r.U8();
    const uint32_t low = kind == 1 || kind == 2 ? r.U32() : 0;
    const uint32_t high = kind == 1 || kind == 2 ? r.U32() : 0;
    if (r.Failed() || id != kMountAction)
        return false;
    Event("action " + std::to_string(id) + " " + std::to_string(low));
    if (!inWorld_)
        return true;
    game_.SendMessage(kDoAction, MessageBuilder().I32(id).I32(1).F64(0).Data());
    game_.SendMessage(kActionStatus, MessageBuilder().I32(id).F64(0).F64(0).Data());
    if (kind != 1 || low != kBuggyUid || high != kCompanionUidHigh)
        return true;
    onBuggy_ = !onBuggy_;
    const uint16_t mountSlot = onBuggy_ ? kBuggySlot : 0;
    game_.SendMessage(kCharUpdate, MessageBuilder().U16(kPlayerSlot).I32(kMountSlotChange).U16(mountSlot).Data());
    Event(onBuggy_ ? "mounted buggy" : "dismounted buggy");
    return true;
}

// The player's vehicle report (time, steer, position in tenths, orientation, velocity, changes) comes back as the
// relay of the demo driver's vehicle: the same body after the driver's slot, its position moved by the offset
// between the two buggies, so the demo's buggy drives beside the player's as the player drives.
void DemoServer::RelayVehicleReport(const std::vector<uint8_t>& payload) {
    if (payload.size() < kVehicleReportBytes)
        return;
    ++vehicleReports_;
    Event("vehicle report " + std::to_string(payload[kVehicleReportBytes - 1]));
    const std::vector<uint8_t> relay = VehicleRelay(payload);
    if (inWorld_ && !relay.empty())
        game_.SendMessage(kVehicleReport, relay);
}

std::vector<uint8_t> DemoServer::VehicleRelay(const std::vector<uint8_t>& report) {
    constexpr size_t kChange = 7;
    if (report.size() < kVehicleReportBytes ||
        report.size() < kVehicleReportBytes + report[kVehicleReportBytes - 1] * kChange)
        return {};
    std::vector<uint8_t> body = report;
    const double offset[2] = {kDemoBuggyAt[0] - kBuggyAt[0], kDemoBuggyAt[1] - kBuggyAt[1]};
    for (int axis = 0; axis < 2; ++axis) {
        uint8_t* p = body.data() + 12 + 4 * axis;
        const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        const uint32_t moved = v + uint32_t(Tenths(offset[axis]));
        for (int b = 0; b < 4; ++b)
            p[b] = uint8_t(moved >> (8 * b));
    }
    MessageBuilder relay;
    relay.U16(kDriverSlot).Bytes(body.data(), body.size());
    return relay.Data();
}

// The client's movement report at the data version the hail announced: two flag bytes, then the fields they name.
void DemoServer::ReadMovementReport(const std::vector<uint8_t>& payload) {
    MessageReader r(payload);
    const uint16_t flags = r.U16();
    if (flags & 0x001)
        r.U8();
    if (flags & 0x002)
        r.U8();
    double at[3];
    if (flags & 0x004)
        for (double& v : at)
            v = static_cast<int32_t>(r.U32()) / 10.0;
    float heading = playerHeading_;
    if (flags & 0x008) {
        r.U16();
        r.U16();
        heading = static_cast<float>(static_cast<int16_t>(r.U16()));
    }
    if (r.Failed())
        return;
    if (flags & 0x004)
        for (int i = 0; i < 3; ++i)
            player_[i] = at[i];
    playerHeading_ = heading;
    if (flags & (0x004 | 0x008)) {
        char line[96];
        std::snprintf(line, sizeof line, "player at %.1f %.1f %.1f heading %.0f", player_[0], player_[1], player_[2],
                      double(playerHeading_));
        Event(line);
    }
}

bool ParseDemoArguments(int argc, const char* const* argv, DemoOptions* options, std::string* error) {
    const std::string usage = kDemoUsage;
    bool demo = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--demo") {
            demo = true;
            continue;
        }
        // The numeric options: name, range, and where the value goes.
        struct NumberOption {
            const char* name;
            long low, high;
            void (*store)(DemoOptions*, long);
        };
        static constexpr NumberOption kNumberOptions[] = {
            {"--port", 0, 65535, [](DemoOptions* o, long v) { o->port = static_cast<uint16_t>(v); }},
            {"--slots", 1, 2, [](DemoOptions* o, long v) { o->slots = static_cast<int>(v); }},
            {"--crowd", 0, DemoServer::kMaxCrowd, [](DemoOptions* o, long v) { o->crowd = static_cast<int>(v); }},
        };
        const NumberOption* option = nullptr;
        for (const NumberOption& o : kNumberOptions)
            if (a == o.name)
                option = &o;
        if (option && i + 1 < argc) {
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (!end || *end != '\0' || v < option->low || v > option->high) {
                *error = a + " " + argv[i] + ": out of range\n" + usage;
                return false;
            }
            option->store(options, v);
            continue;
        }
        *error = "unknown argument " + a + "\n" + usage;
        return false;
    }
    if (!demo) {
        *error = usage;
        return false;
    }
    return true;
}

}  // namespace zxtest

// ---- Items ---------------------------------------------------------------------------------------------------------

namespace zxtest {
namespace {

constexpr int kPackSlots = 24;
constexpr int32_t kFlaskAction = 9001;

PackEntry PackItem(uint8_t slot, int32_t itemId, const sample_data::SampleItem& item, uint16_t count) {
    PackEntry e;
    e.slot = slot;
    e.itemId = itemId;
    e.baseId = item.baseId;
    e.name = item.name;
    e.model = item.objectId;
    e.location = item.slotMask;
    e.count = count;
    e.condition = 100;
    e.fatigue = 0xFFFF;
    e.extraValue = item.weight;  // grams a unit: the pack's weight line
    return e;
}

DefineItemBody Definition(const sample_data::SampleItem& item) {
    DefineItemBody b;
    b.name = item.name;
    b.description = item.description;
    b.slotMask = item.slotMask;
    b.weight = item.weight;
    if (item.slotMask & (1 << 27)) {
        b.requiredSlots = item.slotMask;
        b.present = 0x1 | 0x2 | 0x80 | 0x100;
        b.ammoCapacity = 5;
        b.damage = {{8, 40}};  // ballistic
        b.attackRate = 1;
        b.delay = 20;
        b.reload = 30;
    }
    return b;
}

}  // namespace

void DemoServer::SendItems() {
    using sample_data::FindSampleItem;
    pack_.assign(kPackSlots, PackEntry{});
    for (int i = 0; i < kPackSlots; ++i)
        pack_[size_t(i)].slot = uint8_t(i);
    nextItemId_ = 5001;
    pack_[0] = PackItem(0, nextItemId_++, *FindSampleItem(1739), 10);
    pack_[1] = PackItem(1, nextItemId_++, *FindSampleItem(1201), 1);
    pack_[2] = PackItem(2, nextItemId_++, *FindSampleItem(1300), 3);
    pack_[2].properties = 0x4000;
    pack_[2].actionId = kFlaskAction;
    pack_[2].actionName = "Drink";
    pack_[3] = PackItem(3, nextItemId_++, *FindSampleItem(kRifleAmmo), kSpareRounds);
    // The pack's own categories: the rounds are ammunition, a spare rifle is a weapon (slots 4 and 5 stay empty).
    pack_[3].ammoType = kRifleAmmo;
    pack_[6] = PackItem(6, nextItemId_++, *FindSampleItem(140), 1);
    pack_[6].ammoType = kRifleAmmo;
    AddCoatTwin();
    PricePack();
    SendPackSlots({0, 1, 2, 3, 6, kCoatTwinSlot});
    const sample_data::SampleItem& rifle = *FindSampleItem(140);
    GearEntry weapon;
    weapon.slot = 27;
    weapon.itemId = nextItemId_++;
    weapon.baseId = rifle.baseId;
    weapon.name = rifle.name;
    weapon.model = rifle.objectId;
    weapon.equipMask = rifle.slotMask;
    weapon.charges = kRifleRounds;
    weapon.ammoType = kRifleAmmo;
    weapon.equipValue = kRifleInterval;
    weapon.loaded = 1;
    weapon.ammoCount = 5;
    weapon.count = 1;
    weapon.condition = 100;
    weapon.fatigue = 0xFFFF;
    gear_.assign(30, GearEntry{});
    gear_[27] = weapon;
    SendGearSlots({27});
    // The gear list is the owner's alone; what the player's character wears and carries is shown to everyone near,
    // the player too, as its bolt-ons: its own look and the rifle in the right hand.
    SendPlayerBoltons({});
}

int32_t DemoServer::PlayedLook(int slot) const {
    for (const DemoCharacter& c : kCharacters)
        if (playing_ == c.name)
            return slot == 0 ? c.hat : slot == 6 ? c.shirt : 0;
    return 0;
}

void DemoServer::SendPackSlots(const std::vector<int>& slots) {
    MessageBuilder m;
    m.U8(kPackSlots);  // the pack's slot count
    for (int slot : slots)
        if (slot >= 0 && slot < int(pack_.size()))
            WritePackEntry(m, pack_[size_t(slot)], kServerVersion);
    game_.SendMessage(kSackItems, m.Data());
}

bool DemoServer::OnItemMessage(const ReceivedMessage& m) {
    if (OnGearMessage(m))
        return true;
    MessageReader r(m.payload);
    switch (m.id) {
        case kDefineItem: {
            const uint32_t request = r.U32();
            // Bit 31: the client's detail cache asks.
            Event("item 2018 " + std::to_string(request & 0x7FFFFFFFu) +
                  (request & 0x80000000u ? " for the cache" : ""));
            const sample_data::SampleItem* item = sample_data::FindSampleItem(int32_t(request & 0x7FFFFFFFu));
            if (!item)
                return true;
            MessageBuilder answer;
            answer.U32(request);
            WriteDefineItem(answer, Definition(*item), kServerVersion);
            game_.SendMessage(kDefineItem, answer.Data());
            return true;
        }
        case kDefineItemShort: {
            const int32_t base = int32_t(r.U32() & 0x7FFFFFFFu);
            Event("item 2059 " + std::to_string(base));
            if (const sample_data::SampleItem* item = sample_data::FindSampleItem(base))
                game_.SendMessage(kDefineItemShort,
                                  MessageBuilder().I32(base).I32(item->objectId).Str(item->name).Data());
            return true;
        }
        case kSwapEquipment: {
            const uint8_t from = r.U8();
            const uint8_t to = r.U8();
            Event("item 2043 " + std::to_string(from) + " " + std::to_string(to));
            game_.SendMessage(kSwapEquipment, MessageBuilder().U8(from).U8(to).U8(1).Data());
            return true;
        }
        case kSackToVault: {
            const uint16_t slot = r.U16();
            Event("item 2072 " + std::to_string(slot));
            game_.SendMessage(kSackToVault, MessageBuilder().U16(slot).U8(1).Data());
            return true;
        }
        case kSackToSack: {
            const uint16_t from = r.U16();
            const uint16_t to = r.U16();
            const uint16_t amount = r.U16();
            Event("item 2025 " + std::to_string(from) + " " + std::to_string(to) + " " + std::to_string(amount));
            if (from >= pack_.size() || to >= pack_.size() || from == to || pack_[from].itemId == 0) {
                game_.SendMessage(kSackToSack, MessageBuilder().U16(from).U16(to).U8(0).Data());
                return true;
            }
            PackEntry& source = pack_[from];
            PackEntry& target = pack_[to];
            if (amount > 0 && amount < source.count && target.itemId == 0) {
                // A split into an empty slot: a new item of the amount.
                target = source;
                target.itemId = nextItemId_++;
                target.count = amount;
                source.count = uint16_t(source.count - amount);
            } else {
                std::swap(source, target);
            }
            source.slot = uint8_t(from);
            target.slot = uint8_t(to);
            game_.SendMessage(kSackToSack, MessageBuilder().U16(from).U16(to).U8(1).Data());
            SendPackSlots({from, to});
            return true;
        }
        default:
            return false;
    }
}

// ---- Combat --------------------------------------------------------------------------------------------------------

void DemoServer::OnAim(const std::vector<uint8_t>& payload) {
    MessageReader r(payload);
    const uint8_t mode = r.U8(), x = r.U8(), y = r.U8();
    if (r.Failed())
        return;
    Event("aim " + std::to_string(mode) + " " + std::to_string(x) + " " + std::to_string(y));
}

void DemoServer::OnFireReport(const std::vector<uint8_t>& payload, double now) {
    MessageReader r(payload);
    const uint8_t hand = r.U8();
    r.F64();
    uint16_t target = r.U16();
    float direction[3];
    for (float& v : direction)
        v = r.F32();
    for (int i = 0; i < 3; ++i)
        r.F64();
    uint8_t zone = r.U8();
    if (r.Failed() || !inWorld_)
        return;
    // The client scrambles from data version 29 on: the same draws undo it.
    if (kServerVersion >= report_generator::kScrambleFromVersion) {
        target = report_generator::ScrambleTarget(reportGenerator_, target);
        zone = report_generator::ScrambleZone(reportGenerator_, zone);
    }
    char line[160];
    std::snprintf(line, sizeof line, "fire %d target %d zone %d direction %.3f %.3f %.3f", hand, target, zone,
                  double(direction[0]), double(direction[1]), double(direction[2]));
    Event(line);
    const bool foe = target == kDemoFoeSlot && FoeAlive();
    if (target != kNpcs[0].slot && !foe)
        return;
    // A hit on the standing character or the foe (one-byte slots: all of the demo's are below 128).
    game_.SendMessage(kCombatResult, MessageBuilder()
                                         .U8(uint8_t(kPlayerSlot))
                                         .U8(0)
                                         .U8(uint8_t(target))
                                         .U8(kShotKind)
                                         .U8(uint8_t(kResultHit))
                                         .U16(kShotDamage)
                                         .U8(0)
                                         .Data());
    if (foe)
        HitFoe(kShotDamage, now);
}

void DemoServer::OnReload(const std::vector<uint8_t>& payload, double now) {
    MessageReader r(payload);
    const uint8_t hand = r.U8();
    r.U16();
    if (r.Failed() || !inWorld_)
        return;
    Event("reload " + std::to_string(hand));
    // A full magazine, ready again after the reload's time.
    game_.SendMessage(kReload, MessageBuilder()
                                   .U8(hand == 255 ? 27 : hand)
                                   .I32(1)
                                   .F64(ServerTime(now) + kReloadSeconds)
                                   .I32(kRifleRounds)
                                   .Data());
}

void DemoServer::OnProjectileFire(const std::vector<uint8_t>& payload) {
    MessageReader r(payload);
    float direction[3];
    double start[3];
    for (float& v : direction)
        v = r.F32();
    for (double& v : start)
        v = r.F64();
    if (r.Failed() || !inWorld_)
        return;
    Event("projectile");
    // The thrown object flies from where it left the hand: id, flags, lifetime (tenths), velocity, origin, unused.
    constexpr float kThrowSpeed = 1000.0f;
    MessageBuilder m;
    m.I32(++projectiles_).U8(0).U8(30);
    for (float v : direction)
        m.F32(v * kThrowSpeed);
    for (double v : start)
        m.F64(v);
    m.F64(0);
    game_.SendMessage(kProjectile, m.Data());
}

// ---- Actions: a toggle, one with a reuse time and an item action ----------------------------------------------------

namespace {
struct DemoAction {
    int32_t id;
    const char* name;
    const char* description;
    int32_t time;
    uint32_t reuseTenths;
    int32_t icon, channel, itemActionType, flags;
    char type;
    uint8_t actionType;
};
// Flags: 0x4 toggleable, 0x8000 placed on the action bars when defined in the world.
constexpr DemoAction kDemoActions[] = {
    {9011, "Steady Aim", "A Combat ability that steadies the aim.", 0, 0, 1, 0x1, 0, 0x4 | 0x8000, 'A', 0},
    {9012, "Sprint Burst", "A Movement ability that gives a short burst of speed.", 20, 100, 2, 0x2, 0, 0x8000, 'A', 0},
    {9013, "Apply Medkit", "Heals with a medkit from the pack.", 0, 50, 3, 0x4, 1, 0, 'A', 3},
};
}  // namespace

void DemoServer::SendActions() {
    for (const DemoAction& a : kDemoActions) {
        game_.SendMessage(kDefineAction, MessageBuilder()
                                             .I32(a.id)
                                             .Str(a.name)
                                             .Str(a.description)
                                             .I32(a.time)
                                             .U32(a.reuseTenths)
                                             .I32(a.icon)
                                             .I32(0)
                                             .I32(a.channel)
                                             .I32(a.itemActionType)
                                             .I32(a.flags)
                                             .U8(uint8_t(a.type))
                                             .U8(a.actionType)
                                             .I32(0)
                                             .Data());
    }
}

bool DemoServer::OnDoAction(const std::vector<uint8_t>& payload, double now) {
    MessageReader r(payload);
    const int32_t id = int32_t(r.U32());
    r.U8();
    const DemoAction* action = nullptr;
    for (const DemoAction& a : kDemoActions)
        action = a.id == id ? &a : action;
    if (r.Failed() || !inWorld_ || !action)
        return false;
    Event("do action " + std::to_string(id));
    // An action with a use time runs until the server time it ends (the client shows its activation); others are
    // done at once (time 0). With a reuse time the cooldown follows (time 0 and the server time it ends), and once
    // it has passed the action is reported ready again (a reuse time of 0); without one it is ready at once.
    const double end = action->time > 0 ? ServerTime(now) + action->time / 10.0 : 0.0;
    game_.SendMessage(kDoAction, MessageBuilder().I32(id).I32(1).F64(end).Data());
    if (action->reuseTenths > 0) {
        game_.SendMessage(kActionStatus,
                          MessageBuilder().I32(id).F64(0).F64(ServerTime(now) + action->reuseTenths / 10.0).Data());
        actionReadyAt_.push_back({id, now + action->reuseTenths / 10.0});
    } else {
        game_.SendMessage(kActionStatus, MessageBuilder().I32(id).F64(0).F64(0).Data());
    }
    return true;
}

// ---- The target box: the Warden's health and level, and the server's answer to a chosen target ---------------------

namespace {
// The hit values the server gives for a character chosen as target: raw hit, minimum, optimal and maximum range.
constexpr uint16_t kTargetRawHit = 75;
constexpr int32_t kTargetRanges[3] = {100, 2500, 6000};
}  // namespace

void DemoServer::OnSetTarget(const std::vector<uint8_t>& payload) {
    MessageReader r(payload);
    const uint32_t low = r.U32(), high = r.U32();
    Event("target " + std::to_string(low));
    if (high != kServerUidHigh)
        return;
    for (const Npc& n : kNpcs) {
        if (n.uidLow != low)
            continue;
        game_.SendMessage(kSetTargetChar, MessageBuilder()
                                              .U16(n.slot)
                                              .U16(kTargetRawHit)
                                              .I32(kTargetRanges[0])
                                              .I32(kTargetRanges[1])
                                              .I32(kTargetRanges[2])
                                              .Data());
    }
}

// The mini-game messages: int16 type, int32 1, the object's UID, then the type's payload. Answers go to the player's
// slot for the same object.
void DemoServer::OnMiniGame(const std::vector<uint8_t>& payload) {
    MessageReader r(payload);
    const uint16_t type = r.U16();
    r.U32();
    const uint32_t low = r.U32(), high = r.U32();
    if (r.Failed())
        return;
    auto answer = [&](uint16_t kind) {
        MessageBuilder b;
        b.U16(kPlayerSlot).U16(kind).U32(0).U32(low).U32(high);
        return b;
    };
    if (type == 1) {
        Event("minigame request");
        game_.SendMessage(kMiniGame, answer(1).I32(1).U8(0).U8(0).Data());
    } else if (type == 2) {
        std::string hex;
        char digits[3];
        for (size_t i = 14; i < payload.size() && i < 14 + 12; ++i) {
            std::snprintf(digits, sizeof digits, "%02x", payload[i]);
            hex += digits;
        }
        Event("minigame record " + hex);
    } else if (type == 3) {
        const int32_t score = int32_t(r.U32());
        Event("minigame score " + std::to_string(score));
        MessageBuilder table = answer(3);
        // The player's own row is marked with "*": the game shows it on its highlighted bar.
        table.Str("Axel").I32(std::max(score, 0) + 5000).Str("*" + playing_).I32(score).Str("Mira").I32(800).U8(0);
        game_.SendMessage(kMiniGame, table.Data());
    }
}

}  // namespace zxtest

// ---- The corpse near the start and the dye kit ---------------------------------------------------------------------

namespace zxtest {
namespace {

enum : int { kUpdateItem = 2049, kCorpseItems = 2051, kLootItem = 2056 };
constexpr uint32_t kCorpseUid = 707;
constexpr uint16_t kCorpseSlot = 47;
constexpr int32_t kCorpseLootable = 0x40000;
// Beside the path, off the line to the standing character.
constexpr double kCorpseAt[2] = {sample_data::kPlayerStart[0] + 260, sample_data::kPlayerStart[1] - 230};
// What it carries (corpse slot, base id, count).
constexpr struct {
    uint8_t slot;
    int32_t baseId;
    uint16_t count;
} kCorpseItems3[] = {{0, 1739, 2}, {1, 1400, 15}, {2, 1300, 1}};
constexpr int32_t kCorpseItemIdBase = 7100;
// The dye kit in pack slot 7: a stack of two offering palette entries 16 to 26; the dye action (item action type
// 19 of the item-action category 3).
constexpr uint8_t kKitSlot = 7;
constexpr uint32_t kKitRange = 0x1A10;
constexpr int32_t kDyeAction = 9002;
constexpr int32_t kDyeActionType = 19;

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X", v);
        out += b;
    }
    return out;
}

}  // namespace

void DemoServer::SendCorpseAndDyeKit(double t) {
    for (bool& holds : corpseHolds_)
        holds = true;
    const double at[3] = {kCorpseAt[0], kCorpseAt[1], sample_data::GroundHeight(kCorpseAt[0], kCorpseAt[1])};
    MessageBuilder body;
    body.F64(t);
    // In the dead state (255), so it is not stood up again by its idle animation.
    constexpr uint8_t kStateDead = 255;
    NewCharacterEntry(body, kCorpseUid, kServerUidHigh, "Fallen Scout", 1, kStateDead, at, 0, kCorpseSlot,
                      kCorpseLootable);
    game_.SendMessage(kNewCharacter, body.Data());
    // Alive, then dead: the client's actor dies as it does in a fight.
    for (int32_t health : {1000, 0})
        game_.SendMessage(kCharAttribute, MessageBuilder().U16(kCorpseSlot).I32(1).I32(16).I32(health).I32(1000).Data());
    PackEntry kit = PackItem(kKitSlot, nextItemId_++, *sample_data::FindSampleItem(1500), 2);
    kit.valueF = 0x80;  // a dye kit: its dye word is its palette range
    kit.dye1 = kKitRange;
    if (pack_.size() > kKitSlot) {
        pack_[kKitSlot] = kit;
        SendPackSlots({kKitSlot});
    }
    game_.SendMessage(kDefineAction, MessageBuilder()
                                         .I32(kDyeAction)
                                         .Str("Dye")
                                         .Str("Colours a garment with dye kits.")
                                         .I32(0)
                                         .U32(0)
                                         .I32(16)
                                         .I32(kDyeActionType)
                                         .I32(0)
                                         .I32(kDyeActionType)
                                         .I32(0)
                                         .U8('L')
                                         .U8(kItemActionCategory)
                                         .Data());
}

bool* DemoServer::CorpseHolds(uint32_t low, uint32_t high) {
    if (high != kServerUidHigh)
        return nullptr;
    if (low == kCorpseUid)
        return corpseHolds_;
    return low == kDemoFoeUid && !FoeAlive() ? foeHolds_ : nullptr;
}

bool DemoServer::OnCorpseOrDyeMessage(const ReceivedMessage& m, double now) {
    MessageReader r(m.payload);
    switch (m.id) {
        case kCorpseItems: {
            const uint32_t low = r.U32(), high = r.U32();
            Event("corpse 2051 " + std::to_string(low) + " " + std::to_string(high));
            bool* holds = r.Failed() ? nullptr : CorpseHolds(low, high);
            if (!holds)
                return true;  // "done" (0, 0) and other corpses: nothing to answer
            MessageBuilder answer;
            answer.U32(low).U32(high);
            for (const auto& item : kCorpseItems3) {
                if (!holds[item.slot])
                    continue;
                const sample_data::SampleItem* s = sample_data::FindSampleItem(item.baseId);
                answer.U8(item.slot).I32(kCorpseItemIdBase + item.slot).I32(item.baseId).Str(s->name);
                answer.I32(s->objectId).I32(0).U16(item.count);
            }
            game_.SendMessage(kCorpseItems, answer.Data());
            return true;
        }
        case kLootItem: {
            const uint32_t low = r.U32(), high = r.U32();
            const int8_t slot = int8_t(r.U8());
            const int32_t itemId = int32_t(r.U32());
            Event("corpse 2056 " + std::to_string(slot) + " " + std::to_string(itemId));
            bool* holds = r.Failed() ? nullptr : CorpseHolds(low, high);
            if (!holds)
                return true;
            // The rows taken come back empty; each item taken goes into the pack's first free slot (one left
            // behind when the pack is full).
            MessageBuilder answer;
            answer.U32(low).U32(high);
            for (const auto& item : kCorpseItems3) {
                if (holds[item.slot] && (slot == -1 || slot == int8_t(item.slot)) &&
                    AddToPack(item.baseId, item.count > 1 ? item.count : 0, 0)) {
                    holds[item.slot] = false;
                    answer.U8(item.slot).I32(0);
                }
            }
            game_.SendMessage(kCorpseItems, answer.Data());
            if (holds == foeHolds_ && std::none_of(std::begin(foeHolds_), std::end(foeHolds_), [](bool h) { return h; }))
                FoeLootedEmpty(now);
            return true;
        }
        case kDoAction: {
            const int32_t action = int32_t(r.U32());
            const uint8_t kind = r.U8();
            if (r.Failed() || action != kDyeAction || kind != 4)
                return false;
            const uint32_t itemId = r.U32();
            r.U32();
            for (int i = 0; i < 3; ++i)
                r.U32();
            const uint32_t colour = r.U32();
            Event("dye 2107 " + Hex(m.payload));
            if (r.Failed())
                return true;
            for (PackEntry& e : pack_) {
                if (e.itemId != 0 && uint32_t(e.itemId) == itemId) {
                    e.dye2 = colour & 0x00FFFFFFu;
                    game_.SendMessage(kUpdateItem,
                                      MessageBuilder().U8(0).U8(e.slot).U8(0x20).U32(e.dye2).Data());
                }
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace zxtest
