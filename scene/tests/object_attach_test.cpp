// Tests of ground-cover cut-outs, move callbacks, hook records and note-track stops.
#include <cmath>
#include <cstring>
#include <string>

#include "core/alloc.h"
#include "models/anim/v3d_anim.h"
#include "models/v3d_instance.h"
#include "scene/tests/object_test_support.h"

using namespace objtest;

namespace {

// ---- Cut-outs -------------------------------------------------------------------------------------------------------

class CutoutTest : public ObjectTest {
protected:
    // A model whose "noscrub" node has the properties; the base pivot at (px, py).
    V3DOBJECT* WithOutline(const Props& props, const double* position, float angle = 0, float px = 0, float py = 0) {
        modelwriter::Node base = BoxNode("base", "", kUnitBox);
        // Elements 3 and 7 of the node matrix hold the pivot's x and y. An outline is measured
        // from this pivot, so with px = 10 the point 20,0 counts as 10 units along x.
        base.base[3] = px;
        base.base[7] = py;
        V3DMODEL* model = Model({base, EmptyNode("noscrub", "base", props)});
        return Add(model, position, nullptr, angle);
    }
    // Builds the flat list that an outline is read from: the number of outlines, then for each
    // outline its point count and its "x,y" points. {"1", "3", "0,0", "1,0", "0,1"} is one
    // triangle. The keys k0, k1 and so on keep the entries distinct.
    static Props Outline(std::vector<std::string> items) {
        Props p{{"shape", "line"}};
        for (size_t i = 0; i < items.size(); ++i)
            p.push_back({"k" + std::to_string(i), items[i]});
        return p;
    }
};

TEST_F(CutoutTest, ShapesOtherThanLinesAndEmptyLists) {
    const double origin[3] = {0, 0, 0};
    V3DOBJECT* box = WithOutline({{"shape", "box"}, {"n", "1"}}, origin);
    EXPECT_FALSE(box->flags & V3D_OBJF_CUTOUTS);
    EXPECT_EQ(box->cutouts, nullptr);
    // Zero outlines with the line shape still give a list, with count 0, and set the flag. Code
    // that sees the flag must therefore cope with an empty list. The radius is then the bare
    // margin of 1.
    V3DOBJECT* none = WithOutline(Outline({"0"}), origin);
    EXPECT_TRUE(none->flags & V3D_OBJF_CUTOUTS);
    ASSERT_NE(none->cutouts, nullptr);
    EXPECT_EQ(none->cutouts->count, 0);
    EXPECT_NEAR(none->cutoutRadius, 1.0f, 1e-6);
    // Without a ground-cover container nothing is cut.
    Fakes().withContainer = false;
    EXPECT_EQ(WithOutline(Outline({"0"}), origin)->cutouts, nullptr);
}

TEST_F(CutoutTest, PointsTruncateTowardZero) {
    const double origin[3] = {0, 0, 0};
    V3DOBJECT* o = WithOutline(Outline({"1", "3", "10.7,-10.7", "-10.7,10.7", "0,5"}), origin);
    ASSERT_EQ(o->cutouts->count, 1);
    // Truncation takes -10.7 to -10, where rounding down would give -11. The points lie flat in
    // the array as x, y pairs.
    EXPECT_EQ(Fakes().exclusionPoints[0], (std::vector<int32_t>{10, -10, -10, 10, 0, 5}));
    // The radius comes from the untruncated points: 10.7 * sqrt(2) is about 15.13, plus the margin
    // of 1 gives 16.13. The truncated points would give about 15.14, well outside the tolerance.
    EXPECT_NEAR(o->cutoutRadius, std::sqrt(10.7f * 10.7f * 2) + 1.0f, 2e-3);
}

TEST_F(CutoutTest, QuarterTurnAboutThePivotThenMoved) {
    const double position[3] = {100.5, 200.5, 0};
    // Pivot at (10, 0): the point (20, 0) lies 10 units along x from it, (10, 10) 10 units along y.
    V3DOBJECT* o = WithOutline(Outline({"1", "3", "20,0", "10,10", "10,0"}), position, 900, 10, 0);
    ASSERT_EQ(Fakes().exclusionPoints.size(), 1u);
    // A quarter turn maps (a, b) to (-b, a).
    EXPECT_EQ(Fakes().exclusionPoints[0], (std::vector<int32_t>{100, 210, 90, 200, 100, 200}));
    // Emptying the queue here makes the next flush show the effect of the move alone.
    V3D_FlushObjectUpdates(scene_);
    const double moved[3] = {300.5, 200.5, 0};
    V3D_SetObjectPosition(o, moved);
    V3D_FlushObjectUpdates(scene_);
    // The new points replace the old ones at index 0, each 200 further along x, with the turn
    // kept.
    EXPECT_EQ(Fakes().exclusionPoints[0], (std::vector<int32_t>{300, 210, 290, 200, 300, 200}));
    const int before = Fakes().invalidations;
    V3D_DeleteSceneObject(o);
    // One free in total, although the points were rebuilt by the move in between.
    EXPECT_EQ(Fakes().freed["exclusion"], 1);
    EXPECT_EQ(Fakes().invalidations, before + 1);
}

TEST_F(CutoutTest, CutListsEndTheOutlines) {
    const double origin[3] = {0, 0, 0};
    // Each list breaks its own promise in some way; the reader has to stop at the end of the
    // entries and keep the polygons completed so far. An outline of nine points with two present
    // gives none. An outline of two points is no polygon, but its points must still be consumed,
    // or the "3" after them would not be read as the next count. The huge count shows that the end
    // of the list, not the stated number, bounds the walk.
    const struct {
        const char* name;
        std::vector<std::string> items;
        int polygons;
    } cases[] = {
        {"second outline missing", {"2", "3", "0,0", "1,0", "0,1"}, 1},
        {"count past the end", {"1", "9", "0,0", "1,0"}, 0},
        {"two points skipped", {"2", "2", "0,0", "1,0", "3", "0,0", "1,0", "0,1"}, 1},
        {"negative count", {"1", "-4", "0,0"}, 0},
        {"huge outline count", {"2147483647", "3", "0,0", "1,0", "0,1"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        V3DOBJECT* o = WithOutline(Outline(c.items), origin);
        // The list must exist even in the cases that yield no polygon.
        ASSERT_NE(o->cutouts, nullptr);
        EXPECT_EQ(o->cutouts->count, c.polygons);
        // A rebuild walks the same outlines and stops at the end of the list.
        const double moved[3] = {50, 0, 0};
        V3D_SetObjectPosition(o, moved);
        V3D_FlushObjectUpdates(scene_);
        V3D_DeleteSceneObject(o);
    }
}

// ---- Callbacks and hook records -------------------------------------------------------------------------------------

struct Call {
    V3DMOVECALLBACK* record;
    intptr_t word;
    // Copied at the time of the call, because the record's own field changes later, when its
    // object is deleted.
    int attached;
};
// Shared by the callbacks, which are plain functions and get nothing but the record and its word.
// It outlives a single test, so CallbackTest::SetUp has to clear it.
std::vector<Call>& Calls() {
    static std::vector<Call> calls;
    return calls;
}
void Record(V3DMOVECALLBACK* record, intptr_t word) {
    Calls().push_back({record, word, record->attached});
}
// Takes the record out of the list that is being walked at that moment, so the walk must not
// depend on the record after the call returns.
void RemoveSelf(V3DMOVECALLBACK* record, intptr_t) {
    V3D_RemoveObjectCallback(record);
}

class CallbackTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        Calls().clear();
    }
};

TEST_F(CallbackTest, MovesAreReportedAndDeletionOrphans) {
    V3DMODEL* model = BaseModel();
    V3DOBJECT* o = Add(model);
    // Wider than 32 bits, so the comparison below fails if the word is narrowed on its way to the
    // callback.
    const intptr_t word = intptr_t(0x1122334455);
    // With a null node the callback is tied to the model's "base" node.
    V3DMOVECALLBACK* cb = V3D_AddObjectCallback(o, nullptr, word, Record);
    ASSERT_NE(cb, nullptr);
    EXPECT_EQ(cb->node, V3D_FindNode("base", model));
    // A callback that removes itself while being called.
    V3D_AddObjectCallback(o, nullptr, 0, RemoveSelf);
    const double p[3] = {10, 0, 0};
    V3D_SetObjectPosition(o, p);
    V3D_FlushObjectUpdates(scene_);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].word, word);
    // RemoveSelf has gone during the flush, and the record next to it is left in place.
    EXPECT_EQ(o->callbacks->count, 1);
    double where[3];
    EXPECT_EQ(V3D_GetCallbackNodePosition(cb, where), 1);
    EXPECT_NEAR(where[0], 10.0, 1e-6);

    // Deleting the object calls Record one last time with attached already 0. The record itself
    // survives: it moves to the scene's orphan list, its object field then points to the scene,
    // and position queries on it return 0. It stays there until V3D_RemoveObjectCallback is
    // called, so a caller's pointer remains usable up to that point.
    V3D_DeleteSceneObject(o);
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[1].attached, 0);
    EXPECT_EQ(V3D_IsCallbackAttached(cb), 0);
    EXPECT_EQ(cb->object, scene_);
    EXPECT_EQ(V3D_GetCallbackNodePosition(cb, where), 0);
    EXPECT_EQ(Count(scene_, V3D_SCENELIST_ORPHAN_CALLBACKS), 1);
    V3D_RemoveObjectCallback(cb);
    EXPECT_EQ(Count(scene_, V3D_SCENELIST_ORPHAN_CALLBACKS), 0);
}

TEST_F(CallbackTest, CallbacksMayRemoveThemselvesWhenTheirObjectGoes) {
    V3DOBJECT* o = Add(BaseModel());
    // The self-removing records stand on both sides of the kept one, so the walk made by the
    // deletion loses entries before and after it. Just the kept record may reach the orphan list.
    V3D_AddObjectCallback(o, nullptr, 1, RemoveSelf);
    V3DMOVECALLBACK* kept = V3D_AddObjectCallback(o, nullptr, 2, Record);
    V3D_AddObjectCallback(o, nullptr, 3, RemoveSelf);
    V3D_DeleteSceneObject(o);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].word, 2);
    ASSERT_EQ(Count(scene_, V3D_SCENELIST_ORPHAN_CALLBACKS), 1);
    EXPECT_EQ(scene_->lists[V3D_SCENELIST_ORPHAN_CALLBACKS]->head->data, kept);
}

// Once: deletes the object in the word.
void DeleteOther(V3DMOVECALLBACK* record, intptr_t word) {
    // The function is cleared first so that a later move of the same object cannot delete the
    // other one a second time. The flush test below does move D again.
    V3D_SetCallbackFunction(record, nullptr);
    V3D_DeleteSceneObject(reinterpret_cast<V3DOBJECT*>(word));
}
// Moves the objects in the word (a null-ended array) 50 units along x, then records the call.
void MoveOthers(V3DMOVECALLBACK* record, intptr_t word) {
    for (V3DOBJECT* const* o = reinterpret_cast<V3DOBJECT* const*>(word); *o; ++o) {
        // Reads the requested position, not the instance's, so a move that is still waiting is
        // added to: A goes from 10 to 60.
        const double p[3] = {(*o)->position[0] + 50, 0, 0};
        V3D_SetObjectPosition(*o, p);
    }
    Record(record, word);
}

TEST_F(CallbackTest, FlushSurvivesCallbacksThatDeleteOrQueueObjects) {
    V3DOBJECT* o[4];  // A, B, C, D
    for (V3DOBJECT*& each : o)
        each = Add(BaseModel());
    // Starts the scenario from an empty queue, so its order depends on the four moves below alone.
    V3D_FlushObjectUpdates(scene_);
    // B moves D (already updated: the queue is drained newest first) and A (still waiting); D deletes C, which is
    // next in the queue.
    V3DOBJECT* moved[3] = {o[3], o[0], nullptr};
    V3D_AddObjectCallback(o[0], nullptr, 1, Record);
    V3D_AddObjectCallback(o[1], nullptr, reinterpret_cast<intptr_t>(moved), MoveOthers);
    V3D_AddObjectCallback(o[2], nullptr, 3, Record);
    V3D_AddObjectCallback(o[3], nullptr, reinterpret_cast<intptr_t>(o[2]), DeleteOther);
    // Moving A to D in this order to 10, 20, 30 and 40 leaves the queue as D, C, B, A. D's
    // callback removes C from the queue while it is being drained, then B's callback changes both
    // ends of what remains.
    for (int i = 0; i < 4; ++i) {
        const double p[3] = {double(10 * (i + 1)), 0, 0};
        V3D_SetObjectPosition(o[i], p);
    }
    V3D_FlushObjectUpdates(scene_);
    // C reported its deletion (detached) and was never updated; B, then A moved once more in the same flush.
    ASSERT_EQ(Calls().size(), 3u);
    EXPECT_EQ(Calls()[0].word, 3);
    EXPECT_EQ(Calls()[0].attached, 0);
    EXPECT_EQ(Calls()[1].word, reinterpret_cast<intptr_t>(moved));
    EXPECT_EQ(Calls()[2].word, 1);
    // A's waiting move to 10 and the later one to 60 end in a single update and a single call.
    EXPECT_EQ(o[0]->instance->position[0], 60.0);
    EXPECT_EQ(o[1]->instance->position[0], 20.0);
    // D, queued again after its update, waits for the next flush.
    EXPECT_EQ(scene_->updateQueue, o[3]);
    // The instance still shows the first move; the object's own position is already 90.
    EXPECT_EQ(o[3]->instance->position[0], 40.0);
    V3D_FlushObjectUpdates(scene_);
    EXPECT_EQ(o[3]->instance->position[0], 90.0);
    EXPECT_EQ(scene_->updateQueue, nullptr);
    // No new call is recorded, since D's callback cleared its function during the first flush.
    EXPECT_EQ(Calls().size(), 3u);
}

TEST_F(CallbackTest, CallbackWithoutBaseNodeAndCurrentFrame) {
    V3DOBJECT* o = Add(Model({BoxNode("hull", "", kUnitBox)}));
    V3DMOVECALLBACK* cb = V3D_AddObjectCallback(o, nullptr, 3, nullptr);
    // A model without a "base" node still gets a callback record, but its node is null, so users
    // of the node must check it.
    EXPECT_EQ(cb->node, nullptr);
    float x[3], y[3], z[3];
    EXPECT_EQ(V3D_GetCurrentCallbackFrame(x, y, z), 0);
    // Set by hand, as no flush is running here. The frame query then succeeds even though the
    // record has no node.
    V3D_CurrentCallback = cb;
    EXPECT_EQ(V3D_GetCurrentCallbackFrame(x, y, z), 1);
    V3D_RemoveObjectCallback(cb);
    // Removing the current record also resets the global, which would otherwise point to a removed
    // record.
    EXPECT_EQ(V3D_CurrentCallback, nullptr);
    EXPECT_EQ(V3D_GetCallbackUserWord(nullptr), 0);
}

TEST_F(CallbackTest, HookRecordsKeepPointerWordsAndGoWithTheObject) {
    V3DOBJECT* o = Add(BaseModel());
    int a = 0, b = 0;
    V3DHOOKRECORD* first = V3D_AddObjectHookRecord(o, reinterpret_cast<intptr_t>(&a), reinterpret_cast<intptr_t>(&b));
    V3DHOOKRECORD* second = V3D_AddObjectHookRecord(o, 1, 2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<int*>(first->first), &a);
    V3D_RemoveObjectHookRecord(second);
    EXPECT_EQ(o->hooks->count, 1);
    // The shared null object takes no hook records.
    EXPECT_EQ(V3D_AddObjectHookRecord(&V3D_NullObject, 1, 2), nullptr);
}

// ---- Note tracks and stops ------------------------------------------------------------------------------------------

// A note table of (frame, text) pairs in the clip file's form.
std::string NoteBytes(const std::vector<std::pair<int32_t, std::string>>& notes) {
    // Layout: the note count, a frame and a text offset per note, the size of the text block, then
    // the zero-ended texts. For (5, "sound door") and (10, "STOP") the offsets are 0 and 11 and
    // the size is 16.
    std::string out, text;
    auto put = [&](int32_t v) {
        // Lowest byte first. The unsigned cast keeps the shift well defined for negative values.
        for (int i = 0; i < 4; ++i)
            out.push_back(char((uint32_t(v) >> (8 * i)) & 0xff));
    };
    put(int32_t(notes.size()));
    for (const auto& [frame, note] : notes) {
        put(frame);
        // The offset has to be taken before the note's text is appended.
        put(int32_t(text.size()));
        text += note;
        text.push_back('\0');
    }
    put(int32_t(text.size()));
    return out + text;
}

class StopTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        clip_.frameCount = 30;
    }
    void TearDown() override {
        // The note reader allocates the table, and the clip is a plain member of the fixture, so
        // it must be released here.
        V3D_Free(clip_.notes);
        ObjectTest::TearDown();
    }
    void Notes(const std::vector<std::pair<int32_t, std::string>>& notes) {
        const std::string bytes = NoteBytes(notes);
        // On failure ASSERT_EQ leaves this helper, not the test that called it.
        ASSERT_EQ(
            V3D_ReadAnimationNotesBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &clip_, nullptr),
            1);
    }
    V3DANIM clip_{};
};

TEST_F(StopTest, PlayingFromStopToStop) {
    // Frames 10 and 20 are the stops: the match is case-sensitive and finds the word inside a
    // longer text, so "XSTOPX" counts and "stop" does not.
    Notes({{5, "sound door"}, {10, "STOP"}, {20, "XSTOPX"}, {25, "stop"}});
    V3DOBJECT* o = Add(BaseModel());
    V3D_SetObjectNoteTrack(o, &clip_);
    EXPECT_TRUE(Holds(scene_, V3D_SCENELIST_ANIMATED, o));
    // Pairs of stop frame and rest frame. Each call searches on from the rest frame. After the
    // last stop the play runs to the clip's frame count, 30, and the rest frame returns to 0, so
    // the fourth call finds frame 10 again.
    const float expected[][2] = {{10, 10}, {20, 20}, {30, 0}, {10, 10}};
    for (const auto& e : expected) {
        V3D_PlayToNextStop(o);
        EXPECT_EQ(o->stopFrame, e[0]);
        EXPECT_EQ(o->restFrame, e[1]);
        EXPECT_EQ(V3D_IsPlayingToStop(o), 1);
    }
    int segments = 0;
    // At rest on frame 10 the result is 1, and with the rest frame at 0 it is 0. The segments do
    // not depend on this: two stops cut the clip into three.
    EXPECT_EQ(V3D_CountStops(o, &segments), 1);
    EXPECT_EQ(segments, 3);
    o->restFrame = 0;
    EXPECT_EQ(V3D_CountStops(o, nullptr), 0);

    V3D_PlayFromStop(o, 2);
    EXPECT_EQ(o->frame, 20);
    EXPECT_EQ(o->stopFrame, 30);
    EXPECT_EQ(o->restFrame, 20);
    V3D_PlayFromStop(o, 3);  // fewer stops
    // Asking for a third stop where there are two gives frame -1 and rest frame 0.
    EXPECT_EQ(o->frame, -1);
    EXPECT_EQ(o->restFrame, 0);
    V3D_SetObjectNoteTrack(o, nullptr);
    EXPECT_FALSE(Holds(scene_, V3D_SCENELIST_ANIMATED, o));
}

TEST_F(StopTest, FirstStopAtFrameZeroRestsAtMinusOne) {
    Notes({{0, "STOP"}, {15, "STOP"}});
    V3DOBJECT* o = Add(BaseModel());
    V3D_SetObjectNoteTrack(o, &clip_);
    V3D_PlayFromStop(o, 1);
    EXPECT_EQ(o->frame, 0);
    // Rest frame 0 counts as no stop reached, as the test above shows, so a stop at frame 0 itself
    // is marked by -1.
    EXPECT_EQ(o->restFrame, -1);
    V3DOBJECT* bare = Add(BaseModel());
    int segments = 0;
    EXPECT_EQ(V3D_CountStops(bare, &segments), 0);
    // Without a note track the whole play is one segment with no stops.
    EXPECT_EQ(segments, 1);
    V3D_PlayToNextStop(bare);
    EXPECT_EQ(bare->stopFrame, 0);
    V3D_SetObjectFrame(o, 7);
    // Setting the frame sets the previous frame too, so the jump leaves no span between them.
    EXPECT_EQ(o->previousFrame, 7);
    EXPECT_EQ(V3D_GetObjectFrame(o), 7);
}

}  // namespace
