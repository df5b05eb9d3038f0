// The weapon-type table: "weapontypes.ini" rows to records (booleans, missing numbers, bolt-ons, keyless and
// repeated sections, a "barehanded" section replacing the default), lookups by name and index, reloads that keep
// older records valid, and the file read through the file layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_layer.h"
#include "platform/os/temp_dir.h"
#include "ui/weapon_types.h"

namespace {

using WeaponTypes::Table;

class WeaponTypesTest : public ::testing::Test {
protected:
    void TearDown() override { Table::ReleaseSingleton(); }
    static Table& Parsed(std::string text) {
        Table& table = Table::Instance();
        EXPECT_TRUE(table.Parse(text.data()));
        return table;
    }
};

// What one section's keys give.
struct SectionRow {
    const char* name;
    const char* keys;  // the section's lines
    uint8_t flags, moreFlags;
    int32_t tracerId;
    uint8_t tracerStep;
    float hit, miss;
    int32_t left, right;
    const char* prefix;
};

const SectionRow kSections[] = {
    // Booleans: TRUE, YES (any case) and exactly 1 are true; anything else is false.
    {"pistol flag and tracer, no bolt-ons", "PISTOL=1\nTRACERID=3\n", kWeaponPistol, 0, 3, 0, 0, 0, 255, 255, ""},
    {"true and yes in any case", "rifle=true\n2HANDED=Yes\nHeavy=TRUE\nrocket=yes\n", kWeaponRifle | kWeaponTwoHanded,
     kWeaponHeavy | kWeaponRocket, 0, 0, 0, 0, 255, 255, ""},
    {"other texts are false", "GRENADE=on\nSHOTGUN=01\nMELEE1=y\nMELEE2=0\nRANGE=\n", 0, 0, 0, 0, 0, 0, 255, 255, ""},
    {"every class flag",
     "BAREHANDED=1\nPISTOL=1\nRIFLE=1\nRANGE=1\n2HANDED=1\nGRENADE=1\nSHOTGUN=1\nMELEE1=1\nMELEE2=1\n", 0x7F,
     kWeaponMelee1 | kWeaponMelee2, 0, 0, 0, 0, 255, 255, ""},
    // Numbers: missing or unreadable values are 0; the step is kept in a byte.
    {"unreadable numbers are 0", "TRACERID=abc\nSOUNDHIT=loud\nBOLTONLEFT=none\nBOLTONRIGHT=x\n", 0, 0, 0, 0, 0, 0, 0,
     0, ""},
    // An empty value is no key: the record's default stays.
    {"empty values leave the defaults", "BOLTONLEFT=\nBOLTONRIGHT=\nPISTOL=1\n", kWeaponPistol, 0, 0, 0, 0, 0, 255, 255,
     ""},
    {"sounds, step and bolt-ons", "SOUNDHIT=0.75\nSOUNDMISS=2.5\nTRACERSTEP=3\nBOLTONLEFT=4\nBOLTONRIGHT=12\n", 0, 0, 0,
     3, 0.75f, 2.5f, 4, 12, ""},
    {"a step above 255 wraps in its byte", "TRACERSTEP=258\nTRACERID=-7\n", 0, 0, -7, 2, 0, 0, 255, 255, ""},
    {"prefix and unknown keys", "PREFIX=rf\nCOLOUR=red\n", 0, 0, 0, 0, 0, 0, 255, 255, "rf"},
};

TEST_F(WeaponTypesTest, SectionKeysBecomeTheRecord) {
    for (const SectionRow& row : kSections) {
        SCOPED_TRACE(row.name);
        Table& table = Parsed(std::string("[Gun]\n") + row.keys);
        ASSERT_EQ(table.Count(), 1);
        const WeaponType* t = table.Find("GUN");
        ASSERT_NE(t, table.Default());
        EXPECT_EQ(t->name, "Gun");
        EXPECT_EQ(t->index, 0);
        EXPECT_EQ(t->flags, row.flags);
        EXPECT_EQ(t->moreFlags, row.moreFlags);
        EXPECT_EQ(t->tracerId, row.tracerId);
        EXPECT_EQ(t->tracerStep, row.tracerStep);
        EXPECT_FLOAT_EQ(t->hitSound, row.hit);
        EXPECT_FLOAT_EQ(t->missSound, row.miss);
        EXPECT_EQ(t->boltOnLeft, row.left);
        EXPECT_EQ(t->boltOnRight, row.right);
        EXPECT_EQ(t->prefix, row.prefix);
        Table::ReleaseSingleton();
    }
}

TEST_F(WeaponTypesTest, SectionOrderIsTheIndexAndLookupsFallBackToTheDefault) {
    Table& table = Parsed("[Rifle]\nRIFLE=1\n[Empty]\n[Blank]\nPREFIX=\n[Pistol]\nPISTOL=1\n[Rifle]\nSHOTGUN=1\n");
    // The keyless section makes no record; the repeated name makes a second one that Find never returns.
    ASSERT_EQ(table.Count(), 3);
    EXPECT_EQ(table.GetAt(0)->name, "Rifle");
    EXPECT_EQ(table.GetAt(1)->name, "Pistol");
    EXPECT_EQ(table.GetAt(1)->index, 1);
    EXPECT_EQ(table.GetAt(2)->index, 2);
    EXPECT_TRUE(table.GetAt(2)->IsShotgun());
    EXPECT_EQ(table.Find("RIFLE"), table.GetAt(0));
    EXPECT_EQ(table.Find("empty"), table.Default());
    EXPECT_EQ(table.Find("nothing"), table.Default());
    EXPECT_EQ(table.Find(nullptr), table.Default());
    EXPECT_EQ(table.GetAt(3), table.Default());
    EXPECT_EQ(table.GetAt(-1), table.Default());
    // The built-in default.
    EXPECT_EQ(table.Default()->name, "barehanded");
    EXPECT_TRUE(table.Default()->IsBarehanded());
    EXPECT_EQ(table.Default()->boltOnLeft, 4);
    EXPECT_EQ(table.Default()->boltOnRight, 0);
    // The actor link's entry answers from the table.
    EXPECT_EQ(WeaponTypes::FindInTable("pistol"), table.GetAt(1));
}

TEST_F(WeaponTypesTest, ABarehandedSectionReplacesTheDefault) {
    Table& table = Parsed("[Sword]\nMELEE1=1\n[barehanded]\nBAREHANDED=1\nPREFIX=fist\nBOLTONLEFT=9\n");
    EXPECT_EQ(table.Default()->prefix, "fist");
    EXPECT_EQ(table.Default()->boltOnLeft, 9);
    EXPECT_EQ(table.Default()->boltOnRight, 255);  // a new record's, not the built-in 0
    EXPECT_EQ(table.Find("unknown"), table.Default());
    // Only the exact name replaces it.
    Table::ReleaseSingleton();
    Table& other = Parsed("[Barehanded]\nPREFIX=palm\n");
    EXPECT_EQ(other.Default()->prefix, "");
    EXPECT_EQ(other.Find("BAREHANDED")->prefix, "palm");
}

TEST_F(WeaponTypesTest, AReloadKeepsRecordsActorsHold) {
    Table& table = Parsed("[Rifle]\nTRACERID=5\n");
    const WeaponType* held = table.Find("Rifle");
    std::string again = "[Rifle]\nTRACERID=6\n";
    ASSERT_TRUE(table.Parse(again.data()));
    EXPECT_EQ(table.Count(), 1);
    EXPECT_EQ(table.Find("Rifle")->tracerId, 6);
    EXPECT_EQ(held->tracerId, 5);  // still readable
}

TEST_F(WeaponTypesTest, TheFileIsReadThroughTheFileLayer) {
    os::TempDir dir("zx_weapontypes");
    VF_Init();
    VF_PushPath((dir.path() + "/").c_str(), nullptr);
    Table& table = Table::Instance();
    EXPECT_FALSE(table.Load());  // no file yet
    dir.Write("weapontypes.ini", "[Rifle]\r\nRIFLE=TRUE\r\nTRACERID=2181\r\n[Grenade]\r\nGRENADE=1\r\n");
    EXPECT_TRUE(table.Load());
    ASSERT_EQ(table.Count(), 2);
    EXPECT_TRUE(table.Find("rifle")->IsRifle());
    EXPECT_EQ(table.Find("rifle")->tracerId, 2181);
    EXPECT_TRUE(table.GetAt(1)->IsGrenade());
    VF_PopPath();
}

}  // namespace
