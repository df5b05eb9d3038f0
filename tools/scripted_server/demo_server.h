// The demo game service on loopback: a login service and a game server in one process, enough for a client to log
// in with any account, choose one of the demo's characters, enter a small world with a standing and two walking
// characters, chat and leave again. Poll runs whatever has arrived and whatever is due at the time it is given and
// never blocks, so a test steps it beside its client and the program drives it from a real clock.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/item_message_writer.h"
#include "tools/sample_data/sample_world.h"
#include "tools/test_server.h"

namespace zxtest {

// The messenger's lists the demo sends with the world: one friend and one ignored name.
inline constexpr const char* kDemoFriend = "Bram";
inline constexpr const char* kDemoIgnored = "Grumble";

// The auction house: the auctioneer standing near the start (role 10) and the size of its catalogue.
inline constexpr uint32_t kDemoAuctioneerUid = 708;
inline constexpr int kDemoAuctionListings = 45;
struct DemoAuctionHouse;
// The merchant (a character taking chips, slot 62) and the vault keeper's vault (a vault object) near the start.
inline constexpr uint32_t kDemoMerchantUid = 762;
inline constexpr uint32_t kDemoVaultUid = 763;
// Replies of each auction message the demo answers, {message number, payload}, built as the demo builds them at
// that data version (the fuzz seeds of the auction replies).
std::vector<std::pair<int, std::vector<uint8_t>>> DemoAuctionSamples(int dataVersion);

// The mailbox near the start (a world object) and its mail: two messages, one a COD with an item.
inline constexpr uint32_t kDemoMailboxUid = 761;
// The guitar stage (kind sample_data::kGuitarStageObjectId) whose screen hosts the guitar game.
inline constexpr uint32_t kDemoGuitarStageUid = 905;
// The video screen (sample_data::kVideoScreenSpot), playing its clip while the player is near.
inline constexpr uint32_t kDemoVideoScreenUid = 769;
// The ladder up its tower (sample_data::kLadderSpot, heading sample_data::kLadderHeading).
inline constexpr uint32_t kDemoLadderUid = 907;
struct DemoMailbox;
// The guild side: the guild the player founds with its create request, and the replies the demo builds at those
// data and member versions (the fuzz seeds of the guild replies).
struct DemoGuild;
std::vector<std::pair<int, std::vector<uint8_t>>> DemoGuildSamples(int dataVersion, int memberVersion);
// The player's slot (its UID is 1000 + slot, 7).
inline constexpr uint16_t kDemoPlayerSlot = 1;
// The damage of the Warden's strike on the player that the chat trigger "demo strike" sends (demo_script.cpp).
inline constexpr uint16_t kDemoStrikeDamage = 43;
// The war challenge of the chat trigger "demo war" (demo_war.cpp).
inline constexpr int32_t kDemoWarId = 9001;
// Replies of each mail message the demo answers, {message number, payload}, at that data version (fuzz seeds).
std::vector<std::pair<int, std::vector<uint8_t>>> DemoMailSamples(int dataVersion);

// The web pages (demo_pages.cpp), served on loopback at the login port + 3 (any free port when that one is taken):
// the guide's first page at "/" and "/index.html" (no margins; a heading 30 pixels high, a red 100 x 40 box 10 pixels
// in at x 10..109, y 30..69, a link line to the second page at y 70..89, a media link to "/clip.wmv" at y 90..109 and
// a blue 64 x 32 JPEG "/picture.jpg" below), the second page "/second.html" and the Navigator's page "/navigator"
// (any query) whose first line, y 0..19, is a link to "/navigator?close". The web-link object near the start points
// at the first page.
inline constexpr uint32_t kDemoWebLinkUid = 766;
inline constexpr const char* kDemoFirstPageTitle = "Demo Vale guide";
inline constexpr const char* kDemoSecondPageTitle = "Demo Vale second page";
inline constexpr char kDemoFirstPage[] =
    "<html><head><title>Demo Vale guide</title><style>"
    "body { margin: 0; background-color: #ffffff; } h1 { margin: 0; height: 30px; font-size: 20px; overflow: hidden; }"
    "#box { width: 100px; height: 40px; margin-left: 10px; background-color: #ff0000; }"
    "a { display: block; height: 20px; } img { display: block; }"
    "</style></head><body><h1>Demo Vale</h1><div id=\"box\"></div>"
    "<a href=\"/second.html\">The second page</a><a href=\"/clip.wmv\">A clip</a>"
    "<img src=\"/picture.jpg\" width=\"64\" height=\"32\"></body></html>";
inline constexpr char kDemoSecondPage[] =
    "<html><head><title>Demo Vale second page</title><style>body { margin: 0; background-color: #ffffff; }"
    "a { display: block; height: 20px; }</style></head><body><a href=\"/index.html\">Back to the guide</a>"
    "<p>The second page.</p></body></html>";
inline constexpr char kDemoNavigatorPage[] =
    "<html><head><title>Demo Vale navigator</title><style>body { margin: 0; background-color: #ffffff; }"
    "a { display: block; height: 20px; }</style></head><body><a href=\"/navigator?close\">Close the guide</a>"
    "<p>Where you stand: the demo vale.</p></body></html>";
struct DemoPages;

// The stable (demo_companions.cpp): a stable keeper (role 14) behind the start whose greeting opens the stable window
// on stable kDemoStableId, and the player's owned companions: a horse parked there (record 0) and a pet out in the
// world (record 1), their actors in the character slots below (the horse's only while it is out).
inline constexpr uint32_t kDemoStableKeeperUid = 765;
inline constexpr uint16_t kDemoStableKeeperSlot = 65;
inline constexpr int32_t kDemoStableId = 5;
inline constexpr int32_t kDemoStableRange = 1000;
inline constexpr uint32_t kDemoCompanionUidHigh = 0xB0000002u;
inline constexpr uint16_t kDemoHorseCompanionSlot = 96, kDemoPetSlot = 97;
struct DemoStable;
// Replies of the stable, {message number, payload} (fuzz seeds): the list with the horse out, both sacks and the
// horse's equipment.
std::vector<std::pair<int, std::vector<uint8_t>>> DemoCompanionSamples();

// The abilities trainer (demo_trainer.cpp): a talking character (slot 66) behind the start whose greeting lists
// three abilities (2065); buying one (2054) takes its price from the player's chips and teaches it as a knowledge.
inline constexpr uint32_t kDemoTrainerUid = 767;
inline constexpr uint16_t kDemoTrainerSlot = 66;
// The player's chips (attribute 17) on entry: the pack's money display.
inline constexpr int32_t kDemoCash = 1234567;
// The trainer's replies, {message number, payload} (fuzz seeds): its list and the close.
std::vector<std::pair<int, std::vector<uint8_t>>> DemoTrainerSamples();

// The group side (demo_team.cpp): "/demo team" and "/demo trade" (see the usage text), and the replies the demo sends,
// {message number, payload}, at that data version (the fuzz seeds of the team, raid and trade messages).
struct DemoTeam;
std::vector<std::pair<int, std::vector<uint8_t>>> DemoTeamSamples(int dataVersion);
// The blood-sports boards the "/demo bloodsports" trigger sends, {message number, payload} (fuzz seeds): a two-sided
// board with the player and Hound on the first side, Warden and Pedlar on the second, shown, in capture-the-flag mode
// with a 5-minute clock, the flags at 60 and 35 and the scores 2 and 1.
std::vector<std::pair<int, std::vector<uint8_t>>> DemoBloodSportSamples(const std::string& player);
// The social answers (demo_social.cpp), {message number, payload}: the two friends (301), the online query's count
// (311) and its three results (312).
std::vector<std::pair<int, std::vector<uint8_t>>> DemoSocialSamples();
// The Grapher popup the "/demo grapher" trigger sends as message 2312 (data version 27 and up): a title, a markup
// text (sound 2, faction "ashen", a title and a body) and three bars, North (80, marker 50, 12345), South (45) and
// East (20, 900).
std::vector<uint8_t> DemoGrapherMessage();

// The mission side (demo_missions.cpp): on world entry two missions (one timed, both in county 3, which 96 names
// kDemoCountyName) and two map objectives near the start; a mission update once the player has walked 200 units;
// "/demo offer" offers kDemoOfferMissionId with a choice of two reward items (accepting adds it), "/demo complete"
// makes it (or the first mission) ready to turn in, as does reaching the watchtower (kDemoObjectives[1]) with it
// accepted; the turn-in's reward answer is 1 and the mission goes, a mission made ready paying its chips (200 for the
// offered one) into the player's chips attribute.
inline constexpr int32_t kDemoFirstMissionId = 301, kDemoSecondMissionId = 302, kDemoOfferMissionId = 303;
inline constexpr int32_t kDemoMissionCounty = 3;
inline constexpr const char* kDemoCountyName = "Ashfall Reach";
// The objectives: id, icon, offset from the player's start (behind it, off the start view and clear of the objects).
struct DemoObjective {
    int32_t id, icon;
    double dx, dy;
    const char* name;
    const char* description;
};
inline constexpr DemoObjective kDemoObjectives[] = {
    {401, 1, -700, 900, "Old Well", "Fresh water, guarded by the wardens."},
    {402, 2, -650, -750, "Watchtower", "A ruined tower with a view of the vale."},
};
struct DemoMissions;
// The mission side's messages, {message number, payload}, at that data version (fuzz seeds).
std::vector<std::pair<int, std::vector<uint8_t>>> DemoMissionSamples(int dataVersion);

// The voice side (demo_voice.cpp): the voice service in-process on the login port + 2 (a free one when that is
// taken), a per-login voice account with a fresh random credential on each voice-enable request (2190), the area's
// voice channel on entry, and a talker (slot 67) behind the start who joins that channel as kDemoTalkerAccount and
// hums 440 Hz for one second of every five.
inline constexpr int32_t kDemoAreaVoiceChannel = 7;
inline constexpr uint32_t kDemoTalkerUid = 768;
inline constexpr uint16_t kDemoTalkerSlot = 67;
inline constexpr double kDemoTalkerOffset[2] = {-500, 600};
inline constexpr const char* kDemoTalkerAccount = "crier";
struct DemoVoice;

// The foe (a hostile character ahead of the start on the left, out of the start view and off the Hound's circle):
// each shot at it takes the hit's damage off its health; at 0 it dies and its body stays as a lootable corpse
// (the same loot as the corpse near the start) until it comes back at full health, kDemoFoeRespawn seconds after
// it was looted empty or after kDemoFoeCorpseTime seconds dead.
inline constexpr uint16_t kDemoFoeSlot = 49;
inline constexpr uint32_t kDemoFoeUid = 709;
inline constexpr const char* kDemoFoeName = "Marauder";
inline constexpr double kDemoFoeAt[2] = {sample_data::kPlayerStart[0] + 800, sample_data::kPlayerStart[1] + 900};
inline constexpr int32_t kDemoFoeHealth = 60;
inline constexpr double kDemoFoeRespawn = 10.0, kDemoFoeCorpseTime = 60.0;
// The patrol: a character (slot 51) walking the demo's one patrol path, a loop behind the start on the right, clear
// of the building and its tree-free ground.
inline constexpr uint16_t kDemoPatrolSlot = 51;
inline constexpr uint32_t kDemoPatrolUid = 711;
inline constexpr const char* kDemoPatrolName = "Sentry";
// The patrol path's corners in the order walked (world units); the last stretch runs back to the first.
inline constexpr double kDemoPatrolPoints[4][2] = {
    {sample_data::kPlayerStart[0] - 1200, sample_data::kPlayerStart[1] - 1050},
    {sample_data::kPlayerStart[0] - 1900, sample_data::kPlayerStart[1] - 1050},
    {sample_data::kPlayerStart[0] - 1900, sample_data::kPlayerStart[1] - 1500},
    {sample_data::kPlayerStart[0] - 1200, sample_data::kPlayerStart[1] - 1500}};

// A heading (tenths of a degree) looking from one point to another: a character walks along (sin h, -cos h).
int16_t HeadingFromTo(const double from[2], const double to[2]);
class MessageBuilder;
class PatrolRoute;
// One character of a new-character message (2004) as the demo writes them.
void NewCharacterEntry(MessageBuilder& m, uint32_t low, uint32_t high, const char* name, int32_t model,
                       uint8_t state, const double at[3], int16_t yaw, uint16_t slot, int32_t flags = 0,
                       uint8_t stance = 0, uint16_t mountSlot = 0, int32_t status = 0, uint16_t role = 0);
// The crafting definitions and crafts the demo sends, {message number, payload}, at that data version (fuzz seeds):
// the facility, ammunition, tags, label, harvest node and model tables, three recipes, an accepted and a refused
// craft, a running craft's update and its removal.
std::vector<std::pair<int, std::vector<uint8_t>>> DemoCraftingSamples(int dataVersion);

struct DemoOptions {
    uint16_t port = 0;  // the login service's port (0: a free one); the game server takes the next (or a free one)
    int slots = 2;      // character slots; 1: the account has one character
    int crowd = 0;      // extra walkers in view ahead of the start (0..kMaxCrowd), for measuring busy frames
};

class DemoServer {
public:
    static constexpr int kMaxCrowd = 400;          // the most walkers --crowd adds (the client holds 512 slots)
    static constexpr double kMoveInterval = 0.2;   // seconds between movement updates of the walkers
    static constexpr double kLineInterval = 12.0;  // seconds between a walker's chat lines
    static constexpr int kServerVersion = 30;      // the data version the hail announces
    static constexpr int kMemberVersion = 3;       // the guild roster lines' version, second in the hail
    // The walkers' chat line number index (they take turns); the first holds an item link in its wire form.
    static std::string NpcLine(int index);

    explicit DemoServer(const DemoOptions& options);
    DemoServer(const DemoServer&) = delete;
    DemoServer& operator=(const DemoServer&) = delete;

    // Listens on 127.0.0.1; false when a port could not be had.
    bool Listen();
    uint16_t LoginPort() const { return login_.Port(); }
    uint16_t GamePort() const { return game_.Port(); }

    // Serves both connections: what they sent, then the walkers when their time has come. now is seconds on any
    // steady clock; it never goes back.
    void Poll(double now);

    // The voice service's port (0: none could be had) and the SIP address of a channel there.
    uint16_t VoicePort() const;
    std::string VoiceChannelUri(int32_t channel) const;

    // The web pages' port (0: none could be had) and the address of a path there.
    uint16_t PagesPort() const;
    std::string PageUrl(const char* path) const;

    // One line per thing that happened (the events of kDemoUsage), oldest first; the caller may take them away.
    std::vector<std::string>& Events() { return events_; }
    const std::vector<std::string>& Events() const { return events_; }
    // The player as its movement reports put it (game units, heading in tenths of a degree).
    const double* PlayerPosition() const { return player_; }
    float PlayerHeading() const { return playerHeading_; }
    // Movement updates sent since the world was entered.
    int MoveUpdatesSent() const { return moveUpdates_; }
    // WEATHERDATA messages sent: rain a few seconds after the client's scene is done, clear skies later.
    int WeatherMessagesSent() const { return weatherMessages_; }
    bool InWorld() const { return inWorld_; }
    // The player's vehicle reports (2175) received, each relayed to the demo driver's buggy.
    int VehicleReportsSeen() const { return vehicleReports_; }
    // The relay (2175 from the server) the demo sends for one of the player's vehicle reports: the demo driver's
    // slot, then the report with its position moved by the offset between the two buggies; empty for a report cut
    // short.
    static constexpr size_t kVehicleReportBytes = 45;
    static std::vector<uint8_t> VehicleRelay(const std::vector<uint8_t>& report);

private:
    void ServeLogin();
    void ServeGame(double now);
    void OnGameMessage(const ReceivedMessage& m, double now);
    void SendCharacterList();
    void SendWorld(double now);
    void SendWalkers(double now);
    // The crowd's characters (in messages of a bounded size), and their movement at server time t.
    void SendCrowd(double t);
    void SendCrowdMoves(double t);
    template <typename Write>
    void SendCrowdMessages(uint16_t number, double t, Write write);
    void SendWeather(double now);
    // The actions whose reuse time has passed are reported ready again.
    void SendReadyActions(double now);
    void ReadMovementReport(const std::vector<uint8_t>& payload);
    void EchoCharUpdate(const std::vector<uint8_t>& payload);
    void RelayVehicleReport(const std::vector<uint8_t>& payload);
    // The items: the pack and gear sent on entry, definitions on request, and the answers to the player's moves.
    void SendItems();
    void SendPackSlots(const std::vector<int>& slots);
    bool OnItemMessage(const ReceivedMessage& m);
    // The gear (demo_gear.cpp): the grade and resists on entry, the equipment requests' answers with the changed
    // equipment and pack slots and the player's bolt-ons.
    void SendCharacterInfo();
    void SendGearSlots(const std::vector<int>& slots);
    void SendPlayerBoltons(const std::vector<int>& changed);
    // The played character's own look on an equipment slot (its entry of the character list), 0 for none.
    int32_t PlayedLook(int slot) const;
    bool OnGearMessage(const ReceivedMessage& m);
    // Combat: the aim report, a fire report (a hit on the standing character), a reload, a thrown object.
    void OnAim(const std::vector<uint8_t>& payload);
    // The target box: the hit values of a chosen target (2120).
    void OnSetTarget(const std::vector<uint8_t>& payload);
    // The mini-games' 2170: a play request is granted with song 0 on easy, records are logged, a score gets a table.
    void OnMiniGame(const std::vector<uint8_t>& payload);
    void OnFireReport(const std::vector<uint8_t>& payload, double now);
    void OnReload(const std::vector<uint8_t>& payload, double now);
    // Actions: three definitions on entry (a toggle, one with a reuse time, an item action); a use is answered with
    // its result and, for the one with a reuse time, its cooldown.
    void SendActions();
    // Answers a request for one of the demo's actions (false: not one of them).
    bool OnDoAction(const std::vector<uint8_t>& payload, double now);
    void OnProjectileFire(const std::vector<uint8_t>& payload);
    // The corpse near the start and the dye kit: the corpse sent (and killed) on entry with the kit and the dye
    // action; a corpse's items asked (2051), taken (2056), and a dye request (2107) answered by the item's update.
    void SendCorpseAndDyeKit(double t);
    bool OnCorpseOrDyeMessage(const ReceivedMessage& m, double now);
    // The items a corpse still holds (the corpse near the start, or the foe while it lies dead); null for anything
    // else.
    bool* CorpseHolds(uint32_t low, uint32_t high);
    // The foe (demo_foe.cpp): its actor into the world's characters and its health; a hit lowers it, at 0 it dies;
    // looted empty it comes back sooner; back at full health once its time has come.
    // The sentry's place and heading (tenths of a degree, along its way) on its patrol path at a server time
    // (demo_patrol.cpp).
    void PatrolAt(double t, double at[3], float* heading);
    void SendFoeActor(MessageBuilder& chars);
    void SendFoeHealth();
    bool FoeAlive() const;
    void HitFoe(int damage, double now);
    void FoeLootedEmpty(double now);
    void ReviveFoe(double now);
    // Attributes (demo_attributes.cpp): the definitions and the player's values on entry; spent AP, respecs and
    // augment requests answered (false: another message).
    void SendAttributes();
    bool OnAttributeMessage(const ReceivedMessage& m);
    // The auction house (demo_auction.cpp): answers 3020-3029 and 3032, logs 3033 (false: not an auction message).
    bool OnAuctionMessage(const ReceivedMessage& m, double now);
    void SendAuction(int id, const MessageBuilder& m);
    // The mailbox (demo_mail.cpp): answers 3000-3002, 3004, 3005, 3007 and 3008, sends 3009 after a send, logs
    // every request, 3006 included (false: not a mail message).
    bool OnMailMessage(const ReceivedMessage& m, double now);
    // The merchant and the vault (demo_merchant.cpp): the wares, buy, sell and buy-back answers, the vault's contents
    // and withdraws (false: another message); the pack items' values, which the merchant pays a quarter of.
    bool OnMerchantMessage(const ReceivedMessage& m);
    // The guild side (demo_guild.cpp): answers the configuration, names, details, roster, creation, edits, rank
    // changes and removals, leaving and disbanding; logs every request (false: not a guild message).
    bool OnGuildMessage(const ReceivedMessage& m);
    // The chat trigger "demo guild invite" (a typed "/demo guild invite"): the warden of guild 77 invites the player
    // (false: another command line).
    bool OnGuildTrigger(const std::string& line);
    // The player's answer to that invitation (3043): a yes makes the player a member of guild 77.
    void AnswerGuildInvitation(MessageReader& r);
    // The guild war side (demo_war.cpp): the chat trigger "demo war" (a typed "/demo war") sends guild 77's ranked
    // challenge kDemoWarId (false: another command line); the answer to it (3064), the challenges (3075) and the
    // war listings (3076) requests (false: another message).
    bool OnWarTrigger(const std::string& line);
    // "demo script": the client runs its script 43.
    bool OnScriptTrigger(const std::string& line);
    bool OnWarMessage(const ReceivedMessage& m);
    // The guild vault's contents at the vault object (2070 mode 2); nothing outside a guild.
    void SendGuildVault(uint32_t low, uint32_t high);
    // A guild vault item into the pack (false: no such item held, or no room).
    bool WithdrawFromGuildVault(uint8_t slot, int32_t itemId);
    void PricePack();
    // The item into the pack slot `at` when it is free, or with at -1 into the first free slot, sent (false: no such
    // free slot).
    bool AddToPack(int32_t baseId, uint16_t count, int32_t value, int32_t at = -1);
    // The mount action on the player's buggy (false: another action).
    bool OnMountAction(const std::vector<uint8_t>& payload);
    // Effects and achievements: sent once the scene is done; the first shot's completion; the offer's answer, a
    // cancelled effect (answered by an offer) and the category requests (false: another message).
    void SendEffectsAndAchievements(double now);
    void CompleteFirstShot();
    bool OnEffectsMessage(const ReceivedMessage& m, double now);
    // Knowledge, fatigue restore and blood sports (demo_knowledge.cpp): once the scene is done, a knowledge and the
    // restore action; the fatigue answer, the event list, queue counts and queue answers (false:
    // another message).
    void SendKnowledgeAndFatigue();
    // The coat's twin (in the pack's first message): both coats with fatigue, so one restores the other.
    static constexpr int kCoatTwinSlot = 8;
    void AddCoatTwin();
    bool OnKnowledgeOrSportsMessage(const ReceivedMessage& m);
    // The stable (demo_companions.cpp): the keeper's and the companions' actors into the world's characters, the
    // list and sacks once the scene is done, and the stable's answers (false: another message).
    void SendCompanionActors(MessageBuilder& chars);
    void AddCompanionActor(MessageBuilder& chars, int record);
    void SendCompanions();
    bool OnCompanionMessage(const ReceivedMessage& m, double now);
    // Crafting and trade (demo_crafting.cpp): the definitions and recipes once the scene is done; the crafts' answers
    // and timed updates; the trade requests' event lines (false: another message).
    void SendCrafting();
    void SendCraftUpdates(double now);
    bool OnCraftingMessage(const ReceivedMessage& m, double now);
    // The abilities trainer (demo_trainer.cpp): its actor into the world's characters; its list on a greeting and
    // the answer to a buy (false: another message or another character).
    void SendTrainerActor(MessageBuilder& chars);
    bool OnTrainerMessage(const ReceivedMessage& m);
    // The options window's preferences (demo_options.cpp): event lines only.
    bool OnOptionsMessage(const ReceivedMessage& m);
    // The group side (demo_team.cpp): the chat triggers, and the team, raid, position and demo-trade requests' answers
    // (false: another line or message).
    bool OnTeamTrigger(const std::string& line);
    bool OnTeamMessage(const ReceivedMessage& m);
    // The standing character's trade: the player's offers kept (2141, 2142), and the exchange once it is done.
    void NoteTradeOffer(const ReceivedMessage& m);
    void ExchangeTrade();
    // Duels and blood sports (demo_duel.cpp): a challenge of the standing Warden is accepted and won, a forfeit
    // lost (false: another message); the chat trigger "demo bloodsports" (false: another command line).
    bool OnDuelMessage(const ReceivedMessage& m, double now);
    void SendDuelResult(double now);
    bool OnBloodSportsTrigger(const std::string& line);
    // The social side (demo_social.cpp): the friend list, the online query and the ignore list's echoes (false:
    // another message).
    bool OnSocialMessage(const ReceivedMessage& m);
    // "/who": a system message naming the players online (false: another command line).
    bool OnWhoTrigger(const std::string& line);
    // Factions and the Grapher (demo_factions.cpp): the chat triggers "demo factions" and "demo grapher" (false:
    // another command line), and the chosen faction title (false: another message).
    bool OnFactionsTrigger(const std::string& line);
    bool OnFactionsMessage(const ReceivedMessage& m);
    // The user palette and placed objects (demo_placement.cpp): the palette entries, add, update and delete
    // requests answered (false: another message).
    bool OnPlacementMessage(const ReceivedMessage& m);
    // Missions and objectives (demo_missions.cpp): sent once the scene is done; the walk update; the triggers
    // "demo offer" and "demo complete" (false: another command line); the answers to offers, turn-ins, county and
    // objective requests (false: another message).
    void SendMissions(double now);
    // The first mission's walk update; the offered mission made ready once the player reaches the watchtower.
    void CheckMissionWalk();
    bool MissionReady(int32_t id) const;
    // Marks the mission ready to turn in (its reward pays its chips) and tells the client, whose turn-in opens.
    void MakeMissionReady(int32_t id);
    bool OnMissionTrigger(const std::string& line);
    bool OnMissionMessage(const ReceivedMessage& m);
    // The Warden's conversation (demo_conversation.cpp): the greeting's pages, the answers and the leave (false: another
    // message or another character).
    bool OnConversationMessage(const ReceivedMessage& m);
    struct DemoCraft {
        uint32_t low = 0;
        int32_t recipe = 0;
        int32_t flags = 0;
        int32_t duration = 0;
        double runAt = -1;  // when the queued craft starts running (-1: it has)
        double startedAt = 0;
    };
    // The voice side (demo_voice.cpp): the service started beside the login service, the talker's actor, the
    // voice-enable answer (false: another message) and the service's event lines.
    void ListenVoice();
    void SendVoiceTalker(MessageBuilder& chars);
    bool OnVoiceMessage(const ReceivedMessage& m);
    void ServeVoice();
    // The web pages (demo_pages.cpp): listening beside the login service, served from Poll.
    void ListenPages();
    void ServePages(double now);
    double ServerTime(double now) const { return now - start_; }
    void Event(const std::string& line) { events_.push_back(line); }

    DemoOptions options_;
    TestServer login_;
    TestServer game_;
    std::vector<std::string> events_;
    uint32_t nextPlacedUid_ = 780;  // the next UID a placed object gets (780..799)
    std::string playing_;
    double start_ = -1;
    double nextMove_ = 0;
    double nextLine_ = 0;
    double rangerLineAt_ = -1;  // when the equipped character may first speak, -1 before the client's scene is done
    bool rangerGreeted_ = false;  // it greeted the player, who has not left its range since
    int lineIndex_ = 0;
    int moveUpdates_ = 0;
    std::vector<std::pair<int32_t, double>> actionReadyAt_;  // action id and the steady time it is ready again
    double rainAt_ = -1, clearAt_ = -1;  // server clock times of the two weather messages, -1 when none is due
    int weatherMessages_ = 0;
    int vehicleReports_ = 0;
    bool onBuggy_ = false;  // the demo put the player on its buggy
    bool inWorld_ = false;
    double player_[3] = {0, 0, 0};
    float playerHeading_ = 0;
    std::vector<PackEntry> pack_;  // by slot; an item id of 0 is an empty slot
    std::vector<GearEntry> gear_;  // the player's equipment by slot (0-29)
    int32_t nextItemId_ = 0;
    int32_t reportGenerator_ = 0;  // mirrors the client's fire-report generator
    int32_t projectiles_ = 0;
    bool corpseHolds_[3] = {true, true, true};  // the corpse's three items not taken yet
    int32_t foeHealth_ = kDemoFoeHealth;         // the foe's hit points left (0: it lies dead)
    double foeDiedAt_ = -1, foeRespawnAt_ = -1;  // steady times of its death and its return (-1: alive)
    bool foeHolds_[3] = {true, true, true};     // its body's items not taken yet
    std::map<int32_t, std::array<int32_t, 2>> attributes_;  // the player's attributes: value, base
    bool firstShotDone_ = false;  // the first shot completed its achievement
    std::shared_ptr<DemoAuctionHouse> auction_;  // made on the first auction message
    std::shared_ptr<DemoMailbox> mail_;          // made on the first mail message
    std::shared_ptr<DemoGuild> guild_;           // made on the first guild message
    int32_t warChallenge_ = 0;                   // the war challenge the player has not answered yet (0: none)
    std::shared_ptr<DemoPages> pages_;           // null when no port could be had
    std::shared_ptr<DemoVoice> voice_;           // null when no port could be had
    std::shared_ptr<DemoStable> stable_;         // made with the world
    std::shared_ptr<DemoTeam> team_;             // made on the first group trigger or message
    bool vaultHolds_[3] = {true, true, true};     // the vault's three items not withdrawn yet
    std::vector<PackEntry> buyback_;              // what the player sold, by buy-back row
    std::vector<DemoCraft> crafts_;               // the player's crafts until completed or aborted
    uint32_t nextCraft_ = 0;
    int32_t cash_ = kDemoCash;                    // the player's chips less what the trainer took, plus mission pay
    std::vector<int32_t> learned_;                // the abilities bought from the trainer
    double duelWonAt_ = -1;                       // when the running duel is won (-1: none runs)
    std::shared_ptr<DemoMissions> missions_;      // made with the world's missions
    std::shared_ptr<PatrolRoute> patrol_;         // the sentry's path, made on first use
};

// The program's usage text, with what it prints on its standard output.
inline constexpr const char* kDemoUsage =
    "usage: scripted_server --demo [--port N] [--slots N] [--crowd N]\n"
    "  --port N   the login service's port (default: the demo port; 0: any free one); the game server takes the next\n"
    "  --slots N  the account's characters, 1 or 2 (default 2): Ada (wearing a hat and a shirt) and Bram\n"
    "  --crowd N  N more characters (0..400, default 0) walking small circles in view ahead of the start\n"
    "The world: the Warden (the second player: trades, mails, duels, invites), walkers, the Sentry walking its patrol\n"
    "path behind the start, the Marauder to fight, a corpse to loot, merchant, auctioneer, trainer, stable, vault.\n"
    "Standard output, one line each, flushed as it happens:\n"
    "  demo: login service on 127.0.0.1:<port>, game server on 127.0.0.1:<port>, pages on 127.0.0.1:<port>, voice on\n"
    "        127.0.0.1:<port>   (first, once listening)\n"
    "  demo: <event>   where <event> is one of\n"
    "    login <account> | game login | play <character> | no character <name> | world | scene done\n"
    "    player at <x> <y> <z> heading <tenths of a degree>   (each movement report that names either)\n"
    "    chat [<target> ]<text> | leave | list | goodbye login | goodbye game | gone\n"
    "    command <line>   (each typed command the client sends on; \"/who\" is answered with the players online)\n"
    "    item <message number> <fields>   (each item request: definitions and moves)\n"
    "    vehicle report <changes>   (each report of the player's vehicle, relayed to the demo's driven buggy)\n"
    "    aim <combat mode> <look x> <look y> | fire <hand> target <slot> zone <zone> direction <x> <y> <z>\n"
    "    reload <hand> | projectile\n"
    "    corpse 2051 <uid low> <uid high> | corpse 2056 <slot> <item id> | dye 2107 <payload bytes in hex>\n"
    "    foe health <hit points> | foe died | foe back   (the Marauder ahead-left of the start: each shot at it takes\n"
    "        12 of its 60; dead, it is looted like the corpse; back 10 seconds after being looted empty, or after 60)\n"
    "    ap <attribute> <points> | respec <kind> <count> | augment <item id> <modifier> <kind> <AP>\n"
    "    fatigue 2315 <offered id> <restored id> | restore 2107 <item id> <target id>\n"
    "    sports 2319 | sports 2326 | sports 2322 <group> <event> <team> | sports 2323 <group>\n"
    "    sports 2321 <group> <accept> | sports 2312\n"
    "    auction <message number> <fields>   (each auction request; 3033 is the close)\n"
    "    auction questor <uid>   (talking to the auctioneer: the Auction House opens)\n"
    "    mail <message number> <fields>   (each mail request; 3006 is a deletion)\n"
    "    mail answer from Warden   (a mail sent to the Warden, who sent the welcome, is answered)\n"
    "    guild <message number> <fields>   (each guild request: 95 names, 313 roster, 3040-3089)\n"
    "    guild war challenge <war id>   (the chat trigger \"demo war\": guild 77 challenges the player's guild)\n"
    "    guild 3064 <war id> <answer> | guild 3075 | guild 3076 <ranked>   (the answer, challenges, war listings)\n"
    "    merchant <message number> <fields> | vault <message number> <fields>   (each merchant and vault request)\n"
    "    page <path>   (each request for a web page)\n"
    "    voice 2190 <account>   (each voice-enable request: the account handed out; its credential is never shown)\n"
    "    voice <service event>   (the voice service: login, logout, join, leave, speaking <account> <0|1>, ...)\n"
    "    companion questor <uid>   (greeting the stable keeper: the stable window opens)\n"
    "    companion <message number> <fields>   (each stable request: 2197 garage commands, 2200 stay or follow, 2202\n"
    "        renames, 2196 sack moves)\n"
    "    craft 2091 <recipe> | craft <2093|2094> <craft id low> <high> | craft 2095 <low> <high> <pause>\n"
    "    trade 2141 <slot> <pack slot> <item id> <count> | trade 2142 <credits> | trade 2143 | trade 2144\n"
    "    trainer questor <uid>   (greeting the trainer: its abilities are listed)\n"
    "    trainer 2054 <uid low> <uid high> <kind> <ability id>   (each buy from the trainer)\n"
    "    team invite 5   (a typed \"/demo team\": the standing character's team 5 invites the player)\n"
    "    raid invite <id>   (a typed \"/demo raid invites\": raids 21 and 22 invite the player, one after the other)\n"
    "    team <message number> <fields>   (each team and raid request: 2149 invites, 2150 and 2302 removals, 2151 and\n"
    "        2303 loot, 2153 and 2304 member flags, 2155 answers, 2305 raid answers <id> <index> <accept>, 2308 swaps,\n"
    "        2309 moves, 2311 raids, 318 positions)\n"
    "    trade start   (a typed \"/demo trade\": the standing character starts a trade and offers a coat and chips)\n"
    "    trade done: <pack slots> for the coat and <credits> chips   (the player accepted that trade: what it offered\n"
    "        leaves the pack, the coat joins it, the chips change hands)\n"
    "    duel 3090 <slot> | duel 3091 <uid low> <uid high> <accept> | duel won   (a challenge of the Warden is\n"
    "        accepted and won 8 seconds later)\n"
    "    bloodsports   (the trigger \"/demo bloodsports\": a capture-the-flag board)\n"
    "    factions | faction 2201 <title>   (the trigger \"/demo factions\": faction values; a chosen title)\n"
    "    grapher   (the trigger \"/demo grapher\": a Grapher popup of three bars)\n"
    "    mission offer | mission complete <id>   (the triggers \"/demo offer\" and \"/demo complete\")\n"
    "    mission objective <id>   (the accepted offer's goal reached: the player came to the watchtower)\n"
    "    mission walk update | mission answer <id> <answer> | mission reward <id> <bit> | mission abort <id>\n"
    "        (a mission made ready pays its chips on its reward)\n"
    "    county <id> | objective <id> <kind>   (the county and objective requests)";

// "scripted_server --demo [--port N] [--slots N]": the options, or false with a usage text in *error.
bool ParseDemoArguments(int argc, const char* const* argv, DemoOptions* options, std::string* error);

}  // namespace zxtest
