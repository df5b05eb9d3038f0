// The Flash layer over a recording provider: definitions and counts, the UI list, capture, argument lists, hit
// tests, the frame's step and destruction, pause messages and keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/flash/v3d_flash.h"
#include "tools/test_rows.h"

namespace {

// Runs the Flash layer over a provider that plays nothing and records what reaches it. The
// callbacks write their text lines and time steps into one global recorder, and its switches make
// them refuse creation, answer hit tests for half the viewport or mark a movie for destruction
// during its own advance. The fixture resets the recorder and registers the provider before each
// test, so handles count up from 1 and expected lines can name them. Tests call the public
// functions, then compare the results, the UI order and the recorded lines.
struct Recorder {
    std::vector<std::string> lines;
    std::vector<float> steps;
    intptr_t nextHandle = 1;
    bool refuse = false;
    // The shape of the test movies: the left half of their viewport.
    bool halfShape = false;
    FlashMovie* destroyInAdvance = nullptr;
};
Recorder g_rec;

// Handle 0 stands for a refusal, which is why the numbering starts at 1.
intptr_t Create(FlashMovie*, void*) {
    return g_rec.refuse ? 0 : g_rec.nextHandle++;
}
void Destroy(FlashMovie*, intptr_t h) {
    g_rec.lines.push_back("destroy " + std::to_string(h));
}
// Stores the step as the layer passes it on, after any clamping, so the tests can compare it with
// the value they gave.
int Advance(FlashMovie* m, intptr_t, float s) {
    g_rec.steps.push_back(s);
    if (m == g_rec.destroyInAdvance) {
        // A movie closing itself from its own handler: only marked.
        V3D_FlashMarkForDestroy(m);
    }
    return 1;
}
int Display(FlashMovie*, intptr_t h) {
    g_rec.lines.push_back("display " + std::to_string(h));
    return 1;
}
void Message(FlashMovie*, intptr_t h, int msg, int a, int b, int c, int d) {
    g_rec.lines.push_back("msg " + std::to_string(h) + " " + std::to_string(msg) + " " + std::to_string(a) + " " +
                          std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d));
}
// With halfShape a movie 100 wide is hit at x 49 and missed at x 50; without it every point counts
// as hit.
int HitTest(FlashMovie* m, intptr_t, int x, int) {
    return !g_rec.halfShape || x < m->width / 2;
}
// Text arguments are written as s: and everything else as n: with the number cut to an integer, so
// a null value shows as n:0.
const char* Invoke(FlashMovie*, intptr_t, const char* path, const FlashValueList* args) {
    std::string line = std::string("invoke ") + path;
    for (int i = 0; i < V3D_FlashArgCount(args); ++i) {
        const FlashValue* v = V3D_FlashArgAt(args, i);
        line += v->type == FLASH_VALUE_STRING ? std::string(" s:") + V3D_FlashValueGetString(v)
                                              : " n:" + std::to_string(static_cast<int>(V3D_FlashValueGetNumber(v)));
    }
    g_rec.lines.push_back(line);
    return "ok";
}

class FlashLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_rec = Recorder{};
        V3D_FlashInit(nullptr);
        // Registered as "Panel" while Make loads "panel": the lookup of providers ignores case.
        provider = V3D_FlashRegisterProvider("Panel", Create, Destroy, Advance, Display, Message);
        ASSERT_NE(provider, nullptr);
        // These two are not parameters of the registering call and are set on the returned
        // provider.
        provider->hitTest = HitTest;
        provider->invoke = Invoke;
    }
    void TearDown() override { V3D_FlashShutdown(); }

    // Every call loads the definition again and so takes another reference, which is not given
    // back here; the shutdown in TearDown frees the definitions. Gives null when the name has no
    // provider or the create callback refuses.
    FlashMovie* Make(const char* name = "panel", int w = 100, int h = 100) {
        FlashMovieDef* def = V3D_FlashLoadMovieDef(name);
        return def ? V3D_FlashCreateMovie(def, w, h, 0.0f, 0) : nullptr;
    }
    std::vector<FlashMovie*> UiOrder() {
        std::vector<FlashMovie*> out;
        for (int i = 0; i < V3D_FlashGetUIMovieCount(); ++i)
            out.push_back(V3D_FlashGetUIMovieAt(i));
        return out;
    }
    FlashMovieProvider* provider = nullptr;
};

TEST_F(FlashLayerTest, DefinitionsAreSharedByNameAndCountInstances) {
    FlashMovieDef* a = V3D_FlashLoadMovieDef("FLASH\\PANEL.SWF");
    FlashMovieDef* b = V3D_FlashLoadMovieDef("flash\\panel.swf");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // One reference for each load, although both names gave the same definition.
    EXPECT_EQ(a->refCount, 2);
    // Names without a provider, and names that leave the folder, are missing files.
    EXPECT_EQ(V3D_FlashLoadMovieDef("hud"), nullptr);
    // Refused although the last part of the path names a registered provider: neither a parent
    // step nor a subfolder is accepted.
    EXPECT_EQ(V3D_FlashLoadMovieDef("flash\\..\\panel.swf"), nullptr);
    EXPECT_EQ(V3D_FlashLoadMovieDef("flash\\sub\\panel.swf"), nullptr);
    EXPECT_EQ(V3D_FlashLoadMovieDef(nullptr), nullptr);

    FlashMovie* m = V3D_FlashCreateMovie(a, 10, 10, 0.0f, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(a->instanceCount, 1);
    // The movie's name is the file name in lower case, without folder and extension.
    EXPECT_STREQ(V3D_FlashGetMovieName(m), "panel");
    // Released by both holders while an instance lives: kept.
    V3D_FlashReleaseMovieDef(a);
    V3D_FlashReleaseMovieDef(b);
    EXPECT_EQ(V3D_FlashGetCachedDefCount(), 1);
    V3D_FlashDestroyMovie(m);
    // Reading the definition here relies on destruction not freeing it, even when its last
    // instance goes and both references were already released.
    EXPECT_EQ(a->instanceCount, 0);
    EXPECT_FALSE(V3D_FlashIsMovie(m));
    EXPECT_EQ(V3D_FlashGetCachedDefCount(), 1);  // destroying only counts down
    // With no references and no instances left, a release by name is what takes the definition out
    // of the cache.
    V3D_FlashReleaseMovieDefByName("Flash\\Panel.swf");
    EXPECT_EQ(V3D_FlashGetCachedDefCount(), 0);

    // Teardown frees every movie and definition, with the providers' destroy calls.
    Make();
    Make();
    V3D_FlashShutdown();
    EXPECT_EQ(V3D_FlashGetMovieCount(), 0);
    EXPECT_EQ(V3D_FlashGetCachedDefCount(), 0);
    // The first movie had handle 1 and was destroyed above. The other two got 2 and 3, and the
    // shutdown ends them newest first.
    EXPECT_EQ(g_rec.lines, (std::vector<std::string>{"destroy 1", "destroy 3", "destroy 2"}));
}

TEST_F(FlashLayerTest, RefusedCreateAndNullsLeaveNothing) {
    g_rec.refuse = true;
    EXPECT_EQ(Make(), nullptr);
    EXPECT_EQ(V3D_FlashGetMovieCount(), 0);
    // Null movies are accepted everywhere.
    V3D_FlashDestroyMovie(nullptr);
    V3D_FlashSetPaused(nullptr, 1);
    V3D_FlashAddUIMovie(nullptr, "x");
    V3D_FlashBringToFront(nullptr);
    EXPECT_EQ(V3D_FlashInvoke(nullptr, "_root.X", "%d", 1), nullptr);
    EXPECT_EQ(V3D_FlashGetVariable(nullptr, "_global.X"), nullptr);
    EXPECT_EQ(V3D_FlashIsDisplayable(nullptr), 0);
    EXPECT_EQ(V3D_FlashHitTestMovie(nullptr, 0, 0), 0);
    // After unregistering, the name plays nothing.
    V3D_FlashUnregisterProvider(provider);
    // Creation is allowed again, so the null below can only come from the missing provider.
    g_rec.refuse = false;
    EXPECT_EQ(Make(), nullptr);
}

TEST_F(FlashLayerTest, UiListKeepsOnTopMoviesAbove) {
    FlashMovie* a = Make();
    FlashMovie* top1 = Make();
    FlashMovie* top2 = Make();
    FlashMovie* b = Make();
    V3D_FlashAddUIMovie(a, "a");
    // The flag is set before the movie is added, so that adding already places it above the
    // ordinary ones.
    V3D_FlashSetOnTop(top1);
    V3D_FlashAddUIMovie(top1, "top1");
    V3D_FlashSetOnTop(top2);
    V3D_FlashAddUIMovie(top2, "top2");
    V3D_FlashAddUIMovie(b, "b");  // an ordinary movie goes to the bottom
    // The list reads bottom first. It grows from a, to a, top1, then a, top1, top2, and finally b
    // goes in below them all.
    EXPECT_EQ(UiOrder(), (std::vector<FlashMovie*>{b, a, top1, top2}));
    // An ordinary movie comes up to just below the kept-on-top ones.
    V3D_FlashBringToFront(b);
    EXPECT_EQ(UiOrder(), (std::vector<FlashMovie*>{a, b, top1, top2}));
    V3D_FlashBringToFront(top1);
    // Among the movies kept on top, bringing one to the front moves it past the others, so top1
    // and top2 change places.
    EXPECT_EQ(UiOrder(), (std::vector<FlashMovie*>{a, b, top2, top1}));
    EXPECT_EQ(V3D_FlashFindUIMovie("top2"), top2);
    V3D_FlashRemoveUIMovie(top2);
    EXPECT_EQ(V3D_FlashFindUIMovie("top2"), nullptr);
    EXPECT_EQ(V3D_FlashGetUIMovieCount(), 3);
    V3D_FlashDestroyUIMovies();
    EXPECT_EQ(V3D_FlashGetUIMovieCount(), 0);
    EXPECT_TRUE(V3D_FlashIsMovie(top2));  // not in the list, not destroyed with it
}

// The edge case where no ordinary movie is in the list to go above: bringing the plain one to the
// front must leave it at index 0, below all three.
TEST_F(FlashLayerTest, AllOnTopPutsAnOrdinaryMovieAtTheBottom) {
    std::vector<FlashMovie*> tops;
    for (int i = 0; i < 3; ++i) {
        tops.push_back(Make());
        V3D_FlashSetOnTop(tops.back());
        V3D_FlashAddUIMovie(tops.back(), "t");
    }
    FlashMovie* plain = Make();
    V3D_FlashAddUIMovie(plain, "p");
    V3D_FlashBringToFront(plain);
    EXPECT_EQ(UiOrder().front(), plain);
}

TEST_F(FlashLayerTest, PressCapturesAndReleaseGoesToThePressedMovie) {
    FlashMovie* small = Make("panel", 100, 100);
    FlashMovie* big = Make("panel", 200, 200);
    V3D_FlashSetUIMovie(small);
    V3D_FlashSetUIMovie(big);
    V3D_FlashAddUIMovie(small, "small");
    V3D_FlashAddUIMovie(big, "big");  // goes to the bottom
    EXPECT_EQ(UiOrder(), (std::vector<FlashMovie*>{big, small}));
    g_rec.lines.clear();
    // A press on the lower movie where the upper does not reach brings it to the front and captures.
    ASSERT_EQ(V3D_FlashMouseDown(150, 150, 0), 1);
    EXPECT_EQ(V3D_FlashGetCapturedMovie(), big);
    EXPECT_EQ(UiOrder(), (std::vector<FlashMovie*>{small, big}));
    // The release far away still reaches it, at its relative point.
    V3D_FlashMouseUp(500, 400, 0);
    EXPECT_EQ(V3D_FlashGetCapturedMovie(), nullptr);
    // One line for the press and one for the release.
    ASSERT_EQ(g_rec.lines.size(), 2u);
    // The search starts behind "msg " and finds the space after the handle, so the comparison
    // leaves the handle out: message 2, button 0, then the point 500, 400.
    EXPECT_EQ(g_rec.lines[1].substr(g_rec.lines[1].find(' ', 4)), " 2 0 500 400 0");
    // A release after the pressed movie went goes nowhere.
    ASSERT_EQ(V3D_FlashMouseDown(10, 10, 0), 1);
    // The big movie is in front since the first press and is the one captured at 10, 10.
    // Destroying it must also drop the capture, and the release must not fall through to the small
    // movie, which covers the same point.
    V3D_FlashDestroyMovie(V3D_FlashGetCapturedMovie());
    g_rec.lines.clear();
    V3D_FlashMouseUp(10, 10, 0);
    EXPECT_TRUE(g_rec.lines.empty());
}

TEST_F(FlashLayerTest, HitTestsFollowViewportShapeAndFlags) {
    g_rec.halfShape = true;
    FlashMovie* m = Make("panel", 100, 50);
    V3D_FlashAddUIMovie(m, "m");
    struct Row {
        const char* name;
        int x, y;
        uint32_t flags;
        int hit, found;
    };
    const Row rows[] = {
        {"inside the shape", 10, 10, 0, 1, 1},
        {"in the viewport, off the shape", 80, 10, 0, 0, 0},
        {"outside the viewport", 10, 60, 0, 0, 0},
        {"hidden", 10, 10, FLASH_HIDDEN, 0, 0},
        {"paused: hit, not found", 10, 10, FLASH_PAUSED, 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Written directly instead of through the setters, so each row starts from exactly its own
        // flags.
        m->flags = r.flags;
        EXPECT_EQ(V3D_FlashHitTestMovie(m, r.x, r.y), r.hit);
        // Finding is stricter than hit testing: a paused movie still counts as hit, but the search
        // for a movie under the point passes over it.
        EXPECT_EQ(V3D_FlashFindUIMovieAt(r.x, r.y) == m, r.found == 1);
    }
    // A move over two overlapping movies reports one hit and reaches both.
    m->flags = 0;
    FlashMovie* other = Make("panel", 100, 50);
    V3D_FlashAddUIMovie(other, "other");
    g_rec.lines.clear();
    // The result is 1, not the number of movies hit, while the two lines show that both got the
    // move. At x 90 the point lies in both viewports but off their half shapes, so the move
    // reports no hit.
    EXPECT_EQ(V3D_FlashMouseMove(5, 5), 1);
    EXPECT_EQ(g_rec.lines.size(), 2u);
    EXPECT_EQ(V3D_FlashMouseMove(90, 5), 0);
}

TEST_F(FlashLayerTest, MakeArgsReadsEachConversion) {
    struct Row {
        const char* name;
        const char* format;
        std::vector<int> types;
    };
    // Each percent sign starts a value of its own, so "%%" makes two. Conversions other than d and
    // s in these rows give a null value but still take their place in the list.
    const Row rows[] = {
        {"d s x", "%d %s %x", {FLASH_VALUE_NUMBER, FLASH_VALUE_STRING, FLASH_VALUE_NULL}},
        {"two percents", "%%", {FLASH_VALUE_NULL, FLASH_VALUE_NULL}},
        {"commas ignored", "%d,%d", {FLASH_VALUE_NUMBER, FLASH_VALUE_NUMBER}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FlashValueList* list = V3D_FlashMakeArgs(r.format, 5, "abc", 7);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(V3D_FlashArgCount(list), static_cast<int>(r.types.size()));
        for (size_t i = 0; i < r.types.size(); ++i)
            EXPECT_EQ(V3D_FlashValueType(V3D_FlashArgAt(list, static_cast<int>(i))), r.types[i]);
        EXPECT_EQ(V3D_FlashArgAt(list, -1), nullptr);
        EXPECT_EQ(V3D_FlashArgAt(list, list->count), nullptr);
        V3D_FlashFreeArgs(list);
    }
    // The %x has no argument behind it and still adds a value, which the recorder prints as n:0.
    FlashValueList* list = V3D_FlashMakeArgs("%d%s%x", 5, "abc");
    EXPECT_EQ(V3D_FlashValueGetNumber(V3D_FlashArgAt(list, 0)), 5.0);
    EXPECT_STREQ(V3D_FlashValueGetString(V3D_FlashArgAt(list, 1)), "abc");
    EXPECT_EQ(V3D_FlashValueGetString(V3D_FlashArgAt(list, 0)), nullptr);  // not a string
    FlashMovie* m = Make();
    // The list stays the caller's after the invoke and is freed on the next line.
    V3D_FlashInvokeList(m, "_root.Fill", list);
    V3D_FlashFreeArgs(list);
    // A format without a percent sign makes no list at all, rather than an empty one.
    EXPECT_EQ(V3D_FlashMakeArgs("plain"), nullptr);
    EXPECT_STREQ(V3D_FlashInvoke(m, "_root.Two", "%s, %d", "x", 3), "ok");
    // Resizing also tells the movie its new stage size, through an invoke of _root.SetStageDim;
    // this is the third recorded line.
    V3D_FlashSetViewport(m, 800, 600);
    EXPECT_EQ(g_rec.lines, (std::vector<std::string>{"invoke _root.Fill n:5 s:abc n:0", "invoke _root.Two s:x n:3",
                                                      "invoke _root.SetStageDim n:0 n:0 n:800 n:600"}));
}

TEST_F(FlashLayerTest, FrameClampsStepsAndDrawsOnlyWhatAdvanced) {
    FlashMovie* a = Make();
    FlashMovie* hidden = Make();
    V3D_FlashAddUIMovie(a, "a");
    V3D_FlashAddUIMovie(hidden, "hidden");
    V3D_FlashSetVisible(hidden, 0);
    // The step of 2 seconds is cut to 0.5, and the count is 1 because the hidden movie is not
    // advanced.
    EXPECT_EQ(V3D_FlashAdvanceUIMovies(2.0f), 1);
    EXPECT_EQ(V3D_FlashAdvanceUIMovies(0.0f), 0);
    EXPECT_EQ(V3D_FlashAdvanceUIMovies(0.25f), 1);
    // Two entries for three calls: the step of 0 never reached the provider, and 0.25 passed
    // unchanged.
    EXPECT_EQ(g_rec.steps, (std::vector<float>{0.5f, 0.25f}));
    g_rec.lines.clear();
    EXPECT_EQ(V3D_FlashDisplayUIMovies(), 1);
    // Advancing a single movie has the same limit of 0.5.
    EXPECT_EQ(V3D_FlashAdvanceMovie(a, 3.0f), 1);
    EXPECT_EQ(g_rec.steps.back(), 0.5f);
    EXPECT_EQ(V3D_FlashAdvanceMovie(hidden, 0.1f), 0);
    EXPECT_EQ(V3D_FlashIsDisplayable(a), 1);
    EXPECT_EQ(V3D_FlashIsDisplayable(hidden), 0);
}

TEST_F(FlashLayerTest, MovieClosedInsideItsHandlerGoesOnTheNextAdvance) {
    FlashMovie* a = Make();
    V3D_FlashAddUIMovie(a, "a");
    g_rec.destroyInAdvance = a;
    // Still counts as advanced, because the movie marks itself only while its callback is running.
    EXPECT_EQ(V3D_FlashAdvanceUIMovies(0.1f), 1);
    EXPECT_TRUE(V3D_FlashIsMovie(a));  // only marked
    EXPECT_EQ(V3D_FlashIsDisplayable(a), 0);
    EXPECT_EQ(V3D_FlashDisplayUIMovies(), 0);
    // This advance destroys the marked movie instead of stepping it, so the count is 0. Afterwards
    // the pointer is only good for asking whether it is a live movie.
    EXPECT_EQ(V3D_FlashAdvanceUIMovies(0.1f), 0);
    EXPECT_FALSE(V3D_FlashIsMovie(a));
}

// Repeating a pause or a resume sends nothing, so the first four calls give one message 6 and one
// message 7.
TEST_F(FlashLayerTest, PauseMessagesOnlyOnChangeAndProviderMessages) {
    FlashMovie* m = Make();
    g_rec.lines.clear();
    V3D_FlashSetPaused(m, 1);
    V3D_FlashSetPaused(m, 1);
    V3D_FlashSetPaused(m, 0);
    V3D_FlashSetPaused(m, 0);
    // Keys: a paused movie gets nothing; virtual key 0 is dropped.
    V3D_FlashMovieKeyDown(m, 0x41, 30);
    // Leaves no line, while the key before it arrives as message 3 with 65 (0x41) and scan code
    // 30.
    V3D_FlashMovieKeyDown(m, 0, 5);
    V3D_FlashRestartMovie(m);
    V3D_FlashSendProviderData(m, 1, 2, 3, 4);
    V3D_FlashSetPaused(m, 1);
    // Dropped because the movie is paused again, so message 6 is the last line.
    V3D_FlashMovieKeyUp(m, 0x41, 30);
    EXPECT_EQ(g_rec.lines, (std::vector<std::string>{"msg 1 6 0 0 0 0", "msg 1 7 0 0 0 0", "msg 1 3 65 30 0 0",
                                                      "msg 1 5 0 0 0 0", "msg 1 8 1 2 3 4", "msg 1 6 0 0 0 0"}));
    EXPECT_EQ(V3D_FlashKeyModifiers(0, 1, 0), 0x08);
    // Caps lock alone gives 0x08, so num lock and scroll lock together add the remaining 0x30.
    EXPECT_EQ(V3D_FlashKeyModifiers(1, 1, 1), 0x38);
}

}  // namespace
