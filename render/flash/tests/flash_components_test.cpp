// Native components hosted by movies: registration, the host movie's life (update, render, events 5-8), the
// command hook with the record, and shutdown ending every instance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "render/flash/flash_components.h"
#include "render/flash/flash_object_links.h"
#include "render/flash/v3d_flash.h"
#include "render/matlib.h"
#include "scene/v3d_object.h"

namespace {

// Hosts a recording component in a movie and checks which of its callbacks the layer runs, and in
// what order. The component's callbacks append their lines to one shared log, which the fixture
// empties before it starts the layer for each test. Hosting registers the component and a movie
// that hosts it, then creates that movie, and the tests drive it and compare the log with the
// expected sequence.
std::vector<std::string> g_log;

struct Instance {
    int updates = 0;
};

void* Create(FlashNativeHost* host) {
    g_log.push_back("create " + std::to_string(host->width) + "x" + std::to_string(host->height));
    return new Instance;
}
void Destroy(FlashNativeHost*, void* instance) {
    g_log.push_back("destroy");
    delete static_cast<Instance*>(instance);
}
// Sends a command from inside the update, with null text and null record, so a single advance also
// exercises the way from the instance back to the movie.
int Update(FlashNativeHost* host, void* instance, float) {
    ++static_cast<Instance*>(instance)->updates;
    g_log.push_back(std::string("update") + ((host->flags & FLASH_HOST_PAUSED) ? " paused" : ""));
    host->command(host, "game.tick", nullptr, nullptr);
    return 1;
}
int Render(FlashNativeHost* host, void*) {
    g_log.push_back("render " + std::to_string(host->left) + "," + std::to_string(host->top));
    return 1;
}
// Writes the payload bytes in decimal after the kind and sub-kind: kind 8, sub-kind 2 with bytes
// 7, 8, 9 gives "event 8 2 7 8 9".
void Event(FlashNativeHost*, void*, int kind, int subKind, const uint8_t* data, int length) {
    std::string line = "event " + std::to_string(kind) + " " + std::to_string(subKind);
    for (int i = 0; i < length; ++i)
        line += " " + std::to_string(data[i]);
    g_log.push_back(line);
}

class FlashComponentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        V3D_FlashInit(nullptr);
    }
    void TearDown() override {
        // The hook is cleared before the shutdown, so it neither sees commands sent while
        // instances end nor carries over into the next test.
        V3D_FlashSetNativeCommandHook(nullptr);
        V3D_FlashShutdown();
    }
    FlashMovie* Hosting() {
        if (!V3D_FlashFindNative("game"))
            V3D_FlashRegisterNative("game", Create, Destroy, Update, Render, Event);
        V3D_FlashRegisterNativeHostMovie("cabinet", "game");
        return V3D_FlashCreateMovie(V3D_FlashLoadMovieDef("cabinet"), 320, 240, 0.0f, 0);
    }
};

TEST_F(FlashComponentsTest, RegistersOnlyWhileTheLayerRuns) {
    // SetUp has already started the layer, so it is stopped first to see the registration refused.
    V3D_FlashShutdown();
    EXPECT_EQ(V3D_FlashRegisterNative("game", Create, Destroy, Update, Render, Event), nullptr);
    V3D_FlashInit(nullptr);
    FlashNativeObject* entry = V3D_FlashRegisterNative("game", Create, Destroy, Update, Render, Event);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, "game");
    // A second registration under a known name returns the first entry, even with null callbacks.
    EXPECT_EQ(V3D_FlashRegisterNative("game", nullptr, nullptr, nullptr, nullptr, nullptr), entry);
    EXPECT_EQ(V3D_FlashFindNative("game"), entry);
    EXPECT_EQ(V3D_FlashGetNativeCount(), 1);
    V3D_FlashUnregisterNative(entry);
    EXPECT_EQ(V3D_FlashFindNative("game"), nullptr);
}

TEST_F(FlashComponentsTest, TheHostMovieRunsItsInstance) {
    FlashMovie* m = Hosting();
    ASSERT_NE(m, nullptr);
    FlashNativeHost* host = V3D_FlashGetNativeHost(m);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(V3D_FlashFindNative("game")->instanceCount, 1);
    std::vector<std::string> commands;
    // The handler is passed as a plain function pointer, so its lambda cannot capture; it reaches
    // the local vector through this static pointer.
    static std::vector<std::string>* s_commands = nullptr;
    s_commands = &commands;
    V3D_FlashSetCommandHandler(
        m, [](FlashMovie*, const char* c, const char* a, void*) { s_commands->push_back(std::string(c) + "|" + a); });
    // The one advance that reaches the component: it logs "update" and sends game.tick, whose null
    // text arrives at the handler as an empty string.
    V3D_FlashAdvanceMovie(m, 0.1f);
    V3D_FlashDisplayMovie(m);
    V3D_FlashSetPaused(m, 1);
    V3D_FlashAdvanceMovie(m, 0.1f);  // the layer does not advance a paused movie
    V3D_FlashSetPaused(m, 0);
    // A local data event: sub-kind 1, six bytes 01 00 00 00 FF FF.
    V3D_FlashSendProviderData(m, 1, 6, 1, 0xFFFF);
    V3D_FlashResetProviderMovies();
    V3D_FlashDestroyMovie(m);
    // Pausing logs event 6, resuming event 7 and the reset event 5. There is one "update" only,
    // because the advance made while paused never reached the component.
    EXPECT_EQ(g_log, (std::vector<std::string>{"create 320x240", "update", "render 0,0", "event 6 0", "event 7 0",
                                               "event 8 1 1 0 0 0 255 255", "event 5 0", "destroy"}));
    // Without a hook an instance's commands reach the movie's own handler.
    EXPECT_EQ(commands, (std::vector<std::string>{"game.tick|"}));
    // The registration outlives its instance; only the count falls back to 0.
    EXPECT_EQ(V3D_FlashFindNative("game")->instanceCount, 0);
}

TEST_F(FlashComponentsTest, TheHookGetsTheRecordAndShutdownEndsInstances) {
    FlashMovie* m = Hosting();
    ASSERT_NE(m, nullptr);
    static std::string s_seen;
    V3D_FlashSetNativeCommandHook(
        [](FlashNativeHost* host, const char* event, const char* text, const uint8_t* record) {
            s_seen = std::string(event) + "|" + text + "|" + (record ? std::to_string(record[11]) : "none") + "|" +
                     (host->movie ? "movie" : "");
        });
    FlashNativeHost* host = V3D_FlashGetNativeHost(m);
    // Only the last byte is set, and the hook reads that one, so seeing 42 shows that the record's
    // pointer came through.
    const uint8_t record[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 42};
    host->command(host, "guitar.strum", "abc", record);
    EXPECT_EQ(s_seen, "guitar.strum|abc|42|movie");
    // Any other movie has no host.
    EXPECT_EQ(V3D_FlashGetNativeHost(nullptr), nullptr);
    // From here on the movie and its host are gone; TearDown shuts the layer down a second time.
    V3D_FlashShutdown();
    EXPECT_EQ(g_log.back(), "destroy");
    EXPECT_EQ(V3D_FlashFindNative("game"), nullptr);
}

TEST_F(FlashComponentsTest, ObjectDataReachesTheInstancesItsMoviesHost) {
    FlashMovie* m = Hosting();
    ASSERT_NE(m, nullptr);
    V3DMATLIB lib{};
    lib.flashMovies = V3D_ListCreate();
    V3D_ListAddTail(lib.flashMovies, nullptr, 0, m);
    V3DOBJECT object{};
    object.matLib = &lib;
    const uint8_t payload[3] = {7, 8, 9};
    // Drops the "create 320x240" line, so that an empty log below means no event arrived.
    g_log.clear();
    // The object's library comes from the scene above: until it is given, no object shows a movie.
    SceneObject_SendFlashEvent(&object, 2, payload, 3, 0);
    EXPECT_TRUE(g_log.empty());
    FlashObjectLink().objectLibrary = V3D_GetObjectMatLib;
    SceneObject_SendFlashEvent(&object, 2, payload, 3, 0);
    SceneObject_SendFlashEvent(nullptr, 2, payload, 3, 0);
    // One line for the two sends: the null object adds nothing.
    EXPECT_EQ(g_log, (std::vector<std::string>{"event 8 2 7 8 9"}));
    EXPECT_EQ(V3D_FlashGetNativeHost(m)->object, &object);
    // The link table is global and the fixture does not reset it, so the test must, or the
    // following tests would start with a library function set.
    FlashObjectLink() = {};
    V3D_ListDestroy(lib.flashMovies);
}

// Two ways to fail: "empty" hosts a component whose create callback returns null, and "orphan"
// names a component that was never registered. Both give a null movie, and the refused create
// leaves no instance counted.
TEST_F(FlashComponentsTest, AComponentThatRefusesLeavesNoMovie) {
    V3D_FlashRegisterNative(
        "none", [](FlashNativeHost*) -> void* { return nullptr; }, Destroy, Update, Render, Event);
    V3D_FlashRegisterNativeHostMovie("empty", "none");
    V3D_FlashRegisterNativeHostMovie("orphan", "missing");
    EXPECT_EQ(V3D_FlashCreateMovie(V3D_FlashLoadMovieDef("empty"), 10, 10, 0.0f, 0), nullptr);
    EXPECT_EQ(V3D_FlashCreateMovie(V3D_FlashLoadMovieDef("orphan"), 10, 10, 0.0f, 0), nullptr);
    EXPECT_EQ(V3D_FlashFindNative("none")->instanceCount, 0);
}

}  // namespace
