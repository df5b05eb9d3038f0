// Tests of the window layout record and its file: the "not set" values and keys, the reader's lines (keyed and older
// forms, extras, numbered lines, the four tables), the writer's order and conversions, and the file name rule.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "platform/os/temp_dir.h"
#include "ui/layout_keys.h"
#include "ui/window_layout.h"

namespace {

// Checks a record that no read default has touched: positions and sizes start at -1, alphas at
// 0xFFFF. The later tests rely on this to tell a value that was read from one that was never
// given.
TEST(WindowLayoutTest, FreshRecordIsNotSetExceptTheDefaultWindows) {
    WindowLayout layout;
    // The start menu lives in its own member outside the numbered placements, so it is checked
    // beside the first numbered one.
    for (WindowPlacement* p : {&layout.startMenu, layout.Placement(1)}) {
        EXPECT_EQ(p->x, -1);
        EXPECT_EQ(p->y, -1);
        EXPECT_EQ(p->minimisedX, -1);
        EXPECT_EQ(p->width, -1);
        EXPECT_EQ(p->height, -1);
        EXPECT_EQ(p->alphas, 0xFFFF);
        EXPECT_EQ(p->visible, 0);
        EXPECT_FALSE(p->IsSet());
    }
    int visible = 0;
    for (const WindowPlacement& p : layout.placements)
        visible += p.visible;
    // The sum covers the whole array, so a total of 3 together with the three placements below
    // shows that no other window starts visible.
    EXPECT_EQ(visible, 3);
    EXPECT_EQ(layout.Placement(17)->visible, 1);
    EXPECT_EQ(layout.Placement(18)->visible, 1);
    EXPECT_EQ(layout.Placement(19)->visible, 1);
    // A layout line can give -5 here (see "df-5" in the reader cases), so -1 could not stand for
    // "not set" as it does for positions.
    EXPECT_EQ(layout.df, INT32_MIN);
    EXPECT_EQ(layout.csw, 255);
    EXPECT_EQ(layout.slry, 150);
    EXPECT_EQ(layout.tips, 1);
    EXPECT_TRUE(layout.chatWindows.empty());
    EXPECT_EQ(layout.ActionBar(1), nullptr);
}

// Ties three things together: the key array, the numbered placements and the table of layout rows.
// Adding or moving a window in one of them without the others fails here.
TEST(WindowLayoutTest, PlacementKeysAndEveryWindowRowHasAPlacement) {
    WindowLayout layout;
    int unnamed = 0;
    for (int n = 1; n <= kWindowPlacementCount; ++n) {
        // Placement numbers start at 1 and the key array at 0, so placement n has its key at n -
        // 1.
        const char* key = kWindowPlacementKeys[n - 1];
        if (!key) {
            // A null key marks a slot that has no line in the file. It cannot be looked up, so it
            // is only counted, and the count is pinned below.
            ++unnamed;
            continue;
        }
        EXPECT_EQ(layout.FindPlacement(key), layout.Placement(n)) << key;
    }
    EXPECT_EQ(unnamed, 2);
    // The augmentation window keeps its place in the slot no key used.
    EXPECT_STREQ(kWindowPlacementKeys[3], "AUGMENTATION");
    // Index 19 is placement 20. Pinning single keys catches an insertion that shifts the later
    // ones, which the loop above would not notice because it compares the array with itself.
    EXPECT_STREQ(kWindowPlacementKeys[19], "OPTIONS");
    EXPECT_STREQ(kWindowPlacementKeys[48], "COLORPREVWND");
    EXPECT_EQ(layout.FindPlacement("STARTMENU"), &layout.startMenu);
    // Keys match by exact case: "RADAR" is a window, "radar" is not.
    EXPECT_EQ(layout.FindPlacement("radar"), nullptr);
    // Valid numbers run from 1 to 49; the numbers on both sides give null instead of a
    // neighbouring record.
    EXPECT_EQ(layout.Placement(0), nullptr);
    EXPECT_EQ(layout.Placement(50), nullptr);
    for (int i = 0; i < kLayoutKeyRowCount; ++i) {
        if (kLayoutKeyRows[i].kind == LayoutRowKind::kWindow) {
            // Each window row of the key table must lead to a placement, or its line would have no
            // record to be read into or written from.
            EXPECT_NE(layout.FindPlacement(kLayoutKeyRows[i].key), nullptr) << kLayoutKeyRows[i].key;
        }
    }
}

// ---- Reader -------------------------------------------------------------------------------------------------------

struct ReadResult {
    // Everything one read can fill, owned together, so that a check can look at the layout and the
    // side tables after the parse.
    WindowLayout layout;
    ToolbarSlotTable slots;
    WaypointTable waypoints;
    RecipeFavourites favourites;
    MissionTrackTable tracks;
    // Starts at 0; the reader sets it to 1 when a chat line makes the saved chat layout unusable.
    uint8_t chatInvalid = 0;
};

// Reads text as a file would be read at 800x600, with every side table attached. The targets only
// point into the result, so the result has to outlive the parse.
void ReadText(const std::string& text, ReadResult* r) {
    LayoutReadTargets t;
    t.slots = &r->slots;
    t.waypoints = &r->waypoints;
    t.favourites = &r->favourites;
    t.missionTracks = &r->tracks;
    t.chatLayoutInvalid = &r->chatInvalid;
    t.screenWidth = 800;
    t.screenHeight = 600;
    // The defaults must come before the parse: a line overwrites only the fields it names, and
    // setting the defaults afterwards would wipe what was read.
    SetLayoutReadDefaults(&r->layout, 800);
    ParseWindowLayout(text, &r->layout, t);
}

struct ReadCase {
    const char* name;
    std::string text;
    // Runs after the text has been parsed into a fresh result.
    std::function<void(ReadResult&)> check;
};

// Keyed positions are in units of 1/4000 of the screen, so pixels = units * screen size / 4000,
// with the width for x and the height for y. Sizes in the file are already pixels.
TEST(WindowLayoutReadTest, LinesAt800x600) {
    // The value is cut at 255 characters, which falls inside the run of 260 x's. The ",gv5" behind
    // it is never seen and the field keeps 0.
    const std::string longValue = "GEAR=," + std::string(260, 'x') + ",gv5";
    const ReadCase cases[] = {
        {"keyed vault converts units to pixels", "VAULT=,mx2000,my1000,fx4000,fy600\r\n",
         [](ReadResult& r) {
             const WindowPlacement* p = r.layout.FindPlacement("VAULT");
             // 2000 * 800 / 4000 = 400 across, and 1000 * 600 / 4000 = 150 down.
             EXPECT_EQ(p->minimisedX, 400);
             EXPECT_EQ(p->minimisedY, 150);
             EXPECT_EQ(p->x, 800);
             // 600 * 600 / 4000 = 90; the vertical position uses the screen height, not the width.
             EXPECT_EQ(p->y, 90);
             EXPECT_EQ(p->width, -1);
         }},
        {"zero and -1 stay", "VAULT=,mx0,my-1,wd-1,ht0",
         [](ReadResult& r) {
             const WindowPlacement* p = r.layout.FindPlacement("VAULT");
             EXPECT_EQ(p->minimisedX, 0);
             // -1 means "not set" and must pass through unconverted: as an ordinary number it
             // would be -0.15 pixels and round to 0, a real position.
             EXPECT_EQ(p->minimisedY, -1);
             EXPECT_EQ(p->width, -1);
             EXPECT_EQ(p->height, 0);
         }},
        {"flags, tab and scale", "EFFECTS=,sh7,mn0,tb2,ws3,op70000",
         [](ReadResult& r) {
             const WindowPlacement* p = r.layout.FindPlacement("EFFECTS");
             // Any non-zero number turns the flag on and is stored as 1, so 7 does not survive as
             // 7.
             EXPECT_EQ(p->visible, 1);
             EXPECT_EQ(p->minimised, 0);
             EXPECT_EQ(p->tabGroup, 2);
             EXPECT_EQ(p->scale, 3);
             // The alphas field holds sixteen bits: 70000 - 65536 leaves 4464.
             EXPECT_EQ(p->alphas, uint16_t(70000));
         }},
        {"legacy vault", "VAULT=100,50,200",
         [](ReadResult& r) {
             const WindowPlacement* p = r.layout.FindPlacement("VAULT");
             // A value that starts with a number instead of a comma is the older form, whose
             // positions are pixels already. Treated as units, 100 would become 20.
             EXPECT_EQ(p->x, 100);
             EXPECT_EQ(p->y, 50);
             EXPECT_EQ(p->alphas, 200);
             EXPECT_EQ(p->minimisedX, -1);
         }},
        {"legacy pack: shown low byte, minimised high byte", "PACK=10,-20,257,300",
         [](ReadResult& r) {
             const WindowPlacement* p = r.layout.FindPlacement("PACK");
             EXPECT_EQ(p->x, 10);
             EXPECT_EQ(p->y, -20);
             // 257 is 0x0101, so the low byte gives visible = 1 and the high byte gives minimised
             // = 1.
             EXPECT_EQ(p->visible, 1);
             EXPECT_EQ(p->minimised, 1);
             EXPECT_EQ(p->alphas, 300);
         }},
        {"legacy map with alpha 0 becomes opaque", "MAP=1,2,300,200,0",
         [](ReadResult& r) {
             const WindowPlacement* p = r.layout.FindPlacement("MAP");
             EXPECT_EQ(p->width, 300);
             EXPECT_EQ(p->height, 200);
             EXPECT_EQ(p->alphas, 0xFFFF);
         }},
        {"legacy radar", "RADAR=5,6,1,128",
         [](ReadResult& r) {
             // The older radar line has no size: its third number goes to this field and its
             // fourth to the alphas.
             EXPECT_EQ(r.layout.rm, 1);
             EXPECT_EQ(r.layout.FindPlacement("RADAR")->alphas, 128);
         }},
        {"legacy chat keeps a nameless record and marks the layout", "CHAT=1,2,300,200,255",
         [](ReadResult& r) {
             ASSERT_EQ(r.layout.chatWindows.size(), 1u);
             const ChatWindowSettings& c = r.layout.chatWindows[0];
             EXPECT_EQ(c.placement.x, 1);
             EXPECT_EQ(c.placement.width, 300);
             EXPECT_EQ(c.placement.alphas, 255);
             // This is the default mask, bits 0 to 22 without bit 10 (0x7FFFFF - 0x400); the older
             // chat line carries no filter of its own.
             EXPECT_EQ(c.filterFlags, 0x7FFBFFu);
             EXPECT_EQ(r.chatInvalid, 1);
         }},
        {"legacy form not known for corpse: read keyed", "CORPSE=5,mx4000",
         [](ReadResult& r) { EXPECT_EQ(r.layout.FindPlacement("CORPSE")->minimisedX, 800); }},
        {"legacy action bar ignored", "ACTIONBAR=1,2,3",
         [](ReadResult& r) {
             // The older form must not even create an empty bar, because a bar that exists takes a
             // number and shifts the ones after it.
             EXPECT_TRUE(r.layout.actionBars.empty());
             EXPECT_EQ(r.layout.actionBarCount, 0);
         }},
        {"gear op1 and map op0", "GEAR=,op1\r\nMAP=,op0\r\nPACK=,op5\r\n",
         [](ReadResult& r) {
             // Special alphas depend on the window: 1 on the gear line becomes 0xFF80 and 0 on the
             // map line becomes opaque, while the pack's 5 is stored as given.
             EXPECT_EQ(r.layout.FindPlacement("GEAR")->alphas, 0xFF80);
             EXPECT_EQ(r.layout.FindPlacement("MAP")->alphas, 0xFFFF);
             EXPECT_EQ(r.layout.FindPlacement("PACK")->alphas, 5);
         }},
        {"three action bars keyed 1 to 3",
         "ACTIONBAR=,ar2,ac12,or0,op32896\r\nACTIONBAR=,ar1,ac6,or9\r\nACTIONBAR=,ar3,ac3\r\n",
         [](ReadResult& r) {
             EXPECT_EQ(r.layout.actionBarCount, 3);
             ASSERT_NE(r.layout.ActionBar(3), nullptr);
             // Bars are numbered by the order of their lines, not by "ar", which gives the rows.
             // Bar 1 is therefore the line with ar2 and ac12, and bar 2 the one with ar1 and ac6.
             EXPECT_EQ(r.layout.ActionBar(1)->columns, 12);
             EXPECT_EQ(r.layout.ActionBar(2)->vertical, 1);
             EXPECT_EQ(r.layout.ActionBar(3)->rows, 3);
             // The third line has no "op", so this is the value a new action bar starts with, not
             // one that was read.
             EXPECT_EQ(r.layout.ActionBar(3)->placement.alphas, 0x8080);
         }},
        {"chat lines: first-line and bit-0 marks, name, invalid only for channel not 127",
         "CHAT=,fn1,ch127 \r\nCHAT=,fn1,ch3,fs12,do1,fm0,cf5 Trade talk\r\nCHAT=,fn2,fl9 General\r\n",
         [](ReadResult& r) {
             ASSERT_EQ(r.layout.chatWindows.size(), 3u);
             // "fn1" sets bit 0, which brings its companion 0x80000, and the first chat line also
             // gains 0x400000. The second line below has the same "fn1" but gets only the
             // companion.
             EXPECT_EQ(r.layout.chatWindows[0].filterFlags, 1u + 0x400000 + 0x80000);
             EXPECT_EQ(r.layout.chatWindows[1].filterFlags, 1u + 0x80000);
             // "fl9" replaces the mask that "fn2" gave, since merging them would give 11. It also
             // gets no companion, although bit 0 is set in 9.
             EXPECT_EQ(r.layout.chatWindows[2].filterFlags, 9u);
             // The name is everything after the first space, so it may contain spaces itself.
             EXPECT_STREQ(r.layout.chatWindows[1].name, "Trade talk");
             EXPECT_EQ(r.layout.chatWindows[1].channel, 3);
             EXPECT_EQ(r.layout.chatWindows[1].fontSize, 12);
             EXPECT_EQ(r.layout.chatWindows[1].options[0], 1);
             EXPECT_EQ(r.layout.chatWindows[1].options[1], 0);
             EXPECT_EQ(r.layout.chatWindows[1].channelFlags, 5u);
             // The first line has no name but is on channel 127, which is allowed. An empty name
             // on another channel, as in the next case, sets the mark.
             EXPECT_EQ(r.chatInvalid, 0);
         }},
        {"empty chat name on channel 5 marks the layout invalid", "CHAT=,ch5,fl1 \r\n",
         [](ReadResult& r) { EXPECT_EQ(r.chatInvalid, 1); }},
        {"extras stored at their width",
         "RADAR=,rm1,rz70000,mf4294967295\r\nGEAR=,gv300\r\nATTRIBUTES=,av2,bs7\r\nSTARTMENU=,df-5\r\n"
         "ACTIONS=,alh5,alx0\r\nHELPTIPS=,tips0\r\nWAYPOINTWND=,asw1,csw3\r\nPETWND=,pt2\r\nPACK=,pt4,ft9\r\n",
         [](ReadResult& r) {
             EXPECT_EQ(r.layout.rm, 1);
             EXPECT_EQ(r.layout.rz, int16_t(70000 & 0xFFFF));
             // The largest unsigned 32-bit value has to come through whole; a signed read would
             // stop at 2147483647 or turn it negative.
             EXPECT_EQ(r.layout.mf, 0xFFFFFFFFu);
             // Stored in one byte: 300 - 256 = 44.
             EXPECT_EQ(r.layout.gv, 44);
             EXPECT_EQ(r.layout.av, 2u);
             EXPECT_EQ(r.layout.bs, 7u);
             EXPECT_EQ(r.layout.df, -5);
             EXPECT_EQ(r.layout.alh, 1);
             EXPECT_EQ(r.layout.tips, 0);
             EXPECT_EQ(r.layout.asw, 1);
             EXPECT_EQ(r.layout.csw, 3);
             // The same key "pt" goes to a different field depending on the line's window: 2 from
             // the pet window here, 4 from the pack below.
             EXPECT_EQ(r.layout.ptPet, 2);
             EXPECT_EQ(r.layout.ptPack, 4);
             EXPECT_EQ(r.layout.ft, 1);
         }},
        // The read defaults are pixels: a line that leaves a position out keeps it as it is, and only the
        // positions the line gives are converted from screen units.
        {"target window line without a position keeps the default place", "TARGETWND=,sh0\r\n",
         [](ReadResult& r) {
             const WindowPlacement* p = r.layout.FindPlacement("TARGETWND");
             // Converting the default as if it were units would move it to 290 * 800 / 4000 = 58.
             EXPECT_EQ(p->x, 290);
             EXPECT_EQ(p->y, 0);
             EXPECT_EQ(p->visible, 0);
         }},
        {"monitor window line with one position converts only that one", "MONITORWND=,sh1,fy2000\r\n",
         [](ReadResult& r) {
             const WindowPlacement* p = r.layout.FindPlacement("MONITORWND");
             // The default 800 is left alone, while the given 2000 becomes 2000 * 600 / 4000 =
             // 300.
             EXPECT_EQ(p->x, 800);
             EXPECT_EQ(p->y, 300);
             EXPECT_EQ(p->minimisedX, -1);
             EXPECT_EQ(p->visible, 1);
         }},
        // The first line's filter and the bit-0 companion are set, not added: the default mask holds both.
        {"chat lines without filters keep the default mask", "CHAT=,sh1 All\r\nCHAT=,fn4718593 Trade\r\n",
         [](ReadResult& r) {
             ASSERT_EQ(r.layout.chatWindows.size(), 2u);
             EXPECT_EQ(r.layout.chatWindows[0].filterFlags, 0x7FFBFFu);
             // 4718593 is 0x480001, so bit 0 and its companion 0x80000 are both present already.
             // Setting the companion again changes nothing; adding it would give 0x500001.
             EXPECT_EQ(r.layout.chatWindows[1].filterFlags, 0x480001u);
         }},
        {"read defaults", "",
         [](ReadResult& r) {
             EXPECT_EQ(r.layout.FindPlacement("TARGETWND")->x, 290);
             EXPECT_EQ(r.layout.FindPlacement("TARGETWND")->y, 0);
             EXPECT_EQ(r.layout.FindPlacement("TARGETWND")->alphas, 0x8080);
             // Equal to the screen width passed in, so at this width the writer gives it as
             // fx4000.
             EXPECT_EQ(r.layout.FindPlacement("MONITORWND")->x, 800);
             EXPECT_EQ(r.layout.FindPlacement("MONITORWND")->height, 100);
             EXPECT_EQ(r.layout.FindPlacement("MONITORWND")->alphas, 0x3300);
             EXPECT_EQ(r.layout.FindPlacement("QUESTORWND")->alphas, 0x80C0);
             EXPECT_EQ(r.layout.startMenu.alphas, 0xFF80);
             // This value comes from the read defaults alone: a bare record holds 0, which the
             // last test uses to tell whether the defaults were applied.
             EXPECT_EQ(r.layout.rz, 2);
             EXPECT_EQ(r.layout.oh, 1);
         }},
        {"skipped lines", "; VAULT=,mx4000\r\n#VAULT=,mx4000\r\nvault=,mx4000\r\nNOPE=,mx1\r\nVAULT=\r\nGEAR_3=,mx1\r\n",
         [](ReadResult& r) {
             // Had any of the vault lines been taken, this would be 800. Comment marks, lower-case
             // keys, unknown keys, empty values and an index on a key that takes none all leave
             // the record as it was.
             EXPECT_EQ(r.layout.FindPlacement("VAULT")->minimisedX, -1);
             EXPECT_EQ(r.layout.FindPlacement("GEAR")->minimisedX, -1);
         }},
        {"values stop at 255 characters", longValue, [](ReadResult& r) { EXPECT_EQ(r.layout.gv, 0); }},
        {"numbered lines and out-of-range indexes",
         "TOOLBARITEM_3=55,4 Big Sword\r\nTOOLBARGEAR_4=7\r\nTOOLBARACTION_95=12\r\nTOOLBARITEM_96=1,1 X\r\n"
         "TOOLBARITEM=1,1 Y\r\nWAYPOINT_2=Home,1.5,-2,3e2\r\nWAYPOINT_100=Far,1,2,3\r\nMISTRACK_1=,id77,exp1\r\n"
         "MISTRACK_5=,id1,exp1\r\n",
         [](ReadResult& r) {
             EXPECT_EQ(r.slots.slots[3].kind, kToolbarItem);
             EXPECT_EQ(r.slots.slots[3].id, 55);
             EXPECT_EQ(r.slots.slots[3].count, 4);
             ASSERT_NE(r.slots.slots[3].itemName, nullptr);
             EXPECT_STREQ(r.slots.slots[3].itemName, "Big Sword");
             EXPECT_EQ(r.slots.slots[4].kind, kToolbarGear);
             // A gear line carries only an id, so the count stays 0 and the name null.
             EXPECT_EQ(r.slots.slots[4].count, 0);
             EXPECT_EQ(r.slots.slots[4].itemName, nullptr);
             // 95 is the last slot. Index 96, and a toolbar item line with no index at all, are
             // dropped.
             EXPECT_EQ(r.slots.slots[95].kind, kToolbarAction);
             EXPECT_EQ(r.slots.slots[95].id, 12);
             EXPECT_STREQ(r.waypoints.entries[2].name, "Home");
             EXPECT_DOUBLE_EQ(r.waypoints.entries[2].x, 1.5);
             EXPECT_DOUBLE_EQ(r.waypoints.entries[2].y, -2.0);
             // Coordinates accept exponent form: 3e2 is 300.
             EXPECT_DOUBLE_EQ(r.waypoints.entries[2].z, 300.0);
             EXPECT_EQ(r.tracks.entries[1].missionId, 77);
             EXPECT_EQ(r.tracks.entries[1].expanded, 1);
             // Only accepted lines are kept for writing back. Of the five toolbar lines three
             // remain, and one each of the two waypoint and two mission track lines.
             EXPECT_EQ(r.layout.Kept(LayoutLineKind::kToolbar).size(), 3u);
             EXPECT_EQ(r.layout.Kept(LayoutLineKind::kWaypoint).size(), 1u);
             EXPECT_EQ(r.layout.Kept(LayoutLineKind::kMissionTrack).size(), 1u);
         }},
        {"lists: channels, colours, pack tabs, favourites",
         "CHATCHANNEL=,id300,jn5 Trade\r\nCHATCOLOR=,id49,rgbFFEE00\r\nPACKTAB=,tf7 Loot bag\r\n" +
             [] {
                 std::string s;
                 // One line more than the table takes, so the last one shows what happens when it
                 // is full.
                 for (int i = 1; i <= 21; ++i)
                     s += "RECIPEFAVE=id" + std::to_string(i) + "\r\n";
                 return s;
             }(),
         [](ReadResult& r) {
             ASSERT_EQ(r.layout.chatChannels.size(), 1u);
             EXPECT_EQ(r.layout.chatChannels[0].id, 300) << "a channel id is kept whole";
             EXPECT_EQ(r.layout.chatChannels[0].joined, 1);
             EXPECT_STREQ(r.layout.chatChannels[0].name, "Trade");
             ASSERT_EQ(r.layout.chatColours.size(), 1u);
             EXPECT_EQ(r.layout.chatColours[0].id, 49);
             EXPECT_EQ(r.layout.chatColours[0].rgb, 0xFFEE00u);
             ASSERT_EQ(r.layout.packTabs.size(), 1u);
             EXPECT_EQ(r.layout.packTabs[0].filter, 7u);
             EXPECT_STREQ(r.layout.packTabs[0].name, "Loot bag");
             EXPECT_EQ(r.favourites.count, 20);
             // The first twenty are held in file order and the twenty-first is ignored rather than
             // pushing out an older one; it is not kept for writing either.
             EXPECT_EQ(r.favourites.ids[19], 20);
             EXPECT_EQ(r.layout.Kept(LayoutLineKind::kRecipeFavourite).size(), 20u);
         }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new result for each case, since values, chat lines and bars left by an earlier case
        // would change what the next one expects.
        ReadResult r;
        ReadText(c.text, &r);
        c.check(r);
    }
}

// With no tables attached the reader must not need them: the lines still go into the layout's kept
// lists, so a later write can put them back.
TEST(WindowLayoutReadTest, WithoutTablesTheNumberedLinesAreOnlyKept) {
    WindowLayout layout;
    LayoutReadTargets t;
    ParseWindowLayout("TOOLBARITEM_3=55,4 Big Sword\r\nWAYPOINT_2=Home,1,2,3\r\nRECIPEFAVE=id4\r\n", &layout, t);
    EXPECT_EQ(layout.Kept(LayoutLineKind::kToolbar).size(), 1u);
    // A kept line is the original text without its line end.
    EXPECT_EQ(layout.Kept(LayoutLineKind::kWaypoint)[0], "WAYPOINT_2=Home,1,2,3");
    EXPECT_EQ(layout.Kept(LayoutLineKind::kRecipeFavourite).size(), 1u);
}

TEST(WindowLayoutReadTest, ToolbarNamesAreFreedWhenReplacedAndCleared) {
    // Leak checking catches a name that is not freed.
    ToolbarSlotTable slots;
    WindowLayout layout;
    LayoutReadTargets t;
    t.slots = &slots;
    // The second line for index 1 replaces the first, so the name "First" has to be freed at that
    // moment. "Second" and "Third" are still held when the slots are cleared.
    ParseWindowLayout("TOOLBARITEM_1=5,1 First\r\nTOOLBARITEM_1=6,2 Second\r\nTOOLBARITEM_2=7,1 Third\r\n", &layout, t);
    EXPECT_STREQ(slots.slots[1].itemName, "Second");
    slots.Clear();
    EXPECT_EQ(slots.slots[2].itemName, nullptr);
    EXPECT_EQ(slots.slots[2].id, 0);
}

// ---- Writer -------------------------------------------------------------------------------------------------------

TEST(WindowLayoutWriteTest, PlacementLinesConvertAndSkipUnsizedWindows) {
    WindowPlacement p;
    p.minimisedX = 400;
    p.minimisedY = 150;
    p.x = 0;
    p.width = 300;
    p.height = 200;
    p.alphas = 0x8080;
    p.visible = 1;
    p.tabGroup = 2;
    std::string out;
    // The reverse of the read: 400 * 4000 / 800 = 2000 and 150 * 4000 / 600 = 1000. The unset y
    // stays -1, sizes stay in pixels, and 0x8080 is written as decimal 32896.
    AppendPlacementLine(&out, "VAULT", p, nullptr, 800, 600);
    EXPECT_EQ(out, "VAULT=,mx2000,my1000,fx0,fy-1,wd300,ht200,op32896,sh1,mn0,tb2,ws0\r\n");
    out.clear();
    p.width = -1;
    // Without a width and without extra keys there is no line at all; an empty extra text counts
    // the same as null.
    AppendPlacementLine(&out, "VAULT", p, "", 800, 600);
    EXPECT_EQ(out, "");
    // Extra keys force the line even though the width is unset, or their values would be lost.
    // With a screen size of 0 the positions are written as pixels.
    AppendPlacementLine(&out, "GEAR", p, ",gv1", 0, 0);
    EXPECT_EQ(out, "GEAR=,mx400,my150,fx0,fy-1,wd-1,ht200,op32896,sh1,mn0,tb2,ws0,gv1\r\n");
    // One third of a pixel step: single-precision rounding to nearest, both ways.
    EXPECT_EQ(PixelsToLayoutUnits(1, 3), 1333);
    // 1333 * 3 / 4000 is 0.99975, which rounds back to 1; cutting off the fraction would lose the
    // pixel.
    EXPECT_EQ(LayoutUnitsToPixels(1333, 3), 1);
    EXPECT_EQ(LayoutUnitsToPixels(1, 800), 0);
    // The product does not fit in 32 bits, so it has to be formed in 64 before the division in
    // single precision.
    EXPECT_EQ(LayoutUnitsToPixels(2147483647, 800), int32_t(std::nearbyint(float(2147483647LL * 800) / 4000.0f)));
    // The result would be 4000 times too large for the type, so it stops at the largest value
    // instead of wrapping.
    EXPECT_EQ(PixelsToLayoutUnits(2147483647, 1), 2147483647);
}

TEST(WindowLayoutWriteTest, WholeFileInWriterOrderWithOtherLinesKept) {
    WindowLayout layout;
    LayoutReadTargets t;
    t.screenWidth = 800;
    t.screenHeight = 600;
    SetLayoutReadDefaults(&layout, 800);
    // The input is deliberately out of order, so the expected text shows that the writer follows
    // its own order. Three action bars are read, but the one of a single row and column is not
    // written.
    ParseWindowLayout(
        "TOOLBARACTION_1=9\r\nVAULT=,mx2000,my1000,wd100\r\nCHAT=,fl5,ch1,fs9 All\r\nPACKTAB=,tf1 Tab\r\n"
        "ACTIONBAR=,ar2,ac12,or0,wd10\r\nACTIONBAR=,ar1,ac12,or1\r\nACTIONBAR=,ar1,ac1,or1\r\nCHATCOLOR=,id2,rgbFF\r\n"
        "STARTMENU=,df3,wd40\r\nMISTRACK_0=,id5,exp0\r\nGUILDWARWND=,wd5\r\n",
        &layout, t);
    LayoutWriteOptions options;
    options.screenWidth = 800;
    options.screenHeight = 600;
    const std::string waypoints = "WAYPOINT_0=A,1,2,3\r\n";
    // Text supplied here is written at the place for waypoints, while the toolbar and mission
    // track lines come from those kept at the read. Only a pointer is stored, so the string must
    // live until the format call.
    options.lines[static_cast<int>(LayoutLineKind::kWaypoint)] = &waypoints;
    // Windows without a size appear here when they carry extra keys or differ from what a read
    // would give by default. The monitor's default place at 800 and 420 comes out as fx4000 and
    // fy2800.
    const std::string expected =
        "STARTMENU=,mx-1,my-1,fx-1,fy-1,wd40,ht-1,op65408,sh0,mn0,tb0,ws0,df3\r\n"
        "CHAT=,mx-1,my-1,fx-1,fy-1,wd-1,ht-1,op65535,sh0,mn0,tb0,ws0,fl5,cf4160749567,ch1,do0,fm1,tm0,cn1,fs9,tn All\r\n"
        "GEAR=,mx-1,my-1,fx-1,fy-1,wd-1,ht-1,op65535,sh0,mn0,tb0,ws0,gv0\r\n"
        "PACK=,mx-1,my-1,fx-1,fy-1,wd-1,ht-1,op65408,sh0,mn0,tb0,ws0,pt0,ft0\r\n"
        "ATTRIBUTES=,mx-1,my-1,fx-1,fy-1,wd-1,ht-1,op65535,sh0,mn0,tb0,ws0,av0,bs0\r\n"
        "ACTIONS=,mx-1,my-1,fx-1,fy-1,wd-1,ht-1,op65535,sh0,mn0,tb0,ws0,alh0,alx0\r\n"
        "VAULT=,mx2000,my1000,fx-1,fy-1,wd100,ht-1,op65535,sh0,mn0,tb0,ws0\r\n"
        "MISSIONS=,mx-1,my-1,fx-1,fy-1,wd-1,ht-1,op65535,sh0,mn0,tb0,ws0,ast0,slry150\r\n"
        "RECIPES=,mx-1,my-1,fx-1,fy-1,wd-1,ht-1,op65535,sh0,mn0,tb0,ws0,rflg0\r\n"
        "SOCIAL=,mx-1,my-1,fx-1,fy-1,wd-1,ht-1,op65535,sh0,mn0,tb0,ws0,sv0\r\n"
        "ACTIONBAR=,mx-1,my-1,fx-1,fy-1,wd10,ht-1,op32896,sh0,mn0,tb0,ws0,ar2,ac12,or0\r\n"
        "ACTIONBAR=,mx-1,my-1,fx-1,fy-1,wd-1,ht-1,op32896,sh0,mn0,tb0,ws0,ar1,ac12,or1\r\n"
        "MAP=,mx-1,my-1,fx-1,fy-1,wd-1,ht-1,op65535,sh0,mn0,tb0,ws0,mz0,oh1\r\n"
        "RADAR=,mx-1,my-1,fx-1,fy-1,wd-1,ht-1,op65535,sh1,mn0,tb0,ws0,rm0,rz2,mf4294967295\r\n"
        "MOUNTWND=,mx-1,my-1,fx-1,fy-1,wd-1,ht-1,op65535,sh0,mn0,tb0,ws0,mt0\r\n"
        "PETWND=,mx-1,my-1,fx-1,fy-1,wd-1,ht-1,op65535,sh0,mn0,tb0,ws0,pt0\r\n"
        "MONITORWND=,mx-1,my-1,fx4000,fy2800,wd150,ht100,op13056,sh0,mn0,tb0,ws0\r\n"
        "WAYPOINTWND=,mx-1,my-1,fx-1,fy-1,wd-1,ht-1,op65535,sh0,mn0,tb0,ws0,asw0,csw255\r\n"
        "HELPTIPS=,mx-1,my-1,fx-1,fy-1,wd-1,ht-1,op65535,sh0,mn0,tb0,ws0,tips1\r\n"
        "CHATCOLOR=,id2,rgbFF\r\n"
        "TOOLBARACTION_1=9\r\n"
        "WAYPOINT_0=A,1,2,3\r\n"
        "PACKTAB=,tf1 Tab\r\n"
        "MISTRACK_0=,id5,exp0\r\n";
    EXPECT_EQ(FormatWindowLayout(layout, options), expected);
    // With the guild-war option its window's line is written too, after the blood sports place.
    options.guildWar = true;
    // The window's width of 5 was read and held in the layout all along; the option only decides
    // whether its line is written.
    const std::string withGuildWar = FormatWindowLayout(layout, options);
    EXPECT_NE(withGuildWar.find("GUILDWARWND=,mx-1,my-1,fx-1,fy-1,wd5,"), std::string::npos);
}

// Reads a line, writes the layout, reads that text again and compares, so leaving a line out is
// right only when the defaults alone restore the same window.
TEST(WindowLayoutWriteTest, ReadWindowLinesSurviveAWriteAndARead) {
    struct Case {
        const char* line;
        const char* key;
        bool written;  // whether the write keeps a line for the key
    };
    // At 800 pixels fx1450 is 290, exactly the target window's default place, so that line can be
    // dropped. The vault's fy0 has to be written, because its default is -1 and not 0.
    const Case cases[] = {
        // The monitor's read default has a size: its line with "wd-1" must not fall back to 150 x 100.
        {"MONITORWND=,mx-1,my-1,fx4000,fy2800,wd-1,ht100,op13056,sh1,mn0,tb0,ws0\r\n", "MONITORWND", true},
        {"TARGETWND=,fx500,fy300,wd-1\r\n", "TARGETWND", true},
        {"VAULT=100,200,255\r\n", "VAULT", true},  // the older form has no size
        {"VAULT=,fy0\r\n", "VAULT", true},
        // Nothing that a read without the line would not bring back: no line, as before.
        {"VAULT=,wd-1\r\n", "VAULT", false},
        {"TARGETWND=,fx1450,fy0,wd-1\r\n", "TARGETWND", false},
    };
    LayoutWriteOptions options;
    options.screenWidth = 800;
    options.screenHeight = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ReadResult first;
        ReadText(c.line, &first);
        const std::string written = FormatWindowLayout(first.layout, options);
        // The leading line break ties the key to the start of a line, so it cannot match the tail
        // of a longer key. It would miss the first line, but that belongs to the start menu.
        EXPECT_EQ(written.find("\n" + std::string(c.key) + "=") != std::string::npos, c.written) << written;
        ReadResult second;
        ReadText(written, &second);
        const WindowPlacement& a = *first.layout.FindPlacement(c.key);
        const WindowPlacement& b = *second.layout.FindPlacement(c.key);
        EXPECT_EQ(b.x, a.x);
        EXPECT_EQ(b.y, a.y);
        EXPECT_EQ(b.width, a.width);
        EXPECT_EQ(b.height, a.height);
        EXPECT_EQ(b.alphas, a.alphas);
        EXPECT_EQ(b.visible, a.visible);
        // Writing what was read back must give the same text, or a layout would drift a little
        // with every save.
        EXPECT_EQ(FormatWindowLayout(second.layout, options), written);
    }
}

// ---- File name ----------------------------------------------------------------------------------------------------

TEST(WindowLayoutNameTest, NamesStayInsideTheUserFolder) {
    struct Case {
        const char* character;
        const char* file;
    };
    // Windows reserves device names such as NUL, CON and COM1 in any case and even with an
    // extension, so they get a "1" added; COM0 is not treated as one. Separators, colons and tabs
    // become underscores. The dots of "..\x" do too, while the single dot in "v.1" stays.
    const Case cases[] = {
        {"Nul", "Settings\\User\\Nul1.ini"},     {"a@b", "Settings\\User\\a.ini"},
        {"Hero@server@x", "Settings\\User\\Hero.ini"}, {"con", "Settings\\User\\con1.ini"},
        {"..\\x", "Settings\\User\\___x.ini"},   {"a/b", "Settings\\User\\a_b.ini"},
        {"COM1", "Settings\\User\\COM11.ini"},   {"lpt9", "Settings\\User\\lpt91.ini"},
        {"COM0", "Settings\\User\\COM0.ini"},    {"C:x", "Settings\\User\\C_x.ini"},
        {"a\tb", "Settings\\User\\a_b.ini"},     {"v.1", "Settings\\User\\v.1.ini"},
    };
    char out[256];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.character);
        ASSERT_TRUE(WindowLayoutFileName(c.character, out, sizeof out));
        EXPECT_STREQ(out, c.file);
    }
    // Nothing is left before the "@", and an empty name gives no file.
    EXPECT_FALSE(WindowLayoutFileName("@x", out, sizeof out));
    EXPECT_FALSE(WindowLayoutFileName(nullptr, out, sizeof out));
    EXPECT_FALSE(WindowLayoutFileName("Somebody", out, 8));
    // The buffer still held the last good path; a failed call empties it, so a caller cannot go on
    // with an old or shortened name.
    EXPECT_STREQ(out, "");
}

TEST(WindowLayoutNameTest, TheFileIsReadUnderTheCutName) {
    os::TempDir dir("layout");
    char previous[4096];
    // The settings path is relative, so the test works from inside the temporary folder and has to
    // return to this one at the end.
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    dir.Write("Settings/User/Nul1.ini", "VAULT=,mx4000\r\n");
    WindowLayout layout;
    LayoutReadTargets t;
    // Only the width is needed, because the line gives just a horizontal position: 4000 units are
    // the full 800 pixels.
    t.screenWidth = 800;
    ReadWindowLayoutFile("Nul@realm", &layout, t);
    EXPECT_EQ(layout.FindPlacement("VAULT")->minimisedX, 800);
    // A file past the 1 MiB cap of the settings files is not read at all: the read defaults stay.
    dir.Write("Settings/User/Nul1.ini", "VAULT=,mx4000\r\n" + std::string(1 << 20, ';'));
    WindowLayout capped, defaults;
    ReadWindowLayoutFile("Nul@realm", &capped, t);
    SetLayoutReadDefaults(&defaults, t.screenWidth);
    const WindowPlacement* vault = capped.FindPlacement("VAULT");
    const WindowPlacement* vaultDefault = defaults.FindPlacement("VAULT");
    ASSERT_EQ(vault == nullptr, vaultDefault == nullptr);
    if (vault) {
        EXPECT_EQ(vault->minimisedX, vaultDefault->minimisedX);
    }
    WindowLayout none;
    ReadWindowLayoutFile(nullptr, &none, t);
    EXPECT_EQ(none.rz, 0);  // without a character not even the read defaults are set
    // Leaves the temporary folder before it goes out of scope, and gives later tests their working
    // directory back.
    ASSERT_EQ(chdir(previous), 0);
}

}  // namespace
