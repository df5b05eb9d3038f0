// Material library media: the PROCTEX, MOVIE and OBJECT blocks, the per-frame update with movie sounds, material-set
// selection and the Flash and movie play controls, with recording fakes of the sound owner, Flash layer and hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "render/material.h"
#include "render/matlib_update.h"
#include "render/media_owners.h"
#include "render/movie_texture.h"
#include "render/overlay.h"
#include "render/proctex.h"
#include "render/tests/matlib_fixture.h"
#include "tools/avi_builder.h"
#include "tools/matpack_builder.h"
#include "tools/test_rows.h"

using namespace mltest;

namespace {

// ---- Recording fakes ------------------------------------------------------------------------------------------------
struct FakeSound {
    // Path as the library passed it; the fake never opens the file.
    std::string file;
    int volume;
    // True when SoundPlay was given a position pointer; otherwise position stays all zero.
    bool positional;
    float position[3];
    bool paused = false;
};
// State shared by the sound callbacks and both hooks. A test sets refuse, positionMs and lengthMs
// as inputs and reads the rest as results; SetUp replaces the whole object, so nothing carries
// over between tests.
struct SoundWorld {
    bool refuse = false;
    int positionMs = 0;
    int lengthMs = 0;
    int plays = 0;
    // Owns the playing sounds: SoundPlay adds, SoundStop removes and deletes. TearDown expects it
    // to be empty.
    std::vector<FakeSound*> live;
    std::vector<std::string> events;  // hook reports and stops
};
SoundWorld g_sounds;

// Plays are counted before the refusal check, so failed attempts show up in plays too. A loop
// count other than -1 is refused as well, which makes any test needing a handle also prove that
// the library asks for -1.
void* SoundPlay(const char* file, int loops, int volume, const float* position, float, float) {
    g_sounds.plays++;
    if (g_sounds.refuse || loops != -1)
        return nullptr;
    auto* s = new FakeSound{file, volume, position != nullptr, {}};
    if (position)
        std::copy(position, position + 3, s->position);
    g_sounds.live.push_back(s);
    return s;
}
// Logs into the same list as the hooks, so a test can check whether a report came before or after
// the stop. The handle is deleted here and must not be dereferenced afterwards.
void SoundStop(void* p) {
    g_sounds.events.push_back("stop");
    std::erase(g_sounds.live, static_cast<FakeSound*>(p));
    delete static_cast<FakeSound*>(p);
}
int SoundPosition(void*) {
    return g_sounds.positionMs;
}
int SoundLength(void*) {
    return g_sounds.lengthMs;
}
void SoundPause(void* p, int paused) {
    static_cast<FakeSound*>(p)->paused = paused != 0;
}
void SoundMove(const float* position, void* p) {
    std::copy(position, position + 3, static_cast<FakeSound*>(p)->position);
}
// Writes one line per report, such as "sound 1 handle ctx" or "sound 1 none". It only tests the
// handle for null, because a report can arrive after SoundStop has deleted the sound.
void SoundHook(void* context, void* sound, int kind) {
    g_sounds.events.push_back("sound " + std::to_string(kind) + (sound ? " handle" : " none") +
                              (context ? " ctx" : ""));
}
// Produces lines such as "FlashSysEvent pause ui.swf". The cast requires a fixture FakeObject, so
// a FakeFlash from the drawing test must not reach this hook.
void CommandHook(void*, void* flash, const char* event, const char* argument, void*) {
    g_sounds.events.push_back(std::string(event) + " " + argument + " " + static_cast<FakeObject*>(flash)->name);
}

// Flash instances are the fixture's FakeObjects; their flags word is the state bits (bit 0 the fixture's pause).
uint32_t* FlashBits(void* p) {
    // Hands out the address of the object's own flags, so the library's writes land where the
    // tests read them.
    return reinterpret_cast<uint32_t*>(&static_cast<FakeObject*>(p)->flags);
}
// Leaves the flags alone: a change of bit 0 seen by a test was made by the library, not by this
// callback.
void FlashToggle(void* p) {
    static_cast<FakeObject*>(p)->volume += 1;  // counts toggles
}

// Fixture for the media tests. It installs the fakes around the base fixture and supplies two
// small movies and a sound file; tests reach the library through Parse and look at the effects in
// g_sounds.
class MatLibMediaTest : public MatLibTest {
protected:
    void SetUp() override {
        MatLibTest::SetUp();
        V3D_MovieSystemInit();
        g_sounds = SoundWorld{};
        // Static because it is handed over by address and the sound callbacks are needed long
        // after SetUp returns.
        static const V3DSOUNDOWNER sound = {SoundPlay, SoundStop, SoundPosition, SoundLength, SoundPause, SoundMove};
        V3D_SetSoundOwner(&sound);
        V3DFLASHCONTROL flash{};
        flash.stateBits = FlashBits;
        flash.togglePause = FlashToggle;
        // Both toggle entries share one counter, so a test sees how many toggles happened but not
        // which of the two was called.
        flash.movieToggle = FlashToggle;
        V3D_SetFlashControl(&flash);
        V3D_MovieSoundHook = SoundHook;
        V3D_MovieCommandHook = CommandHook;
        // Ten 2x2 frames of 12 bytes (three per pixel) at 10 frames a second: one.avi lasts 1000
        // ms and each frame covers 100 ms. Frame f is filled with the value f * 20, so the last
        // one holds 180.
        tools::AviVideo v;
        v.width = v.height = 2;
        v.rate = 10;
        for (int f = 0; f < 10; ++f)
            v.frames.push_back(std::vector<uint8_t>(12, uint8_t(f * 20)));
        PutBytes("one.avi", tools::MakeAvi(v));
        // Keeps the first four frames, so two.avi lasts 400 ms.
        v.frames.resize(4);
        PutBytes("two.avi", tools::MakeAvi(v));
        Put("one.wav", "RIFF");
    }
    // The libraries go first, while the sound and Flash callbacks are still installed, since
    // freeing one may have to stop a sound. Only then can the live list show a leaked handle. The
    // callbacks, hooks and movie system follow, and the base fixture comes last.
    void TearDown() override {
        for (V3DMATLIB* lib : libs_)
            V3D_MatLib_Free(lib);
        // Drops the freed pointers before the base TearDown runs.
        libs_.clear();
        EXPECT_TRUE(g_sounds.live.empty());
        V3D_MovieSoundHook = nullptr;
        V3D_MovieCommandHook = nullptr;
        V3D_SetSoundOwner(nullptr);
        V3D_SetFlashControl(nullptr);
        V3D_MovieSystemShutdown();
        MatLibTest::TearDown();
    }
    // Returns null for an entry listed without a movie, so callers check the result before using
    // it where a movie is expected.
    static V3DMOVIE* Movie(V3DMATLIB* lib, int index = 0) {
        void* data = nullptr;
        V3D_ListGetAt(lib->movies, index, nullptr, &data);
        return static_cast<V3DMOVIE*>(data);
    }
};

// ---- Blocks ---------------------------------------------------------------------------------------------------------
struct BlockCase {
    const char* name;
    const char* text;
    // Only the ending is compared, so text placed before the message does not matter to a row.
    const char* error;  // expected message ending, or "" for success
};

// Each row is one block appended to the prelude in Check. The sizes 48 and 3 are not powers of two
// and are refused, while 4, 8, 64 and 128 pass in this group of tests. SecondFire shows that FIRE
// and WATER count as the same slot: a block holds one of them.
const BlockCase kBlockCases[] = {
    BlockCase{"Fire", "PROCTEX f {\n  PALETTE pal\n  SIZE (4, 8)\n  FIRE {\n    RISING TRUE\n  }\n}\n", ""},
    BlockCase{"IllegalHeight", "PROCTEX f {\n  SIZE (64, 48)\n}\n", "illegal height"},
    BlockCase{"IllegalWidth", "PROCTEX f {\n  SIZE (3)\n}\n", "illegal width"},
    BlockCase{"UnknownPalette", "PROCTEX f {\n  PALETTE none\n}\n", "palette not defined"},
    BlockCase{"FireWithoutPalette", "PROCTEX f {\n  FIRE {\n  }\n}\n", "PTexFire create failure"},
    BlockCase{"SecondFire", "PROCTEX f {\n  PALETTE pal\n  SIZE (4, 4)\n  FIRE {\n  }\n  WATER {\n  }\n}\n",
              "redefinition attempted"},
    BlockCase{"FireOtherWord", "PROCTEX f {\n  PALETTE pal\n  SIZE (4, 4)\n  FIRE {\n    SIZE\n  }\n}\n",
              "syntax error"},
    BlockCase{"AudioFirst", "MOVIE mv {\n  AUDIO one.wav\n  FILE one.avi\n}\n",
              "movie filename must be specified first!"},
    BlockCase{"MovieSize", "MOVIE mv {\n  SIZE 4\n}\n", "missing width/height values"},
    BlockCase{"MovieRange", "MOVIE mv {\n  RANGE 4\n}\n", "missing min/max ranges"},
    BlockCase{"ObjectFile", "OBJECT o {\n  FILE none.v3o\n}\n", "error loading V3O 'none.v3o'"},
    BlockCase{"ObjectAnimate", "OBJECT o {\n  ANIMATE SIDEWAYS\n}\n", "syntax error"},
};

// Deriving from the fixture gives Check access to the protected Parse and error_; Check itself is
// public because the row lambda calls it from outside the class.
class MatLibMediaBlockRow : public MatLibMediaTest {
public:
    void Check(const BlockCase& c) {
        // Defines the names "pal" and "back" ahead of the row's block, so a PALETTE pal line
        // resolves and only the row's own mistake can fail the parse.
        const std::string prelude = "PALETTE pal {\n  INDEX 0 (1,2,3)\n}\nTEXTURE back {\n  FILE red.tga\n}\n";
        V3DMATLIB* lib = Parse(prelude + c.text);
        if (!*c.error) {
            EXPECT_NE(lib, nullptr) << error_;
            return;
        }
        EXPECT_EQ(lib, nullptr);
        // Must be an ASSERT: with a shorter message the unsigned subtraction below would wrap and
        // substr would throw.
        ASSERT_GE(error_.size(), std::strlen(c.error));
        EXPECT_EQ(error_.substr(error_.size() - std::strlen(c.error)), c.error) << error_;
    }
};

TEST(MatLibMediaBlockTest, ReadsOrFailsWithItsMessage) {
    for (const BlockCase& c : kBlockCases) {
        SCOPED_TRACE(c.name);
        // A new fixture per row keeps one row's library, error text and files from affecting the
        // next; SCOPED_TRACE names the row in a failure.
        testrows::OnFreshFixture<MatLibMediaBlockRow>([&](MatLibMediaBlockRow& row) { row.Check(c); });
    }
}

TEST_F(MatLibMediaTest, ProcTexBlocksMakeFireAndWaterTextures) {
    const std::string prelude = "PALETTE pal {\n  INDEX 0 (1,2,3)\n}\nTEXTURE back {\n  FILE red.tga\n}\n";
    // The line starting with a slash inside FIRE must be skipped as a comment. RISING FALSE and
    // RISEWRAP TRUE are given so that both words are seen to be read, each with a different value.
    V3DMATLIB* lib = Parse(prelude +
                           "PROCTEX fire {\n  PALETTE pal\n  SIZE (64)\n  FIRE {\n  / comment\n    RISING FALSE\n"
                           "    RISEWRAP TRUE\n  }\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    void* data = nullptr;
    ASSERT_EQ(V3D_ListFind("fire", lib->procTextures, nullptr, &data), 1);
    auto* fire = static_cast<V3DPTEXFIRE*>(data);
    EXPECT_EQ(fire->kind, V3D_PTEX_FIRE);
    EXPECT_EQ(fire->width, 64);
    EXPECT_EQ(fire->height, 128);  // one SIZE value: the height stays 128
    EXPECT_EQ(fire->rising, 0);
    EXPECT_EQ(fire->riseWrap, 1);
    // A procedural texture is found by name through the same lookup as a file texture, so
    // materials can refer to either.
    EXPECT_EQ(V3D_MatLib_FindTexture("fire", lib), fire->texture);
    // Clears calls recorded while the library was built, so the count below covers the update
    // alone.
    gfx::record::ClearLog();
    V3D_MatLib_Update(lib, 0.0f);  // procedural textures step whatever the time step
    EXPECT_EQ(rtest::Count("LockRect"), 1);

    // Water draws into two-byte texels; its source texture must have its size.
    const V3DFORMAT* f16 = V3D_GetFormatByCode(V3D_FMT_R5G6B5);
    ASSERT_NE(f16, nullptr);
    // "back" comes from red.tga and matches side 4 but not side 8, so the same text gives one
    // success and one size mismatch.
    for (int side : {4, 8}) {
        Put("w.kxm", prelude + "PROCTEX w {\n  PALETTE pal\n  SIZE (" + std::to_string(side) + ", " +
                         std::to_string(side) + ")\n  WATER {\n    TEXTURE back\n  }\n}\n");
        char error[512];
        // Calls the parser directly to pass the 16-bit format for all four format arguments. The
        // result therefore goes round the Parse helper, and the test frees it itself.
        V3DMATLIB* water =
            V3D_MatLib_Parse("w.kxm", nullptr, nullptr, error, sizeof error, f16, f16, f16, f16, nullptr);
        if (side == 4) {
            ASSERT_NE(water, nullptr) << error;
            auto* w = static_cast<V3DPTEXWATER*>(water->procTextures->head->data);
            EXPECT_EQ(w->kind, V3D_PTEX_WATER);
            EXPECT_EQ(w->background, V3D_MatLib_FindTexture("back", water));
            V3D_MatLib_Free(water);
        } else {
            EXPECT_EQ(water, nullptr);
            EXPECT_NE(std::string(error).find("texture size mismatch"), std::string::npos) << error;
        }
    }
}

// Covers the values a MOVIE block stores and the ways a file can be absent. SIZE and VOLUME may
// stand before the first FILE, unlike AUDIO, and volume 300 is clamped to 255.
TEST_F(MatLibMediaTest, MovieBlocksBuildStoppedPlaylistsWithAudio) {
    V3DMATLIB* lib = Parse(
        "MOVIE mv {\n  SIZE (8, 4)\n  VOLUME 300\n  FILE one.avi\n  FILE two.avi\n  FILE gone.avi\n"
        "  AUDIO one.wav\n  RANGE (5)\n}\nMOVIE empty {\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    V3DMOVIE* m = Movie(lib);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->width, 8);
    EXPECT_EQ(m->height, 4);
    EXPECT_EQ(m->volume, 255);
    EXPECT_EQ(m->playing, 0);
    EXPECT_EQ(V3D_MovieGetCount(m), 2);  // a file found nowhere is not listed
    EXPECT_EQ(V3D_MatLib_Count(lib, V3D_ML_MOVIES), 2);
    EXPECT_EQ(Movie(lib, 1), nullptr);  // a block without FILE lists a null movie
    EXPECT_EQ(V3D_MatLib_HasMovieAudio(lib), 1);
    // RANGE with a single value sets the minimum only; the maximum stays 10000.
    EXPECT_FLOAT_EQ(lib->soundRangeMin, 5.0f);
    EXPECT_FLOAT_EQ(lib->soundRangeMax, 10000.0f);
    EXPECT_EQ(V3D_MatLib_FindTexture("mv", lib), m->texture);

    // With the movie system down, a file that does exist fails the whole parse, whereas the
    // missing gone.avi above was merely left out. TearDown shuts the system down a second time.
    V3D_MovieSystemShutdown();
    EXPECT_EQ(Parse("MOVIE mv {\n  FILE one.avi\n}\n", nullptr, "off.kxm"), nullptr);
    EXPECT_NE(error_.find("error loading movie 'one.avi'"), std::string::npos) << error_;
}

TEST_F(MatLibMediaTest, ObjectBlocksSetClassAnimationAndTheStaticBit) {
    tools::V3o o;
    // The object file names material "m", which the text defines before the OBJECT block; the last
    // check needs that link.
    o.materialLines = {"m"};
    o.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    o.triangles.resize(1);
    PutBytes("box.v3o", tools::MakeV3o(o));
    V3DMATLIB* lib = Parse(
        "MATERIAL m {\n}\nOBJECT door {\n  FILE box.v3o\n  CLASS DOOR\n}\n"
        "OBJECT lift {\n  ANIMATE Z_OFFSET\n  VALUE {\n    LINEAR 1000 (4)\n  }\n  PARAMS (1, 2, 3, 4)\n}\n"
        "OBJECT turn {\n  PARAMS {\n    LINEAR 1000 (1, 1, 1, 1)\n  }\n  DROP (2)\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    struct Case {
        const char* name;
        int32_t animate;
        int32_t objectClass;
        float params0, params1;
        bool loaded;
    };
    // CLASS DOOR alone yields class 1, animation 1 and the parameters 500 and -900. "lift" has a
    // VALUE animation and so lacks the static bit, while "turn" animates only PARAMS and keeps it.
    // An object without FILE is still recorded, with loaded at 0.
    for (const Case& c : {Case{"door", 1 | V3D_OVERLAY_STATIC, 1, 500, -900, true}, Case{"lift", 5, 0, 1, 2, false},
                          Case{"turn", V3D_OVERLAY_STATIC, 0, 0, 0, false}}) {
        auto* r = static_cast<V3DOVERLAYRECORD*>(V3D_MatLib_FindIn(lib, V3D_ML_OVERLAYS, c.name));
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_EQ(r->animate, c.animate) << c.name;
        EXPECT_EQ(r->objectClass, c.objectClass) << c.name;
        EXPECT_EQ(r->loaded != 0, c.loaded) << c.name;
        // The parameters of "turn" come from an animation, so its two zeros in the table are
        // fillers and are not compared.
        if (c.name != std::string("turn")) {
            EXPECT_FLOAT_EQ(r->params[0], c.params0) << c.name;
            EXPECT_FLOAT_EQ(r->params[1], c.params1) << c.name;
        }
    }
    auto* door = static_cast<V3DOVERLAYRECORD*>(V3D_MatLib_FindIn(lib, V3D_ML_OVERLAYS, "door"));
    ASSERT_NE(door->object, nullptr);
    // The triangle must point at the library's own material, not at a copy.
    EXPECT_EQ(door->object->triangles[0].material, V3D_MatLib_FindMaterial(lib, "m"));
}

// ---- Material sets --------------------------------------------------------------------------------------------------
TEST_F(MatLibMediaTest, MaterialSetSelectionChoosesEachChainsVariant) {
    // Text chains have their newest definition at the head: "m" is [night 2, default 1], "q" [default 4, default 3].
    V3DMATLIB* lib = Parse(
        "MATERIAL m {\n  SHINE (1)\n}\nMATERIAL q {\n  SHINE (3)\n}\nMATERIAL q {\n  SHINE (4)\n}\n"
        "MATERIALSET night\nMATERIAL m {\n  SHINE (2)\n}\nMATERIALSET day\nMATERIAL d {\n  SHINE (5)\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    struct Case {
        const char* name;
        float m, q;
        bool selected;
    };
    const Case cases[] = {
        {"night", 2, 3, true},     // q has no night variant: its last default variant
        {"day", 1, 3, true},       // m neither
        {"unknown", 1, 4, false},  // nothing selected: the first default variant
        {nullptr, 1, 4, false},
    };
    // The order of the cases matters: "day" after "night" shows m going back from 2 to 1, so an
    // earlier choice does not stick. For q, a known set without a variant takes 3 from the end of
    // the chain, and an unknown set takes 4 from its head.
    for (const Case& c : cases) {
        V3D_MatLib_SelectMaterialSet(lib, c.name);
        const char* label = c.name ? c.name : "(none)";
        EXPECT_FLOAT_EQ(V3D_MatLib_FindMaterial(lib, "m")->active->shine, c.m) << label;
        EXPECT_FLOAT_EQ(V3D_MatLib_FindMaterial(lib, "q")->active->shine, c.q) << label;
        EXPECT_EQ(lib->selectedSet != nullptr, c.selected) << label;
        // A chain with no default variant keeps what it had.
        EXPECT_FLOAT_EQ(V3D_MatLib_FindMaterial(lib, "d")->active->shine, 5.0f) << label;
    }
    // The same choice on a single chain. The loop left m on its default, so the 2 seen after
    // "night" is a real change.
    V3DMATERIAL* m = V3D_MatLib_FindMaterial(lib, "m");
    V3D_SelectChainVariantByName(m, "night", nullptr);
    EXPECT_FLOAT_EQ(m->active->shine, 2.0f);
    V3D_SelectChainVariantByName(m, "day", nullptr);  // no match, no fallback: unchanged
    EXPECT_FLOAT_EQ(m->active->shine, 2.0f);
    // With a third argument the missed name does fall back, here to the default variant with shine
    // 1.
    V3D_SelectChainVariantByName(m, "day", m);
    EXPECT_FLOAT_EQ(m->active->shine, 1.0f);
}

TEST_F(MatLibMediaTest, MaterialSetNamesSwitchMoviesAndFlash) {
    V3DMATLIB* lib = Parse("MOVIE mv {\n  FILE one.avi\n  FILE two.avi\n}\nFLASH f {\n  FILE ui.swf\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    V3DMOVIE* m = Movie(lib);
    void* flashData = nullptr;
    V3D_ListGetAt(lib->flashMovies, 0, nullptr, &flashData);
    auto* flash = static_cast<FakeObject*>(flashData);
    // Starts Flash unpaused with the toggle counter at zero, so the table can hold absolute
    // values.
    flash->flags = 0;
    flash->volume = 0;
    struct Case {
        const char* name;
        int current;
        int playing;
        int flashBit;
        int toggles;  // running count
    };
    // The rows run in order on the same objects. "nomovie" stops playback but keeps entry 1, and
    // the other names start a movie. A toggle is counted only when the Flash state changes:
    // "noflash" makes it 1, "noflashX" makes it 2, and the later rows leave it there.
    const Case cases[] = {
        {"movie1", 1, 1, 0, 0},  {"nomovie", 1, 0, 0, 0},
        {"noflash", 0, 1, 1, 1}, {"noflashX", 0, 1, 0, 2},  // only the exact word stops Flash
        {"movieX", 0, 1, 0, 2},  {"movie3", 0, 1, 0, 2},    // file 3 does not exist: entry 0
        {nullptr, 0, 1, 0, 2},
    };
    for (const Case& c : cases) {
        // Moves the movie off zero before each selection, so a time of 0 afterwards proves a
        // rewind.
        V3D_MovieSetTime(m, 50);
        V3D_MatLib_SelectMaterialSet(lib, c.name);
        const char* label = c.name ? c.name : "(none)";
        EXPECT_EQ(m->current, c.current) << label;
        EXPECT_EQ(m->playing, c.playing) << label;
        if (c.playing) {
            EXPECT_FLOAT_EQ(m->time, 0.0f) << label;
        }
        EXPECT_EQ(flash->flags & 1, c.flashBit) << label;
        EXPECT_EQ(int(flash->volume), c.toggles) << label;
    }
}

// ---- Update with movie sounds ---------------------------------------------------------------------------------------
TEST_F(MatLibMediaTest, AMovieWithAudioFollowsItsSound) {
    V3DMATLIB* lib = Parse("MOVIE mv {\n  FILE one.avi\n  AUDIO one.wav\n  VOLUME 90\n  RANGE (2, 50)\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    int context = 0;
    // The library passes this pointer to the sound hook during updates; the "ctx" in the events
    // shows that it arrived.
    lib->sceneObject = &context;
    V3DMOVIE* m = Movie(lib);
    V3D_MatLib_SelectMaterialSet(lib, nullptr);  // start it

    // A sound that cannot start: time 0, tried again next frame.
    g_sounds.refuse = true;
    // By its own clock the movie would be at 300 ms; the time of 0 shows that a movie with audio
    // waits for its sound.
    V3D_MatLib_Update(lib, 0.3f);
    EXPECT_EQ(m->sound, nullptr);
    EXPECT_FLOAT_EQ(m->time, 0.0f);
    V3D_MatLib_Update(lib, 0.3f);
    EXPECT_EQ(g_sounds.plays, 2);
    EXPECT_EQ(g_sounds.events, (std::vector<std::string>{"sound 1 none ctx", "sound 1 none ctx"}));
    g_sounds.events.clear();

    g_sounds.refuse = false;
    const double where[3] = {1, 2, 3};
    // Set before the sound exists, so the library has to keep the position and pass it on when the
    // sound starts.
    V3D_MatLib_SetSoundPosition(lib, where);
    // The sound reports 250 ms while the step is only 16 ms, so the time must come from the sound.
    // At 100 ms a frame that is frame 2.
    g_sounds.positionMs = 250;
    g_sounds.lengthMs = 0;  // no length: 1000 ms
    V3D_MatLib_Update(lib, 0.016f);
    ASSERT_NE(m->sound, nullptr);
    auto* sound = static_cast<FakeSound*>(m->sound);
    EXPECT_EQ(sound->volume, 90);
    EXPECT_TRUE(sound->positional);
    EXPECT_FLOAT_EQ(sound->position[2], 3.0f);
    EXPECT_FLOAT_EQ(m->time, 250.0f);
    EXPECT_EQ(m->frame, 2);
    const double moved[3] = {7, 8, 9};
    // A sound already playing is moved at once, with no update in between.
    V3D_MatLib_SetSoundPosition(lib, moved);
    EXPECT_FLOAT_EQ(sound->position[0], 7.0f);

    // The sound reaches its length: stopped, reported, and the movie starts again.
    g_sounds.positionMs = 1000;
    // Position 1000 meets the assumed length of 1000 ms. Here the end report follows the stop, so
    // its handle is already deleted. No new start is logged yet: the movie is only rewound in this
    // update.
    V3D_MatLib_Update(lib, 0.016f);
    EXPECT_EQ(m->sound, nullptr);
    EXPECT_FLOAT_EQ(m->time, 0.0f);
    EXPECT_EQ(g_sounds.events, (std::vector<std::string>{"sound 1 handle ctx", "stop", "sound 2 handle ctx"}));
}

TEST_F(MatLibMediaTest, AMovieWithoutAudioLoopsByItsOwnClock) {
    V3DMATLIB* lib = Parse("MOVIE mv {\n  FILE two.avi\n}\n");  // 400 ms
    ASSERT_NE(lib, nullptr) << error_;
    V3DMOVIE* m = Movie(lib);
    V3D_MatLib_SelectMaterialSet(lib, "movie0");
    V3D_MatLib_Update(lib, 0.25f);
    EXPECT_EQ(m->frame, 2);
    // The clock would reach 500 ms, past the 400 ms of the file. The time becomes 0 and not the
    // 100 ms left over.
    V3D_MatLib_Update(lib, 0.25f);  // past the end: rewound
    EXPECT_FLOAT_EQ(m->time, 0.0f);
    EXPECT_EQ(g_sounds.plays, 0);
}

// The control values are 0 for play, 1 for pause and 2 for stop. The sound hook numbers its
// reports differently: pausing gives kind 0, resuming kind 1 and stopping kind 2. Flash reports
// carry words instead.
TEST_F(MatLibMediaTest, PlayControlsReportChangesAndStopOnce) {
    V3DMATLIB* lib = Parse("MOVIE mv {\n  FILE one.avi\n  AUDIO one.wav\n}\nFLASH f {\n  FILE ui.swf\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    V3DMOVIE* m = Movie(lib);
    void* flashData = nullptr;
    V3D_ListGetAt(lib->flashMovies, 0, nullptr, &flashData);
    static_cast<FakeObject*>(flashData)->flags = 0;
    V3D_MatLib_SelectMaterialSet(lib, nullptr);
    // A zero step is enough to start the sound, which the pause and stop checks need.
    V3D_MatLib_Update(lib, 0.0f);
    ASSERT_NE(m->sound, nullptr);
    g_sounds.events.clear();
    int context = 0;

    V3D_MatLib_ControlMovies(lib, 1, &context);
    EXPECT_EQ(m->playing, 0);
    EXPECT_TRUE(static_cast<FakeSound*>(m->sound)->paused);
    V3D_MatLib_ControlMovies(lib, 1, &context);  // already paused: nothing
    V3D_MatLib_ControlMovies(lib, 0, &context);
    EXPECT_FALSE(static_cast<FakeSound*>(m->sound)->paused);
    V3D_MatLib_ControlMovies(lib, 2, &context);
    // Repeats the stop: the sound is gone and the movie is not playing, so no event is added.
    V3D_MatLib_ControlMovies(lib, 2, &context);
    EXPECT_EQ(m->sound, nullptr);
    EXPECT_EQ(m->playing, 0);
    V3D_MatLib_ControlFlash(lib, 1, &context);
    V3D_MatLib_ControlFlash(lib, 1, &context);
    V3D_MatLib_ControlFlash(lib, 0, &context);
    V3D_MatLib_ControlFlash(lib, 2, &context);
    V3D_MatLib_ControlFlash(lib, 2, &context);
    // Seven events for ten calls, since the three repeated ones add none. For a stop by control
    // the report comes before the sound is stopped, the reverse of a sound that reaches its end.
    EXPECT_EQ(g_sounds.events, (std::vector<std::string>{"sound 0 handle ctx", "sound 1 handle ctx",
                                                         "sound 2 handle ctx", "stop", "FlashSysEvent pause ui.swf",
                                                         "FlashSysEvent play ui.swf", "FlashSysEvent stop ui.swf"}));
    // A play clears the stop mark: the next stop acts again.
    V3D_MatLib_ControlFlash(lib, 0, &context);
    V3D_MatLib_ControlFlash(lib, 2, &context);
    EXPECT_EQ(g_sounds.events.back(), "FlashSysEvent stop ui.swf");
    // The seven events above plus one play and one stop.
    EXPECT_EQ(g_sounds.events.size(), 9u);
}

}  // namespace

namespace {

// ---- Engine-wide Flash drawing and browsers -------------------------------------------------------------------------
struct FakeFlash {
    uint32_t bits = 0;
    bool view = false;
    bool changes = true;
    V3DTEXTURE* texture = nullptr;
    int advanced = 0, drawn = 0;
    float lastStep = 0;
};
uint32_t* FakeFlashBits(void* p) {
    return &static_cast<FakeFlash*>(p)->bits;
}
int FakeFlashHasView(void* p) {
    return static_cast<FakeFlash*>(p)->view;
}
// Reports whether the picture changed, which decides if the library draws the instance again.
int FakeFlashAdvance(void* p, float dt) {
    auto* f = static_cast<FakeFlash*>(p);
    f->advanced++;
    f->lastStep = dt;
    return f->changes;
}
int FakeFlashCanDraw(void*) {
    return 1;
}
// Serves both the view and the movie entry, so drawn counts a redraw by either path.
void FakeFlashDraw(void* p) {
    static_cast<FakeFlash*>(p)->drawn++;
}
V3DTEXTURE* FakeFlashTexture(void* p) {
    return static_cast<FakeFlash*>(p)->texture;
}
// The browser in this test is just a float that adds up the time steps.
void FakeBrowserUpdate(void* p, float dt) {
    *static_cast<float*>(p) += dt;
}

TEST_F(MatLibMediaTest, RenderFlashRedrawsChangedVisibleInstancesIntoTheirTextures) {
    V3DFLASHCONTROL control{};
    control.stateBits = FakeFlashBits;
    control.hasView = FakeFlashHasView;
    control.advance = FakeFlashAdvance;
    control.viewCanDraw = FakeFlashCanDraw;
    control.drawView = FakeFlashDraw;
    control.drawMovie = FakeFlashDraw;
    control.texture = FakeFlashTexture;
    // Replaces the control installed by SetUp, because these instances are FakeFlash and the
    // earlier callbacks would cast them to FakeObject.
    V3D_SetFlashControl(&control);
    FakeFlash withView, without, hidden;
    withView.view = true;
    hidden.bits = V3D_FLASH_CONTROLLED;
    // The Flash list belongs to the engine and not to a library. These instances live on the
    // stack, so they must be taken out again before the test returns.
    for (FakeFlash* f : {&withView, &without, &hidden}) {
        f->texture = V3D_CreateRenderTexture(argb_, 16, 16, 0);
        ASSERT_NE(f->texture, nullptr);
        V3D_ListAddTail(V3D_MatLib_GetFlashList(), nullptr, 0, f);
    }
    gfx::record::ClearLog();
    V3D_MatLib_RenderFlash(0.1f);
    EXPECT_EQ(withView.drawn, 1);
    EXPECT_EQ(without.drawn, 1);
    EXPECT_EQ(hidden.drawn, 0);  // paused by the distance control: advanced, not drawn
    EXPECT_EQ(hidden.advanced, 1);
    EXPECT_FLOAT_EQ(withView.lastStep, 0.1f);
    // One target per drawn instance, then the back buffer again.
    EXPECT_EQ(rtest::Count("SetRenderTarget"), 3);

    // Nothing changed: nothing drawn.
    for (FakeFlash* f : {&withView, &without, &hidden})
        f->changes = false;
    // The counters are running totals: 2 after this call means the second pass drew neither
    // instance.
    V3D_MatLib_RenderFlash(0.1f);
    EXPECT_EQ(withView.drawn + without.drawn, 2);

    float page = 0;
    V3D_ListAddTail(V3D_MatLib_GetBrowserList(), nullptr, 0, &page);
    const V3DBROWSERCONTROL browsers = {FakeBrowserUpdate};
    V3D_SetBrowserControl(&browsers);
    V3D_MatLib_UpdateBrowsers(0.25f);
    EXPECT_FLOAT_EQ(page, 0.25f);
    // This fixture's TearDown does not reset the browser control, so the test does. The list must
    // also drop the address of the local variable before it goes out of scope.
    V3D_SetBrowserControl(nullptr);
    V3D_ListRemoveData(V3D_MatLib_GetBrowserList(), &page);
    for (FakeFlash* f : {&withView, &without, &hidden}) {
        V3D_ListRemoveData(V3D_MatLib_GetFlashList(), f);
        V3D_ReleaseTexture(f->texture);
    }
}

}  // namespace
