// Seed corpora and dictionaries of the libFuzzer targets, made by the project's own writers and builders: a few valid
// inputs per target, laid out as that target reads its bytes, and the keyword lists of the text formats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Glyph;

namespace fuzzseeds {

using Bytes = std::vector<uint8_t>;

struct Seed {
    std::string name;  // the file name in the target's seed folder
    Bytes bytes;
};

// Every seed stays below this size: small inputs keep the fuzzer fast.
constexpr size_t kMaxSeedBytes = 64 * 1024;

struct Target {
    const char* name;  // the fuzz executable's name
    std::vector<Seed> (*seeds)();
    // The words a libFuzzer dictionary gives the target; null when it reads no keyword format.
    std::vector<std::string> (*words)();
};

// Every fuzz target, by name.
const std::vector<Target>& Targets();
// The target of that name, or null.
const Target* FindTarget(const std::string& name);

// The libFuzzer dictionary text of the words: one quoted entry a line, with '"', '\' and unprintable bytes escaped.
std::string DictionaryText(const std::vector<std::string>& words);

// Writes <seedRoot>/<target>/<seed> for every target and, for targets with words, <dictRoot>/<target>.dict. Folders
// are created; seeds of an earlier run that this run does not make are removed. The targets whose makers gave no seed
// go to withoutSeeds (when given). False with a message on the first failure to write.
bool WriteAll(const std::string& seedRoot, const std::string& dictRoot, std::string* error,
              std::vector<std::string>* withoutSeeds = nullptr);

// ---- the seed makers, by the part of the tree they feed (one per target)
std::vector<Seed> AnimSeeds();
std::vector<Seed> AchievementSeeds();
std::vector<Seed> SocialSeeds();
std::vector<Seed> MapsSeeds();
std::vector<Seed> PolygonSeeds();
// The sound tool's messages to the client's link, as its stand-in writes them.
std::vector<Seed> SoundToolSeeds();
std::vector<Seed> AreaInfoSeeds();
std::vector<Seed> LevelMapSeeds();
std::vector<Seed> MiniGameSeeds();
std::vector<Seed> AppearanceUpdateSeeds();
std::vector<Seed> ArchiveSeeds();
std::vector<Seed> AviSeeds();
// The video source target: list and playlist texts, and frames behind their six-byte head.
std::vector<Seed> VideoSourceSeeds();
std::vector<Seed> PageSeeds();
// The voice service's frames to a connector.
std::vector<Seed> VoiceProtocolSeeds();
std::vector<Seed> ClutterFileSeeds();
std::vector<Seed> ScrubFileSeeds();
std::vector<Seed> CollectionSeeds();
std::vector<Seed> DesktopEventsSeeds();
std::vector<Seed> DialogScriptSeeds();
std::vector<Seed> DirFileSeeds();
std::vector<Seed> EditPasteSeeds();
std::vector<Seed> EffectsSeeds();
std::vector<Seed> EntityTextSeeds();
std::vector<Seed> FaceActorSeeds();
std::vector<Seed> FileStreamSeeds();
std::vector<Seed> ObjectFileSeeds();
std::vector<Seed> TetMeshSeeds();
std::vector<Seed> FontFileSeeds();
std::vector<Seed> ImageSeeds();
std::vector<Seed> ItemMessageSeeds();
std::vector<Seed> CombatMessageSeeds();
std::vector<Seed> AuctionReplySeeds();
std::vector<Seed> MailSeeds();
std::vector<Seed> GuildMessageSeeds();
std::vector<Seed> CraftingSeeds();
std::vector<Seed> TeamSeeds();
std::vector<Seed> MissionSeeds();
std::vector<Seed> DuelScoreSeeds();
std::vector<Seed> IniSeeds();
std::vector<Seed> KeymapSeeds();
std::vector<Seed> DriverProfileSeeds();
std::vector<Seed> LexerSeeds();
std::vector<Seed> LightDefsSeeds();
std::vector<Seed> LobbySeeds();
std::vector<Seed> LobbySkinSeeds();
std::vector<Seed> MatLibTextSeeds();
std::vector<Seed> MatPackSeeds();
std::vector<Seed> MesherSeeds();
std::vector<Seed> NodePropsSeeds();
std::vector<Seed> NoteCommandSeeds();
std::vector<Seed> ModelSeeds();
std::vector<Seed> MovementUpdateSeeds();
std::vector<Seed> OccluderSeeds();
std::vector<Seed> OverlaySeeds();
std::vector<Seed> PacketSeeds();
std::vector<Seed> ParticleSeeds();
std::vector<Seed> PostInputsSeeds();
std::vector<Seed> PxvSeeds();
std::vector<Seed> VehicleBlockSeeds();
std::vector<Seed> VehicleBroadcastSeeds();
std::vector<Seed> ScriptMathSeeds();
std::vector<Seed> SoundDataSeeds();
std::vector<Seed> WorldSoundsSeeds();
// The program-archive half of the sound data target's seeds.
std::vector<Seed> SoundArchiveSeeds();
std::vector<Seed> StringOpsSeeds();
std::vector<Seed> TaggedTextSeeds();
// The sign markup target: a font-list prefix (its length first) and markup.
std::vector<Seed> SignMarkupSeeds();
inline constexpr const char* kSignFontList = "ast_20_a.fnt\nast_30_a.fnt\n";
std::vector<Seed> TerrainFilesSeeds();
std::vector<Seed> LevelFileSeeds();
std::vector<Seed> TexturePackSeeds();
std::vector<Seed> TransferSeeds();
std::vector<Seed> TreeListRulesSeeds();
std::vector<Seed> TreeFilesSeeds();
std::vector<Seed> WaterFilesSeeds();
std::vector<Seed> WeatherFilesSeeds();
std::vector<Seed> SkyDataSeeds();
// The game-side targets.
std::vector<Seed> AppearanceSeeds();
std::vector<Seed> ChatSeeds();
std::vector<Seed> ChatLinkSeeds();
// One typed line per built-in slash command, with typical arguments (first byte: privileged and SPECIAL2 on).
std::vector<Seed> SlashCommandSeeds();
// The tuning tool's answer lines (first byte: the read size the target cuts them by).
std::vector<Seed> TuningLinesSeeds();
std::vector<Seed> DefinitionDbSeeds();
std::vector<Seed> ZoneDataSeeds();
std::vector<Seed> GameSeeds();
std::vector<Seed> LayoutSeeds();
std::vector<Seed> LightKeySeeds();
std::vector<Seed> MapObjectSeeds();
std::vector<Seed> PathBlockSeeds();
std::vector<Seed> PathFileSeeds();
std::vector<Seed> RtfSeeds();
std::vector<Seed> ThumbnailSeeds();
std::vector<Seed> UiTextSeeds();
// The demo service's messages of one run (its game server's, in the order sent: the character list and choice, the
// hail, the world entry and what follows the scene's end, walker updates and a walker's line, the echo of a line said,
// the answers to the road played through its world (the fight with the Marauder and its loot, the offered mission, the
// merchant, the team and guild invitations, "/who", the Warden's trade, the mail, the demo's other triggers, the
// Warden's and the trainer's greetings, the vault, a duel won, the auction, a craft, the stable, the placement
// palette, voice, the Marauder's return), the leave answer); empty when the demo could
// not be run or a step of the road went unanswered. Made once.
struct DemoMessage {
    int id;
    Bytes payload;
};
const std::vector<DemoMessage>& DemoTraffic();
// The creator's option keys and race names.
std::vector<std::string> AppearanceWords();

// ---- small helpers the seed makers share
Bytes ToBytes(const std::string& text);
// The prefix bytes, then the rest.
Bytes Prefixed(std::initializer_list<uint8_t> prefix, const Bytes& rest);
// The split byte b, then first and second, for targets that cut their input after the split byte at
// (size - 1) * b / 255: `pad` bytes are appended to second until some b cuts exactly at first's end.
Bytes SplitInput(const Bytes& first, const Bytes& second, char pad);
// The tagged-text target's form (on the recording device with the fake glyph rasteriser): a control of every saved
// class under the names "combo", "check", "radio", "ml", "sl", "mask", "slider" and "spin"; the combo box lists "a"
// and "b". Null when the widgets cannot start. The caller frees it.
Glyph* TaggedTextForm();
// The model the transfer-coefficient target loads (nodes "floor" and "roof" over material "stone").
std::string TransferModel();

}  // namespace fuzzseeds
