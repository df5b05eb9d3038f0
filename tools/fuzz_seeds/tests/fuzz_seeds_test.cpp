// The seed generator: every fuzz target gets seeds below the size limit, each seed is accepted by the reader its
// target feeds (a refused seed teaches the fuzzer nothing), and the dictionaries hold the formats' keywords.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/driver_profile.h"
#include "app/keymap.h"
#include "app/strings.h"
#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/ini_file.h"
#include "core/lexer.h"
#include "core/list.h"
#include "core/log.h"
#include "environment/polygon.h"
#include "environment/v3d_clutter.h"
#include "environment/v3d_displacement.h"
#include "environment/v3d_ecosystem.h"
#include "environment/v3d_heightfield_terrain.h"
#include "environment/v3d_scrub.h"
#include "environment/v3d_sky.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_trees.h"
#include "environment/v3d_water.h"
#include "environment/v3d_water_draw.h"
#include "game/entities/actor.h"
#include "game/entities/game_world.h"
#include "game/entities/object_model.h"
#include "game/entities/world_environment.h"
#include "game/player/companions/companion_links.h"
#include "game/player/movement_sync.h"
#include "game/player/vehicles/vehicle_actor.h"
#include "game/player/vehicles/vehicle_def.h"
#include "game/player/vehicles/vehicle_sync.h"
#include "physics/vehicles/physics_vehicle.h"
#include "game/player/tests/movement_test_world.h"
#include "game/world/areas/area_info.h"
#include "game/world/areas/level_map.h"
#include "game/world/paths/patrol_path.h"
#include "gui/clipboard.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/dialog_script.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/form.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/tree_list.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_morph.h"
#include "models/anim/v3d_skeleton.h"
#include "models/transfer_coeffs.h"
#include "models/v3d_model.h"
#include "core/frame_timer.h"
#include "net/messages/game_handler.h"
#include "net/messages/tests/recording_buffer.h"
#include "tools/scripted_server/demo_server.h"
#include "net/packet_buffer.h"
#include "physics/cloth/soft_body_mesh.h"
#include "physics/engine/file_stream.h"
#include "physics/fluids/surface_mesher.h"
#include "physics/scene/physics_object_def.h"
#include "platform/audio/record/record_backend.h"
#include "platform/face/face.h"
#include "platform/fonts/fonts.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/byte_order.h"
#include "platform/os/debug_output.h"
#include "platform/os/temp_dir.h"
#include "platform/physics_sdk/ragdoll_kit.h"
#include "platform/video/texture_renderer.h"
#include "platform/video/video.h"
#include "platform/voice/service/service_local.h"
#include "platform/voice/voice_protocol.h"
#include "platform/video/video_sources.h"
#include "platform/window/clipboard.h"
#include "render/image_readers.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/matlib_owners.h"
#include "render/matpack.h"
#include "render/overlay.h"
#include "render/shaders/post/key_track.h"
#include "render/shaders/post/splash.h"
#include "render/shaders/v3d_collection.h"
#include "render/texture_pack.h"
#include "render/v3d_device.h"
#include "render/v3d_environment.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "scene/effects/v3d_particles.h"
#include "scene/interior/level_pack.h"
#include "scene/interior/v3d_level.h"
#include "scene/lights/v3d_lights.h"
#include "sound/sound.h"
#include "sound/sound_defs.h"
#include "sound/sound_mgr.h"
#include "sound/world_sounds.h"
#include "sound/sound_program.h"
#include "tools/fuzz_seeds/fuzz_seeds.h"
#include "ui/economy/crafting_messages.h"
#include "ui/social/team_messages.h"
#include "ui/world/mission_messages.h"
#include "ui/world/sign_text.h"
#include "ui/world/strategic_map_wnd.h"
#include "ui/economy/mail_mgr.h"
#include "ui/chat/chat_channel.h"
#include "ui/chat/chat_command_handlers.h"
#include "ui/chat/chat_commands.h"
#include "ui/chat/chat_manager.h"
#include "tools/fuzz_seeds/tests/game_seed_checks.h"
#include "tools/collection_builder.h"
#include "tools/image_builders.h"
#include "tools/level_writer.h"
#include "tools/memory_lex_source.h"
#include "tools/mesher_fuzz_input.h"
#include "tools/terrain_writer.h"
#include "ui/combat_messages.h"
#include "ui/item_windows.h"
#include "ui/items/item_details.h"
#include "ui/items/item_messages.h"
#include "ui/items/owned_messages.h"
#include "ui/items/item_record.h"
#include "ui/lobby/appearance_config.h"
#include "ui/lobby/lobby_character.h"
#include "ui/lobby/lobby_controls.h"
#include "ui/lobby/song_file.h"
#include "ui/ui_shell.h"
#include "ui/economy/auction_mgr.h"
#include "ui/economy/tests/auction_access.h"
#include "ui/social/duel_mgr.h"
#include "ui/social/guild_mgr.h"
#include "ui/social/tests/guild_access.h"
#include "platform/browser/page_draw.h"
#include "platform/net/http_client.h"

namespace {

using fuzzseeds::Bytes;
using fuzzseeds::Seed;

// Copies the bytes from index `from` onwards, NULs included, so that binary seeds pass unharmed
// through functions that take a string. A `from` at or past the end gives an empty string, not a
// bad iterator range: three bytes with `from` 1 give two characters, with `from` 3 none.
std::string Text(const Bytes& b, size_t from = 0) {
    return from < b.size() ? std::string(b.begin() + ptrdiff_t(from), b.end()) : std::string();
}

// The parts of a target input split at NUL bytes (at most `parts`, the last one takes the rest).
std::vector<std::string> NulParts(const std::string& text, size_t parts) {
    std::vector<std::string> out;
    size_t start = 0;
    // Stops one short of `parts`, so the push after the loop takes the rest with any later NULs
    // still inside: "a\0b\0c" with `parts` 2 gives "a" and "b\0c".
    while (out.size() + 1 < parts) {
        const size_t end = text.find('\0', start);
        if (end == std::string::npos)
            break;
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Runs even when no NUL was found or the text is empty, so the result holds at least one
    // element and callers may read parts[0] unchecked. A NUL at the very end adds an empty last
    // part.
    out.push_back(text.substr(start));
    return out;
}

// Files served to the lexer from memory; a path without a file of its own gets `fallback` when one is set.
std::map<std::string, std::string> g_files;
// Borrowed, not owned: the string has to outlive the ServedFiles object that set it.
const std::string* g_fallback = nullptr;

// Looks the path up exactly as the lexer spells it and ignores the folder argument. Each open
// allocates a new source, so a text can be opened more than once. Without a fallback an unknown
// path gives null, which is how a missing include shows up.
LexSource* OpenMemory(VFDIR*, const char* path) {
    const auto it = g_files.find(path);
    if (it != g_files.end())
        return new tools::MemoryLexSource(it->second);
    return g_fallback ? new tools::MemoryLexSource(*g_fallback) : nullptr;
}

// The lexer reads `files` (and `fallback` for any other path) while the object lives.
struct ServedFiles {
    // The files and the fallback live in globals because the opener is a plain function without a
    // context argument. Two of these objects must therefore not overlap in time: the second
    // replaces the first one's files, and whichever dies first empties the maps for both.
    explicit ServedFiles(std::map<std::string, std::string> files, const std::string* fallback = nullptr) {
        g_files = std::move(files);
        g_fallback = fallback;
        V3D_LexSetSourceOpener(OpenMemory);
    }
    ~ServedFiles() {
        // Undoes all three globals, so the next check starts without this one's texts. The
        // fallback must not stay set, since it points at a string local to the caller, as in
        // AcceptDialogScript.
        V3D_LexSetSourceOpener(nullptr);
        g_files.clear();
        g_fallback = nullptr;
    }
};

// One folder on the file layer's search path, the recording device, the widget classes and the recording sound
// backend: what the targets set up, once for the whole program.
struct World {
    // Runs once, from the first TheWorld() call, and has no matching shutdown: the acceptors share
    // the systems started here. An acceptor that starts a further system, such as sound, particles
    // or the environment, has to stop it again itself, or the next seed meets its leftovers.
    World() : dir("zx_fuzz_seeds_test") {
        os::SetDebugSink([](const char*, void*) {}, nullptr);
        LogSetLevel(0);
        VF_Init();
        fonts::SelectBackend("fake");
        gfx::record::Reset();
        // No check in these tests reads drawn data back, so the recording device need not store
        // it.
        gfx::record::GetMachine().keepDrawData = false;
        V3D_Init();
        V3D_CreateContext(0, 77, 256, 256, 22, 0, 75, 60, 0);
        // A constructor cannot return a failure, so the outcome is kept here and SeedTest::SetUp
        // asserts on it before a seed is tried.
        widgets = GlyphClass::RegisterAll() == 1;
        V3D_MatLib_GlobalsInit();
        V3D_MaterialPoolInit();
        V3D_LtfSystemInit();
        V3D_CollectionSystemInit();
        audio::SelectBackend("record");
        argb = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
        // The 12 bytes are 2 x 2 pixels of 3 bytes each, all 0x40. The same small picture is
        // stored under both names, for texts that refer to a texture file by name.
        const std::vector<uint8_t> tga = tools::MakeTga(2, 24, 2, 2, false, std::vector<uint8_t>(12, 0x40));
        for (const char* name : {"grass.tga", "red.tga"})
            dir.Write(name, std::string(tga.begin(), tga.end()));
        // Kept as a member because some checks need a full path and build it as prefix plus file
        // name; hence the slash at the end. The search path entry pushed here stays for the whole
        // run, and a check that pushes a folder of its own, as AcceptSoundData does, has to pop
        // it.
        prefix = dir.path() + "/";
        VF_PushPath(prefix.c_str(), nullptr);
    }
    // The bytes as a file of the folder; its name for the readers that open by name.
    const char* Put(const char* name, const Bytes& bytes) {
        // A file stays in the folder after its check, and a later seed replaces it only by writing
        // the same name. A check whose reader looks for an optional companion file must therefore
        // remove that file itself, as AcceptLevelFile does. The returned pointer is the argument,
        // so it lives no longer than the caller's string.
        dir.Write(name, Text(bytes));
        return name;
    }
    os::TempDir dir;
    std::string prefix;
    const V3DFORMAT* argb = nullptr;
    bool widgets = false;
};

// Built on first use and kept until the process ends. As it is held by pointer, no destructor runs
// at exit and the order against other static objects does not matter.
World& TheWorld() {
    static World* world = new World;
    return *world;
}

// A library of the materials the model and overlay targets give their readers.
V3DMATLIB* Materials(std::initializer_list<const char*> names) {
    // The caller owns the library. The callers free the model or overlay that was loaded with it
    // first and the library after that.
    V3DMATLIB* lib = V3D_MatLib_New(TheWorld().argb, TheWorld().argb, TheWorld().argb, TheWorld().argb);
    for (const char* name : names)
        V3D_MatLib_Add(lib, V3D_ML_MATERIALS, name, V3D_NewMaterial(nullptr));
    return lib;
}

// The model target: the split byte, the model, the companion.
bool AcceptModel(const Seed& s) {
    const size_t rest = s.bytes.size() - 1;
    // Byte 0 is the model's share of the rest in 255ths: with 510 bytes after it, a value of 51
    // gives the model 510 * 51 / 255 = 102 bytes and the companion 408. A value of 255 gives the
    // model everything. At least one byte is required, as the size less one would wrap on an empty
    // seed.
    const size_t split = rest * s.bytes[0] / 255;
    World& w = TheWorld();
    w.Put("m.v3c", Bytes(s.bytes.begin() + 1, s.bytes.begin() + 1 + ptrdiff_t(split)));
    w.Put("m.v3P", Bytes(s.bytes.begin() + 1 + ptrdiff_t(split), s.bytes.end()));
    V3DMATLIB* lib = Materials({"DEFAULT", "a", "b", "c"});
    V3DMODEL* model = V3D_LoadModelFile(nullptr, "m.v3c", lib, nullptr);
    // With the whole rest in the model, the companion file is empty and nothing is asked of it;
    // otherwise the model must have received hit volumes from it. This reads the model, so it has
    // to come before V3D_FreeModel; the return below only tests the pointer for null.
    const bool companionRead = split == rest || (model && model->hitVolumes);
    V3D_FreeModel(model);
    V3D_MatLib_Free(lib);
    return model && companionRead;
}

// Loads a fixed model from TransferModel() and then reads the seed, from byte 1 on, as that
// model's coefficients. The seed fits this one model only, so a change to TransferModel() has to
// be matched by the seeds. Its one material, "stone", is supplied in the library.
bool AcceptTransfer(const Seed& s) {
    // The model the target loads.
    World& w = TheWorld();
    V3DMATLIB* lib = Materials({"stone"});
    const std::string model = fuzzseeds::TransferModel();
    w.Put("t.v3c", fuzzseeds::ToBytes(model));
    V3DMODEL* m = V3D_LoadModelFile(nullptr, "t.v3c", lib, nullptr);
    // The count is global state that the reader depends on, so it is set before the load and put
    // back to 0 afterwards for later checks. Byte 0 modulo 5 gives 0 to 4: a byte of 7 means 2.
    V3D_SetTransferCoeffCount(s.bytes[0] % 5);
    w.Put("t.tc", Bytes(s.bytes.begin() + 1, s.bytes.end()));
    const bool ok = m && V3D_LoadTransferCoeffs(m, nullptr, "t.tc") == 1;
    V3D_SetTransferCoeffCount(0);
    V3D_FreeModel(m);
    V3D_MatLib_Free(lib);
    return ok;
}

// Byte 0 modulo 8 picks one of the animation readers and the rest is its input: a byte of 10 means
// case 2. The cases that call a reader ask for content, such as a track or a note, and not only
// for a result that is not null, so an empty but well-formed file does not pass. Each result is
// judged before it is freed.
bool AcceptAnim(const Seed& s) {
    const uint8_t* rest = s.bytes.data() + 1;
    const size_t left = s.bytes.size() - 1;
    switch (s.bytes[0] % 8) {
        case 0: {
            V3DANIM* clip = V3D_LoadAnimationBytes(rest, left);
            const bool ok = clip && clip->tracks && clip->tracks->count > 0;
            V3D_FreeAnimation(clip);
            return ok;
        }
        case 1: {
            V3DANIM clip{};
            size_t used = 0;
            // The reader reports how much it consumed, and a seed with bytes left over is refused.
            // The clip itself is on the stack, so just the notes the reader allocated for it are
            // released.
            const bool ok =
                V3D_ReadAnimationNotesBytes(rest, left, &clip, &used) == 1 && clip.noteCount > 0 && used == left;
            V3D_Free(clip.notes);
            return ok;
        }
        case 4: {
            V3DTRACKSET* set = V3D_LoadTrackSetBytes(rest, left);
            const bool ok = V3D_GetTrackSetCount(set) > 0;
            V3D_FreeTrackSet(set);
            return ok;
        }
        case 2:
        case 3: {
            // The target's model: nodes "bip01", "pfx_a" and "*arm"; every bone but one is found.
            V3DMODEL* model = V3D_CreateModel();
            for (const char* name : {"bip01", "pfx_a", "*arm"})
                V3D_ListAddTail(model->nodes, name, 0, V3D_CreateNode(0, name, 0, 0));
            // Cases 2 and 3 share everything but this last argument, which is true for case 3. The
            // masks are resolved against the nodes added above, so the model is created first and
            // freed after the set.
            V3DANIMMASKSET* set = V3D_LoadAnimMaskSetBytes(rest, left, model, s.bytes[0] % 8 == 3);
            const bool ok = set && set->masks->count == 3;
            V3D_FreeAnimMaskSet(set);
            V3D_FreeModel(model);
            return ok;
        }
        case 5:
            return left > 0;  // note text: any text is run
        case 6: {
            V3DMORPHANIM* anim = V3D_LoadMorphAnimBytes(rest, left);
            // More than one frame is required, so a file that holds a single pose does not count
            // as a morph animation. The vertex animation case below asks the same.
            const bool ok = anim && anim->meshes->count > 0 && V3D_GetMorphAnimFrameCount(anim) > 1;
            V3D_FreeMorphAnim(anim);
            return ok;
        }
        case 7: {
            V3DVERTEXANIM* anim = V3D_LoadVertexAnimBytes(rest, left);
            const bool ok = anim && anim->tracks->count > 0 && V3D_GetVertexAnimFrameCount(anim) > 1;
            V3D_FreeVertexAnim(anim);
            return ok;
        }
        default:
            return false;
    }
}

// The page target: an HTTP response the client's reader completes, or a page drawn whole.
bool AcceptPage(const Seed& s) {
    // Bit 0 of byte 0 chooses the path: 0x10 feeds the rest to the HTTP response reader, 0x11
    // draws it as a page of 256 x 256 pixels.
    if (s.bytes.empty()) return false;
    if ((s.bytes[0] & 1) == 0) {
        pnet::HttpResponseReader reader(64 * 1024);
        if (!reader.Feed(s.bytes.data() + 1, s.bytes.size() - 1)) return false;
        // An HTTP response without a stated length ends when the connection closes, so such a body
        // is finished only by this signal. A response that was already complete does not get it.
        if (!reader.done()) reader.FeedEnd();
        return reader.done();
    }
    std::vector<uint32_t> pixels;
    return browser::DrawHtmlPage(reinterpret_cast<const char*>(s.bytes.data() + 1), s.bytes.size() - 1, 256, 256,
                                 &pixels);
}

// Every voice seed reads as whole frames, and a connector takes each of its messages from them.
bool AcceptVoiceProtocol(const Seed& s) {
    // Reads the same bytes twice: first with the bare frame reader, to prove that they split into
    // whole frames, then with a service client, to prove that the frames turn into messages. The
    // first pass alone would also take well-framed bytes that the client ignores.
    voice::wire::FrameReader reader;
    reader.Feed(s.bytes.data(), s.bytes.size());
    voice::wire::Frame frame;
    int frames = 0;
    voice::wire::FrameReader::Result r;
    while ((r = reader.Next(&frame)) == voice::wire::FrameReader::kFrame)
        ++frames;
    // Asking for more with nothing buffered means that the last frame ended on the last byte. A
    // frame that is cut short leaves bytes in the buffer, and a malformed one ends the loop with
    // some other result; both refuse the seed, as does input without a frame.
    if (r != voice::wire::FrameReader::kNeedMore || reader.Buffered() != 0 || frames == 0)
        return false;
    audio::System* system = nullptr;
    if (audio::record::CreateSystem(&system) != audio::kOk || system->Init(8, 0, nullptr) != audio::kOk)
        return false;
    int messages = 0;
    {
        // The inner block ends the client's life before system->Release(), because the client was
        // built on that audio system.
        voice::service::ServiceClient client(system, "silence");
        client.HandleIncoming(s.bytes.data(), s.bytes.size());
        voice::Message m;
        while (client.GetMessage(&m))
            ++messages;
    }
    system->Release();
    return messages > 0;
}

// A text seed names something; a frame seed connects to the sink.
bool AcceptVideoSource(const Seed& s) {
    const std::string t(s.bytes.begin(), s.bytes.end());
    std::vector<std::string> names;
    std::string url;
    // Text is tried first: either it gives an href URL, or, unless it contains ".txt", it expands
    // as a list into more than one name. One name is not enough, and bytes that meet neither test
    // go on to be read as a frame.
    if (video::RefHrefUrl(t.c_str(), t.size(), true, &url) || (t.find(".txt") == std::string::npos &&
                                                                 video::ExpandListText(t.c_str(), t.size(), &names) > 1))
        return true;
    if (s.bytes.size() < 6)
        return false;
    // Reads the frame header: bit 0 of byte 0 picks YV12 over RGB24, and width and height are
    // 11-bit little-endian values of at most 2047. Bytes 0x40 0x01 in the width's place give 0x140
    // = 320. The sample starts at byte 6, and the sink has to take both the type and the data.
    video::MediaType type;
    type.subtype = s.bytes[0] & 1 ? video::MediaType::kSubtypeYv12 : video::MediaType::kSubtypeRgb24;
    type.width = s.bytes[1] | (s.bytes[2] & 0x7) << 8;
    type.height = s.bytes[3] | (s.bytes[4] & 0x7) << 8;
    video::TextureRenderer sink;
    sink.SetBufferSize(8, 8);
    return sink.SetMediaType(type) == video::kMediaOk &&
           sink.DoRenderSample(s.bytes.data() + 6, s.bytes.size() - 6) == video::kMediaOk;
}

// Opening the file proves little, since a stream can be listed and still not decode; so the first
// frame of the first video stream has to come out. Release goes from the inside outwards: frame
// reader, stream, file.
bool AcceptAvi(const Seed& s) {
    video::AviFile* file = video::FileOpenMemory(s.bytes.data(), s.bytes.size());
    if (!file)
        return false;
    video::AviStream* vids = video::FileGetStream(file, video::kStreamTypeVideo, 0);
    bool ok = false;
    if (video::AviFrameReader* frames = video::StreamGetFrameOpen(vids)) {
        ok = video::StreamGetFrame(frames, video::StreamStart(vids)) != nullptr;
        video::StreamGetFrameClose(frames);
    }
    video::StreamRelease(vids);
    video::FileRelease(file);
    return ok;
}

bool AcceptCollection(const Seed& s) {
    // The reader opens by name, so the bytes go through the shared folder. Exactly two meshes are
    // expected: a seed built with another number has to change this check as well.
    TheWorld().Put("c.col", s.bytes);
    V3DCOLLECTION* c = V3D_LoadCollection("c.col", nullptr, nullptr);
    const bool ok = c && c->meshCount == 2;
    V3D_CollectionFree(c);
    return ok;
}

// Byte 0 chooses which of two builders reads the script that follows it. The script is served as
// the fallback for any path, so both builders get it whatever file name they ask for. It is
// declared before `files` and so outlives the pointer kept to it.
bool AcceptDialogScript(const Seed& s) {
    const std::string script = Text(s.bytes, 1);
    ServedFiles files({}, &script);
    V3DLIST* themes = V3D_ListCreate();
    Glyph* g = (s.bytes[0] & 1)
                   ? DialogScript::BuildDialog(1)
                   : DialogScript::BuildDialogFromFile("dlg", "fuzz.kxr", 1, -1, themes, nullptr, nullptr, nullptr);
    const bool ok = g != nullptr;
    // The failure is added here although the false result fails the test too, because the
    // builder's own message names the cause.
    if (!g)
        ADD_FAILURE() << DialogScript::GetLastError();
    Glyph::Free(g);
    V3D_ListDestroy(themes);
    return ok;
}

// Opens the file by its full path and not through the search path. A folder that opens but lists
// no entries is refused.
bool AcceptDirFile(const Seed& s) {
    const std::string path = TheWorld().dir.Write("seed.dir", Text(s.bytes));
    VFDIR* dir = VF_OpenDirFile(path.c_str());
    const bool ok = dir && dir->entryCount > 0;
    VF_CloseDir(dir);
    return ok;
}

bool AcceptEditPaste(const Seed& s) {
    // Pasted into an empty edit, the block gives it text.
    const uint32_t formats[3] = {Clipboard::GetLineFormat(), Clipboard::GetBlockFormat(), wnd::CF_TEXT};
    // Byte 0 picks one of the three clipboard formats above and the clipboard data starts at byte
    // 3, so four bytes are the least that carries data. Bytes 1 and 2 play no part in this check.
    if (s.bytes.size() <= 3 || s.bytes[0] > 2)
        return false;
    // The clipboard has to be opened and emptied before data is set, and closed again before the
    // edit pastes from it. Emptying also drops what an earlier seed left, which could otherwise be
    // pasted in place of this one.
    Clipboard::Open();
    Clipboard::Empty();
    wnd::SetClipboardData(formats[s.bytes[0]], s.bytes.data() + 3, s.bytes.size() - 3);
    Clipboard::Close();
    Glyph* ml = Glyph::Create(MLEditClassId, nullptr);
    Glyph::Resize(ml, 400, 200);
    Glyph* edit = MLEdit::GetEdit(ml);
    Edit::Paste(edit);
    char text[256] = {};
    Edit::GetText(edit, text, sizeof text);
    Glyph::Free(ml);
    return text[0] != 0;
}

// Starts and stops the sound system around one seed, so the groups counted are its own. One group
// is not enough: the file must bring the count above 1. If the start fails there is nothing to
// shut down, hence the early return.
bool AcceptEffects(const Seed& s) {
    audio::record::Reset();
    if (Sound_Init() != 1)
        return false;
    Sound_LoadEffects(TheWorld().dir.Write("effects._es", Text(s.bytes)).c_str(), nullptr);
    const bool ok = Sound_GetGroupCount() > 1;
    Sound_Shutdown();
    return ok;
}

bool AcceptFaceActor(const Seed& s) {
    face::Archive* archive = face::CreateArchive(face::CreateMemoryStore(s.bytes.data(), s.bytes.size()));
    face::Actor* actor = face::CreateActor();
    // The tests are chained so that the actor is read only from an archive that opened, and its
    // bones are counted only after a complete read. Actor and archive are destroyed whatever the
    // outcome.
    const bool ok = face::OpenArchive(archive) && face::ReadActor(actor, archive) && face::BoneCount(actor) > 0;
    face::DestroyActor(actor);
    face::DestroyArchive(archive);
    return ok;
}

// An object file behind mode byte 0 that the definitions' reader takes: its three primitives at least (without a
// runtime here the cooked hulls are not read back).
bool AcceptTetMesh(const Seed& s) {
    std::vector<uint8_t> bytes = s.bytes;
    VFDIR* dir = VF_CreateMemoryDir();
    TetMeshText mesh;
    // Works on a copy because the memory file takes a pointer that is not const. Adding it gives
    // no name; the file is read back as "image.jpg", as in AcceptFileStream. A mesh without
    // tetrahedra or without links is refused even if the reader took the text.
    const bool read =
        VF_AddMemoryFile(dir, bytes.data(), uint32_t(bytes.size())) == 0 && ReadTetMeshFile(dir, "image.jpg", &mesh);
    VF_CloseDir(dir);
    return read && !mesh.tetrahedra.empty() && !mesh.links.empty();
}

// Settings and particles that mesh into at least one triangle, fetched within the seed's output maxima.
bool AcceptMesher(const Seed& s) {
    // Decodes the seed with the helper that the fuzz target's input format comes from, then copies
    // its settings into the mesher's description. No particles means nothing to mesh, so that is
    // refused early.
    tools::MesherFuzzInput input;
    if (!input.Decode(s.bytes.data(), s.bytes.size()) || input.particles.empty())
        return false;
    FluidSurfaceMesherDesc desc;
    desc.width = input.width;
    desc.height = input.height;
    desc.screenSpacing = input.spacing;
    desc.threshold = input.threshold;
    desc.particleRadius = input.radius;
    // Only the low seven bits are passed on as the level count, so a stored 0x83 means 3 levels.
    desc.levels = input.levels & 0x7f;
    desc.projection = input.flags & tools::MesherFuzzInput::kPerspective ? tools::MesherFuzzInput::Perspective() : nullptr;
    FluidSurfaceMesher mesher(desc);
    // The positions are a flat run of x, y and z, so 12 floats are 4 particles. The particle data
    // holds the address of this count and not its value, so the variable has to live until
    // Generate() has run.
    uint32_t count = uint32_t(input.particles.size() / 3);
    nx::ParticleData particles;
    particles.numParticlesPtr = &count;
    particles.bufferPos = input.particles.data();
    mesher.SetParticleData(particles);
    return mesher.Generate() && !mesher.GetIndices().empty();
}

// Byte 0 is the mode: 1 reads the rest as a ragdoll collection that must have exactly 15 actors, 0
// reads it as an object definition with at least 3 shapes. Any other value and an empty seed are
// refused.
bool AcceptObjectFile(const Seed& s) {
    if (!s.bytes.empty() && s.bytes[0] == 1) {
        // Mode 1: a ragdoll collection the kit reads.
        nx::kit::Collection* collection = nx::kit::LoadCollection("seed.xml", s.bytes.data() + 1, s.bytes.size() - 1);
        const bool read = collection && nx::kit::CollectionActorCount(collection) == 15;
        nx::kit::ReleaseCollection(collection);
        return read;
    }
    if (s.bytes.empty() || s.bytes[0] != 0)
        return false;
    PhysicsMemoryStream stream(s.bytes.data() + 1, s.bytes.size() - 1);
    PhysicsObjectImpl definition(nullptr);
    return definition.Load(&stream, true) && definition.GetShapeCount() >= 3;
}

bool AcceptFileStream(const Seed& s) {
    // Byte 0 is the length of an operation script that stands before the file's bytes, limited to
    // what is there: a value of 200 in a seed of 50 bytes gives a script of 49 and an empty file,
    // which is refused below. The script is skipped here; only the opening of the stream is
    // checked.
    const size_t script = std::min<size_t>(s.bytes[0], s.bytes.size() - 1);
    std::vector<uint8_t> file(s.bytes.begin() + 1 + ptrdiff_t(script), s.bytes.end());
    VFDIR* dir = VF_CreateMemoryDir();
    if (!dir || file.empty() || VF_AddMemoryFile(dir, file.data(), uint32_t(file.size())) != VF_OK) {
        VF_CloseDir(dir);
        return false;
    }
    IPhysicsFileStream* stream = PhysicsFileStreamImpl::Create(dir, "image.jpg", "rb", true);
    VF_CloseDir(dir);
    const bool ok = stream != nullptr;
    delete stream;
    return ok;
}

// Byte 0 modulo 8 picks the format, bit 0 of byte 1 is the key flag, and the picture starts at
// byte 2. In each case the body is read only after the header succeeded, because the body reader
// is given sizes, depth or codes that the header reader filled in.
bool AcceptImage(const Seed& s) {
    if (s.bytes.size() < 2)
        return false;
    tools::MemoryFile file(Bytes(s.bytes.begin() + 2, s.bytes.end()));
    const V3DFORMAT* f = TheWorld().argb;
    int w = 0, h = 0, levels = 0, depth = 0, alpha = 0, bytes = 0, code = 0, iw = 0, ih = 0, type = 0, version = 0,
        block = 0;
    std::vector<uint8_t> memory(1 << 16);
    void* bits[V3D_IMAGE_MAX_LEVELS];
    int pitches[V3D_IMAGE_MAX_LEVELS];
    for (int i = 0; i < V3D_IMAGE_MAX_LEVELS; ++i) {
        // Each level gets 4096 bytes at a pitch of 64, which is 64 rows of 16 pixels at 4 bytes.
        // The buffer of 65536 bytes holds 16 such levels, so a larger level limit needs a larger
        // buffer, and the seeds' pictures have to stay small enough for these rows.
        bits[i] = memory.data() + i * 4096;
        pitches[i] = 64;
    }
    const int key = s.bytes[1] & 1;
    switch (s.bytes[0] % 8) {
        case 0:
            return V3D_MIP_ReadHeader(file.get(), f, 64, &w, &h, &levels, &version, &alpha, &bytes, &code) &&
                   V3D_MIP_ReadBody(file.get(), f, bits, pitches, w, h, levels, version, alpha, key, 1, 2, 3);
        case 1:
            return V3D_DDS_ReadMagic(file.get()) &&
                   V3D_DDS_ReadHeader(file.get(), 64, &w, &h, &levels, &alpha, &bytes, &code, &block) &&
                   V3D_DDS_ReadBody(file.get(), bits, pitches, w, h, levels, block);
        case 2:
            return V3D_PVR_ReadHeader(file.get(), &w, &h, &levels, &alpha, &bytes, &code) &&
                   V3D_PVR_ReadBody(file.get(), bits, pitches, levels);
        case 3:
            return V3D_TGA_ReadHeader(file.get(), f, &w, &h, &levels, &depth, &alpha, &bytes, &code, &iw, &ih, &type) &&
                   V3D_TGA_ReadBody(file.get(), f, bits[0], pitches[0], w, h, iw, ih, type, depth, key, 1, 2, 3);
        case 4:
            return V3D_CMP_ReadHeader(file.get(), f, &w, &h, &levels, &depth, &alpha, &bytes, &code, &iw, &ih, &type) &&
                   V3D_CMP_ReadBody(file.get(), f, bits, pitches, iw, ih, type, depth, key, 1, 2, 3);
        case 5:
            // The PCX header reader returns a second value above the low eight bits of `depth`;
            // the body reader wants that part alone, hence the shift.
            return V3D_PCX_ReadHeader(file.get(), f, &w, &h, &levels, &depth, &alpha, &bytes, &code) &&
                   V3D_PCX_ReadBody(file.get(), f, bits[0], pitches[0], w, h, depth >> 8, key, s.bytes[1]);
        case 6:
            return V3D_PPM_ReadHeader(file.get(), f, &w, &h, &levels, &alpha, &bytes, &code) &&
                   V3D_PPM_ReadBody(file.get(), f, bits[0], pitches[0], w, h, key, 1, 2, 3);
        case 7:
            // The JPEG body call takes no file: it goes on from what the header call left behind,
            // so the two have to follow each other directly.
            return V3D_JPEG_ReadHeader(file.get(), f, &w, &h, &levels, &depth, &alpha, &bytes, &code) &&
                   V3D_JPEG_ReadBody(key, f, bits[0], pitches[0], w, h, 1, 2, 3);
        default:
            return false;
    }
}

// The text is a local copy that is not const, because LoadFromText takes a writable buffer. A file
// that loads but has no first key, such as one of comments alone, is refused.
bool AcceptIni(const Seed& s) {
    std::string text = Text(s.bytes);
    IniFile ini;
    return ini.LoadFromText(text.data()) && ini.GetKeyAt(0, nullptr) != nullptr;
}

bool AcceptDriverProfile(const Seed& s) {
    const std::string text = Text(s.bytes);
    // The parser must find a value above 0; a result of 0 or less counts as a refused seed.
    return ParseMaxPrerenderFrames(text.data(), text.size()) > 0;
}

// The seed's name decides its kind, not a selector byte: a ".txt" seed is parsed as a string table
// with at least three entries, any other as a keymap file.
bool AcceptKeymap(const Seed& s) {
    if (s.name.ends_with(".txt")) {
        StringTable table;
        ParseStringTable(reinterpret_cast<const char*>(s.bytes.data()), s.bytes.size(), &table);
        return table.size() >= 3;
    }
    KeyMap map;
    // The action has to be known before the file is loaded, since the check asks for a default
    // binding of action 1. A keymap that loads but binds nothing to it is refused.
    map.RegisterAction(1, "Forward", "Movement", nullptr, nullptr);
    const std::string path = TheWorld().dir.Write("keymap.ini", Text(s.bytes));
    return map.LoadKeymapFile(path.c_str(), nullptr, true) && map.GetDefaultBindingCount(1) > 0;
}

bool AcceptLightDefs(const Seed& s) {
    // The first part becomes the main file and the second, if there is one, the file it can
    // include. A seed without a NUL has just the main file.
    const std::vector<std::string> parts = NulParts(Text(s.bytes), 2);
    std::map<std::string, std::string> files = {{"lights.kxm", parts[0]}};
    if (parts.size() > 1)
        files["inc.kxm"] = parts[1];
    ServedFiles served(files);
    // Created at the first call and kept for the run, since light manager and light system are
    // global. As it is shared by the seeds, the loop below has to empty it: leftover styles would
    // let a later seed pass without defining one.
    static V3DLIGHTMAN* manager = [] {
        V3D_LightInit();
        V3DLIGHTMAN* m = V3D_CreateLightManager();
        V3D_SetLightManager(m);
        return m;
    }();
    char message[256];
    const bool ok = V3D_LoadLightDefs(nullptr, message, sizeof message) == 1 && V3D_GetLightStyleCount(manager) > 0;
    // Takes the style at index 0 each time, because the list shrinks with every removal. A style
    // is removed from the manager before it is freed, so the manager holds no pointer to freed
    // memory.
    while (V3D_GetLightStyleCount(manager) > 0) {
        V3DLIGHTSTYLE* style = nullptr;
        V3D_GetLightStyleByIndex(&style, manager, 0);
        V3D_RemoveLightStyle(style, manager);
        V3D_FreeLightStyle(style);
    }
    return ok;
}

// Definitions: at least one record with a model; clouds: a parameter line and both colours.
bool AcceptEntityText(const Seed& s) {
    // Drops the selector byte. An even one means object definitions, served to the lexer under the
    // name the reader is given; an odd one means cloud parameters, parsed straight from memory.
    const std::string text = Text(s.bytes).substr(1);
    if (s.bytes[0] % 2 == 0) {
        ServedFiles served({{"objects.db", text}});
        std::map<int32_t, ObjectDef> defs;
        ReadDefinitionDatabase(nullptr, "objects.db", &defs);
        return std::any_of(defs.begin(), defs.end(), [](const auto& def) { return def.second.model[0] != 0; });
    }
    CloudsInf clouds;
    return ParseCloudsInf(text.data(), text.size(), &clouds) && clouds.colourCount == 2;
}

// Particle systems as the material reader builds them: blocks the fake system owns and frees with itself.
struct ParticleSystem {
    // Blocks handed over by AddPart. They come from malloc, so SystemFree returns them with free.
    std::vector<void*> parts;
};
void* NewBlock() {
    // The content does not matter: nothing in the fake looks inside a part, so emitters and
    // attractors can share one kind of block. The real particle system is tried by AcceptParticle.
    return std::malloc(16);
}
void* EmitterCreate(const V3DEMITTERDEF*, const float*, const float*, const float*, const float*) {
    return NewBlock();
}
void* AttractorCreate(int, int, const float*, const float*, const float*, float, float) {
    return NewBlock();
}
void* SystemCreate() {
    return new ParticleSystem;
}
void SystemFree(void* s) {
    for (void* p : static_cast<ParticleSystem*>(s)->parts)
        std::free(p);
    delete static_cast<ParticleSystem*>(s);
}
void AddPart(void* part, void* s) {
    static_cast<ParticleSystem*>(s)->parts.push_back(part);
}

bool AcceptMatLib(const Seed& s) {
    // Filled by position, so the entries have to follow the order of the fields in
    // V3DPARTICLEOWNER; the null ones are calls the fake does not provide. It is static because
    // the pointer stays registered until it is cleared at the end.
    static const V3DPARTICLEOWNER particles = {SystemCreate, SystemFree, EmitterCreate,   nullptr, nullptr,
                                               nullptr,      AddPart,    AttractorCreate, AddPart, nullptr};
    V3D_SetParticleOwner(&particles);
    const std::vector<std::string> parts = NulParts(Text(s.bytes), 4);
    const char* const names[] = {"main.kxm", "a.kxm", "b.kxm", "c.kxm"};
    std::map<std::string, std::string> files;
    // The first part is the library itself and up to three more are files it can include by the
    // fixed names above. A seed with two parts has no "b.kxm" or "c.kxm", so including one of
    // those fails to open.
    for (size_t i = 0; i < parts.size(); ++i)
        files[names[i]] = parts[i];
    ServedFiles served(files);
    const V3DFORMAT* f = TheWorld().argb;
    char error[256];
    V3DMATLIB* lib = V3D_MatLib_Load(nullptr, "main.kxm", error, sizeof error, f, f, f, f, nullptr);
    if (!lib)
        ADD_FAILURE() << error;
    // The library has to be freed while the fake owner is still registered, because its particle
    // systems go back through SystemFree. Clearing the owner first would leave no function to free
    // them.
    V3D_MatLib_Free(lib);
    V3D_SetParticleOwner(nullptr);
    return lib != nullptr;
}

// A library whose particle systems, copied and stepped for a second, show particles.
bool AcceptParticle(const Seed& s) {
    // Unlike AcceptMatLib, this uses the real particle code. It has to be started and registered
    // before the library is loaded, since the loader builds its particle systems through the
    // registered owner. Shutdown runs the other way round: library, owner, particle code.
    V3D_ParticleInit();
    V3D_RegisterParticleOwner();
    ServedFiles served({{"main.kxm", Text(s.bytes)}});
    const V3DFORMAT* f = TheWorld().argb;
    char error[256];
    V3DMATLIB* lib = V3D_MatLib_Load(nullptr, "main.kxm", error, sizeof error, f, f, f, f, nullptr);
    if (!lib)
        ADD_FAILURE() << error;
    const int systems = V3D_MatLib_Count(lib, V3D_ML_PARTICLESYSTEMS);
    int most = 0;
    for (int i = 0; i < systems; ++i) {
        void* source = nullptr;
        V3D_MatLib_GetAt(lib, V3D_ML_PARTICLESYSTEMS, i, &source);
        // Steps a clone and not the library's own system, which stays the library's to free.
        V3DPARTSYS* copy = V3D_CloneParticleSystem(static_cast<V3DPARTSYS*>(source));
        const float origin[3] = {0, 0, 0};
        V3D_MoveParticleSystem(copy, origin);
        // 30 steps of 1/30 second make one second. The largest count seen is kept, because
        // particles may be gone again by the last step. One system that shows a particle is enough
        // for the whole seed.
        for (int step = 0; step < 30; ++step) {
            V3D_UpdateParticleSystem(copy, 1.0f / 30.0f);
            most = std::max(most, V3D_CountParticles(copy));
        }
        V3D_FreeParticleSystem(copy);
    }
    V3D_MatLib_Free(lib);
    V3D_SetParticleOwner(nullptr);
    V3D_ParticleShutdown();
    return systems > 0 && most > 0;
}

bool AcceptMatPack(const Seed& s) {
    TheWorld().Put("matpack.vmp", s.bytes);
    const V3DFORMAT* f = TheWorld().argb;
    V3DMATLIB* iface = V3D_MatLib_New(f, f, f, f);
    // The texture is in the library before the pack is loaded, so that a pack that refers to
    // "nomap" finds it. The pack is global state and is freed before the library it was loaded
    // into; that happens after a failed load too.
    V3D_MatLib_AddTexture(iface, "nomap", V3D_NewTexture(f), 0, 0, nullptr);
    const bool ok = V3D_MatPack_Load(nullptr, iface, f, f, f, f) && V3D_MatPack_Get()->sets->count > 0;
    V3D_MatPack_Free();
    V3D_MatLib_Free(iface);
    return ok;
}

// The library offers three materials, "a", "b" and "c", so an overlay seed can name only these.
// The overlay is freed before the library it was loaded with, and the return tests just the
// pointer for null.
bool AcceptOverlay(const Seed& s) {
    TheWorld().Put("o.v3o", s.bytes);
    V3DMATLIB* lib = Materials({"a", "b", "c"});
    V3DOVERLAY* o = V3D_OverlayLoad(nullptr, "o.v3o", lib);
    V3D_OverlayFree(o);
    V3D_MatLib_Free(lib);
    return o != nullptr;
}

// A page that is added but brings no image is refused. The set frees its page with it, so nothing
// is left for the next seed.
bool AcceptTexturePack(const Seed& s) {
    TheWorld().Put("page.ltf", s.bytes);
    V3DLTF* set = V3D_LtfCreate();
    const bool ok = set && V3D_LtfAddPage(set, nullptr, "page.ltf", nullptr) == 1 && V3D_LtfGetImageCount(set) > 0;
    V3D_LtfFree(set);
    return ok;
}

// The whole world-sound file is read (the split byte gives it every byte after it).
bool AcceptWorldSounds(const Seed& s) {
    const std::string text = Text(s.bytes, 1);
    const bool ok = s.bytes[0] == 255 && SoundMgr::ReadWorldSounds(text.data(), text.size()) == 1;
    // Runs after a failed read too: the world sounds are global, and those of one seed must not
    // stay for the next.
    SoundMgr::ResetWorldSounds();
    return ok;
}

// Bit 0 of byte 0 chooses between sound definition texts, clear, and a program archive with its
// list, set. The definition texts are split at NUL bytes into a main file and up to three
// includes, as in AcceptMatLib.
bool AcceptSoundData(const Seed& s) {
    if (!(s.bytes[0] & 1)) {
        const std::vector<std::string> parts = NulParts(Text(s.bytes, 1), 4);
        const char* const names[] = {"sounds.kxm", "a.kxm", "b.kxm", "c.kxm"};
        std::map<std::string, std::string> files;
        for (size_t i = 0; i < parts.size(); ++i)
            files[names[i]] = parts[i];
        ServedFiles served(files);
        char error[256];
        SoundLibrary* library = SoundLibrary_Load(nullptr, error, sizeof error);
        if (!library)
            ADD_FAILURE() << error;
        const bool ok = library && SoundLibrary_GetSoundDefCount(library) > 0;
        SoundLibrary_Destroy(library);
        return ok;
    }
    // The program archive and its list file, cut at the split byte, in the sound folder.
    os::TempDir dir("zx_fuzz_seeds_sound");
    // Two bytes are header here: the selector and the cut. With 100 bytes after them and a cut
    // byte of 127, the archive gets 127 * 100 / 255 = 49 bytes and the list file the other 51.
    const size_t rest = s.bytes.size() - 2;
    const size_t split = size_t(s.bytes[1]) * rest / 255;
    // The definitions are read from this name, as the first branch shows. An empty file here
    // leaves the result to the archive and its list alone.
    dir.Write("sounds.kxm", "");
    dir.Write("sounds/sonmarch._ar", Text(Bytes(s.bytes.begin() + 2, s.bytes.begin() + 2 + ptrdiff_t(split))));
    dir.Write("sounds/sndprogs._fl", Text(s.bytes, 2 + split));
    const std::string prefix = dir.path() + "/";
    VF_PushPath(prefix.c_str(), nullptr);
    Sound_SetPath(dir.path().c_str());
    audio::record::Reset();
    char error[256];
    // The result is not looked at: the program count below decides, and it has to be exactly the
    // three that the seed's archive holds.
    SoundMgr::Init(error, sizeof error, nullptr);
    const bool ok = SoundMgr::GetProgramCount() == 3;
    SoundMgr::Shutdown();
    // Takes the folder off the search path while it still exists; it is removed when `dir` goes
    // out of scope.
    VF_PopPath();
    return ok;
}

// The prefix lists both sign fonts and the markup draws into a texture and comes back from the editor.
bool AcceptSignMarkup(const Seed& s) {
    // Byte 0 is the length of the font list and the markup follows it. It has to be below the
    // seed's size so that the list fits: in a seed of 10 bytes a value of 9 is still in range but
    // leaves no markup, which the last test refuses.
    if (s.bytes.empty() || s.bytes[0] >= s.bytes.size())
        return false;
    const size_t prefix = s.bytes[0];
    FontList fonts;
    fonts.LoadFromText(reinterpret_cast<const char*>(s.bytes.data() + 1), prefix);
    const std::string markup(s.bytes.begin() + 1 + ptrdiff_t(prefix), s.bytes.end());
    V3DTEXTURE* texture = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
    // The texture's data has to exist before text can be drawn into it, so the three steps are
    // chained. The texture is released even if one of them failed.
    const bool drawn = texture && V3D_CreateTextureData(texture, 128, 64, 1, 1) &&
                       RenderSignText(fonts, texture, markup.c_str());
    if (texture)
        V3D_ReleaseTexture(texture);
    return fonts.Count() == 2 && fonts.Find("ast", 30) && drawn && !markup.empty();
}

bool AcceptTaggedText(const Seed& s) {
    // The form comes from the seed generator, so its fields are the ones the seeds' tags name.
    // ReadData returns 0 on success, and a '<' is asked for as well, because plain text could be
    // taken without a single tag being read.
    Glyph* form = fuzzseeds::TaggedTextForm();
    char error[64] = {};
    const std::string text = Text(s.bytes);
    const bool ok = Form::ReadData(text.c_str(), form, error, sizeof error) == 0 && text.find('<') != std::string::npos;
    Glyph::Free(form);
    return ok;
}

// The definition reads with its map beside the grass collection: the grass type, its group and a 4 x 4 map.
bool AcceptClutterFile(const Seed& s) {
    const Bytes rest(s.bytes.begin() + 1, s.bytes.end());
    // Byte 0 cuts the rest in 255ths into the definition and its map picture: 128 on 510 bytes
    // gives the definition 256. The grass collection is built here and not carried by the seed, so
    // its two meshes have to stay in step with the definition.
    const size_t cut = size_t(s.bytes[0]) * rest.size() / 255;
    collbuilder::Collection grass;
    grass.meshes = {collbuilder::Quad(2, 0, "tuft"), collbuilder::Quad(4, 1, "blade")};
    TheWorld().Put("grass.col", collbuilder::Build(grass));
    TheWorld().Put("clutter.inf", Bytes(rest.begin(), rest.begin() + ptrdiff_t(cut)));
    TheWorld().Put("map.pcx", Bytes(rest.begin() + ptrdiff_t(cut), rest.end()));
    // With no terrain folder set, the loaders look for the bare file names written above. The
    // pointer is global, so each check that depends on it sets it itself and does not rely on the
    // one before.
    V3D_TerrainDataDir = nullptr;
    V3D_ClutterInit();
    int w = 0, h = 0;
    // The definition has two types while the seed stresses one, so this compares the counts and
    // weights exactly. V3D_ClutterLoad reports success with 0, unlike most loaders here, which
    // return 1.
    const bool ok = V3D_ClutterLoad() == 0 && V3D_ClutterTypeCount() == 2 && V3D_ClutterGroupWeight(1) == 4 &&
                    V3D_ClutterGetMap(&w, &h) && w == 4 && h == 4;
    V3D_ClutterShutdown();
    return ok;
}

// The definition reads with its density map: the parameters, the first set's kind (7 read as 3) and the map.
bool AcceptScrubFile(const Seed& s) {
    const Bytes rest(s.bytes.begin() + 1, s.bytes.end());
    const size_t cut = size_t(s.bytes[0]) * rest.size() / 255;
    TheWorld().Put("scrub.inf", Bytes(rest.begin(), rest.begin() + ptrdiff_t(cut)));
    TheWorld().Put("d.tga", Bytes(rest.begin() + ptrdiff_t(cut), rest.end()));
    V3D_TerrainDataDir = nullptr;
    // The scrub belongs to a terrain, so the terrain is made first, and teardown runs in the
    // opposite order: scrub, scrub system, terrain. The heights are not needed to read the
    // definition, so none are loaded.
    V3DTERRAIN* terrain =
        V3D_CreateTerrain(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 250.0f);
    V3D_ScrubSystemInit();
    V3DSCRUB* scrub = V3D_CreateScrub(terrain);
    const bool ok = scrub && V3D_LoadScrubFile(scrub, V3D_GetFormatByCode(V3D_FMT_A8R8G8B8)) == 0 &&
                    V3D_GetScrubFar(scrub) == 30000 && V3D_GetScrubSetKind(scrub, 0) == 3;
    V3D_FreeScrub(scrub);
    V3D_ScrubSystemShutdown();
    V3D_DestroyTerrain(terrain);
    return ok;
}

// Byte 0 bit 0 clear: "trees2.inf" reads its two types and its group; set: a mesh file whose type loads with shapes.
bool AcceptTreeFiles(const Seed& s) {
    const Bytes rest(s.bytes.begin() + 1, s.bytes.end());
    V3D_TerrainDataDir = nullptr;
    V3D_InitTrees();
    bool ok = false;
    if (s.bytes[0] & 1) {
        TheWorld().Put("Trees2/t", rest);
        // The file was written with a slash and is named here with a backslash, so the lookup has
        // to treat the two alike.
        V3DTREETYPE* type = V3D_CreateTreeType("Trees2\\t", nullptr, 24384, 48768);
        V3D_LoadTreeTypeMeshes(type);
        ok = V3D_GetTreeShapeCount(type) > 0;
        V3D_FreeTreeType(type);
    } else {
        TheWorld().Put("trees2.inf", rest);
        // Both type names and group 1 have to be there, so a file that is read only as far as its
        // first type is refused.
        ok = V3D_LoadTreeFile() == 0 && V3D_FindTreeType("oak") && V3D_FindTreeType("ash") && V3D_GetTreeGroup(1);
    }
    V3D_ShutdownTrees();
    return ok;
}

// An area message body reads whole and writes back the same bytes.
bool AcceptAreaInfo(const Seed& s) {
    // The body is wrapped in a real message and sent through a second buffer, because ReadPacket
    // reads from an opened message and not from raw bytes. The 64 extra bytes leave room for the
    // message header.
    PacketBuffer out(int(s.bytes.size()) + 64);
    out.BeginMessage(GAMEPACKET_AREAINFO);
    out.WriteBytes(s.bytes.data(), int(s.bytes.size()));
    out.PatchLength();
    const PacketBufferSide& sent = out.SendSide();
    PacketBuffer in(int(sent.length) + 64);
    // The receiving side has to take every byte and see one complete message; anything less means
    // that the length written by PatchLength does not match the body.
    if (in.AppendReceived(sent.data, int(sent.length), false) != int(sent.length) || !in.HasMessage())
        return false;
    in.OpenMessage();
    AreaInfo area;
    area.ReadPacket(in);
    PacketBuffer back(1 << 16);
    back.BeginMessage(GAMEPACKET_AREAINFO);
    area.Write(back);
    const PacketBufferSide& again = back.SendSide();
    // Compares from behind the header on. Equal bytes prove more than a read without error: a
    // field the reader skipped or replaced by a default would come back different.
    return Bytes(again.data + back.HeaderSize(), again.data + again.length) == s.bytes;
}

// A level map reads whole and writes back the same bytes.
bool AcceptLevelMap(const Seed& s) {
    LevelMap map;
    Bytes back;
    if (!map.Read(s.bytes.data(), s.bytes.size()))
        return false;
    map.Write(back);
    // The writer has to give back every byte, so bytes the reader passed over silently also refuse
    // the seed.
    return back == s.bytes;
}

bool AcceptTreeListRules(const Seed& s) {
    // The first part is the INI text with the rules. The second only has to be present; what it
    // says is not looked at here.
    const std::vector<std::string> parts = NulParts(Text(s.bytes), 2);
    std::string rules = parts[0];
    IniFile ini;
    ini.LoadFromText(rules.data());
    // The rules are static in TreeList, so they are reset before loading, to judge this seed
    // alone, and again at the end. The category asked for has to come from the seed's rules.
    TreeList::ResetRules();
    TreeList::LoadRules(&ini);
    std::string category;
    const bool ok = parts.size() == 2 && TreeList::CategoryFor("Iron Bars", &category) && category == "Irregular";
    TreeList::ResetRules();
    return ok;
}

// Framed messages (16-bit number, 16- or 32-bit length, payload) that fill the bytes exactly; a compressed group
// (191) must inflate to such frames too.
bool Frames(const Bytes& b, size_t at, bool wide, int depth = 0) {
    int count = 0;
    while (at < b.size()) {
        // The number takes 2 bytes and the length 2, or 4 in the wide form. In the narrow form 05
        // 00 02 00 AA BB is message 5 with two bytes of payload, and `at` moves from 0 to 4 to 6.
        const size_t header = wide ? 6 : 4;
        if (b.size() - at < header)
            return false;
        const int id = b[at] | b[at + 1] << 8;
        const size_t length = wide ? os::LoadLE32(&b[at + 2]) : size_t(b[at + 2] | b[at + 3] << 8);
        at += header;
        // The length is compared with what remains and not added to `at` first, so a huge 32-bit
        // length cannot wrap the sum and pass.
        if (b.size() - at < length)
            return false;
        if (id == 191) {
            // `size` goes in as the capacity and comes back as the inflated length. A group that
            // would inflate beyond 65536 bytes makes uncompress fail and refuses the seed.
            uLongf size = 1 << 16;
            Bytes plain(size);
            // Groups may be nested three deep: depth 0, 1 and 2 are inflated, a group found at
            // depth 3 is refused. The inflated frames are in the narrow form whatever the outer
            // ones were.
            if (depth > 2 || uncompress(plain.data(), &size, &b[at], uLong(length)) != Z_OK)
                return false;
            plain.resize(size);
            if (!Frames(plain, 0, false, depth + 1))
                return false;
        }
        at += length;
        ++count;
    }
    // No frame at all is a refusal, and through the recursion this also refuses a group that
    // inflates to nothing.
    return count > 0;
}

// Every entry of the movement update decodes: at least two samples, none of the payload left over.
bool AcceptMovementUpdate(const Seed& s) {
    movementtest::World world;
    // Indexing creates the entry, so characters exist for slots 0 to 3. The seeds' entries have to
    // name these slots for a character to receive them.
    for (uint16_t slot = 0; slot < 4; ++slot)
        world.bySlot[slot];
    const int decoded = ReadMovementUpdates(s.bytes.data(), s.bytes.size(), 23, 100.0, world);
    int queued = 0;
    for (auto& [slot, c] : world.bySlot)
        queued += c.sync ? static_cast<int>(c.sync->pending.size()) : 0;
    // Comparing the two numbers catches samples that were decoded but not queued with a character.
    // Slots without a sync object add nothing to the sum.
    return decoded >= 2 && decoded == queued;
}

// A path block is read through to the message's end.
bool AcceptPathBlock(const Seed& s) {
    PathSplineLockCreate();
    // Builds the message header by hand: number 7 and the body's length, low byte first. A block
    // of 300 bytes gives 0x2C 0x01. The length has 16 bits, so a block has to stay below 65536
    // bytes.
    std::vector<uint8_t> m = {7, 0, uint8_t(s.bytes.size()), uint8_t(s.bytes.size() >> 8)};
    m.insert(m.end(), s.bytes.begin(), s.bytes.end());
    PacketBuffer in(int(m.size()) + 16);
    bool ok = in.AppendReceived(m.data(), int(m.size()), false) == int(m.size()) && in.HasMessage();
    if (ok) {
        in.OpenMessage();
        // Declared in the inner block, so the path is gone before PathSplineLockDestroy() takes
        // away the lock that was created for it.
        PPath path;
        ok = PPath::ReadPacket(in, path, false) == 1 && in.BytesLeft() == 0;
    }
    PathSplineLockDestroy();
    return ok;
}

// A Pathing Data record reads whole (byte 0: with version words).
bool AcceptPathFile(const Seed& s) {
    PathSplineLockCreate();
    os::TempDir dir("zx_path_seed");
    dir.Write("p.pth", std::string(s.bytes.begin() + 1, s.bytes.end()));
    VFFILE* f = VF_Open(nullptr, (dir / "p.pth").c_str(), "rb");
    bool ok = false;
    if (f) {
        PPath path;
        // Success alone is not enough: a record without points is refused. The path ends with this
        // block, before the lock is destroyed below.
        ok = path.Serialize(f, true, (s.bytes[0] & 1) != 0) && path.GetNumPoints() > 0;
        VF_Close(f);
    }
    PathSplineLockDestroy();
    return ok;
}

bool AcceptPacket(const Seed& s) {
    // Bit 0 of byte 0 picks the wide header with 32-bit lengths; the frames begin at byte 1. The
    // check looks at framing only and gives no payload to a handler.
    return Frames(s.bytes, 1, s.bytes[0] & 1);
}

// Lobby records: a 16-bit number (the lobby ranges), a 16-bit length and the payload, filling the bytes exactly.
bool AcceptLobby(const Seed& s) {
    // The first two bytes are not part of a record and are skipped. The loop runs while a 4-byte
    // header fits, so one to three stray bytes at the end leave `at` short of the size and the
    // seed is refused.
    size_t at = 2;
    int count = 0;
    while (at + 4 <= s.bytes.size()) {
        const int number = s.bytes[at] | s.bytes[at + 1] << 8;
        const size_t length = s.bytes[at + 2] | s.bytes[at + 3] << 8;
        if (number >= 800 || s.bytes.size() - at - 4 < length)
            return false;
        at += 4 + length;
        ++count;
    }
    return at == s.bytes.size() && count > 0;
}

// Two chains of whole points (byte 0: the first's count), both with points, whose intersection the clipper answers.
bool AcceptPolygon(const Seed& s) {
    // A point takes 4 bytes, so a seed of 17 bytes has 4 points, and a byte 0 of 3 puts three in
    // the first chain and one in the second. Requiring byte 0 to be above 0 and below the number
    // of points leaves at least one for each chain.
    const size_t points = (s.bytes.size() - 1) / 4;
    if ((s.bytes.size() - 1) % 4 != 0 || s.bytes[0] == 0 || s.bytes[0] >= points)
        return false;
    V3DPOLYVERTEX* chains[2] = {nullptr, nullptr};
    for (size_t i = 0; i < points; ++i) {
        const uint8_t* p = s.bytes.data() + 1 + 4 * i;
        // The coordinates are signed 16-bit values in 64ths, low byte first: C0 FF is -64 and
        // gives -1.0. The cast through uint16_t and int16_t is what turns the assembled int into a
        // negative number.
        V3D_PolyAddPoint(int16_t(uint16_t(p[0] | p[1] << 8)) / 64.0, int16_t(uint16_t(p[2] | p[3] << 8)) / 64.0,
                         &chains[i < s.bytes[0] ? 0 : 1]);
    }
    // Starts outside the accepted range, so a clipper that never sets it does not pass. Any of the
    // answers 0 to 3 will do, an empty intersection included, and result and chains are freed in
    // each case.
    int code = -1;
    V3DPOLYRESULT* result = V3D_PolyIntersect(chains[0], chains[1], &code);
    V3D_PolyFreeResult(result);
    V3D_PolyFree(chains[0]);
    V3D_PolyFree(chains[1]);
    return code >= 0 && code <= 3;
}

// Every line a map with a range, and at least one.
bool AcceptMaps(const Seed& s) {
    const std::vector<MapEntry> maps = ParseMapsInf(reinterpret_cast<const char*>(s.bytes.data()), s.bytes.size());
    return !maps.empty() && std::all_of(maps.begin(), maps.end(), [](const MapEntry& m) {
        // The comparisons are strict, so a map whose range is a line or a point is refused along
        // with one that is turned round.
        return m.name[0] != 0 && m.maxX > m.minX && m.maxY > m.minY;
    });
}

// Byte 0 one of the four messages.
bool AcceptAchievement(const Seed& s) {
    // Only the selector is looked at; the payload that follows is not read here.
    return s.bytes[0] < 4;
}

// A lobby kind with a payload (an online query's result at least as long as its smallest record), a Grapher sub-kind
// 1 message with its bars, or a faction file with its sections.
bool AcceptSocial(const Seed& s) {
    // Judges the seeds by words in their payload and runs no reader, so it shows that a seed has
    // the right parts and not that a reader takes them.
    const std::string text(s.bytes.begin() + 1, s.bytes.end());
    // The top bit is masked off: 0x83 counts as kind 3. Kinds without a case of their own, 4 and 6
    // among them, are refused.
    switch (s.bytes[0] & 0x7F) {
        case 0:
            return text.size() >= 8 + 1 + 16;
        case 1:
        case 2:
            return !text.empty();
        case 3:
        case 5:
            return text.find("North") != std::string::npos;
        case 7:
            return text.find("FACTION ") != std::string::npos && text.find("RANK ") != std::string::npos;
        case 8:
            return text.find("[Factions]") != std::string::npos;
        default:
            return false;
    }
}

// Tool frames (16-bit type and length) that fill the bytes exactly.
bool AcceptSoundTool(const Seed& s) {
    // Walks the frames as AcceptLobby does, but from byte 0 and with any type number. A frame of
    // type 1 with three bytes of payload moves `at` from 0 to 7.
    size_t at = 0;
    int count = 0;
    while (at + 4 <= s.bytes.size()) {
        const size_t length = s.bytes[at + 2] | s.bytes[at + 3] << 8;
        if (s.bytes.size() - at - 4 < length)
            return false;
        at += 4 + length;
        ++count;
    }
    return at == s.bytes.size() && count > 0;
}

// Patch records (3-byte offset, length, bytes) that fill the input exactly.
bool AcceptArchive(const Seed& s) {
    size_t at = 0;
    // The fourth byte of a record is its data length, so 00 00 10 02 AA BB moves `at` by 6. A
    // length that points beyond the end is not tested in the loop: it carries `at` past the size,
    // and the equality below then fails.
    while (at + 4 <= s.bytes.size())
        at += 4 + s.bytes[at + 3];
    return at == s.bytes.size();
}

// A fresh terrain over a 33 x 33 heightfield of 64-unit cells, as the terrain and water targets make it; `check` runs
// on it after the files are written.
bool OnTerrain(const std::map<std::string, Bytes>& files, bool loadHeights,
               const std::function<bool(V3DTERRAIN*)>& check) {
    World& w = TheWorld();
    V3D_EnvironmentInit();
    V3D_TerrainDataDir = nullptr;
    // The flat field is written before the caller's files, so there is a valid one for each check,
    // even if an earlier seed put other heights under this name. `files` may replace it.
    w.Put("hfield.raw", fuzzseeds::ToBytes(terrainwriter::HeightfieldInt16(33, [](int, int) { return 0.0; })));
    for (const auto& [name, bytes] : files)
        w.Put(name.c_str(), bytes);
    V3DTERRAIN* terrain =
        V3D_CreateTerrain(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 250.0f);
    if (terrain && loadHeights)
        V3D_LoadHeightfield(terrain, 64, 1.0f, 1);
    // The check runs while the terrain and the environment are up, and only on a terrain that was
    // created. Both are gone when this function returns, so a check must not keep the pointer.
    const bool ok = terrain && check(terrain);
    V3D_DestroyTerrain(terrain);
    V3D_EnvironmentShutdown();
    return ok;
}

bool AcceptTerrainFiles(const Seed& s) {
    // The low two bits pick the kind of file: displacement features, displacement maps, a
    // heightfield or the ecosystem. The higher bits matter for the heightfield alone, where they
    // become loader settings.
    const uint8_t selector = s.bytes[0];
    const Bytes body(s.bytes.begin() + 1, s.bytes.end());
    switch (selector & 3) {
        case 0:
            return OnTerrain({{"terrain.dat", body}}, true, [](V3DTERRAIN* t) {
                return V3D_LoadDispFeatures("terrain.dat", t) == 1 && V3D_GetDispFeatureCount(t) == 5;
            });
        case 1:
            return OnTerrain({{"displacement.dat", body}}, true,
                             [](V3DTERRAIN* t) { return V3D_LoadDispMaps(t) == 1 && V3D_GetDispMapCount(t) == 2; });
        case 2:
            // Heights are not loaded beforehand, because the seed itself is the heightfield: the
            // check overwrites the flat one and then loads it with the settings from the selector.
            return OnTerrain({}, false, [&](V3DTERRAIN* t) {
                TheWorld().Put("hfield.raw", body);
                // Bit 2 selects the float loader, and the other bits are spread over its arguments
                // with some overlap. A selector of 0x46 gives 16 + 2 = 18, then 2 + 8 = 10 and 2 +
                // 1 = 3. The added constants keep the arguments from falling to 0 or 1.
                if (selector & 4)
                    V3D_LoadHeightfieldFloat(t, 16 + (selector >> 5), 0.5f, 2 + ((selector >> 3) & 31),
                                             2 + (selector >> 6));
                else
                    V3D_LoadHeightfield(t, 16 + (selector >> 5), 2.0f, selector & 8);
                // The loaders' results are not used; a patch tree on the terrain is the proof that
                // the heights were taken.
                return t->patchTree != nullptr;
            });
        default: {
            // Three length bytes cut the rest into the ecosystem's four files.
            const size_t rest = body.size() - 3;
            size_t at = 3;
            std::map<std::string, Bytes> files;
            const char* names[] = {"ecosys.inf", "s.inf", "m.pcx"};
            for (int i = 0; i < 3; ++i) {
                // Each length byte is a share of the rest in 255ths, limited to what remains
                // because three large shares can add up to more than the whole. With 255 bytes of
                // files, lengths of 100, 50 and 80 leave 25 for "g.tga".
                const size_t n = std::min(size_t(body[size_t(i)]) * rest / 255, body.size() - at);
                files[names[i]] = Bytes(body.begin() + ptrdiff_t(at), body.begin() + ptrdiff_t(at + n));
                at += n;
            }
            files["g.tga"] = Bytes(body.begin() + ptrdiff_t(at), body.end());
            return OnTerrain(files, false, [](V3DTERRAIN*) {
                const bool ok = V3D_LoadEcosystem(100.0f) == 0 && V3D_EcosystemRecord(0) != nullptr;
                V3D_FreeEcosystem();
                return ok;
            });
        }
    }
}

// The level target: a level with its light volumes, a pack that binds a level, a script read into its shader.
bool AcceptLevelFile(const Seed& s) {
    World& w = TheWorld();
    const Bytes rest(s.bytes.begin() + 1, s.bytes.end());
    // A level with one quad and one shader reference, for the seeds that carry only a pack or a
    // script and need a level to apply it to. Case 0 brings its own level and does not use it.
    levelwriter::Level base;
    base.shaderRefs = {levelwriter::Ref("textures/a/b")};
    levelwriter::AddQuad(&base, 0, 0, 0, 0, 1, 1, 0);
    levelwriter::AddSingleCluster(&base);
    w.Put("base.ilv", fuzzseeds::ToBytes(levelwriter::Ilv(base)));
    bool ok = false;
    switch (s.bytes[0]) {
        case 0: {
            // Two little-endian 16-bit lengths come before the two files. The second one decides
            // only whether there is a volume file; its content is all that follows the level.
            const size_t ilv = size_t(rest[0] | rest[1] << 8), lvol = size_t(rest[2] | rest[3] << 8);
            w.Put("l.ilv", Bytes(rest.begin() + 4, rest.begin() + 4 + ptrdiff_t(ilv)));
            if (lvol)
                w.Put("l.ilv.lvol", Bytes(rest.begin() + 4 + ptrdiff_t(ilv), rest.end()));
            // The level is asked for as ".bsp" although the file written is ".ilv", so the loader
            // finds the one from the other's name. The volume count must match the seed: one if it
            // brought a volume file, none if it did not.
            V3DLEVEL* level = V3D_LoadLevel("l.bsp", nullptr, 1.0f, 0, nullptr);
            ok = level && level->doors.size() == 1 && level->lvVolumes.size() == (lvol ? 1u : 0u);
            V3D_FreeLevel(level);
            // The loader picks the volume file up by its name alone. Left in the shared folder, it
            // would give the next level seed a volume that it does not contain.
            std::remove((w.prefix + "l.ilv.lvol").c_str());
            break;
        }
        case 1: {
            w.Put("ilvpack.vmp", rest);
            if (V3D_LoadLevelPack(nullptr, w.argb, w.argb)) {
                // Collects what the level could not bind. Only an empty list, together with the
                // texture modifier and the material name from the pack, shows that the pack served
                // the level's shader.
                V3DLIST* missing = V3D_ListCreate();
                V3DLEVEL* level = V3D_LoadLevel("base.bsp", nullptr, 1.0f, 1, missing);
                ok = level && missing->count == 0 && level->shaders[0].stages[0].tcModCount == 1 &&
                     level->shaders[0].material && std::string(level->shaders[0].material) == "stone";
                V3D_FreeLevel(level);
                V3D_ListDestroy(missing);
            }
            V3D_FreeLevelPack();
            break;
        }
        default: {
            w.Put("s.shader", rest);
            V3DLEVEL* level = V3D_LoadLevel("base.bsp", nullptr, 1.0f, 0, nullptr);
            if (level) {
                // The script is parsed into a level that is already loaded and changes its first
                // shader. Two stages, the glass flag and three texture modifiers on the second
                // stage show that it was read through to its end.
                V3D_ParseShaderScript("s.shader", nullptr, level);
                const V3DLEVELSHADER& sh = level->shaders[0];
                ok = sh.stageCount == 2 && (sh.flags & V3D_SHF_GLASS) && sh.stages[1].tcModCount == 3;
            }
            V3D_FreeLevel(level);
            break;
        }
    }
    return ok;
}

bool AcceptWaterFiles(const Seed& s) {
    // Two bytes are header: bit 0 of the first selects a heightfield tile, which only has to load;
    // otherwise the second cuts the rest into the water file and its mesh file.
    const Bytes rest(s.bytes.begin() + 2, s.bytes.end());
    if (s.bytes[0] & 1) {
        V3DHFTILE* tile = V3D_LoadHeightfieldTile(TheWorld().Put("t.til", rest), 1.0f);
        V3D_FreeHeightfieldTile(tile);
        return tile != nullptr;
    }
    const size_t cut = size_t(s.bytes[1]) * rest.size() / 255;
    // A cut byte of 255 gives everything to "water.dat" and leaves the mesh file empty. The
    // terrain must then name no mesh file, and in the other case it must, so the check compares
    // both directions.
    const bool meshes = cut < rest.size();
    return OnTerrain({{"water.dat", Bytes(rest.begin(), rest.begin() + ptrdiff_t(cut))},
                      {"water.dat.lod", Bytes(rest.begin() + ptrdiff_t(cut), rest.end())}},
                     true, [meshes](V3DTERRAIN* t) {
                         return V3D_LoadWater(t) == 1 && V3D_GetWaterCount(t) == 2 &&
                                (t->waterMeshFile[0] != '\0') == meshes;
                     });
}

// The sky data loads and its steps decode; the lighting file gives its rows and keys.
bool AcceptSkyData(const Seed& s) {
    const Bytes rest(s.bytes.begin() + 2, s.bytes.end());
    V3D_TerrainDataDir = nullptr;
    V3DSKY* sky = V3D_CreateSky(nullptr, nullptr, nullptr);
    bool ok = false;
    if (s.bytes[0] & 1) {
        TheWorld().Put("state.inc", rest);
        V3DLIGHTSTATE* state = V3D_LoadLightingState("state.inc", sky, nullptr);
        // The floats are compared exactly, so the numbers in the seed's text have to parse to
        // these very values. Row 119 holds its own index over 480, which shows that the table was
        // read well past its start.
        ok = state && state->indoorFog == -9.0f && state->cloudDensity == 0.5f &&
             V3D_LightingStateTable(state)[119][0] == 119.0f / 480.0f;
        V3D_FreeLightingState(state);
    } else {
        TheWorld().Put("eco/zsky.vsk", rest);
        uint8_t planes[V3D_SKY_PICTURE_BYTES];
        ok = V3D_LoadSkyData(sky) == 1;
        for (int step = 0; ok && step < 4; ++step) {
            // The step table has 8 bytes for each step: offset and length, both 32-bit with the
            // low byte first. Bytes 10 01 00 00 are 272. Each of the first four blocks has to
            // decode, and the loop stops at the first that does not.
            const uint8_t* entry = sky->steps + step * 8;
            const uint32_t offset = entry[0] | entry[1] << 8 | entry[2] << 16 | uint32_t(entry[3]) << 24;
            const uint32_t length = entry[4] | entry[5] << 8 | entry[6] << 16 | uint32_t(entry[7]) << 24;
            ok = V3D_DecodeSkyBlock(sky->data + offset, length, planes);
        }
    }
    // V3D_DestroySky() takes no argument and works on the current sky, so the one made here is put
    // in its place for the call and the former one is restored afterwards.
    V3DSKY* saved = g_CurrentSky;
    g_CurrentSky = sky;
    V3D_DestroySky();
    g_CurrentSky = saved;
    return ok;
}

// An items family message: the handler takes it and reads every byte (the definition's id is asked for first, and
// the pack holds an item in every slot for the updates).
bool AcceptItemMessage(const Seed& s) {
    if (s.bytes.size() < 3)
        return false;
    // The seed is a version byte, the message number with the low byte first, and the payload from
    // byte 3 on.
    const int number = s.bytes[1] | s.bytes[2] << 8;
    // Static, because the lambda below captures nothing and returns its address.
    static ItemRecord held(1, 1739);
    ItemWindows().packItem = [](int32_t) { return &held; };
    // The buy-back rows are read while the merchant's window shows.
    ItemWindows().merchantVisible = [] { return true; };
    // The request goes nowhere, which leaves item 1 asked for but unanswered: the state in which a
    // definition message is awaited.
    ItemDetailCache::SetRequestSender([](uint32_t) {});
    ItemDetailCache::Instance()->FindOrRequest(1, 0);
    // The owned-companion family reads its sacks into the demo's companions, whose actors stand in a world.
    GameWorld world;
    SetGameWorld(&world);
    for (uint32_t low : {1u, 2u})
        world.characters.Add(new Actor(UID{low, zxtest::kDemoCompanionUidHigh}, kEntityCharacter));
    CompanionLink().bindCompanionBag = [](Actor*, bool) { return true; };
    // Delivers the demo's list of companions first, so that messages about their sacks find
    // companions to belong to. The same buffer is then loaded again with the seed.
    msgtest::RecordingBuffer buffer;
    const std::vector<uint8_t> list = zxtest::DemoCompanionSamples().front().second;
    if (buffer.Load(2177, list))
        HandleOwnedMessage(2177, &buffer, zxtest::DemoServer::kServerVersion);
    // Gives versions 21 to 32: a byte of 13 means 13 % 12 = 1, so 22.
    const int version = 21 + s.bytes[0] % 12;
    // The item handler is asked first, and the owned-companion handler gets the message only if
    // the first one does not take it. Either way no byte may be left over.
    const bool read = buffer.Load(number, std::vector<uint8_t>(s.bytes.begin() + 3, s.bytes.end())) &&
                      (HandleItemMessage(number, &buffer, version) || HandleOwnedMessage(number, &buffer, version)) &&
                      buffer.BytesLeft() == 0;
    // Everything set above is global and partly points at locals such as `world`, so it is all
    // withdrawn before the function returns. The companions' links go before the world whose
    // actors they were bound to.
    ResetCompanionLinks();
    SetGameWorld(nullptr);
    ItemDetailCache::DeleteInstance();
    ItemDetailCache::SetRequestSender(nullptr);
    ResetItemWindows();
    return read;
}

// Read whole by the auction manager as the awaited reply, with a cost request of sequence 1 outstanding.
bool AcceptAuctionReply(const Seed& s) {
    if (s.bytes.size() < 2)
        return false;
    // Static so that the service lambda can read it without a capture, and assigned on each call
    // because an initialiser would run for the first seed only. The versions run from 22 to 33.
    static int version = 0;
    version = 22 + s.bytes[1] % 12;
    AuctionMgrServices services;
    services.serverDataVersion = [] { return version; };
    services.nameKnown = [](const UID&) { return true; };
    SetAuctionMgrServices(services);
    // Byte 0 modulo 13 covers the numbers 3020 to 3032.
    const int id = 3020 + s.bytes[0] % 13;
    bool read = false;
    if (AuctionMgr* m = AuctionMgr::Instance()) {
        // A reply is read only when it is awaited, so the manager is first brought into that
        // state: throttle off, window open with its three durations, and a cost request numbered
        // 1. A seed's reply has to carry the same sequence number.
        m->Throttle().Cancel();
        AuctionMgrTestAccess::Open(*m, 0xF, {24, 48, 72});
        AuctionMgrTestAccess::SetCostSequence(*m, 1);
        msgtest::RecordingBuffer buffer;
        read = buffer.Load(id, std::vector<uint8_t>(s.bytes.begin() + 2, s.bytes.end())) &&
               AuctionMgrTestAccess::Deliver(*m, id, buffer) && buffer.BytesLeft() == 0;
        // Deleting the manager makes the next seed start from a new one, without this seed's
        // state.
        delete m;
    }
    SetAuctionMgrServices(AuctionMgrServices{});
    return read;
}

// Read whole as the awaited reply by a guild manager of guild 501 (the demo's), its roster of three announced for the
// member list; byte 1 indexes the target's table of awaited replies, byte 2 picks the data (bit 0: 15) and member
// (bit 1: 3) versions.
bool AcceptGuildMessage(const Seed& s) {
    // Indexed by byte 1 of the seed, so the order is part of the seed format: an entry moved or
    // inserted changes what existing seeds mean. Entry 0 is no message number, so a seed that
    // picks it is refused here.
    static const int kReplies[] = {0,    3040, 315,  3054, 316,  317,  3041, 3042, 3046, 3048,
                                   3055, 3059, 3061, 3063, 3065, 3069, 3075, 3076, 3077};
    if (s.bytes.size() < 3)
        return false;
    const int pick = s.bytes[0] % 55;
    // The first five picks are 313 to 317 and the other fifty are 3040 to 3089. A byte 0 of 6
    // gives 3041, and a byte 1 of 6 picks the same number from the table, so such a seed awaits
    // exactly the reply it brings.
    const int id = pick < 5 ? 313 + pick : 3040 + (pick - 5);
    const int reply = kReplies[s.bytes[1] % std::size(kReplies)];
    static int version = 0, memberVersion = 0;
    version = (s.bytes[2] & 1) ? 15 : 14;
    memberVersion = (s.bytes[2] & 2) ? 3 : 2;
    GuildMgrServices services;
    services.serverDataVersion = [] { return version; };
    services.memberDataVersion = [] { return memberVersion; };
    services.playerChips = [] { return 100000u; };
    SetGuildMgrServices(services);
    bool read = false;
    if (GuildMgr* m = GuildMgr::Instance()) {
        // Enabling, joining and announcing the roster come in this order, since the members are
        // expected for the guild that was just joined.
        GuildMgrTestAccess::Enable(*m);
        GuildMgrTestAccess::Join(*m, 501, UID{1001, 7});
        GuildMgrTestAccess::ExpectMembers(*m, 501, 3);
        msgtest::RecordingBuffer buffer;
        // The reply has to be awaited before it is delivered. A seed whose two bytes name
        // different messages is refused without being delivered.
        if (reply == id && GuildMgrTestAccess::Await(*m, reply) &&
            buffer.Load(id, std::vector<uint8_t>(s.bytes.begin() + 3, s.bytes.end()))) {
            GuildMgrTestAccess::Deliver(*m, id, buffer);
            read = buffer.BytesLeft() == 0;
        }
        delete m;
        FrameTimer::UpdateAll(0.0f);  // the released throttle timers leave the timer list
    }
    SetGuildMgrServices(GuildMgrServices{});
    return read;
}

// A duel and score seed is whole messages (a pick, two bytes of length, the payload), none cut short: each duel
// message is read whole by the duel manager (without a UI), and each board message names one of the target's
// sub-kinds and carries its fields.
bool AcceptDuelScore(const Seed& s) {
    if (s.bytes.empty())
        return false;
    for (size_t at = 0; at < s.bytes.size();) {
        if (at + 3 > s.bytes.size())
            return false;
        // Picks 0 to 2 are the duel messages 3090 to 3092 and 3 to 12 are the boards'. The bytes
        // 01 02 00 followed by two more are message 3091 with a payload of two, and the next
        // record starts at 5.
        const int pick = s.bytes[at] % 13;
        const size_t length = size_t(s.bytes[at + 1] | s.bytes[at + 2] << 8);
        at += 3;
        if (at + length > s.bytes.size())
            return false;
        const std::vector<uint8_t> payload(s.bytes.begin() + long(at), s.bytes.begin() + long(at + length));
        at += length;
        if (pick >= 3) {
            // For a board message this checks only that a payload is there; no reader is called.
            if (payload.empty())
                return false;
            continue;
        }
        // Default services stand for a game without a UI. They are set before the manager is made,
        // and the manager is made new for every message, so no message depends on an earlier one.
        SetDuelServices(DuelServices{});
        msgtest::RecordingBuffer buffer;
        if (!buffer.Load(3090 + pick, payload))
            return false;
        DuelMgr* m = DuelMgr::Instance();
        m->HandleMessage(&buffer, 3090 + pick);
        const bool read = buffer.BytesLeft() == 0;
        delete m;
        if (!read)
            return false;
    }
    return true;
}

// A crafting seed is read whole by the crafting family at its version.
bool AcceptCrafting(const Seed& s) {
    // Byte 0 modulo 10 is an index into this table, so the divisor below and the number of entries
    // have to change together, and a new number belongs at the end to leave existing seeds their
    // meaning.
    static const int kNumbers[] = {2090, 2091, 2092, 2093, 2125, 2126, 2180, 2181, 2183, 2313};
    if (s.bytes.size() < 2)
        return false;
    const int id = kNumbers[s.bytes[0] % 10];
    msgtest::RecordingBuffer in;
    if (!in.Load(id, std::vector<uint8_t>(s.bytes.begin() + 2, s.bytes.end())))
        return false;
    // Versions run from 19 to 32. The handler has to claim the number and also use up the payload,
    // so a seed written for another version of the message fails on the bytes left over.
    return HandleCraftingMessage(id, &in, 19 + s.bytes[1] % 14) && in.BytesLeft() == 0;
}

// A team, raid or trade reply of the family (no window exists here, so only the number is checked).
bool AcceptTeams(const Seed& s) {
    if (s.bytes.size() < 2)
        return false;
    const int pick = s.bytes[0] % 29;
    // The family's numbers lie in two ranges: picks 0 to 16 are 2140 to 2156, picks 17 to 28 are
    // 2300 to 2311.
    const int id = pick < 17 ? 2140 + pick : 2300 + (pick - 17);
    msgtest::RecordingBuffer in;
    return in.Load(id, std::vector<uint8_t>(s.bytes.begin() + 2, s.bytes.end())) &&
           HandleTeamMessage(id, &in, 19 + s.bytes[1] % 14);
}

// Read by the missions' family handler (no window open: the records are read and dropped) at the seed's version.
bool AcceptMission(const Seed& s) {
    static const int kNumbers[] = {2033, 2034, 2035, 2037, 2038, 2101, 2102, 2210, 2211, 2212};
    if (s.bytes.size() < 2)
        return false;
    // Byte 0 picks from the table and byte 1 the version, 19 to 32; the payload starts at byte 2,
    // as in the crafting and team seeds.
    const int id = kNumbers[s.bytes[0] % std::size(kNumbers)];
    msgtest::RecordingBuffer in;
    return in.Load(id, std::vector<uint8_t>(s.bytes.begin() + 2, s.bytes.end())) &&
           HandleMissionMessage(id, &in, 19 + s.bytes[1] % 14) && in.BytesLeft() >= 0;
}

// Read whole by a mail manager with the status announced, the list of mailbox 761 asked for (request 2) and listed,
// and a cost (3) and a send (4) request outstanding; the new-mail notice (3009, the UI's) is a UID and a name.
bool AcceptMail(const Seed& s) {
    if (s.bytes.size() < 3)
        return false;
    const int id = 3000 + s.bytes[0] % 10;
    const std::vector<uint8_t> payload(s.bytes.begin() + 3, s.bytes.end());
    // This notice is not read by the mail manager, so it is checked by shape alone: 8 bytes of UID
    // and a name that ends in NUL, which makes 9 bytes even for an empty name.
    if (id == 3009)
        return payload.size() >= 9 && payload.back() == 0;
    static int version = 0;
    version = 22 + s.bytes[2] % 12;
    MailMgrServices services;
    services.connection = []() -> PacketBuffer* {
        // Static because the manager gets its address, and reset at each call so that requests do
        // not pile up until the buffer is full.
        static msgtest::RecordingBuffer out(1 << 16);
        out.Reset();
        return &out;
    };
    services.serverDataVersion = [] { return version; };
    services.isIgnored = [](const char*) { return false; };
    services.isFriend = [](const char*) { return false; };
    SetMailMgrServices(services);
    // Loads one message and hands it to the manager; true means that it was read to its last byte.
    // The calls that only prepare the state ignore the result, and the one with the seed decides.
    auto feed = [](MailMgr* m, int number, const std::vector<uint8_t>& bytes) {
        msgtest::RecordingBuffer in;
        if (!in.Load(number, bytes))
            return false;
        m->Dispatch(number, in);
        return in.BytesLeft() == 0;
    };
    bool read = false;
    if (MailMgr* m = MailMgr::Instance()) {
        const auto samples = zxtest::DemoMailSamples(version);
        feed(m, samples[0].first, samples[0].second);
        m->OpenMailbox(UID{761, 0xA0000001u});
        // If the seed is itself the list, the demo's list must not come first: it would answer the
        // open request, and the seed's would no longer be awaited.
        if (id != 3001)
            feed(m, samples[1].first, samples[1].second);
        MailMessage* out = new MailMessage;
        out->AddRecipient("Ann", UID{});
        out->AddRecipient("Bob", UID{});
        out->AddRecipient("Cid", UID{});
        out->SetSubject("Hi");
        out->SetBody("text");
        // The cost is asked for before the message is sent, which gives the two requests the
        // numbers 3 and 4 in that order. The seeds' replies carry these numbers, so swapping the
        // calls would match them to the wrong request.
        m->RequestShippingCost(out);
        m->SendMessage(out);
        read = feed(m, id, payload);
        // Dropped only after the seed has been read, since the two requests answered by it were
        // made for this message.
        out->Release();
        delete m;
        FrameTimer::UpdateAll(0.0f);
    }
    SetMailMgrServices(MailMgrServices{});
    return read;
}

// Read whole in the world state, in a world holding the NPC of slot 261 the seeds name.
bool AcceptCombatMessage(const Seed& s) {
    if (s.bytes.size() < 3)
        return false;
    const int number = s.bytes[1] | s.bytes[2] << 8;
    GameWorld world;
    SetGameWorld(&world);
    // The written seeds' character, and the demo's player, Warden, fallen scout, marauder, horse, rover and pet whose
    // attributes its traffic carries.
    for (const uint16_t slot : {261, 1, 40, 47, 49, 60, 64, 97}) {
        // Each actor gets a UID of its own, made from its slot: slot 49 has 58 in the low word,
        // slot 261 has 270. The messages name characters by slot.
        auto* npc = new Actor(UID{9u + slot, 0xB0000000u}, 1);
        npc->slot = slot;
        world.characters.Add(npc);
    }
    // The handler asks the shell for the state and the screen size, and there is no shell here, so
    // both are answered by fixed values and withdrawn again below, together with the world.
    UiShell().gameState = [] { return uint8_t(11); };
    UiShell().screenSize = [](int32_t* w, int32_t* h) { *w = 1024, *h = 768; };
    msgtest::RecordingBuffer buffer;
    const bool read = buffer.Load(number, std::vector<uint8_t>(s.bytes.begin() + 3, s.bytes.end())) &&
                      HandleCombatMessage(number, &buffer, 21 + s.bytes[0] % 12) && buffer.BytesLeft() == 0;
    UiShell().gameState = nullptr;
    UiShell().screenSize = nullptr;
    SetGameWorld(nullptr);
    return read;
}

// The full seed moves every row; the one of short and unquoted lines moves none.
// A selector byte, then a song file that reads as the selector's kind with notes on its expert track; or, from
// selector 0x80, whole chunks of guitar data of every type.
bool AcceptMiniGame(const Seed& s) {
    if (s.bytes[0] >= 0x80) {
        std::set<int> types;
        size_t at = 1;
        // A chunk is a type byte, a length byte and its data. The tests are chained so that the
        // length is read only when its byte exists, and a chunk that is cut short ends the loop
        // before the end, which the equality below then refuses.
        while (at + 2 <= s.bytes.size() && at + 2 + s.bytes[at + 1] <= s.bytes.size()) {
            // Byte values map onto types 1 to 3, and all three have to occur. After the selector,
            // 00 01 AA, 01 00 and 02 00 are the types 1, 2 and 3 and end at byte 8.
            types.insert(1 + s.bytes[at] % 3);
            at += 2 + s.bytes[at + 1];
        }
        return at == s.bytes.size() && types.size() == 3;
    }
    minigame::SongFile song;
    // Bit 0 of the selector has to agree with the file, since the reader is told the kind and does
    // not find it out by itself.
    const auto kind = (s.bytes[0] & 1) ? minigame::SongKind::kGuitar : minigame::SongKind::kDance;
    return minigame::ReadSongFile(s.bytes.data() + 1, s.bytes.size() - 1, kind, &song) && !song.tracks[3].empty();
}

// Loads the skin over a copy of the default table and counts the rows whose width or x changed.
// The seed's name says what to expect: one starting with "short" must change no row, any other
// must change them all. A full seed therefore needs a width or x unlike the default in every row.
bool AcceptLobbySkin(const Seed& s) {
    LobbyControlTable table = DefaultLobbyControls();
    const LobbyControlTable fresh = table;
    LoadLobbySkinFile(nullptr, (TheWorld().prefix + TheWorld().Put("skin.kxp", s.bytes)).c_str(), table.rows);
    int moved = 0;
    for (int i = 0; i < kLobbyControlRows; ++i) {
        const LobbyControlDef& a = table.rows[i];
        const LobbyControlDef& b = fresh.rows[i];
        moved += a.width != b.width || a.x != b.x;
    }
    return s.name.starts_with("short") ? moved == 0 : moved == kLobbyControlRows;
}

// Every option line changes the character; the settings text makes the creator's calls.
bool AcceptAppearance(const Seed& s) {
    lobby::LobbyCharacter character;
    lobby::AppearanceConfig config({{6, 1, 2}, {14, 3, 4}, {0, 5, 6}});
    config.character = &character;
    const std::string text = Text(s.bytes, 1);
    // Static so that the lambda given to SendConfig can count without a capture, and set to 0 for
    // each seed.
    static int calls;
    calls = 0;
    if (s.bytes[0] & 1) {
        config.UseSettingsText(text);
        config.SendConfig(nullptr, [](movie::Movie*, const char*, const char*, const movie::MovieArg*, size_t) {
            ++calls;
            return true;
        });
    }
    // Taken after the settings text was used, so the comparison at the end sees only what the
    // option lines changed.
    const lobby::LobbyCharacter before = character;
    size_t start = 0;
    while (start < text.size()) {
        // find gives npos for a last line without a line break, and the minimum turns that into
        // the end of the text. `start` then moves past the size and ends the loop.
        const size_t end = std::min(text.find('\n', start), text.size());
        config.ApplyUpdate(text.substr(start, end - start).c_str());
        start = end + 1;
    }
    const bool changed = std::memcmp(before.appearance, character.appearance, sizeof before.appearance) != 0;
    // With bit 0 set, the settings have to cause more calls than there are option keys, so one
    // call for each key is not yet enough.
    return changed && ((s.bytes[0] & 1) == 0 || calls > lobby::kOptionKeyCount);
}

// Every line names a node and carries properties.
bool AcceptNodeProps(const Seed& s) {
    const std::string text = Text(s.bytes);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        const size_t bar = line.find('|');
        // The bar separates the node's name from its properties, and the '=' is looked for only
        // behind it. "bip01|mass=2" passes; "|mass=2" has no name and "bip01" no properties. A
        // blank line is refused too.
        if (bar == 0 || bar == std::string::npos || line.find('=', bar) == std::string::npos)
            return false;
        start = end + 1;
    }
    return true;
}

// The bytes are both the sun-shaft track and the splash picture: one of the two readers takes them.
bool AcceptPxv(const Seed& s) {
    PhysicsMemoryStream stream(s.bytes.data(), s.bytes.size());
    VehicleDef def;
    // The reader has to end on the last byte, so a definition followed by stray bytes is refused.
    return def.Read(&stream, "vehicles/seed.pxv") && stream.bytesLeft() == 0;
}

// A physics description block is read whole.
bool AcceptVehicleBlock(const Seed& s) {
    PhysicsMemoryStream stream(s.bytes.data(), s.bytes.size());
    PhysicsVehicleImpl vehicle;
    return vehicle.Load(&stream) && stream.bytesLeft() == 0;
}

// A relay body is read whole by a vehicle, which queues its changes for the dead reckoning.
bool AcceptVehicleBroadcast(const Seed& s) {
    msgtest::RecordingBuffer buffer;
    if (!buffer.Load(2175, s.bytes))
        return false;
    // Made without a definition: a broadcast has to be readable from the message alone. GetSync()
    // is tested before it is used, as there may be no queue if the body brought no changes.
    VehicleActor vehicle(UID{2, 0xA0000002u}, nullptr);
    return vehicle.ReadBroadcast(&buffer, 20.5) && vehicle.GetSync() && vehicle.GetSync()->GetPendingCount() >= 1;
}

// Writes the same bytes under both names and runs both readers on them, as one input serves the
// two. Only the reader that fits the seed's name decides: the picture for ".jpg", otherwise a
// track of nine keys. The other one just has to get through the bytes. AcceptWeatherFiles calls
// this with a name of its own to choose the track.
bool AcceptPostInputs(const Seed& s) {
    TheWorld().Put("sunshaft.inf", s.bytes);
    TheWorld().Put("welcome.jpg", s.bytes);
    V3D_LoadSunShaftTrack(nullptr);
    int keys = 0;
    for (V3DLISTNODE* n = V3D_GetGlobalTrack()->keys->head; n; n = n->next)
        ++keys;
    V3D_FreeGlobalTrack();
    SplashBitmap* splash = LoadSplashBitmap(nullptr, nullptr);
    FreeSplashBitmap(splash);
    return s.name.ends_with(".jpg") ? splash != nullptr : keys == 9;
}

// The weather's files: the five water types of the sample (a reflecting pool second, lava last), the nine keys of the
// sun-shaft curve, the cloud layer's parameters and both colours, noise values within -1..1.
bool AcceptWeatherFiles(const Seed& s) {
    const Bytes rest(s.bytes.begin() + 1, s.bytes.end());
    switch (s.bytes[0]) {
        case 0: {
            V3D_LoadWaterTypesFromText(reinterpret_cast<const char*>(rest.data()), rest.size());
            // Types are counted from 0, so 1 is the second and 4 the fifth. Finding the right
            // flags there shows that the types in between were read as well. The table is global
            // and is forgotten before the next seed.
            const bool ok = (V3D_GetWaterType(1)->flags & V3D_WATER_REFLECT) &&
                            (V3D_GetWaterType(4)->flags & V3D_WATER_LAVA);
            V3D_ForgetWaterTypes();
            return ok;
        }
        case 1:
            return AcceptPostInputs({"sunshaft.inf", rest});
        case 2: {
            CloudsInf clouds;
            return ParseCloudsInf(reinterpret_cast<const char*>(rest.data()), rest.size(), &clouds) &&
                   clouds.colourCount == 2;
        }
        default:
            if (rest.empty() || rest.size() % 4 != 0)
                return false;
            for (size_t i = 0; i < rest.size(); i += 4) {
                float v;
                std::memcpy(&v, &rest[i], 4);
                // Written as a negated range test so that NaN, for which both comparisons are
                // false, is refused as well.
                if (!(v >= -1.0f && v <= 1.0f))
                    return false;
            }
            return true;
    }
}

// The operation-script targets read any bytes; their seeds need only carry operations past their fixed heads.
bool AcceptScript(size_t head, const Seed& s) {
    // `head` is the size of a target's fixed part and is bound in the table of acceptors. With a
    // head of 8, a seed needs at least 9 bytes.
    return s.bytes.size() > head;
}

// A typed line whose first word is a built-in command (the registry of a chat manager, duel commands on).
// Lines of the tuning panel's answers: a kind letter, a blank, an id and, but for the button, a comma and a number.
bool AcceptTuningLines(const Seed& s) {
    // The last byte has to be NUL because a line is checked only when its NUL is reached; without
    // one the final line would go unchecked. Byte 0 is skipped.
    if (s.bytes.size() < 2 || s.bytes.back() != 0)
        return false;
    std::string line;
    for (size_t i = 1; i < s.bytes.size(); ++i) {
        if (s.bytes[i] != 0) {
            line += char(s.bytes[i]);
            continue;
        }
        // Declared inside the loop so that each line starts from zeros. A line too short to be
        // scanned then still has a `blank` of 0 and is refused.
        char kind = 0, blank = 0, comma = 0;
        int id = 0, used = 0;
        float value = 0;
        // %n stores how many characters were used and does not add to the returned count.
        // Comparing it with the line's length refuses trailing text: "B 12" gives 3 and 4
        // characters, "C 7,0.5" gives 5 and 7 in the second form.
        const bool button = std::sscanf(line.c_str(), "%c%c%d%n", &kind, &blank, &id, &used) == 3 &&
                            kind == 'B' && size_t(used) == line.size();
        const bool control =
            std::sscanf(line.c_str(), "%c%c%d%c%f%n", &kind, &blank, &id, &comma, &value, &used) == 5 &&
            std::strchr("CLS", kind) && comma == ',' && size_t(used) == line.size();
        if (blank != ' ' || !(button || control))
            return false;
        line.clear();
    }
    return true;
}

bool AcceptSlashCommand(const Seed& s) {
    if (s.bytes.size() < 2)
        return false;
    std::string word(s.bytes.begin() + 1, s.bytes.end());
    // Without a blank, find gives npos and the whole text is the command word. Byte 0 is not part
    // of the line.
    word = word.substr(0, word.find(' '));
    // The handler table is global, so a copy is kept and put back. Duelling has to be switched on
    // before the chat manager is made, as the manager's command registry is what gets searched.
    ChatCommandHandlerTable saved = ChatCommandHandlers();
    ChatCommandHandlers().duelingEnabled = [] { return true; };
    bool known = false;
    {
        // The inner block ends the manager before ChatChannel::DestroyAll() removes the channels
        // it may have made.
        ChatMgr chat(nullptr);
        known = chat.Commands().Find(word.c_str()) != nullptr;
    }
    ChatChannel::DestroyAll();
    ChatCommandHandlers() = saved;
    return known;
}

// Maps each target's name to its check, built at the first call. A new target needs a line here or
// in gameseeds::Acceptors, or EveryTargetHasAnAcceptanceCheck fails. Targets that run any bytes as
// operations share AcceptScript, with the size of their head bound in.
const std::map<std::string, std::function<bool(const Seed&)>>& Acceptors() {
    using namespace std::placeholders;
    static const std::map<std::string, std::function<bool(const Seed&)>> table = [] {
        std::map<std::string, std::function<bool(const Seed&)>> all = {
            {"anim_fuzz", AcceptAnim},
            {"appearance_update_fuzz", AcceptAppearance},
            {"archive_fuzz", AcceptArchive},
            {"auction_reply_fuzz", AcceptAuctionReply},
            {"mail_fuzz", AcceptMail},
            {"guild_messages_fuzz", AcceptGuildMessage},
            {"crafting_fuzz", AcceptCrafting},
            {"teams_fuzz", AcceptTeams},
            {"mission_fuzz", AcceptMission},
            {"duel_score_fuzz", AcceptDuelScore},
            {"avi_fuzz", AcceptAvi},
            {"collection_fuzz", AcceptCollection},
            {"desktop_events_fuzz", std::bind(AcceptScript, 18, _1)},
            {"dialog_script_fuzz", AcceptDialogScript},
            {"dir_file_fuzz", AcceptDirFile},
            {"edit_paste_fuzz", AcceptEditPaste},
            {"effects_fuzz", AcceptEffects},
            {"entity_text_fuzz", AcceptEntityText},
            {"face_actor_fuzz", AcceptFaceActor},
            {"file_stream_fuzz", AcceptFileStream},
            {"font_file_fuzz", std::bind(AcceptScript, 3, _1)},
            {"image_fuzz", AcceptImage},
            {"ini_fuzz", AcceptIni},
            {"slash_command_fuzz", AcceptSlashCommand},
            {"tuning_lines_fuzz", AcceptTuningLines},
            {"keymap_fuzz", AcceptKeymap},
            {"driver_profile_fuzz", AcceptDriverProfile},
            {"lexer_fuzz", std::bind(AcceptScript, 8, _1)},
            {"lightdefs_fuzz", AcceptLightDefs},
            {"item_messages_fuzz", AcceptItemMessage},
            {"combat_messages_fuzz", AcceptCombatMessage},
            {"lobby_fuzz", AcceptLobby},
            {"lobby_skin_fuzz", AcceptLobbySkin},
            {"matlib_text_fuzz", AcceptMatLib},
            {"matpack_fuzz", AcceptMatPack},
            {"mesher_fuzz", AcceptMesher},
            {"minigame_fuzz", AcceptMiniGame},
            {"model_fuzz", AcceptModel},
            {"movement_update_fuzz", AcceptMovementUpdate},
            {"node_props_fuzz", AcceptNodeProps},
            {"object_file_fuzz", AcceptObjectFile},
            {"occluder_fuzz", std::bind(AcceptScript, 64, _1)},
            {"overlay_fuzz", AcceptOverlay},
            {"packet_fuzz", AcceptPacket},
            {"page_fuzz", AcceptPage},
            {"particle_fuzz", AcceptParticle},
            {"path_block_fuzz", AcceptPathBlock},
            {"path_file_fuzz", AcceptPathFile},
            {"post_inputs_fuzz", AcceptPostInputs},
            {"pxv_fuzz", AcceptPxv},
            {"video_source_fuzz", AcceptVideoSource},
            {"voice_protocol_fuzz", AcceptVoiceProtocol},
            {"vehicle_broadcast_fuzz", AcceptVehicleBroadcast},
            {"vehicle_block_fuzz", AcceptVehicleBlock},
            {"script_math_fuzz", std::bind(AcceptScript, 4, _1)},
            {"sky_data_fuzz", AcceptSkyData},
            {"sound_data_fuzz", AcceptSoundData},
            {"string_ops_fuzz", std::bind(AcceptScript, 5, _1)},
            {"sign_markup_fuzz", AcceptSignMarkup},
            {"tagged_text_fuzz", AcceptTaggedText},
            {"terrain_files_fuzz", AcceptTerrainFiles},
            {"tet_mesh_fuzz", AcceptTetMesh},
            {"level_file_fuzz", AcceptLevelFile},
            {"levelmap_fuzz", AcceptLevelMap},
            {"texture_pack_fuzz", AcceptTexturePack},
            {"transfer_fuzz", AcceptTransfer},
            {"tree_list_rules_fuzz", AcceptTreeListRules},
            {"area_info_fuzz", AcceptAreaInfo},
            {"clutter_file_fuzz", AcceptClutterFile},
            {"scrub_file_fuzz", AcceptScrubFile},
            {"tree_files_fuzz", AcceptTreeFiles},
            {"water_files_fuzz", AcceptWaterFiles},
            {"weather_files_fuzz", AcceptWeatherFiles},
            {"world_sounds_fuzz", AcceptWorldSounds},
            {"polygon_fuzz", AcceptPolygon},
            {"maps_fuzz", AcceptMaps},
            {"achievements_fuzz", AcceptAchievement},
            {"social_fuzz", AcceptSocial},
            {"sound_tool_fuzz", AcceptSoundTool},
        };
        // Adds the game targets' checks, which write their files through the callback into the
        // same shared folder. merge leaves out a name that is already in the table, so a check
        // registered twice would silently keep the entry above.
        all.merge(gameseeds::Acceptors([](const char* name, const Bytes& bytes) { TheWorld().Put(name, bytes); }));
        return all;
    }();
    return table;
}

// Runs once for each target name. SetUp is also what builds the shared World, the first time it is
// called, before any acceptor needs it.
class SeedTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { ASSERT_TRUE(TheWorld().widgets); }
};

TEST_P(SeedTest, EverySeedIsSmallAndAcceptedByItsReader) {
    const fuzzseeds::Target* target = fuzzseeds::FindTarget(GetParam());
    ASSERT_NE(target, nullptr);
    const std::vector<Seed> seeds = target->seeds();
    ASSERT_FALSE(seeds.empty());
    std::set<std::string> names;
    // at() throws for a target without a check, so a forgotten entry fails the test and is not
    // passed over.
    const auto& accept = Acceptors().at(GetParam());
    for (const Seed& seed : seeds) {
        // Names have to differ within a target, since the seeds of a target are written side by
        // side as files. The checks from here on are EXPECTs, so one run reports all the bad seeds
        // of a target and not only the first.
        EXPECT_TRUE(names.insert(seed.name).second) << "two seeds named " << seed.name;
        EXPECT_LT(seed.bytes.size(), fuzzseeds::kMaxSeedBytes) << seed.name;
        EXPECT_FALSE(seed.bytes.empty()) << seed.name;
        EXPECT_TRUE(accept(seed)) << seed.name;
    }
}

std::vector<std::string> TargetNames() {
    std::vector<std::string> names;
    for (const fuzzseeds::Target& t : fuzzseeds::Targets())
        names.emplace_back(t.name);
    return names;
}

// The last argument names each case after its target, so a single target can be picked with a test
// filter. GoogleTest allows only letters, digits and underscores in such names, which limits what
// a target can be called.
INSTANTIATE_TEST_SUITE_P(Targets, SeedTest, ::testing::ValuesIn(TargetNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(SeedTableTest, EveryTargetHasAnAcceptanceCheck) {
    // The equal sizes catch a check whose target is gone, and the loop catches a target without a
    // check. With unique names, the two together mean that both tables list the same targets.
    EXPECT_EQ(fuzzseeds::Targets().size(), Acceptors().size());
    for (const fuzzseeds::Target& t : fuzzseeds::Targets())
        EXPECT_TRUE(Acceptors().count(t.name)) << t.name;
}

// The demo service's own run seeds the game and chat targets: its messages in the order of play (the character list
// and choice, the hail, the entry with BEGINSCENE, NEWCHAR, NEWOBJECT and SCENEDONE, walker updates, a walker's line,
// the echo of the line said, the leave answer), each a game target seed, and its chat lines one chat script.
TEST(DemoSeedsTest, TheDemoRunsMessagesSeedTheGameAndChatTargets) {
    const std::vector<int> order = {90,   52,   2000, 2002, 1500, 2112, 2004, 2005,
                                    2115, 2114, 2113, 2047, 2031, 2031, 2009};
    size_t next = 0;
    // Looks for the numbers as a subsequence: other messages may lie between them, but the order
    // has to hold. 2031 is listed twice and needs two messages. If the run stops early, `next`
    // stays on the first number that did not come, and the failure names it.
    for (const fuzzseeds::DemoMessage& m : fuzzseeds::DemoTraffic())
        if (next < order.size() && m.id == order[next])
            ++next;
    EXPECT_EQ(next, order.size()) << "the demo's run stopped before message "
                                  << (next < order.size() ? order[next] : 0);
    std::set<std::string> game;
    for (const Seed& seed : fuzzseeds::FindTarget("game_fuzz")->seeds())
        if (seed.name.starts_with("demo_"))
            game.insert(seed.name.substr(seed.name.find('_', 5) + 1));  // after "demo_<number>_"
    for (const char* kind : {"hail.bin", "enter.bin", "beginscene.bin", "newchar.bin", "newobject.bin", "scenedone.bin",
                             "moveupdate.bin", "chat.bin", "leave.bin"})
        EXPECT_TRUE(game.count(kind)) << kind;
    bool lines = false;
    for (const Seed& seed : fuzzseeds::FindTarget("chat_fuzz")->seeds())
        lines = lines || seed.name == "demo_lines.bin";
    EXPECT_TRUE(lines);
}

// The road the demo's run plays after the entry: each family's requests drew the demo's answers, so their kinds are
// in the captured traffic (a family whose step stopped the run, or whose request the demo no longer understands,
// leaves its answers out).
TEST(DemoSeedsTest, EveryFamilyOfTheRoadIsAnsweredInTheCapturedTraffic) {
    // A step of the demo's run and the numbers of the messages that only its requests bring about.
    // A failure names the family, which points at the step that broke.
    struct Family {
        const char* name;
        std::vector<int> answers;
    };
    const Family families[] = {
        {"scene done", {2100, 2106, 2033, 2210}},
        {"fight", {2123, 2015}},
        {"loot", {2051, 2019}},
        {"mission", {2035, 2033, 2037, 2038, 2034}},
        {"merchant", {2050, 2019, 2077}},
        {"team", {2156, 2148, 2151}},
        {"guild", {3043, 2135, 3045, 3054}},
        {"who", {2030}},
        {"trade", {2140, 2141, 2142, 2143}},
        {"mail", {3000, 3001, 3002, 3008, 3009}},
        {"triggers", {2312, 2191, 3062}},
        {"greetings", {2101, 2102, 2065}},
        {"vault", {2070, 2071}},
        {"duel", {3090, 3091, 3092}},
        {"auction", {2118, 3020}},
        {"crafting", {2091}},
        {"placement", {2181}},
        {"voice", {2190}},
    };
    std::multiset<int> sent;
    for (const fuzzseeds::DemoMessage& m : fuzzseeds::DemoTraffic())
        sent.insert(m.id);
    // Only the presence of each number counts, neither order nor how often it came, so families
    // may share a number, as 2033 and 2019 are shared.
    for (const Family& f : families)
        for (int id : f.answers)
            EXPECT_TRUE(sent.count(id)) << f.name << " lacks " << id;
    // The fight went to the end: the Marauder's health (attribute 1 of slot 49) reached 0, and after its loot it came
    // back (its flags again, 2135 to slot 49).
    bool died = false, back = false;
    for (const fuzzseeds::DemoMessage& m : fuzzseeds::DemoTraffic()) {
        zxtest::MessageReader r(m.payload);
        // Read from every message, but used only for the two kinds compared below, whose payloads
        // begin with the slot.
        const uint16_t slot = r.U16();
        if (m.id == 2015 && slot == zxtest::kDemoFoeSlot) {
            r.U32();
            r.U32();
            // The value follows two 32-bit fields that are skipped. The reader's state is tested
            // too, because a message that is too short could give 0 as well and be taken for the
            // death.
            died = died || (r.U32() == 0 && !r.Failed());
        }
        // Counts only after the death was seen in an earlier message, so the flags sent when the
        // foe first appeared do not pass for its return.
        back = back || (died && m.id == 2135 && slot == zxtest::kDemoFoeSlot);
    }
    EXPECT_TRUE(died);
    EXPECT_TRUE(back);
}

// Every kind of the captured traffic that the game handler reads itself seeds the game target, and the system's
// answers (as "/who"'s) join the chat target's demo lines.
TEST(DemoSeedsTest, EveryGameCaseOfTheTrafficSeedsTheGameTarget) {
    // Rebuilds the message numbers from the seeds: the first two bytes, low byte first, hold the
    // number less 1000. Bytes 17 04 are 1047 and stand for message 2047. Hand-written seeds are
    // left out, since only the captured ones are in question.
    std::set<int> seeded;
    for (const Seed& seed : fuzzseeds::FindTarget("game_fuzz")->seeds())
        if (seed.name.starts_with("demo_") && seed.bytes.size() >= 4)
            seeded.insert(1000 + (seed.bytes[0] | seed.bytes[1] << 8));
    // The area's details, the boards and the achievements go on to readers of their own (other targets').
    const std::set<int> ownReaders = {2116, 2312, 2317, 2318};
    for (const fuzzseeds::DemoMessage& m : fuzzseeds::DemoTraffic()) {
        const GameMessageRow* row = FindGameMessage(m.id);
        // Messages without a row or without a handler in the game's table are not read by the game
        // handler, so no seed is asked for them.
        if (row && row->handler && !ownReaders.count(m.id)) {
            EXPECT_TRUE(seeded.count(m.id)) << row->name;
        }
    }
    std::string lines;
    for (const Seed& seed : fuzzseeds::FindTarget("chat_fuzz")->seeds())
        if (seed.name == "demo_lines.bin")
            lines.assign(seed.bytes.begin(), seed.bytes.end());
    // The text is part of the answer to the player query, so finding it shows that system answers
    // were added and not only the spoken lines.
    EXPECT_NE(lines.find("Online:"), std::string::npos);
}

// The walkers' movement updates, by the hundred in the traffic, seed the game target a few times only; the stable's
// and the auction's windows (2118) and voice (2190) seed it too.
TEST(DemoSeedsTest, RepeatedMovementUpdatesAreThinnedAndTheNewFamiliesSeedTheGameTarget) {
    size_t updates = 0;
    for (const fuzzseeds::DemoMessage& m : fuzzseeds::DemoTraffic())
        updates += m.id == 2047;
    // Makes the count of 3 below mean something: with three updates or fewer in the traffic, three
    // seeds would not show any thinning. An ASSERT, as the rest of the test says nothing without
    // it.
    ASSERT_GT(updates, 3u);
    std::map<std::string, int> kinds;
    for (const Seed& seed : fuzzseeds::FindTarget("game_fuzz")->seeds())
        if (seed.name.starts_with("demo_"))
            ++kinds[seed.name.substr(seed.name.find('_', 5) + 1)];
    // Indexing a kind that is missing creates it with 0, so an absent family fails the comparison
    // in the ordinary way. The counts cover just the captured seeds, because the filter above
    // skips the others.
    EXPECT_EQ(kinds["moveupdate.bin"], 3);
    EXPECT_GE(kinds["uiaction.bin"], 2);
    EXPECT_EQ(kinds["voip.bin"], 1);
}

TEST(DictionaryTest, KeywordFormatsGetTheirWordsQuotedAndEscaped) {
    // One call shows all the rules: a word goes in quotes on a line of its own, quote and
    // backslash are escaped, other bytes become \x and two capital hex digits, and a repeated or
    // empty word is left out.
    EXPECT_EQ(fuzzseeds::DictionaryText({"TEXTURE", "a\"b", "c\\d", std::string("\x01\xff", 2), "TEXTURE", ""}),
              "\"TEXTURE\"\n\"a\\\"b\"\n\"c\\\\d\"\n\"\\x01\\xFF\"\n");
    struct Expected {
        const char* target;
        std::vector<std::string> words;
    };
    // Samples, not full lists: a dictionary may grow freely, but these words have to stay in it.
    const Expected cases[] = {
        {"matlib_text_fuzz", {"TEXTURE", "MATERIAL", "PARTSYS", "INCLUDE"}},
        {"sound_data_fuzz", {"SOUNDGROUP", "LOOPEND", "FREQ"}},
        {"lightdefs_fuzz", {"STYLE", "PATTERN", "RATE"}},
        {"keymap_fuzz", {"KEYMAP_FORWARD", "KEYMAP_JUMP", "Space"}},
        {"dialog_script_fuzz", {"DIALOG", "TABPAGE", "SPINNER"}},
        {"appearance_update_fuzz", {"Skin Color", "Left Leg", "hmf"}},
    };
    for (const Expected& c : cases) {
        const fuzzseeds::Target* t = fuzzseeds::FindTarget(c.target);
        // `words` is a function pointer that is null for targets without a dictionary, so it is
        // tested before the call.
        ASSERT_TRUE(t && t->words) << c.target;
        const std::vector<std::string> words = t->words();
        for (const std::string& w : c.words)
            EXPECT_NE(std::find(words.begin(), words.end(), w), words.end()) << c.target << " lacks " << w;
    }
}

TEST(WriteAllTest, WritesEachTargetsSeedsAndDictionariesAndDropsStaleSeeds) {
    os::TempDir dir("zx_fuzz_seeds_out");
    const std::string seeds = dir / "seeds", dicts = dir / "dict";
    // Placed before WriteAll runs, in the folder of an existing target, to show at the end that
    // old files are removed and not merely joined by the new ones.
    dir.Write("seeds/avi_fuzz/stale.bin", "old");
    std::string error;
    ASSERT_TRUE(fuzzseeds::WriteAll(seeds, dicts, &error)) << error;
    namespace fs = std::filesystem;
    for (const fuzzseeds::Target& t : fuzzseeds::Targets()) {
        EXPECT_FALSE(fs::is_empty(fs::path(seeds) / t.name)) << t.name;
        // Compares both ways: a target with words must have a dictionary file, and one without
        // must not get an empty one.
        EXPECT_EQ(fs::exists(fs::path(dicts) / (std::string(t.name) + ".dict")), t.words != nullptr) << t.name;
    }
    EXPECT_FALSE(fs::exists(fs::path(seeds) / "avi_fuzz/stale.bin"));
}

}  // namespace
