// Records of the entities: UIDs, the scene instance's level of detail and model references, definitions, bone
// zones, state values, display categories and the equipped item table.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/lexer.h"
#include "core/list.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/equipped_items.h"
#include "game/entities/object_model.h"
#include "game/entities/world_environment.h"
#include "game/entities/world_object.h"
#include "models/v3d_model.h"
#include "platform/os/temp_dir.h"
#include "tools/memory_lex_source.h"

// The first field is the low id and the second the high one, so {5, 1} sorts before {1, 2}
// although 5 is greater than 1. With equal high ids the low id decides, as between {5, 1} and {6,
// 1}.
TEST(EntityRecords, UidOrdersByHighThenLowAndWritesLowFirst) {
    const UID a{5, 1}, b{1, 2}, c{6, 1};
    EXPECT_TRUE(a < b);  // the high id decides
    EXPECT_TRUE(a < c);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(UID{}.IsNull());
    EXPECT_FALSE((UID{0, 1}).IsNull());
    // A signed comparison would read 0x80000000 as negative and turn this order round.
    EXPECT_TRUE((UID{0xFFFFFFFFu, 0}) < (UID{0, 0x80000000u}));  // unsigned
    uint8_t wire[8];
    // Both ids go out with their lowest byte first: 0x04030201 fills bytes 0 to 3 with 1, 2, 3, 4
    // and 0x08070605 fills the rest, so byte i holds i + 1.
    UID{0x04030201u, 0x08070605u}.Write(wire);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(wire[i], i + 1);
    EXPECT_EQ(UID::Read(wire), (UID{0x04030201u, 0x08070605u}));
}

namespace {

// Read by the actorLodEnabled hook at the time of the call, so a row can switch the setting after
// the hook has been installed.
bool g_lodOn = true;

// Counts the removal requests instead of passing them on, which lets a test see which instance let
// go of the last reference and keep its instances on the stack.
class CountingInstance : public SceneInstance {
public:
    CountingInstance() : SceneInstance(UID{1, 1}, kEntityObject) {}
    void QueueForRemoval() override { ++queued; }
    int queued = 0;
};

}  // namespace

// With six levels a distance of 999999 gives level 0, 1000000 gives 1 and 7000000 gives 5. The
// result may not pass the model's last level, so three levels turn that 5 into 2. A model with no
// levels has nothing to clamp to and the previous level stays.
TEST(EntityRecords, LevelOfDetailFollowsTheDistanceClampedToTheModel) {
    ResetEntityLinks();
    EntityShell().actorLodEnabled = [] { return g_lodOn; };
    struct Row {
        float distance;
        int levels;
        bool on;
        int previous;
        int expected;
    };
    const Row rows[] = {
        {999999.0f, 6, true, 3, 0},  {1000000.0f, 6, true, 0, 1}, {7000000.0f, 6, true, 0, 5},
        {7000000.0f, 3, true, 0, 2}, {7000000.0f, 0, true, 4, 4},  // no levels: untouched
        {999999.0f, 6, false, 3, 3},                               // setting off: the last level kept
        {999999.0f, 3, false, 5, 2},                               // ... clamped to the model
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.distance) + " levels " + std::to_string(row.levels));
        g_lodOn = row.on;
        ObjectModel record;
        record.lodCount = row.levels;
        // References are counted in steps of 4 above two flag bits, so 4 means one reference and
        // no flags.
        record.refWord = 4;  // held by the test
        CountingInstance entity;
        entity.model = &record;
        entity.lodLevel = uint8_t(row.previous);
        EXPECT_EQ(entity.UpdateLOD(row.distance), row.expected);
        // The entity got its record by direct assignment, without taking a reference. Detaching it
        // here keeps its destructor from dropping the one the test holds.
        entity.model = nullptr;
    }
    ResetEntityLinks();
}

// The word is followed through each step: 3 is flags alone, two holders make 11, moving one to the
// other record leaves 7, and the last release returns it to 3 with the flags intact. The removal
// request falls to the instance that released last, here b.
TEST(EntityRecords, ModelReferencesKeepTheFlagBitsAndQueueOnTheLast) {
    ObjectModel first, second;
    first.refWord = 3;  // two flag bits, no reference
    {
        // The inner scope destroys both instances while the records are still alive, so the word
        // of the second record can be checked after a's destructor has run.
        CountingInstance a, b;
        a.SetModelRecord(&first);
        b.SetModelRecord(&first);
        EXPECT_EQ(first.refWord, 3u + 8u);
        a.SetModelRecord(&first);  // the same record: no change
        // The count is the word without its flag bits: 11 holds two steps of 4 and the flags 3.
        EXPECT_EQ(first.RefCount(), 2u);
        a.SetModelRecord(&second);
        EXPECT_EQ(first.refWord, 3u + 4u);
        EXPECT_EQ(a.queued, 0);
        b.SetModelRecord(nullptr);
        EXPECT_EQ(first.refWord, 3u);
        EXPECT_EQ(b.queued, 1);
        EXPECT_EQ(a.Describe("x").find("(?]") != std::string::npos, true);
    }
    // The destructor dropped a's reference on the second record.
    EXPECT_EQ(second.refWord, 0u);
}

namespace {

// The source opener is a plain function with fixed parameters, so the text to read reaches it
// through this variable.
std::string g_dbText;

// Directory and file name are ignored: whatever name the reader asks for, it gets g_dbText.
LexSource* OpenDb(VFDIR*, const char*) {
    return new tools::MemoryLexSource(g_dbText);
}

// Installs the opener before the read and removes it afterwards, so later lexer use does not pick
// up the test text. The map is keyed by id, so the returned vector runs in ascending id order
// whatever the order in the text; callers index it on that basis.
std::vector<ObjectDef> ReadDatabase(const std::string& text) {
    g_dbText = text;
    V3D_LexSetSourceOpener(OpenDb);
    std::map<int32_t, ObjectDef> map;
    ReadDefinitionDatabase(nullptr, "objects.db", &map);
    V3D_LexSetSourceOpener(nullptr);
    std::vector<ObjectDef> defs;
    for (auto& [id, def] : map)
        defs.push_back(std::move(def));
    return defs;
}

}  // namespace

// The text mixes well-formed records with awkward ones: a keyword without its value, a record
// without a brace, an id on the line after OBJECT, an unknown keyword, a repeated id and a record
// cut off by the end of the text. Reading has to carry on after each of them, since the checks
// look at records that come later.
TEST(EntityRecords, DefinitionsReadEveryKeywordWithTheirDefaultsAndCuts) {
    const std::vector<ObjectDef> defs = ReadDatabase(
        "OBJECT 7 {\r\n"
        "MAT\r\n"
        "ICONFILE -12\r\n"
        "}\r\n"
        "OBJECT 9 no brace here\r\n"
        "MODEL skipped }\r\n"
        "OBJECT\r\n"
        "208 {\r\n"
        "CATEGORY furniture_with_a_long_name\r\n"
        "MODEL=chair.v3c.old\r\n"
        "; a comment line\r\n"
        "bogus words here\r\n"
        "SKIN 300\r\n"
        "COLOR0 0x1F\r\n"
        "COLOR1 1F\r\n"
        "FILENAME objects\\chair.v3c\r\n"
        "NOMATPACK\r\n"
        "SHOW (\r\n"
        "seat back\r\n"
        "legs\r\n"
        ")\r\n"
        "}\r\n"
        "OBJECT 7 {\r\n"
        "MODEL second_of_the_same_id\r\n"
        "}\r\n"
        "OBJECT 12 {\r\n"
        "TYPE cut_off_by_the_end");
    ASSERT_EQ(defs.size(), 3u);  // 7, 12, 208 in id order; 9 had no "{"
    const ObjectDef& chair = defs[2];
    EXPECT_EQ(chair.id, 208);
    EXPECT_STREQ(chair.category, "furniture_with_");  // 15 characters
    // The equals sign separates keyword and value as a blank does, and the value "chair.v3c.old"
    // is cut at its first dot, not its last. FILENAME below keeps its extension.
    EXPECT_STREQ(chair.model, "chair");
    EXPECT_STREQ(chair.material, "DEFAULT");
    // Only the low eight bits survive: 300 - 256 = 44.
    EXPECT_EQ(chair.skin, 44);  // 300 stored in a byte
    // Colours are read as hexadecimal with or without the 0x prefix, so both spellings give 31.
    EXPECT_EQ(chair.colors[0], 0x1Fu);
    EXPECT_EQ(chair.colors[1], 0x1Fu);
    EXPECT_STREQ(chair.fileName, "objects\\chair.v3c");
    EXPECT_EQ(chair.noMaterialPack, 1);
    // Each line of the SHOW block gives its first word alone: "seat back" becomes "seat".
    EXPECT_EQ(chair.showNodes, (std::vector<std::string>{"seat", "legs"}));
    const ObjectDef& other = defs[0];
    EXPECT_STREQ(other.material, "DEFAULT");  // a keyword without its value leaves the default
    // This record has no SKIN line, so 255 is the default.
    EXPECT_EQ(other.skin, 255);
    EXPECT_EQ(other.iconId, -12);
    EXPECT_STREQ(other.model, "");                  // the first record of an id wins
    EXPECT_STREQ(defs[1].type, "cut_off_by_the_");  // the file ended inside the record: kept
}

// Long values are cut, never dropped: FILENAME keeps 255 characters, MODEL 127 (after its cut at the first '.'),
// the short fields 15; the next record still reads.
TEST(EntityRecords, LongDefinitionValuesAreCutToTheirFields) {
    struct Row {
        const char* keyword;
        size_t length;
        size_t kept;
    };
    // Lengths 255 and 256 sit on either side of the FILENAME limit: the first fits whole, the
    // second loses one character.
    const Row rows[] = {
        {"FILENAME", 255, 255}, {"FILENAME", 256, 255}, {"FILENAME", 600, 255},
        {"MODEL", 140, 127},    {"MODEL", 256, 127},    {"TYPE", 300, 15},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.keyword) + " " + std::to_string(row.length));
        // The value contains no dot, so a shortened MODEL can only come from the length limit. The
        // second record shows that the tail of a long value is not taken for further keywords.
        const std::vector<ObjectDef> defs =
            ReadDatabase("OBJECT 1 {\r\n" + std::string(row.keyword) + " " + std::string(row.length, 'f') +
                         "\r\n}\r\nOBJECT 2 {\r\n"
                         "TYPE next\r\n}\r\n");
        ASSERT_EQ(defs.size(), 2u);
        const char* value = std::string(row.keyword) == "FILENAME" ? defs[0].fileName
                            : std::string(row.keyword) == "MODEL"  ? defs[0].model
                                                                   : defs[0].type;
        EXPECT_EQ(std::string(value), std::string(row.kept, 'f'));
        EXPECT_STREQ(defs[1].type, "next");
    }
}

TEST(EntityRecords, BoneZonesFollowTheTableOrder) {
    struct Row {
        const char* name;
        int code, zone;
    };
    // A name the table does not know, such as bip01_tail, gets code 255 and still falls into zone
    // 4.
    const Row rows[] = {{"bip01_l_forearm", 11, 2}, {"bip01_head", 32, 1},  {"bip01_r_calf", 16, 3},
                        {"bip01_l_calf", 18, 3},    {"bip01_spine1", 6, 4}, {"bip01_tail", 255, 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        V3DNODE* node = V3D_CreateNode(0, row.name, 0, 0);
        EXPECT_EQ(GetBoneTargetCode(node), row.code);
        EXPECT_EQ(GetBoneZone(node), row.zone);
        V3D_FreeNode(node);
    }
    // Zone 0 tells a null node from an unknown bone, which has zone 4; the code is 255 for both
    // and cannot tell them apart.
    EXPECT_EQ(GetBoneZone(nullptr), 0);
    EXPECT_EQ(GetBoneTargetCode(nullptr), 255);
}

TEST(EntityRecords, StateValuesAndDisplayCategories) {
    int code = 0, level = 0;
    // With 10 as the second argument the value is split by bytes: 0x0301 has 1 in the low byte,
    // the code, and 3 in the high byte, the level.
    SplitStateValue(0x0301, 10, &code, &level);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(level, 3);
    // With 9 there is no split and the level is the whole value, 0x0301 = 769.
    SplitStateValue(0x0301, 9, &code, &level);
    EXPECT_EQ(level, 769);
    // The low byte is taken as signed, so 0xFF becomes -1 and not 255.
    SplitStateValue(0x00FF, 10, &code, &level);
    EXPECT_EQ(code, -1);  // negative: run to the next stop

    struct Row {
        const char *part, *first, *second, *third;
        bool parts;
        int expected;
    };
    // The rows also fix which test wins. Gauntlets give 2 even with "melee" and "hat" in the other
    // names, so the part name comes before them. A gun gives 5 only while the parts flag is set;
    // the same names without it give 1, which is also the result when nothing matches, as for
    // "plate".
    const Row rows[] = {{"gauntlets", "armor", "melee", "hat", true, 2},
                        {"lfoot", "clothes", "", "", true, 2},
                        {"torso", "armor", "x", "helmet", true, 3},
                        {"torso", "armor", "cloth", "", true, 4},
                        {"torso", "armor", "melee_axe", "", true, 6},
                        {"stock", "weapons", "gun", "", true, 5},
                        {"stock", "weapons", "gun", "", false, 1},
                        {"torso", "armor", "plate", "", true, 1},
                        // The part name is not the first name.
                        {"weapons", "armor", "gun", "", true, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.part) + ":" + row.first + "/" + row.second + "/" + row.third);
        EXPECT_EQ(DisplayCategory(row.part, row.first, row.second, row.third, row.parts), row.expected);
    }
}

// The line beginning with a blank is skipped like the comment and the empty line, so the
// parameters come from the 150 line. Each has its own divisor: 150 and 200 are divided by 100, 30
// by 10, 250000 by 100000, and 7 is kept as it is. The lines after it are colours.
TEST(EntityRecords, CloudsInfSkipsCommentsAndScalesItsValues) {
    const char text[] = "; comment\n\n 5,5,5,5,5\n150,200,30,250000,7\n10,20,30\n40,50,60\n";
    CloudsInf clouds;
    ASSERT_TRUE(ParseCloudsInf(text, sizeof text - 1, &clouds));
    EXPECT_FLOAT_EQ(clouds.parameters[0], 1.5f);
    EXPECT_FLOAT_EQ(clouds.parameters[1], 2.0f);
    EXPECT_FLOAT_EQ(clouds.parameters[2], 3.0f);
    EXPECT_FLOAT_EQ(clouds.parameters[3], 2.5f);
    EXPECT_FLOAT_EQ(clouds.parameters[4], 7.0f);
    EXPECT_EQ(clouds.colourCount, 2);
    EXPECT_EQ(clouds.colours[1][2], 60);
    // Text with nothing but a comment has no parameter line, and the parse reports failure.
    EXPECT_FALSE(ParseCloudsInf("; only\n", 7, &clouds));
}

// The item record is not built yet: a stand-in with a detail block of its own.
struct ItemRecord {
    // Doubles as the icon state in this test: the hooks below treat a negative value as a loaded
    // icon.
    int value;
    int* detail;  // the record's own block: a shared one would be freed twice
};

namespace {
int g_freed = 0;
}  // namespace

TEST(EntityRecords, EquippedItemsKeepPrivateCopies) {
    ResetEntityLinks();
    g_freed = 0;
    // The copy gets a detail block of its own, as the free hook deletes both the block and the
    // record.
    ItemRecordOps().copy = [](const ItemRecord* source) {
        return new ItemRecord{source->value, new int(*source->detail)};
    };
    ItemRecordOps().free = [](ItemRecord* record) {
        delete record->detail;
        delete record;
        ++g_freed;
    };
    int detail = 9;
    // The source and its detail live on the stack, so the item table must hand the free hook its
    // own copies and not this record.
    ItemRecord source{7, &detail};
    {
        EquippedItems items;
        // Slot 32 is the first one past the end and -1 wraps to the largest unsigned value; both
        // must be ignored without storing a copy.
        items.Set(32, &source);
        items.Set(uint32_t(-1), &source);
        for (uint32_t slot = 0; slot < EquippedItems::kSlots; ++slot)
            EXPECT_EQ(items.Get(slot), nullptr);
        items.Clear(5);  // empty: nothing
        items.Set(31, &source);
        ASSERT_NE(items.Get(31), nullptr);
        EXPECT_NE(items.Get(31), &source);
        EXPECT_NE(items.Get(31)->detail, source.detail);
        EXPECT_EQ(items.Get(31)->value, 7);
        items.Set(31, &source);  // the old copy is freed first
        EXPECT_EQ(g_freed, 1);
        items.Set(0, &source);
        // Icons load once; a loaded icon's record goes to the weapon HUD.
        static int loads, handed;  // the lambdas below cannot capture: set for each run (a repeated run too)
        loads = handed = 0;
        ItemRecordOps().iconLoaded = [](const ItemRecord* r) { return r->value < 0; };
        ItemRecordOps().loadIcon = [](ItemRecord* r) {
            ++loads;
            r->value = -1;
            return true;
        };
        ItemRecordOps().toWeaponHud = [](ItemRecord*) { ++handed; };
        items.RefreshIcons();
        // The first pass set both values to -1, so this one finds the icons loaded and neither
        // loads nor hands over again.
        items.RefreshIcons();
        EXPECT_EQ(loads, 2);  // slots 0 and 31, once each
        EXPECT_EQ(handed, 2);
    }
    // One copy was freed when slot 31 was set again, and the table's destructor freed the two
    // still held in slots 0 and 31.
    EXPECT_EQ(g_freed, 3);
    ResetEntityLinks();
}

TEST(EntityRecords, UnpluggedLinksAreListedByName) {
    ResetEntityLinks();
    // Called without a buffer it just returns the number of unplugged links, which sizes the list
    // for the second call.
    const int all = EntityLinksMissing(nullptr, 0);
    std::vector<const char*> list(static_cast<size_t>(all), nullptr);
    const char** names = list.data();
    ASSERT_EQ(EntityLinksMissing(names, all), all);
    EXPECT_STREQ(names[0], "EntityShell.configValue");
    EntityShell().configValue = [](const char*) -> const char* { return nullptr; };
    FlashLink().callSetTrigger = [](V3DOBJECT*, int) {};
    // Two links are now plugged, so the call fills two entries fewer. The end of the list still
    // holds names from the first call, which is why the loops below stop at all - 2.
    EXPECT_EQ(EntityLinksMissing(names, all), all - 2);
    for (int i = 0; i < all - 2; ++i) {
        EXPECT_STRNE(names[i], "EntityShell.configValue");
        EXPECT_STRNE(names[i], "FlashLink.callSetTrigger");
    }
    // The actor links are named in their table's order (the positions move as entries are added).
    auto at = [&](const char* name) {
        for (int i = 0; i < all - 2; ++i)
            if (std::string(names[i]) == name)
                return i;
        // A fatal assertion needs a function returning void, so the lambda records a plain failure
        // and returns -1.
        ADD_FAILURE() << name << " is not listed";
        return -1;
    };
    const int face = at("ActorLink.faceSoundPosition"), deep = at("ActorLink.playerInDeepWater");
    const int contact = at("ActorLink.setPlayerVehicleContact"), suspension = at("ActorLink.loadSuspensionAnimation");
    EXPECT_EQ(deep, face + 1);
    EXPECT_LT(deep, contact);
    EXPECT_LT(contact, suspension);
    ResetEntityLinks();
}

namespace {

// Names the loadLevel hook reports as items of the level; an empty string is passed on as a null
// name.
std::vector<std::string> g_reported;
// Only its address is used, as a level pointer that is not null; the test does not read through
// it.
int g_levelToken = 0;

}  // namespace

TEST(EntityRecords, LevelsWriteTheirReportedItemsToALogRewrittenPerLevel) {
    ResetEntityLinks();
    os::TempDir dir("zx_levels");
    const std::string log = dir / "levellog.txt";
    static std::string lastFile;
    static float lastScale = 0;
    ResourceLink().options = [] { return 0x400u; };
    ResourceLink().loadLevel = [](const char* file, float scale, V3DLIST* items) {
        lastFile = file;
        lastScale = scale;
        for (const std::string& item : g_reported)
            V3D_ListAddTail(items, item.empty() ? nullptr : item.c_str(), 0, nullptr);
        return reinterpret_cast<V3DLEVEL*>(&g_levelToken);
    };
    // The loader hook is already in place, so these null results come from the missing name and,
    // in the next call, from the false flag.
    EXPECT_EQ(LoadLevel(nullptr, nullptr, true, log.c_str()), nullptr);
    EXPECT_EQ(LoadLevel("keep", nullptr, false, log.c_str()), nullptr);
    g_reported = {"door", ""};
    EXPECT_NE(LoadLevel("keep", nullptr, true, log.c_str()), nullptr);
    EXPECT_EQ(lastFile, "keep.bsp");
    EXPECT_FLOAT_EQ(lastScale, 3.81f);
    // The level name gains ".bsp" before it reaches the loader and the log, and an item without a
    // name is written as _@@_.
    EXPECT_EQ(dir.Read("levellog.txt"), "keep.bsp: door\nkeep.bsp: _@@_\n");
    g_reported = {"crate"};
    LoadLevel("mine", nullptr, true, log.c_str());
    EXPECT_EQ(dir.Read("levellog.txt"), "mine.bsp: crate\n");  // only the last level's lines
    g_reported = {};
    LoadLevel("cave", nullptr, true, log.c_str());
    EXPECT_EQ(dir.Read("levellog.txt"), "mine.bsp: crate\n");  // nothing reported: the log is left alone
    ResetEntityLinks();
}
