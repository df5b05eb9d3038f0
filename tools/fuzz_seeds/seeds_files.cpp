// Seeds of the binary file readers: movies, models and their companions, clips, packs, images, collections, face
// actors, sound programs and effects, dir files, archives and physics streams, each written by the project's own
// writer or builder for that format.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "models/anim/v3d_anim.h"
#include "models/transfer_coeffs.h"
#include "models/v3d_model.h"
#include "physics/engine/file_stream.h"
#include "physics/scene/physics_object_def.h"
#include "physics/scene/physics_shape.h"
#include "platform/os/byte_order.h"
#include "platform/os/temp_dir.h"
#include "render/material.h"
#include "render/matlib.h"
#include "tools/avi_builder.h"
#include "tools/collection_builder.h"
#include "tools/effects_file_writer.h"
#include "tools/face_actor_writer.h"
#include "tools/fuzz_seeds/fuzz_seeds.h"
#include "tools/image_builders.h"
#include "tools/matpack_builder.h"
#include "tools/mesher_fuzz_input.h"
#include "tools/model_writer.h"
#include "tools/ragdoll_writer.h"
#include "tools/sound_program_writer.h"
#include "tools/tet_mesh_writer.h"
#include "tools/texture_pack_builder.h"

namespace fuzzseeds {

namespace {

Bytes FromString(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A quad (two triangles) in the plane z = height, material index `material`.
modelwriter::Part QuadPart(int32_t material, float height) {
    modelwriter::Part p;
    p.material = material;
    p.vertices = {{{0, 0, height}, {0, 0, 1}, 0, 0},
                  {{1, 0, height}, {0, 0, 1}, 1, 0},
                  {{1, 1, height}, {0, 0, 1}, 1, 1},
                  {{0, 1, height}, {0, 0, 1}, 0, 1}};
    p.indices = {0, 1, 2, 0, 2, 3};
    return p;
}

modelwriter::Node BoundedNode(const std::string& name, const std::string& parent,
                              std::vector<modelwriter::Part> parts) {
    modelwriter::Node n;
    n.name = name;
    n.parent = parent;
    n.parts = std::move(parts);
    const float box[6] = {0, 0, 0, 1, 1, 1}, sphere[5] = {0.5f, 0.5f, 0.5f, 1, 1};
    std::memcpy(n.box, box, sizeof box);
    std::memcpy(n.sphere, sphere, sizeof sphere);
    return n;
}

// The model target's input: the split byte, the model, then the companion.
Bytes ModelInput(const std::string& model, const std::string& companion) {
    return SplitInput(FromString(model), FromString(companion), '\0');
}

// A clip of one two-key track per name, saved by the clip writer.
std::string SavedClip(const std::vector<std::string>& tracks, int keys, int rate) {
    V3DANIM clip{};
    clip.frameRate = rate;
    clip.frameCount = keys;
    clip.tracks = V3D_ListCreate();
    std::vector<std::vector<V3DANIMKEY>> keyStore(tracks.size());
    std::vector<V3DANIMTRACK> trackStore(tracks.size());
    for (size_t t = 0; t < tracks.size(); ++t) {
        for (int k = 0; k < keys; ++k) {
            V3DANIMKEY key{};
            key.flags = (k == keys - 1 && t == 1) ? 1 : 0;
            key.position[0] = float(k) * 0.5f;
            key.position[2] = float(t);
            const float angle = 0.3f * float(k);
            key.rotation.w = std::cos(angle);
            key.rotation.z = std::sin(angle);
            keyStore[t].push_back(key);
        }
        trackStore[t] = V3DANIMTRACK{t == 1 ? 3 : 2, keys, keyStore[t].data()};
        V3D_ListAddTail(clip.tracks, tracks[t].c_str(), keys, &trackStore[t]);
    }
    os::TempDir dir("zx_fuzz_seeds_clip");
    const std::string path = dir / "clip.v3b";
    std::string bytes;
    if (V3D_SaveAnimation(&clip, path.c_str())) {
        const std::vector<uint8_t> b = tools::ReadFileBytes(path);
        bytes.assign(b.begin(), b.end());
    }
    V3D_ListDestroy(clip.tracks);
    return bytes;
}

// A note table in the clip's block form, written out by the note writer.
std::string SavedNotes(const std::vector<std::pair<int, std::string>>& notes) {
    std::string block;
    auto put = [&block](uint32_t v) {
        uint8_t b[4];
        os::StoreLE32(b, v);
        block.append(reinterpret_cast<char*>(b), 4);
    };
    int32_t offset = 0;
    for (const auto& [frame, text] : notes) {
        put(uint32_t(frame));
        put(uint32_t(offset));
        offset += int32_t(text.size() + 1);
    }
    put(uint32_t(offset));
    for (const auto& n : notes)
        block += n.second + std::string(1, '\0');
    V3DANIM clip{};
    clip.noteCount = int32_t(notes.size());
    clip.notes = reinterpret_cast<uint8_t*>(block.data());
    clip.noteBlockSize = int32_t(block.size());
    uint8_t* out = nullptr;
    size_t size = 0;
    std::string bytes;
    if (V3D_WriteAnimationNotesBytes(&clip, &out, &size))
        bytes.assign(reinterpret_cast<char*>(out), size);
    V3D_Free(out);
    return bytes;
}

std::vector<uint8_t> Picture(int w, int h, int seed) {
    return tools::MakeTestPicture(w, h, seed);
}

// Two nodes of quads over materials "a" and "b", as the model writer saves them in that version.
std::string QuadModel(int version) {
    modelwriter::ModelWriter w(version);
    w.Helpers({});
    w.Materials({"a", "b"});
    w.NodeChunk(BoundedNode("floor", "", {QuadPart(0, 0)}));
    w.NodeChunk(BoundedNode("roof", "floor", {QuadPart(1, 2), QuadPart(-1, 3)}));
    w.End();
    return w.bytes();
}

}  // namespace

std::vector<Seed> VideoSourceSeeds() {
    auto text = [](const char* name, const std::string& t) { return Seed{name, Bytes(t.begin(), t.end())}; };
    std::vector<Seed> seeds = {
        text("list.txt", "a.avi\r\nb.avi\r\n\r\nc.avi"),
        text("playlist.asx", "<ASX><Entry><REF HREF=\"http://a/1.avi\"/></Entry><ref href=\"http://a/2.avi\"/>"),
    };
    // Frames: type bits (1 YV12, 2 negative height), width and height (low byte, high 3 bits), buffer side, then
    // the sample.
    auto frame = [](const char* name, uint8_t type, int w, int h, int side, size_t sampleBytes) {
        Bytes b = {type, uint8_t(w & 0xFF), uint8_t(w >> 8), uint8_t(h & 0xFF), uint8_t(h >> 8), uint8_t(side)};
        for (size_t i = 0; i < sampleBytes; ++i)
            b.push_back(uint8_t(i * 31 + 3));
        return Seed{name, b};
    };
    seeds.push_back(frame("rgb24_5x3", 0, 5, 3, 4, 16 * 3));
    seeds.push_back(frame("yv12_6x4_flipped", 3, 6, 4, 8, 6 * 4 + 2 * 3 * 2));
    return seeds;
}

std::vector<Seed> AviSeeds() {
    std::vector<Seed> seeds;
    tools::AviAudio audio;
    audio.rate = 8000;
    audio.data.assign(1600, 0);
    for (size_t i = 0; i < audio.data.size(); ++i)
        audio.data[i] = uint8_t(i * 7);
    audio.chunkBytes = 400;
    struct Case {
        const char* name;
        tools::AviVideo::Codec codec;
        bool topDown, withAudio;
        tools::AviIndex index;
    };
    const Case cases[] = {
        {"rgb24_audio.avi", tools::AviVideo::Codec::kRgb24, false, true, tools::AviIndex::kRelative},
        {"rgb32_topdown.avi", tools::AviVideo::Codec::kRgb32, true, false, tools::AviIndex::kAbsolute},
        {"mjpg_audio.avi", tools::AviVideo::Codec::kMjpg, false, true, tools::AviIndex::kRelative},
        {"mjpg_no_index.avi", tools::AviVideo::Codec::kMjpg, false, false, tools::AviIndex::kNone},
    };
    for (const Case& c : cases) {
        tools::AviVideo video;
        video.codec = c.codec;
        video.width = 16;
        video.height = 8;
        video.topDown = c.topDown;
        video.quality = 50;
        for (int f = 0; f < 3; ++f)
            video.frames.push_back(Picture(16, 8, f));
        video.frames.push_back({});  // a dropped frame
        seeds.push_back({c.name, tools::MakeAvi(video, c.withAudio ? &audio : nullptr, c.index)});
    }
    // Motion JPEG frames coded the other ways a writer may: progressive scans with their own Huffman tables at full
    // colour rate, and arithmetic coding with a restart marker every row of blocks at 4:2:2.
    const std::pair<const char*, tools::JpegCoding> codings[] = {
        {"mjpg_progressive.avi", {.progressive = true, .optimize = true, .lumaH = 1, .lumaV = 1}},
        {"mjpg_arith_restart.avi", {.arithmetic = true, .restartRows = 1, .lumaH = 2, .lumaV = 1}},
    };
    for (const auto& [name, coding] : codings) {
        tools::AviVideo video;
        video.codec = tools::AviVideo::Codec::kMjpg;
        video.width = 32;
        video.height = 16;
        video.quality = 70;
        video.coding = coding;
        for (int f = 0; f < 2; ++f)
            video.frames.push_back(Picture(32, 16, f + 7));
        seeds.push_back({name, tools::MakeAvi(video)});
    }
    // An odd size (padded rows) at an NTSC rate with 8-bit stereo audio in small chunks.
    tools::AviVideo odd;
    odd.width = 15;
    odd.height = 7;
    odd.rate = 30000;
    odd.scale = 1001;
    for (int f = 0; f < 2; ++f)
        odd.frames.push_back(Picture(15, 7, f + 5));
    tools::AviAudio stereo = audio;
    stereo.channels = 2;
    stereo.bits = 8;
    stereo.rate = 11025;
    stereo.chunkBytes = 100;
    seeds.push_back({"odd_size_stereo.avi", tools::MakeAvi(odd, &stereo, tools::AviIndex::kAbsolute)});
    // Interleaved "rec " lists, padding chunks, two video streams and a text stream: once indexed (with an entry
    // that names no stream), once walked.
    for (const bool indexed : {true, false}) {
        tools::AviVideo video;
        video.codec = indexed ? tools::AviVideo::Codec::kRgb24 : tools::AviVideo::Codec::kMjpg;
        video.width = 8;
        video.height = 8;
        video.quality = 30;
        for (int f = 0; f < 3; ++f)
            video.frames.push_back(Picture(8, 8, f + 2));
        tools::AviLayout layout(indexed ? tools::AviIndex::kRelative : tools::AviIndex::kNone);
        layout.recLists = true;
        layout.junk = true;
        layout.videoStreams = 2;
        layout.textStream = true;
        seeds.push_back({indexed ? "rec_lists_indexed.avi" : "rec_lists_walked.avi", tools::MakeAvi(video, &audio, layout)});
    }
    return seeds;
}

std::vector<Seed> ModelSeeds() {
    std::vector<Seed> seeds;
    for (int version : {5, 6, 7})
        seeds.push_back({"quad_v" + std::to_string(version) + ".bin", ModelInput(QuadModel(version), "")});

    // Version 4: legacy helpers and nodes of independent faces.
    {
        modelwriter::ModelWriter w(4);
        w.LegacyHelpers(1);
        w.Materials({"a", "c"});
        const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        modelwriter::ModelWriter::LegacyFace f{};
        const int corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
        std::vector<modelwriter::ModelWriter::LegacyFace> faces;
        for (const auto& c : corners) {
            for (int i = 0; i < 3; ++i) {
                f.corner[i] = c[i];
                f.normal[i][2] = 1;
                f.uv[i][0] = float(c[i] & 1);
            }
            f.material = 0;
            faces.push_back(f);
        }
        w.LegacyNode("legacy", "", positions, faces);
        w.LegacyNode("child", "legacy", positions, {faces[0]});
        seeds.push_back({"legacy_v4.bin", ModelInput(w.bytes(), "")});
    }

    // Helpers of both forms with properties, sections, face groups, a morph, a skin, bounds, raw and unknown tags.
    {
        modelwriter::ModelWriter w(6);
        modelwriter::Helper shortForm;
        shortForm.longForm = false;
        shortForm.form = 3;
        modelwriter::Helper named;
        named.name = "face";
        named.properties = modelwriter::PropertyBlock({{"style", "flicker"}, {"level", "2.5"}});
        w.Helpers({shortForm, named});
        w.Materials({"a", "b", "c"});
        modelwriter::Node face = BoundedNode("face", "", {QuadPart(0, 0), QuadPart(2, 1)});
        face.properties = modelwriter::PropertyBlock({{"count", "3"}, {"name", "face"}});
        face.sections = {{1, {0, 1, 2}}, {0, {3}}};
        face.faceGroups = true;
        face.groups.names = {"hat", "hair"};
        face.groups.blobs = {{modelwriter::RunList({{1, 1}}), ""},
                             {std::string("\xff\xff\xff\xff", 4), modelwriter::RunList({{0, 2}})}};
        w.NodeChunk(face);
        w.NodeChunk(BoundedNode("bone", "face", {QuadPart(1, 2)}));
        w.MorphChunk("face", {modelwriter::MorphTarget{"smile", std::vector<float>(24, 0.5f), {1, 2, 0, 1}}});
        w.SkinChunk({{"face"}, {{"bone", {{0, {{0, {{0, 1.0f}, {2, 0.5f}}}}}}}}});
        const float lo[3] = {-1, -1, -1}, hi[3] = {2, 2, 4};
        w.BoundsChunk(lo, hi);
        w.Tag1(std::string(32, 'r'));
        w.UnknownChunk(0x7E, "unknown");
        w.End();
        seeds.push_back({"rich_v6.bin", ModelInput(w.bytes(), "")});
    }

    // Hit volumes of a skeleton's bone, in the model and in the companion file (read for models with a "bip01").
    {
        const modelwriter::HitVolumes volumes{{{"bip01", 0, 2}},
                                              {{{0, 0, 0}, 1, {0, 0, 1}, 1}, {{1, 1, 1}, 0.5f, {1, 0, 0}, 2}}};
        for (bool inModel : {true, false}) {
            modelwriter::ModelWriter w(inModel ? 7 : 6);
            w.Helpers({});
            w.Materials({"a"});
            w.NodeChunk(BoundedNode("bip01", "", {QuadPart(0, 0)}));
            w.NodeChunk(BoundedNode("hand", "bip01", {QuadPart(0, 1)}));
            if (inModel)
                w.HitVolumesChunk(volumes);
            w.End();
            seeds.push_back({inModel ? "hit_volumes_v7.bin" : "companion_v6.bin",
                             ModelInput(w.bytes(), inModel ? "" : modelwriter::HitVolumeBytes(volumes))});
        }
    }
    return seeds;
}

std::vector<Seed> AnimSeeds() {
    std::vector<Seed> seeds;
    // Byte 0 picks the reader: 0 clip, 1 note table, 2 and 3 mask sets, 4 track set, 5 note text, 6 morph, 7 vertex.
    const std::string clip = SavedClip({"bip01", "pfx_a"}, 4, 30);
    seeds.push_back({"clip.bin", Prefixed({0}, FromString(clip))});
    seeds.push_back({"clip_one_key.bin", Prefixed({0}, FromString(SavedClip({"a"}, 1, 24)))});
    const std::string notes = SavedNotes({{0, "show a b c"}, {2, "show x"}, {3, "unknown 1 2"}});
    seeds.push_back({"notes.bin", Prefixed({1}, FromString(notes))});
    seeds.push_back({"note_text.bin", Prefixed({5}, ToBytes("show a b c; show \"quoted text\" 2 3"))});
    // A raw track set (no writer exists): per track a 32-byte name, flags, key count, then per key its flags, position
    // and rotation (x, y, z, w).
    Bytes set = {4};
    auto put = [&set](uint32_t v) {
        uint8_t b[4];
        os::StoreLE32(b, v);
        set.insert(set.end(), b, b + 4);
    };
    auto putF = [&set](float v) {
        uint8_t b[4];
        os::StoreLEFloat(b, v);
        set.insert(set.end(), b, b + 4);
    };
    for (const char* name : {"bip01", "pfx_a"}) {
        std::string field(32, '\0');
        field.replace(0, std::strlen(name), name);
        set.insert(set.end(), field.begin(), field.end());
        put(3);
        put(2);
        for (int k = 0; k < 2; ++k) {
            put(uint32_t(k));
            for (float v : {float(k), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f})
                putF(v);
        }
    }
    seeds.push_back({"track_set.bin", set});

    // Mask sets over the target's nodes "bip01", "pfx_a" and "*arm" (and a bone it lacks), both forms.
    modelwriter::MaskSet masks;
    masks.bones = {"bip01", "arm", "pfx_a", "tail"};
    masks.fromGroups = {{"default", "walk"}, {"run", "jump"}};
    masks.toGroups = {{"idle"}, {"jump"}};
    masks.masks = {{"0\\walk\\0\\idle", 7, -3, {1.0f, 0.5f, 0.25f, 1.0f}},
                   {"Wave", 0, 1, {0.0f, 1.0f, 2.0f, -1.0f}},
                   {"1\\default\\1", 2, 2, {0.5f, 0.5f, 0.5f, 0.5f}}};
    seeds.push_back({"mask_set.bin", Prefixed({2}, FromString(modelwriter::MaskSetBytes(masks, true)))});
    seeds.push_back({"mask_weights.bin", Prefixed({3}, FromString(modelwriter::MaskSetBytes(masks, false)))});

    // A morph animation of the target's "face" morph (targets "brow" and "smile"), a mesh the model lacks and a
    // mesh without targets.
    const std::vector<modelwriter::MorphMesh> meshes = {
        {"*face", 4, {{"smile", {0, 1, 2, 4}}, {"brow", {1, 0.5f, 0, 0.25f}}, {"frown", {1, 1, 1, 1}}}},
        {"missing", 1, {{"smile", {7}}}},
        {"empty", 4, {}}};
    seeds.push_back({"morph_anim.bin", Prefixed({6}, FromString(modelwriter::MorphAnimBytes(30, meshes)))});

    // A vertex animation of the target's nodes "a" (three frames of four vertices) and "face" (two frames at a
    // quarter rate, six vertices: cut to the node's four), and a node it lacks.
    std::vector<modelwriter::VertexTrack> tracks(3);
    tracks[0] = {"a", 4, 3, {0.5f, 0.5f, 0.5f}, {}};
    tracks[1] = {"face", 6, -2, {1, 2, 1}, {}};
    tracks[2] = {"ghost", 1, 1, {1, 1, 1}, {{1, 1, 1, 1, 1}}};
    for (int t = 0; t < 2; ++t)
        for (int f = 0; f < std::abs(tracks[t].frameCount); ++f)
            for (int v = 0; v < tracks[t].vertexCount; ++v)
                tracks[t].vertices.push_back({int16_t(10 * f + v), int16_t(-v), 4, uint8_t(v * 60), uint8_t(f * 255)});
    seeds.push_back({"vertex_anim.bin", Prefixed({7}, FromString(modelwriter::VertexAnimBytes(tracks)))});
    return seeds;
}

std::vector<Seed> MatPackSeeds() {
    std::vector<Seed> seeds;
    for (bool old : {false, true}) {
        tools::MatPack p;
        p.oldLayout = old;
        p.interfaceTextures = {"nomap"};
        p.strings = {"asphalt", "grass"};
        p.entries = {tools::PackEntry{0x21, 0x1234, 8, 8, 1, 1, 0, 0, 0, 0, "stone.tga"},
                     tools::PackEntry{0x22, 0x5678, 4, 4, 1, 2, 1, 255, 0, 255, "leaf.tga"}};
        tools::PackSet a;
        a.name = "world";
        a.materialSets = {"night"};
        tools::PackVariant v;
        v.textures[0] = 0;
        v.textures[1] = 1;
        v.surfaceName = 0;
        tools::PackVariant night = v;
        night.materialSet = 0;
        night.diffuse[0] = 0.5f;
        a.chains = {{"stone", {v, night}}, {"leaf", {v}}};
        a.entries = {0, 1};
        if (!old) {
            tools::PackTrack t;
            t.segments = {{1.0f, {0, 0, 0, 1}, {1, 1, 1, 0}}};
            a.tracks = {t};
            a.animated = {0};
        }
        p.sets = {a};
        seeds.push_back({old ? "old_layout.vmp" : "current_layout.vmp", tools::MakeMatPack(p)});
    }
    return seeds;
}

std::vector<Seed> OverlaySeeds() {
    std::vector<Seed> seeds;
    tools::V3o o;
    o.materialLines = {"a", "b", "c"};
    o.vertices = {-1, -1, 10, 1, -1, 10, 0, 1, 10, 2, 1, 10};
    tools::V3oTriangle t0;
    tools::V3oTriangle t1;
    t1.corners[0] = 1;
    t1.corners[1] = 3;
    t1.corners[2] = 2;
    t1.material = 2;
    o.triangles = {t0, t1};
    o.sphere[2] = 10;
    o.sphere[3] = 3;
    seeds.push_back({"two_triangles.v3o", tools::MakeV3o(o)});
    o.skipRecords = 1;
    o.materialLines = {"b\r", "missing"};
    o.triangles[1].material = 1;
    seeds.push_back({"skipped_record.v3o", tools::MakeV3o(o)});
    return seeds;
}

std::vector<Seed> TexturePackSeeds() {
    std::vector<Seed> seeds;
    for (uint32_t version : {1u, 2u}) {
        const std::vector<uint8_t> runs = {3, 10, 20, 30, 40, 50, 60, 70, 80, 90, 0x82, 1, 2, 3, 0};
        tools::LtfEntryData base{"base", {tools::LtfSolidBase(version, version == 2, 16, 16, 10, 20, 30)}};
        tools::LtfEntryData patch{"patch",
                                  {tools::LtfPatch(version == 2 ? 0 : -1, 2, {{1, runs}, {4, {0}}, {0, runs}})}};
        seeds.push_back(
            {"page_v" + std::to_string(version) + ".ltf", tools::BuildTexturePack(version, 16, 16, 1, {base, patch})});
    }
    return seeds;
}

std::vector<Seed> ImageSeeds() {
    // Byte 0 picks the reader (0 MIP, 1 DDS, 2 PVR, 3 TGA, 4 CMP, 5 PCX, 6 PPM, 7 JPEG), byte 1 the colour-key switch.
    std::vector<Seed> seeds;
    std::vector<tools::Rgba> texels;
    for (int i = 0; i < 16 + 4 + 1; ++i)
        texels.push_back({uint8_t(i * 10), uint8_t(255 - i), uint8_t(i * 3), uint8_t(i * 12)});
    seeds.push_back({"mip_v1.bin", Prefixed({0, 0}, tools::MakeMip(1, true, 4, 4, 3, texels))});
    seeds.push_back({"mip_v2_opaque.bin", Prefixed({0, 1}, tools::MakeMip(2, false, 4, 4, 1, texels))});
    // One DXT1 block per 4 x 4 texels.
    const std::vector<uint8_t> block = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0xAA, 0xFF};
    std::vector<uint8_t> blocks;
    for (int i = 0; i < 5; ++i)
        blocks.insert(blocks.end(), block.begin(), block.end());
    seeds.push_back({"dds_dxt1.bin", Prefixed({1, 0}, tools::MakeDds("DXT1", 8, 8, 2, blocks))});
    std::vector<uint8_t> rgb = Picture(4, 4, 1);
    std::vector<uint8_t> bgra;
    for (size_t i = 0; i < rgb.size(); i += 3)
        bgra.insert(bgra.end(), {rgb[i + 2], rgb[i + 1], rgb[i], 200});
    seeds.push_back({"tga_32.bin", Prefixed({3, 0}, tools::MakeTga(2, 32, 4, 4, true, bgra))});
    seeds.push_back(
        {"tga_rle.bin", Prefixed({3, 1}, tools::MakeTga(10, 32, 4, 4, false, tools::EncodeTgaRle(bgra, 4, 4, 4)))});
    std::vector<uint8_t> indices(8 * 4);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = uint8_t(i < 8 ? 3 : i);
    std::vector<uint8_t> palette(768);
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = uint8_t(i);
    seeds.push_back({"pcx.bin", Prefixed({5, 0}, tools::MakePcx(8, 4, 8, tools::EncodePcx(indices), palette))});
    seeds.push_back({"ppm.bin", Prefixed({6, 0}, tools::MakePpm(4, 4, rgb))});
    seeds.push_back({"jpeg.bin", Prefixed({7, 0}, tools::EncodeJpeg(Picture(16, 16, 2), 16, 16, 60))});
    seeds.push_back(
        {"jpeg_progressive.bin", Prefixed({7, 1}, tools::EncodeJpeg(Picture(16, 16, 4), 16, 16, 80, 3,
                                                                    {.progressive = true, .lumaH = 1, .lumaV = 1}))});
    std::vector<uint8_t> grey(16 * 16);
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = uint8_t(i * 5);
    seeds.push_back({"jpeg_arith_grey.bin",
                     Prefixed({7, 0}, tools::EncodeJpeg(grey, 16, 16, 50, 1, {.arithmetic = true, .restartRows = 1}))});
    // PVR: 4-bit PVRTC of 8 x 8 with two levels below, and 2-bit with alpha without levels; 64 bytes of blocks a
    // level, as much as a level's lock may ask for.
    std::vector<uint8_t> pvrtc;
    for (int i = 0; i < 3 * 8; ++i)
        pvrtc.insert(pvrtc.end(), block.begin(), block.end());
    seeds.push_back({"pvr_4bit.bin", Prefixed({2, 0}, tools::MakePvr(24, 8, 8, 2, false, pvrtc))});
    pvrtc.resize(64);
    seeds.push_back({"pvr_2bit_alpha.bin", Prefixed({2, 1}, tools::MakePvr(25, 16, 8, 0, true, pvrtc))});
    // CMP: six 4 x 4 faces stacked in one image, top first at 24 bits and bottom first at 32.
    std::vector<uint8_t> faces24, faces32;
    for (int face = 0; face < 6; ++face) {
        const std::vector<uint8_t> p = Picture(4, 4, face);
        for (size_t i = 0; i < p.size(); i += 3) {
            faces24.insert(faces24.end(), {p[i + 2], p[i + 1], p[i]});
            faces32.insert(faces32.end(), {p[i + 2], p[i + 1], p[i], uint8_t(40 * face)});
        }
    }
    seeds.push_back({"cmp_24.bin", Prefixed({4, 0}, tools::MakeTga(2, 24, 4, 24, true, faces24))});
    seeds.push_back({"cmp_32_bottom_up.bin", Prefixed({4, 1}, tools::MakeTga(2, 32, 4, 24, false, faces32))});
    return seeds;
}

std::vector<Seed> CollectionSeeds() {
    std::vector<Seed> seeds;
    for (int version = 1; version <= 7; ++version) {
        collbuilder::Collection c;
        c.version = version;
        c.meshes = {collbuilder::Quad(2, 0, "ground"), collbuilder::Triangles(2)};
        if (version >= 6)
            c.texture2 = "grass.tga";
        seeds.push_back({"collection_v" + std::to_string(version) + ".col", collbuilder::Build(c)});
    }
    return seeds;
}

std::vector<Seed> FaceActorSeeds() {
    faceactor::Actor actor;
    faceactor::Bone jaw;
    jaw.name = "jaw";
    jaw.position[1] = 1;
    faceactor::Bone brow;
    brow.name = "brow";
    actor.bones = {jaw, brow};
    faceactor::Node open;
    open.name = "open";
    open.poses = {faceactor::Pose{0, {0, -0.5f, 0}, {0.9f, 0.1f, 0, 0}, 1}};
    faceactor::Node raise;
    raise.name = "raise";
    raise.poses = {faceactor::Pose{1, {0, 0.2f, 0}, {1, 0, 0, 0}, 1.1f}};
    actor.nodes = {open, raise};
    faceactor::Anim talk{"talk", 0, 2, {{"open", {{0, 0}, {0.5f, 1}, {1, 0}}}, {"raise", {{0, 0.2f}, {2, 0.8f}}}}};
    faceactor::Anim blink{"blink", 0, 0.3f, {{"raise", {{0, 1}, {0.3f, 0}}}}};
    actor.groups = {{"Default", {talk, blink}}};
    std::vector<Seed> seeds;
    seeds.push_back({"actor.zxfa", FromString(faceactor::WriteActor(actor))});
    faceactor::Actor bare;
    bare.bones = {jaw};
    bare.groups = {{"Empty", {}}};
    seeds.push_back({"bare_actor.zxfa", FromString(faceactor::WriteActor(bare))});
    return seeds;
}

std::vector<Seed> EffectsSeeds() {
    std::vector<Seed> seeds;
    for (int32_t version : {1, 2}) {
        effects_tools::EffectsFile f;
        f.version = version;
        f.plugins = {"reverb"};
        effects_tools::GroupSpec master;
        master.name = "master";
        effects_tools::GroupSpec music;
        music.parent = 0;
        music.name = "music";
        music.volume = 0.5f;
        music.effects = {{1, 0, {{0, 0.5f}, {1, 2.0f}, {-1, 0.8f}}}, {3, 1, {{2, 100.0f}}}};
        effects_tools::GroupSpec voices;
        voices.parent = 0;
        voices.name = "voices";
        voices.effects = {{2, 0, {{0, 0.25f}}}};
        f.groups = {master, music, voices};
        f.columns = {0, 1};
        f.rows = {{1, 0.5f, 0.5f, {0.3f, 0.6f}}, {2, 0.0f, 1.0f, {0.9f, 0.1f}}};
        seeds.push_back({"effects_v" + std::to_string(version) + ".es", effects_tools::WriteEffectsFile(f)});
    }
    return seeds;
}

std::vector<Seed> SoundArchiveSeeds() {
    // The sound data target's odd first byte: then the split byte (archive bytes = (size - 1) * byte / 255), the
    // program archive and the list file.
    using sound_tools::Code;
    enum : int32_t { kThunder, kRainLoop, kVar, kSub };
    const std::vector<std::string> strings = {"thunder", "rain loop", "weather", "sub"};
    const std::string play = Code().Op(34).B(0).I(2).I(-1).I(1).I(kThunder).I(1).I(kRainLoop).Op(0).bytes();
    const std::string wait = Code().Op(4).I(100).I(300).Op(5).I(0).Op(0).bytes();
    const std::string branch = Code().Op(6).I(0).I(1).I(1).I(0).I(-1).I(0).Op(0).bytes();
    const std::string archive =
        sound_tools::Archive({{"thunder", sound_tools::Program({strings, play, 500.0f, {kVar}})},
                              {"rain", sound_tools::Program({strings, wait, 2000.0f, {}})},
                              {"weather", sound_tools::Program({strings, branch, 1000.0f, {kVar}})}});
    sound_tools::ListFile list;
    list.preload = {"thunder"};
    list.ogg = {"rain loop"};
    list.nameLimits = {{2, "thunder"}};
    list.programLimits = {{1, "rain"}};
    list.groups = {sound_tools::DirectionalGroupSpec{1, 100.0f, 0, "thunder", {"rain"}}};
    list.memory = {"weather"};
    std::vector<Seed> seeds;
    // Blank lines after the list's last section let the split byte fall exactly at the archive's end.
    seeds.push_back(
        {"programs_with_list.bin", Prefixed({1}, SplitInput(FromString(archive), ToBytes(list.Text()), '\n'))});
    seeds.push_back({"programs_only.bin", Prefixed({1}, SplitInput(FromString(archive), {}, '\n'))});
    return seeds;
}

std::vector<Seed> DirFileSeeds() {
    std::vector<Seed> seeds;
    os::TempDir dir("zx_fuzz_seeds_dir");
    struct Entry {
        const char* name;
        std::string bytes;
    };
    const std::vector<std::vector<Entry>> sets = {
        {{"readme.txt", "first line\nsecond line\n"}, {"data.bin", std::string("\x01\x02\x03\x00\x04", 5)}},
        {{"only.txt", std::string(300, 'x') + "\n"}},
    };
    int n = 0;
    for (const auto& set : sets) {
        const std::string path = dir / ("seed" + std::to_string(n++) + ".dir");
        VFDIR* d = VF_OpenDirFile(path.c_str());
        if (!d)
            continue;
        for (const Entry& e : set)
            VF_AddBuffer(d, e.bytes.data(), uint32_t(e.bytes.size()), e.name, 0);
        VF_CloseDir(d);
        seeds.push_back({"entries" + std::to_string(n) + ".dir", tools::ReadFileBytes(path)});
    }
    return seeds;
}

std::vector<Seed> ArchiveSeeds() {
    // Patch records over the target's sample archive: a 3-byte offset into its first blocks, a length, the bytes.
    auto record = [](uint32_t offset, const std::string& bytes) {
        Bytes r = {uint8_t(offset), uint8_t(offset >> 8), uint8_t(offset >> 16), uint8_t(bytes.size())};
        r.insert(r.end(), bytes.begin(), bytes.end());
        return r;
    };
    std::vector<Seed> seeds;
    Bytes text = record(3072 + 4096, "changed text");
    seeds.push_back({"file_bytes.bin", text});
    Bytes two = record(3072 + 8192 + 17, std::string(8, '\0'));
    const Bytes second = record(3072 + 12288, "\xff\xff");
    two.insert(two.end(), second.begin(), second.end());
    seeds.push_back({"two_patches.bin", two});
    return seeds;
}

std::vector<Seed> FileStreamSeeds() {
    // The script length, the script (op & 7 per byte; ops 5-7 take a size byte), then the stream's bytes.
    std::vector<Seed> seeds;
    Bytes stream;
    auto put32 = [&stream](uint32_t v) {
        uint8_t b[4];
        os::StoreLE32(b, v);
        stream.insert(stream.end(), b, b + 4);
    };
    stream.push_back(7);
    stream.insert(stream.end(), {0x34, 0x12});
    put32(0xDEADBEEF);
    uint8_t f[4];
    os::StoreLEFloat(f, 1.5f);
    stream.insert(stream.end(), f, f + 4);
    for (int i = 0; i < 8; ++i)
        stream.push_back(uint8_t(i == 7 ? 0x40 : 0));  // the double 2.0
    const std::string text = "name\0rest of the stream";
    stream.insert(stream.end(), text.begin(), text.end() + 1);
    const Bytes script = {0, 1, 2, 3, 4, 6, 8, 5, 4, 7, 3};
    Bytes input = {uint8_t(script.size())};
    input.insert(input.end(), script.begin(), script.end());
    input.insert(input.end(), stream.begin(), stream.end());
    seeds.push_back({"every_read.bin", input});
    Bytes strings = {4, 6, 16, 6, 16};
    strings.insert(strings.end(), text.begin(), text.end() + 1);
    seeds.push_back({"strings.bin", strings});
    return seeds;
}

std::vector<Seed> TetMeshSeeds() {
    // A metre cube in five tetrahedra with its corners linked, a single tetrahedron with one link, and the cube's
    // text with every number in another form ("%i" hexadecimal and octal indices, exponents).
    const std::string cube = tools::TetMeshTextOf(tools::TetMeshCube(1.0f));
    tools::TetMesh one;
    one.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    one.tetrahedra = {{0, 1, 2, 3}};
    one.links = {{0, {0.25f, 0.25f, 0.25f}, {0.25f, 0.25f, 0.25f}}};
    const std::string forms = "v 0 0 0\nv 1e0 0 0\nv 0 +1 0\nv 0 0 -0.1e1\nt 0x0 01 02 3\nl 0 1 0 0\no 0 0 0\n";
    return {{"cube.txt", Bytes(cube.begin(), cube.end())},
            {"one.txt",
             [&] {
                 const std::string t = tools::TetMeshTextOf(one);
                 return Bytes(t.begin(), t.end());
             }()},
            {"forms.txt", Bytes(forms.begin(), forms.end())}};
}

std::vector<Seed> MesherSeeds() {
    // A 5 x 5 block of particles on a 64-pixel screen meshed plainly; the same block merged over three levels with
    // both filters into 16-bit indices and outputs too small for it; and a block seen through a perspective camera
    // whose spacing goes through the budget fit.
    tools::MesherFuzzInput blob;
    blob.width = blob.height = 64;
    blob.spacing = 4.0f;
    blob.threshold = 0.5f;
    blob.radius = 0.15f;
    blob.levels = 1;
    blob.flags = tools::MesherFuzzInput::kWinding;
    blob.maxVertices = 500;
    blob.maxIndices = 2000;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i)
            blob.particles.insert(blob.particles.end(), {i / 8.0f - 0.25f, j / 8.0f - 0.25f, 0.5f});
    tools::MesherFuzzInput merging = blob;
    merging.levels = 3;
    merging.depthPasses = 2;
    merging.vertexPasses = 1;
    merging.flags = tools::MesherFuzzInput::k16BitIndices;
    merging.maxVertices = 12;
    merging.maxIndices = 30;
    tools::MesherFuzzInput perspective = blob;
    perspective.width = 128;
    perspective.height = 96;
    perspective.spacing = 5.0f;
    perspective.levels = 0x80 | 2;
    perspective.flags = tools::MesherFuzzInput::kWinding | tools::MesherFuzzInput::kPerspective;
    return {{"blob.bin", blob.Encode()}, {"merging.bin", merging.Encode()}, {"perspective.bin", perspective.Encode()}};
}

std::vector<Seed> ObjectFileSeeds() {
    // A mode byte (0: an object file), then a file written by the definitions' own writer: a standing box, a sphere,
    // a capsule, a cylinder and a hull (cooked into the file), and the same as a level's file (flags 1).
    static const float kPose[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<Seed> seeds;
    for (const bool level : {false, true}) {
        PhysicsObjectImpl definition(nullptr);
        const float half[3] = {20, 30, 40};
        IPhysicsShape* shapes[5] = {NewPhysicsShape(), NewPhysicsShape(), NewPhysicsShape(), NewPhysicsShape(),
                                    NewPhysicsShape()};
        shapes[0]->CreateStandingBox(kPose, half, 0);
        shapes[1]->CreateSphere(kPose, 25, 1);
        shapes[2]->CreateCapsule(kPose, 180, 30, 2);
        shapes[3]->CreateCylinder(kPose, 100, 20, 3);
        ShapeGeometry corners;
        corners.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        shapes[4]->CreateHull(kPose, corners, 4);
        for (IPhysicsShape* shape : shapes) {
            shape->SetName("ag_part");
            definition.AddShape(shape);
        }
        if (level)
            definition.BuildFromLevel(nullptr, nullptr);  // flags 1, every shape primary
        PhysicsMemoryStream out;
        definition.Save(&out);
        Bytes seed = {0};
        const std::vector<uint8_t> file = out.Bytes();
        seed.insert(seed.end(), file.begin(), file.end());
        seeds.push_back({level ? "level_file.bin" : "object_file.bin", seed});
    }
    // Mode 1: the ragdoll collection of the writer's 15-bone body.
    const std::string ragdoll = ragdollwriter::Write(ragdollwriter::Skeleton15Collection());
    Bytes seed = {1};
    seed.insert(seed.end(), ragdoll.begin(), ragdoll.end());
    seeds.push_back({"ragdoll_collection.bin", seed});
    return seeds;
}

std::vector<Seed> FontFileSeeds() {
    // Bytes 0-1 place the change in the target's own font record and glyph sheet, byte 2 cuts the record (bit 7),
    // byte 3 the sheet (bit 7), the rest is XORed in: all zero leaves the valid pair as it is.
    std::vector<Seed> seeds;
    seeds.push_back({"valid_pair.bin", {0, 0, 0, 0}});
    // The first glyph record's size (glyph 33 at 32 * 33): 6 x 10 becomes 5 x 8.
    const uint32_t glyph = 32 * 33 + 8;
    const uint32_t hi = glyph / 37;  // the target multiplies the start by 37 (mod the pair's size)
    Bytes resized = {uint8_t(hi >> 8), uint8_t(hi), 0, 0};
    resized.resize(4 + (glyph - hi * 37) + 8, 0);
    const uint8_t oldWidth = 6, newWidth = 5, oldHeight = 10, newHeight = 8;
    resized[4 + (glyph - hi * 37)] = oldWidth ^ newWidth;
    resized[4 + (glyph - hi * 37) + 4] = oldHeight ^ newHeight;
    seeds.push_back({"resized_glyph.bin", resized});
    return seeds;
}

std::string TransferModel() {
    modelwriter::ModelWriter w(7);
    w.Helpers({});
    w.Materials({"stone"});
    modelwriter::Node floor;
    floor.name = "floor";
    floor.parts = {QuadPart(0, 0)};
    modelwriter::Node roof;
    roof.name = "roof";
    roof.parts = {QuadPart(0, 2), QuadPart(0, 3)};
    w.NodeChunk(floor);
    w.NodeChunk(roof);
    w.End();
    return w.bytes();
}

std::vector<Seed> TransferSeeds() {
    // The model the target loads (two nodes of quads over one material), baked with a few coefficient counts and saved
    // by the coefficient writer; byte 0 gives the count back to the reader.
    std::vector<Seed> seeds;
    VF_Init();
    V3DMATLIB* library = V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr);
    V3D_MatLib_Add(library, V3D_ML_MATERIALS, "stone", V3D_NewMaterial(nullptr));
    os::TempDir dir("zx_fuzz_seeds_transfer");
    dir.Write("m.v3c", TransferModel());
    const std::string prefix = dir.path() + "/";
    VF_PushPath(prefix.c_str(), nullptr);
    V3DMODEL* model = V3D_LoadModelFile(nullptr, "m.v3c", library, nullptr);
    VF_PopPath();
    static const double kBasis[4][4] = {{1, 0, 0, 0}, {0.5, 1, 0, 0}, {0.25, 0.5, 1, 0}, {0.1, 0.2, 0.3, 1}};
    const V3DTRANSFERSAMPLE samples[4] = {
        {{0, 0, 1}, kBasis[0]}, {{0, 0.6, 0.8}, kBasis[1]}, {{0.6, 0, 0.8}, kBasis[2]}, {{0, 0, -1}, kBasis[3]}};
    for (int k : {1, 4}) {
        const V3DSAMPLESET set{4, k, samples};
        for (int i = 0; model && i < V3D_GetNodeCount(model); ++i)
            V3D_BakeTransferCoeffs(V3D_GetNodeAt(model, i), model, &set);
        const std::string path = dir / "t.tc";
        if (model && V3D_SaveTransferCoeffs(model, path.c_str()))
            seeds.push_back(
                {"coefficients_" + std::to_string(k) + ".bin", Prefixed({uint8_t(k)}, tools::ReadFileBytes(path))});
    }
    V3D_SetTransferCoeffCount(0);
    V3D_FreeModel(model);
    V3D_MatLib_Free(library);
    return seeds;
}

}  // namespace fuzzseeds
