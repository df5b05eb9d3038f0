// The fuzz targets' table, their dictionaries (the keyword tables of the formats they read) and writing it all out.
#include "tools/fuzz_seeds/fuzz_seeds.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

#include "app/input_actions.h"
#include "app/keymap.h"
#include "core/lexer.h"
#include "game/entities/object_model.h"
#include "gui/widgets/dialog_script.h"
#include "render/matlib.h"
#include "scene/lights/v3d_lights.h"
#include "sound/sound_defs.h"

namespace fuzzseeds {

namespace {

// Pairs the fuzz executables with the functions that make their seeds and, for keyword formats,
// list their words, then writes the results to disk. WriteAll walks the table from Targets(),
// calls the makers, fills one folder per target and passes word lists through DictionaryText;
// FindTarget searches the same table. Words copies a keyword table up to the first entry whose
// word is null or empty, so a table needs such an end entry; a null table gives an empty list.
std::vector<std::string> Words(const V3DKEYWORD* table) {
    std::vector<std::string> words;
    for (const V3DKEYWORD* k = table; k && k->word && k->word[0]; ++k)
        words.emplace_back(k->word);
    return words;
}

std::vector<std::string> MatLibWords() {
    return Words(V3D_MatLib_Keywords());
}
std::vector<std::string> SoundWords() {
    return Words(SoundLibrary_Keywords());
}
std::vector<std::string> LightWords() {
    return Words(V3D_LightDefKeywords());
}
// Shared by definition_db_fuzz and entity_text_fuzz, which each get their own .dict file with the
// same words.
std::vector<std::string> EntityWords() {
    return Words(kObjectDefKeywords);
}
std::vector<std::string> DialogWords() {
    return Words(DialogScript::Keywords());
}
// The binding files' keywords, the key names and the modifier texts the binding reader knows.
std::vector<std::string> KeymapWords() {
    std::vector<std::string> words = Words(KeymapKeywordTable);
    KeyMap map;
    // Codes without a name give an empty string and are skipped, so the range may be wider than
    // the set of named keys.
    for (uint16_t k = 0; k < 512; ++k) {
        const std::string& name = map.GetKeyName(k);
        if (!name.empty())
            words.push_back(name);
    }
    // Tries the non-zero values that fit in four bits, 1 to 15.
    for (uint16_t c = 1; c < 16; ++c) {
        const std::string text = KeyMap::GetModifierText(c);
        if (!text.empty())
            words.push_back(text);
    }
    // A word may occur in more than one of the three sources; DictionaryText drops the repeats.
    return words;
}

// True only when the whole content was written and the file closed without error.
bool WriteFile(const std::filesystem::path& path, const void* data, size_t size) {
    // Opening with "wb" empties an existing file, so a seed that is now shorter keeps no tail from
    // the previous run.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // With size 0 the fwrite is skipped, and the result is an empty file, already created by
    // fopen.
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, because buffered bytes may reach the disk only here.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

// The table is built on the first call and never changed afterwards, so the references and the
// pointers from FindTarget stay valid. A null third entry means the target gets no dictionary.
const std::vector<Target>& Targets() {
    static const std::vector<Target> targets = {
        {"anim_fuzz", AnimSeeds, nullptr},
        {"appearance_fuzz", AppearanceSeeds, nullptr},
        {"appearance_update_fuzz", AppearanceUpdateSeeds, AppearanceWords},
        {"archive_fuzz", ArchiveSeeds, nullptr},
        {"achievements_fuzz", AchievementSeeds, nullptr},
        {"area_info_fuzz", AreaInfoSeeds, nullptr},
        {"auction_reply_fuzz", AuctionReplySeeds, nullptr},
        {"avi_fuzz", AviSeeds, nullptr},
        {"chat_fuzz", ChatSeeds, nullptr},
        {"chat_link_fuzz", ChatLinkSeeds, nullptr},
        {"clutter_file_fuzz", ClutterFileSeeds, nullptr},
        {"collection_fuzz", CollectionSeeds, nullptr},
        {"combat_messages_fuzz", CombatMessageSeeds, nullptr},
        {"crafting_fuzz", CraftingSeeds, nullptr},
        {"definition_db_fuzz", DefinitionDbSeeds, EntityWords},
        {"desktop_events_fuzz", DesktopEventsSeeds, nullptr},
        {"dialog_script_fuzz", DialogScriptSeeds, DialogWords},
        {"dir_file_fuzz", DirFileSeeds, nullptr},
        {"driver_profile_fuzz", DriverProfileSeeds, nullptr},
        {"duel_score_fuzz", DuelScoreSeeds, nullptr},
        {"edit_paste_fuzz", EditPasteSeeds, nullptr},
        {"effects_fuzz", EffectsSeeds, nullptr},
        {"entity_text_fuzz", EntityTextSeeds, EntityWords},
        {"face_actor_fuzz", FaceActorSeeds, nullptr},
        {"file_stream_fuzz", FileStreamSeeds, nullptr},
        {"font_file_fuzz", FontFileSeeds, nullptr},
        {"game_fuzz", GameSeeds, nullptr},
        {"guild_messages_fuzz", GuildMessageSeeds, nullptr},
        {"image_fuzz", ImageSeeds, nullptr},
        {"ini_fuzz", IniSeeds, nullptr},
        {"item_messages_fuzz", ItemMessageSeeds, nullptr},
        {"keymap_fuzz", KeymapSeeds, KeymapWords},
        {"layout_fuzz", LayoutSeeds, nullptr},
        {"level_file_fuzz", LevelFileSeeds, nullptr},
        {"levelmap_fuzz", LevelMapSeeds, nullptr},
        {"lexer_fuzz", LexerSeeds, nullptr},
        {"light_key_fuzz", LightKeySeeds, nullptr},
        {"lightdefs_fuzz", LightDefsSeeds, LightWords},
        {"lobby_fuzz", LobbySeeds, nullptr},
        {"lobby_skin_fuzz", LobbySkinSeeds, nullptr},
        {"mail_fuzz", MailSeeds, nullptr},
        {"map_object_fuzz", MapObjectSeeds, nullptr},
        {"maps_fuzz", MapsSeeds, nullptr},
        {"matlib_text_fuzz", MatLibTextSeeds, MatLibWords},
        {"matpack_fuzz", MatPackSeeds, nullptr},
        {"mesher_fuzz", MesherSeeds, nullptr},
        {"minigame_fuzz", MiniGameSeeds, nullptr},
        {"mission_fuzz", MissionSeeds, nullptr},
        {"model_fuzz", ModelSeeds, nullptr},
        {"movement_update_fuzz", MovementUpdateSeeds, nullptr},
        {"node_props_fuzz", NodePropsSeeds, nullptr},
        {"note_command_fuzz", NoteCommandSeeds, nullptr},
        {"object_file_fuzz", ObjectFileSeeds, nullptr},
        {"occluder_fuzz", OccluderSeeds, nullptr},
        {"overlay_fuzz", OverlaySeeds, nullptr},
        {"packet_fuzz", PacketSeeds, nullptr},
        {"page_fuzz", PageSeeds, nullptr},
        {"particle_fuzz", ParticleSeeds, nullptr},
        {"path_block_fuzz", PathBlockSeeds, nullptr},
        {"path_file_fuzz", PathFileSeeds, nullptr},
        {"polygon_fuzz", PolygonSeeds, nullptr},
        {"post_inputs_fuzz", PostInputsSeeds, nullptr},
        {"pxv_fuzz", PxvSeeds, nullptr},
        {"video_source_fuzz", VideoSourceSeeds, nullptr},
        {"voice_protocol_fuzz", VoiceProtocolSeeds, nullptr},
        {"vehicle_broadcast_fuzz", VehicleBroadcastSeeds, nullptr},
        {"vehicle_block_fuzz", VehicleBlockSeeds, nullptr},
        {"rtf_fuzz", RtfSeeds, nullptr},
        {"script_math_fuzz", ScriptMathSeeds, nullptr},
        {"scrub_file_fuzz", ScrubFileSeeds, nullptr},
        {"sky_data_fuzz", SkyDataSeeds, nullptr},
        {"slash_command_fuzz", SlashCommandSeeds, nullptr},
        {"social_fuzz", SocialSeeds, nullptr},
        {"sound_tool_fuzz", SoundToolSeeds, nullptr},
        {"tuning_lines_fuzz", TuningLinesSeeds, nullptr},
        {"sound_data_fuzz", SoundDataSeeds, SoundWords},
        {"string_ops_fuzz", StringOpsSeeds, nullptr},
        {"sign_markup_fuzz", SignMarkupSeeds, nullptr},
        {"tagged_text_fuzz", TaggedTextSeeds, DialogWords},
        {"teams_fuzz", TeamSeeds, nullptr},
        {"terrain_files_fuzz", TerrainFilesSeeds, nullptr},
        {"tet_mesh_fuzz", TetMeshSeeds, nullptr},
        {"texture_pack_fuzz", TexturePackSeeds, nullptr},
        {"thumbnail_fuzz", ThumbnailSeeds, nullptr},
        {"transfer_fuzz", TransferSeeds, nullptr},
        {"tree_files_fuzz", TreeFilesSeeds, nullptr},
        {"tree_list_rules_fuzz", TreeListRulesSeeds, nullptr},
        {"ui_text_fuzz", UiTextSeeds, nullptr},
        {"water_files_fuzz", WaterFilesSeeds, nullptr},
        {"weather_files_fuzz", WeatherFilesSeeds, nullptr},
        {"world_sounds_fuzz", WorldSoundsSeeds, nullptr},
        {"zone_data_fuzz", ZoneDataSeeds, nullptr},
    };
    return targets;
}

// The match is exact and case-sensitive; null tells the caller that the name has no row in the
// table.
const Target* FindTarget(const std::string& name) {
    for (const Target& t : Targets())
        if (name == t.name)
            return &t;
    return nullptr;
}

std::string DictionaryText(const std::vector<std::string>& words) {
    std::string out;
    std::set<std::string> seen;
    for (const std::string& word : words) {
        // insert reports false in second for a word already seen, so the first occurrence sets the
        // word's place in the output.
        if (word.empty() || !seen.insert(word).second)
            continue;
        out += '"';
        // The byte is taken as unsigned so that 0xE9 gives the digit indices 14 and 9. As a
        // negative char, its shift would index before the start of kHex.
        for (unsigned char c : word) {
            // A quote or backslash left bare would end the entry or start an escape, so a"b is
            // written as "a\"b".
            if (c == '"' || c == '\\') {
                out += '\\';
                out += char(c);
            } else if (c < 0x20 || c >= 0x7F) {
                static const char kHex[] = "0123456789ABCDEF";
                // Always two digits: a tab, 0x09, becomes \x09, from 9 >> 4 = 0 and 9 & 15 = 9.
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += char(c);
            }
        }
        out += "\"\n";
    }
    return out;
}

// Stops at the first failure and leaves what was already written in place. Targets later in the
// table are then not touched.
bool WriteAll(const std::string& seedRoot, const std::string& dictRoot, std::string* error,
              std::vector<std::string>* withoutSeeds) {
    namespace fs = std::filesystem;
    // Returns false so that a caller can set the message and leave in one statement; error may be
    // null.
    auto fail = [error](const std::string& what) {
        if (error)
            *error = what;
        return false;
    };
    std::error_code ec;
    for (const Target& target : Targets()) {
        const fs::path folder = fs::path(seedRoot) / target.name;
        // The return value is no test of success, since it is false for a folder that already
        // exists; ec is checked instead.
        fs::create_directories(folder, ec);
        if (ec)
            return fail("cannot create " + folder.string() + ": " + ec.message());
        // The names made in this run. An empty set puts the target in withoutSeeds, and what the
        // folder holds under other names is removed, so a target that made nothing also loses its
        // earlier seeds.
        std::set<std::string> written;
        for (const Seed& seed : target.seeds()) {
            // The limit itself is refused: 65535 bytes pass, 65536 do not. The test comes before
            // the write, so an oversized seed never reaches the folder.
            if (seed.bytes.size() >= kMaxSeedBytes)
                return fail(std::string(target.name) + "/" + seed.name + " is " + std::to_string(seed.bytes.size()) +
                            " bytes, over the seed size limit");
            if (!WriteFile(folder / seed.name, seed.bytes.data(), seed.bytes.size()))
                return fail("cannot write " + (folder / seed.name).string());
            written.insert(seed.name);
        }
        // A maker that found nothing to write (the demo's run did not answer, say) leaves the target to start from an
        // empty corpus: it is reported, and the other targets' seeds are written all the same.
        if (written.empty() && withoutSeeds)
            withoutSeeds->push_back(target.name);
        // Seeds an earlier generator made and this one no longer does.
        for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
            if (!written.count(e.path().filename().string()))
                fs::remove(e.path(), ec);
        if (target.words) {
            // An error here needs no test of its own: without the folder, WriteFile fails below
            // and the message names the dictionary.
            fs::create_directories(dictRoot, ec);
            // Unlike an empty seed list, an empty dictionary text ends the run with an error, so a
            // words function must give at least one non-empty word.
            const std::string text = DictionaryText(target.words());
            const fs::path dict = fs::path(dictRoot) / (std::string(target.name) + ".dict");
            if (text.empty() || !WriteFile(dict, text.data(), text.size()))
                return fail("cannot write " + dict.string());
        }
    }
    // Also reached when some targets made no seeds; withoutSeeds is the only sign of that.
    return true;
}

}  // namespace fuzzseeds
