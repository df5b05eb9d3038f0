// The widget class registry: ids and ancestry of the fixed table, data-part offsets, table growth, pools by size.
#include <gtest/gtest.h>

#include <string>

#include "core/alloc.h"
#include "gui/tests/gui_fixture.h"
#include "platform/os/debug_output.h"

namespace {

using guitest::GuiTest;

// These tests check the class registry through the records and answers it gives back. Most run on
// the fixture, which has the widget table and a logging class registered before a body starts, so
// classes a test adds take the ids after those. They read a record by id, compare its ancestry,
// offsets and pool, then create glyphs to see the record at work. The last test uses no fixture,
// because it has to watch registration itself.
class RegistryTest : public GuiTest {};

// IsA answers 1 for the class itself and for every ancestor, never downwards. An id that names no
// class gives 0 on either side.
TEST_F(RegistryTest, IsAFollowsTheParentChain) {
    struct Case {
        int32_t id;
        int32_t base;
        int32_t expected;
    };
    const Case cases[] = {
        {RadioButtonClassId, ButtonClassId, 1},
        {ButtonClassId, RadioButtonClassId, 0},
        {ButtonClassId, ButtonClassId, 1},
        {RadioButtonClassId, GlyphClassId, 1},
        {ComboboxSLeditClassId, MLEditClassId, 1},  // Combobox SLedit < SLEdit < MLEdit
        {ComboboxSLeditClassId, ComboboxClassId, 0},
        {StandardFileDialogClassId, WndClassId, 1},
        {-1, GlyphClassId, 0},
        {61 + 1, GlyphClassId, 0},  // the logging class is 61: one beyond it names nothing
        {ButtonClassId, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlyphClass::IsA(c.id, c.base), c.expected) << c.id << " of " << c.base;
}

// Ids count up from 0 in registration order, so 61 table classes take 0 to 60 and the next class
// registered gets 61.
TEST_F(RegistryTest, TheTableRegistersSixtyOneClassesInItsFixedOrder) {
    // The logging class of the fixture comes after the table.
    EXPECT_EQ(guitest::LoggingClassId(), kWidgetClassCount);
    struct Row {
        const char* name;
        int32_t id;
        int32_t parent;
    };
    // Ids and parents as the class table fixes them.
    const Row rows[] = {{"Glyph", 0, -1},
                        {"Desktop", 1, 0},
                        {"Row", 2, 0},
                        {"Edit", 9, 5},
                        {"RadioButton", 16, 15},
                        {"Combobox SLedit", 26, 20},
                        {"DragRegion", 31, 4},
                        {"3DControl", 36, 12},
                        {"Standard File Dialog", 38, 33},
                        {"TextBoxRow", 53, 0},
                        {"Simple Combobox Listbox", 55, 22},
                        {"Calendar", 60, 33}};
    for (const Row& r : rows) {
        EXPECT_STREQ(WidgetClassName(r.id), r.name);
        EXPECT_EQ(GlyphClass::GetParentId(r.id), r.parent) << r.name;
    }
    // The id variables are filled in by registration and hold -1 without it, so they are compared
    // separately from the table's own rows.
    EXPECT_EQ(RadioButtonClassId, 16);
    EXPECT_EQ(Control3DClassId, 36);
    EXPECT_EQ(Desktop::GetClassId(), 1);
    // Registration marks: Picture, Progress, ListBox and ListBoxRow bit 1, Wnd bit 2.
    EXPECT_EQ(GlyphClass::Get(PictureClassId)->flags, 1);
    EXPECT_EQ(GlyphClass::Get(ListBoxRowClassId)->flags, 1);
    EXPECT_EQ(GlyphClass::Get(WndClassId)->flags, 2);
    EXPECT_EQ(GlyphClass::Get(ButtonClassId)->flags, 0);
}

TEST_F(RegistryTest, RadioButtonOffsetsRunUpTheChainMostDerivedFirst) {
    const GlyphClass* radio = GlyphClass::Get(RadioButtonClassId);
    ASSERT_NE(radio, nullptr);
    // The offset array is indexed by class id and ends at the class's own id, which gives 17
    // entries for id 16.
    ASSERT_EQ(radio->offsetCount, RadioButtonClassId + 1);
    const int32_t chain[] = {RadioButtonClassId, CheckBoxClassId, ButtonClassId, ControlClassId,
                             WindowClassId,      FrameClassId,    GlyphClassId};
    // The size must stay RadioButtonClassId + 1, since the loop below indexes up to that id. Ids
    // outside the chain keep -1, meaning the class has no part in a radio button.
    int32_t expected[17];
    for (int32_t& e : expected)
        e = -1;
    int32_t sum = 0;
    // Each part starts where the more derived ones end: RadioButton at 0, CheckBox at
    // RadioButton's ownSize, and so on up to Glyph. The final sum is the whole block.
    for (int32_t id : chain) {
        expected[id] = sum;
        sum += GlyphClass::Get(id)->ownSize;
    }
    for (int32_t id = 0; id <= RadioButtonClassId; ++id)
        EXPECT_EQ(radio->offsets[id], expected[id]) << WidgetClassName(id);
    EXPECT_EQ(radio->totalSize, sum);
    // Control has no data of its own: it shares Window's offset.
    EXPECT_EQ(radio->offsets[ControlClassId], radio->offsets[WindowClassId]);
}

TEST_F(RegistryTest, EveryDataPartStartsEightByteAligned) {
    // A 4-byte part under a parent with pointers would otherwise leave the parent's part misaligned.
    const int32_t parent = GlyphClass::Register(nullptr, nullptr, -1, 24, nullptr);
    // The child's 4 bytes take up 8, so the parent's part starts at 8 and the total is 8 + 24 =
    // 32.
    const int32_t child = GlyphClass::Register(nullptr, nullptr, parent, 4, nullptr);
    const GlyphClass* record = GlyphClass::Get(child);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->offsets[parent], 8);
    EXPECT_EQ(record->totalSize, 32);
    for (int32_t id = 0; id < GlyphClass::GetCount(); ++id) {
        const GlyphClass* c = GlyphClass::Get(id);
        // The -1 marker needs its own test, because -1 % 8 is -1 in C++, not 0.
        for (int32_t i = 0; i < c->offsetCount; ++i)
            EXPECT_EQ(c->offsets[i] % 8 == 0 || c->offsets[i] == -1, true) << "class " << id << " part " << i;
    }
    // INT32_MAX cannot be rounded up to a multiple of 8 within int32_t; Register reports this with
    // a negative id.
    EXPECT_LT(GlyphClass::Register(nullptr, nullptr, -1, INT32_MAX, nullptr), 0);
}

TEST_F(RegistryTest, TheSeventySixthClassGrowsTheTableByFifty) {
    EXPECT_EQ(GlyphClass::GetCapacity(), 75);
    // Stays -1 if the loop registers nothing, so the check for 74 also proves that the table was
    // filled here.
    int32_t last = -1;
    while (GlyphClass::GetCount() < 75)
        last = GlyphClass::Register(nullptr, nullptr, -1, 0, nullptr);
    EXPECT_EQ(last, 74);
    EXPECT_EQ(GlyphClass::GetCapacity(), 75);
    // Id 75 is the 76th class, the first that does not fit in 75 places; capacity goes to 75 + 50
    // = 125.
    EXPECT_EQ(GlyphClass::Register(nullptr, nullptr, -1, 0, nullptr), 75);
    EXPECT_EQ(GlyphClass::GetCapacity(), 125);
    // A parent id that names no class means Glyph.
    EXPECT_EQ(GlyphClass::GetParentId(75), GlyphClass::GetRootId());
    EXPECT_EQ(GlyphClass::GetParentId(GlyphClass::Register(nullptr, nullptr, 500, 0, nullptr)), 0);
}

TEST_F(RegistryTest, DataBlocksComeFromThePoolOfTheirSize) {
    struct Case {
        int32_t size;
        int32_t poolBlock;  // 0: no pool
    };
    // The sizes sit on pool limits: 8 fills its block exactly, 9 needs the next pool of 32, and
    // 265 is one byte past the largest.
    const Case cases[] = {{0, 0}, {8, 8}, {9, 32}, {41, 64}, {264, 264}, {265, 0}};
    for (const Case& c : cases) {
        // Parent -1 means Glyph, which adds no data, so the requested size alone decides the pool.
        const int32_t id = GlyphClass::Register(nullptr, nullptr, -1, c.size, nullptr);
        const GlyphClass* record = GlyphClass::Get(id);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->pool ? int32_t(record->pool->blockSize) : 0, c.poolBlock) << c.size;
        Glyph* g = Glyph::Create(id, nullptr);
        ASSERT_NE(g, nullptr);
        // Size 0 has no block; above 264 the block comes from the allocation hooks, zero-filled like the rest.
        EXPECT_EQ(g->data != nullptr, c.size > 0) << c.size;
        // For size 0 the loop never runs, so the null data pointer is not read.
        for (int32_t i = 0; i < c.size; ++i)
            ASSERT_EQ(static_cast<uint8_t*>(g->data)[i], 0);
        Glyph::Free(g);
    }
}

TEST_F(RegistryTest, CallHandlerAnswers) {
    Glyph* g = Glyph::Create(RowClassId, nullptr);
    GlyphMessage m = MakeMessage(GM_CLICKED);
    // The id passed in picks the handler, not the glyph's own class: g is a Row throughout.
    const int32_t bare = GlyphClass::Register(nullptr, nullptr, -1, 0, nullptr);
    EXPECT_EQ(GlyphClass::CallHandler(bare, g, &m), 1);  // no handler: accepted
    EXPECT_EQ(GlyphClass::CallHandler(bare, nullptr, &m), 0);
    EXPECT_EQ(GlyphClass::CallHandler(bare, g, nullptr), 0);
    EXPECT_EQ(GlyphClass::CallHandler(999, g, &m), 0);
    // The root class refuses the drag questions and accepts the rest below 33.
    m.code = GM_MAY_DROP;
    EXPECT_EQ(GlyphClass::CallHandler(GlyphClassId, g, &m), 0);
    m.code = GM_ENABLED;
    EXPECT_EQ(GlyphClass::CallHandler(GlyphClassId, g, &m), 1);
    Glyph::Free(g);
}

TEST_F(RegistryTest, OnlyADesktopBecomesTheCurrentDesktop) {
    Glyph* row = Glyph::Create(RowClassId, nullptr);
    Glyph* desk = Glyph::Create(DesktopClassId, nullptr);
    Desktop::SetCurrent(row);
    EXPECT_EQ(Desktop::GetCurrent(), nullptr);
    Desktop::SetCurrent(desk);
    EXPECT_EQ(Desktop::GetCurrent(), desk);
    // Repeated with a desktop in place, to show that a refused glyph leaves the current one alone
    // instead of clearing it.
    Desktop::SetCurrent(row);
    EXPECT_EQ(Desktop::GetCurrent(), desk);
    // A freed current desktop is no longer current.
    Glyph::Free(desk);
    EXPECT_EQ(Desktop::GetCurrent(), nullptr);
    Glyph::Free(row);
}

TEST(RegistryTraceTest, EachRegistrationWritesItsDebugLine) {
    std::string out;
    // The lambda captures nothing, so it converts to a plain function pointer; the string reaches
    // it through the user argument.
    os::SetDebugSink([](const char* text, void* user) { *static_cast<std::string*>(user) += text; }, &out);
    ASSERT_EQ(GlyphClass::RegisterAll(), 1);
    GlyphClass::UnregisterAll();
    // The sink holds a pointer to the local string, so it is removed before that string goes away.
    os::SetDebugSink(nullptr, nullptr);
    // The newline in the searched text pins the whole number: "is 55" alone would also match a
    // longer id.
    EXPECT_NE(out.find("Class Glyph is 0\n"), std::string::npos);
    EXPECT_NE(out.find("Class Simple Combobox Listbox is 55\n"), std::string::npos);
    EXPECT_NE(out.find("Class Calendar is 60\n"), std::string::npos);
    EXPECT_EQ(GlyphClass::GetCount(), 0);
    // Unregistering sets the id variables back to -1, so a stale id cannot name a class.
    EXPECT_EQ(ButtonClassId, -1);
}

}  // namespace
