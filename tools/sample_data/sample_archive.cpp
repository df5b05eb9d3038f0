// The sample data archive writer.
#include "tools/sample_data/sample_archive.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>

#include "core/archive/archive.h"
#include "tools/archive_encoder.h"
#include "tools/demo_port.h"
#include "tools/effects_file_writer.h"
#include "tools/image_builders.h"
#include "tools/model_writer.h"
#include "tools/sample_data/sample_items.h"
#include "tools/sample_data/sample_minigames.h"
#include "tools/sample_data/sample_selection_pictures.h"
#include "tools/sample_data/sample_skin_pictures.h"
#include "tools/sample_data/sample_textures.h"
#include "tools/sample_data/sample_world.h"
#include "tools/sound_program_writer.h"

namespace sample_data {
namespace {

namespace fs = std::filesystem;

}  // namespace

// A JPEG of a vertical gradient with a lighter frame, so that its size and placement show on screen.
std::vector<uint8_t> SplashJpeg(int width, int height, uint8_t red, uint8_t green, uint8_t blue) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            const bool frame = x < 8 || y < 8 || x >= width - 8 || y >= height - 8;
            const int shade = 64 + 128 * y / height;
            p[0] = frame ? 230 : static_cast<uint8_t>(red * shade / 255);
            p[1] = frame ? 230 : static_cast<uint8_t>(green * shade / 255);
            p[2] = frame ? 230 : static_cast<uint8_t>(blue * shade / 255);
        }
    }
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &rgb[static_cast<size_t>(info.next_scanline) * width * 3];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> bytes(out, out + outSize);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

std::vector<uint8_t> BodyModel(float height) {
    const float lo[3] = {-30, -20, 0}, hi[3] = {30, 20, height};
    modelwriter::ModelWriter w(6);
    w.Helpers({});
    w.Materials({"body"});
    // The root node is "base", as every model's: the scene places an object's model by it.
    w.NodeChunk(BoxNode("base", "", lo, hi));
    w.BoundsChunk(lo, hi);
    w.End();
    const std::string& bytes = w.bytes();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

namespace {

// A 32-bit TGA, rows bottom first, every texel the same colour.
std::vector<uint8_t> SolidTga(int width, int height, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    std::vector<uint8_t> texels;
    for (int i = 0; i < width * height; ++i)
        texels.insert(texels.end(), {blue, green, red, alpha});
    return tools::MakeTga(2, 32, width, height, false, texels);
}

// Two 32 x 32 cursor pictures side by side: a white arrow-like wedge with a black edge, transparent elsewhere.
std::vector<uint8_t> CursorSheet() {
    constexpr int kWidth = 64, kHeight = 32;
    std::vector<uint8_t> texels(static_cast<size_t>(kWidth) * kHeight * 4, 0);
    for (int row = 0; row < kHeight; ++row) {
        const int y = kHeight - 1 - row;  // bottom-up rows
        for (int x = 0; x < kWidth; ++x) {
            const int cx = x % 32;
            const bool inside = cx <= y / 2 && y < 20;
            const bool edge = inside && (cx == y / 2 || cx == 0 || y == 19);
            uint8_t* p = &texels[(static_cast<size_t>(row) * kWidth + x) * 4];
            if (inside) {
                const uint8_t v = edge ? 0 : 255;
                p[0] = p[1] = p[2] = v;
                p[3] = 255;
            }
        }
    }
    return tools::MakeTga(2, 32, kWidth, kHeight, false, texels);
}

// A lobby background: a vertical gradient of the colour with a lighter frame.
std::vector<uint8_t> BackgroundTga(uint8_t red, uint8_t green, uint8_t blue) {
    constexpr int kSide = 256;
    std::vector<uint8_t> texels(static_cast<size_t>(kSide) * kSide * 4);
    for (int row = 0; row < kSide; ++row) {
        const int shade = 64 + 128 * row / kSide;
        for (int x = 0; x < kSide; ++x) {
            uint8_t* p = &texels[(static_cast<size_t>(row) * kSide + x) * 4];
            const bool frame = x < 4 || row < 4 || x >= kSide - 4 || row >= kSide - 4;
            p[0] = frame ? 230 : static_cast<uint8_t>(blue * shade / 255);
            p[1] = frame ? 230 : static_cast<uint8_t>(green * shade / 255);
            p[2] = frame ? 230 : static_cast<uint8_t>(red * shade / 255);
            p[3] = 255;
        }
    }
    return tools::MakeTga(2, 32, kSide, kSide, false, texels);
}

// The lobby's button pictures on one sheet: a row of 32 texels per button ("login", "cancel", "play", "logout",
// "send", "back"), each 80 x 24 in three states (up, down, hover) side by side: a frame around a fill of the
// button's own colour, darker when pressed, lighter under the pointer, with the button's word on it.
std::vector<uint8_t> ButtonSheetTga() {
    constexpr int kSide = 256, kWidth = 80, kHeight = 24;
    struct Button {
        const char* word;
        uint8_t rgb[3];
    };
    constexpr Button kButtons[6] = {{"LOGIN", {60, 140, 60}},   {"CANCEL", {140, 60, 60}}, {"PLAY", {60, 100, 170}},
                                    {"LOGOUT", {150, 110, 50}}, {"SEND", {60, 140, 140}},  {"BACK", {110, 80, 150}}};
    constexpr int kStateShade[3] = {100, 60, 140};  // percent
    std::vector<uint8_t> texels(static_cast<size_t>(kSide) * kSide * 4, 0);
    for (int button = 0; button < 6; ++button) {
        for (int state = 0; state < 3; ++state) {
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const int top = button * 32 + y;  // from the sheet's top
                    const int row = kSide - 1 - top;  // bottom-up rows
                    uint8_t* p = &texels[(static_cast<size_t>(row) * kSide + state * kWidth + x) * 4];
                    uint8_t rgba[4];
                    ButtonFacePixel(kButtons[button].word, kButtons[button].rgb, kStateShade[state], kWidth, kHeight, x,
                                    y, rgba);
                    p[0] = rgba[2], p[1] = rgba[1], p[2] = rgba[0], p[3] = rgba[3];  // blue, green, red, alpha
                }
            }
        }
    }
    return tools::MakeTga(2, 32, kSide, kSide, false, texels);
}

// The channel groups the client creates by name at start-up, with no effects.
std::vector<uint8_t> EffectsFile() {
    effects_tools::EffectsFile file;
    for (const char* name : {"SFX", "Music", "Ambient", "Speech", "UI"})
        file.groups.push_back({-1, name, 0, 1.0f, {}});
    return effects_tools::WriteEffectsFile(file);
}

// The list file next to the programs: one directional group, the crowd, whose three kinds of voices give way to
// one roar when enough of them come from one side.
std::vector<uint8_t> SoundListFile() {
    sound_tools::ListFile list;
    list.groups.push_back({5, 200.0f, 0, "crowd_roar.wav", {"crowd_cheer.wav", "crowd_clap.wav", "crowd_boo.wav"}});
    const std::string text = list.Text();
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Archive paths are absolute with forward slashes; every folder above the file must exist first.
std::string ArchivePath(const std::string& name) {
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back(0);
    buffer.push_back(0);
    yfsNormalizePath(buffer.data());
    std::string path = buffer.data();
    return path.empty() || path[0] != '/' ? "/" + path : path;
}

bool Add(yfsArchive* archive, const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = ArchivePath(name);
    int code = yfsOK;
    for (size_t slash = path.find('/', 1); slash != std::string::npos && code == yfsOK;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (!yfsDirExists(archive, folder.c_str(), nullptr))
            code = yfsMkdir(archive, folder.c_str());
    }
    // Compressed, as the shipped archive keeps most of its files.
    archive_tools::EncodeOptions options;
    options.compress = true;
    options.keyPath = path;
    if (code == yfsOK)
        code = archive_tools::AddEncodedFile(archive, path.c_str(), bytes.data(), bytes.size(), options);
    if (code != yfsOK)
        std::fprintf(stderr, "sample_data: cannot add %s (%d)\n", name.c_str(), code);
    return code == yfsOK;
}

}  // namespace

const char* SourceFilesFolder() {
    return ZX_SAMPLE_DATA_FILES;
}

// The sound programs the lobby, the photo click and the weather's thunder play: each waits a tenth of a second and
// ends (the sample data carries no recordings for them); the rain loop waits a second and starts again until it is
// stopped.
std::vector<uint8_t> SoundProgramArchive() {
    const std::string wait = sound_tools::Code().Op(4).I(100).I(100).Op(0).bytes();
    const std::string loop = sound_tools::Code().Op(4).I(1000).I(1000).Op(5).I(0).bytes();
    std::vector<std::pair<std::string, std::string>> programs;
    for (const char* name : {"lobby_button", "snapshot", "thunder0", "thunder1", "thunder2", "thunder3", "footstep_walk"})
        programs.emplace_back(name, sound_tools::Program({{"x"}, wait, 2000.0f, {}}));
    programs.emplace_back("rain", sound_tools::Program({{"x"}, loop, 2000.0f, {}}));
    // The world sound's music themes and the warden's emitter loop the same way; the emitter is heard within 400
    // units. The ambience themes loop their recording, then wait a second at a time until they are stopped.
    for (const char* name : {"meadow_music", "hill_music"})
        programs.emplace_back(name, sound_tools::Program({{"x"}, loop, 2000.0f, {}}));
    sound_tools::Code ambience;
    ambience.Op(20).I(0).I(0).I(0).I(0);
    const int32_t waitAt = ambience.Here();
    ambience.Op(4).I(1000).I(1000).Op(5).I(waitAt);
    programs.emplace_back("meadow_ambience",
                          sound_tools::Program({{kMeadowAmbienceSound}, ambience.bytes(), 2000.0f, {}}));
    programs.emplace_back("hill_ambience", sound_tools::Program({{kHillAmbienceSound}, ambience.bytes(), 2000.0f, {}}));
    programs.emplace_back("warden_hum", sound_tools::Program({{"x"}, loop, kWardenHumRange, {}}));
    const std::string bytes = sound_tools::Archive(programs);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// "sounds\worldsounds.dat": the meadow around the start with the mound ahead on the right as a hill region nested
// in it, and the warden's emitter beside the standing character.
std::vector<uint8_t> WorldSoundsFile() {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "version 3\n"
                  "region meadow_music meadow_ambience 3 300 1500 400 0 -1 4\n"
                  "%.0f %.0f\n%.0f %.0f\n%.0f %.0f\n%.0f %.0f\n"
                  "region hill_music hill_ambience 3 200 800 200 0 -1 4\n"
                  "%.0f %.0f\n%.0f %.0f\n%.0f %.0f\n%.0f %.0f\n"
                  "emitter warden_hum %.0f %.0f %.0f 0\n",
                  kMeadow[0], kMeadow[1], kMeadow[2], kMeadow[1], kMeadow[2], kMeadow[3], kMeadow[0], kMeadow[3],
                  kHillRegion[0], kHillRegion[1], kHillRegion[2], kHillRegion[1], kHillRegion[2], kHillRegion[3],
                  kHillRegion[0], kHillRegion[3], kWardenHum[0], kWardenHum[1],
                  GroundHeight(kWardenHum[0], kWardenHum[1]) + 100);
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

bool WriteSampleArchive(const std::string& filesFolder, const std::string& output,
                        const std::map<std::string, std::vector<uint8_t>>& extra, bool withWorld) {
    std::error_code ignored;
    fs::remove(output, ignored);
    int error = yfsOK;
    yfsArchive* dir = yfsOpenArchive(output.c_str(), kYfsOpenCreate, &error, nullptr);
    if (!dir) {
        std::fprintf(stderr, "sample_data: cannot create %s (%d)\n", output.c_str(), error);
        return false;
    }
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<fs::path> paths;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(filesFolder, ignored)) {
        if (entry.is_regular_file())
            paths.push_back(entry.path());
    }
    for (const fs::path& path : paths) {
        std::string name = fs::relative(path, filesFolder).generic_string();
        std::replace(name.begin(), name.end(), '/', '\\');
        files[name] = tools::ReadFileBytes(path.string());
    }
    files["Images\\white.tga"] = SolidTga(8, 8, 255, 255, 255, 255);
    files["Images\\cursors.tga"] = CursorSheet();
    // Power-of-two sides: the texture loader rounds other sides down.
    files["Images\\splash1.jpg"] = SplashJpeg(512, 512, 90, 120, 200);
    files["Images\\splash1_wide.jpg"] = SplashJpeg(1024, 512, 90, 120, 200);
    files["Images\\splash2.jpg"] = SplashJpeg(512, 512, 200, 140, 80);
    files["Images\\lobby_background.tga"] = BackgroundTga(70, 100, 170);
    files["Images\\lobby_background1.tga"] = BackgroundTga(60, 140, 90);
    files["Images\\lobby_background3.tga"] = BackgroundTga(120, 80, 150);
    files["Images\\lobby_buttons.tga"] = ButtonSheetTga();
    files["sounds\\effects._es"] = EffectsFile();
    files["models\\hmm.v3c"] = BodyModel(kMaleBodyHeight);
    files["models\\hmf.v3c"] = BodyModel(kFemaleBodyHeight);
    files["sounds\\sonmarch._ar"] = SoundProgramArchive();
    files["sounds\\worldsounds.dat"] = WorldSoundsFile();
    files[kMeadowAmbienceFile] = ToneRecording(110.0, 1.0, 600);
    files[kHillAmbienceFile] = ToneRecording(165.0, 1.0, 600);
    files["sounds\\sndprogs._fl"] = SoundListFile();
    // The interface library names the terrain and sky textures whether or not the world is written.
    files.merge(WorldTextureFiles());
    files.merge(SelectionPictureFiles());
    files.merge(SkinControlFiles());
    // The game skin names the items' fallback icon; the items' icons go with it.
    files.merge(SampleItemFiles());
    files.merge(MiniGameFiles());
    if (withWorld)
        files.merge(SampleWorldFiles());
    for (const auto& [name, bytes] : extra)
        files[name] = bytes;
    bool ok = true;
    for (const auto& [name, bytes] : files)
        ok = Add(dir, name, bytes) && ok;
    return yfsCloseArchive(dir) == yfsOK && ok;
}

bool WriteSkinLayout(const std::string& folder) {
    std::error_code ignored;
    const fs::path skin = fs::path(folder) / "Skins" / "Default";
    fs::create_directories(skin, ignored);
    std::ofstream layout(skin / "wnd.ini", std::ios::binary | std::ios::trunc);
    const std::string text = SkinLayoutFile();
    if (!(layout << text) || !layout.flush()) {
        std::fprintf(stderr, "sample_data: cannot write %s\n", (skin / "wnd.ini").string().c_str());
        return false;
    }
    return true;
}

bool WriteDefaultSettings(const std::string& path) {
    std::error_code error;
    if (fs::exists(path, error))
        return true;
    const fs::path folder = fs::path(path).parent_path();
    if (!folder.empty())
        fs::create_directories(folder, error);
    std::ofstream file(path, std::ios::binary);
    file << "[LOGIN]\nSERVER=127.0.0.1\nPORT=" << zxtest::kDemoPort << "\n";
    file.close();
    if (!file) {
        std::fprintf(stderr, "sample_data: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace sample_data
