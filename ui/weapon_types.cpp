// The weapon-type table read from "weapontypes.ini".
#include "ui/weapon_types.h"

#include <strings.h>
#include <charconv>
#include <cstring>

#include "core/ini_file.h"
#include "core/loaded_file.h"
#include "core/log.h"

namespace WeaponTypes {

namespace {

// Turns the sections of an ini file into weapon-type records and answers lookups by name or index.
// Load reads the file into a terminated buffer and Parse walks its entries in order, starting a
// record whenever the section name changes and passing each key to Apply, which finds its meaning
// in kKeys. A lookup that matches nothing returns the default record, so callers of Find and GetAt
// get a record in either case. One shared table, made on first use, serves the free functions.
constexpr const char* kFileName = "weapontypes.ini";
// A weapon-type file is a few kilobytes; anything far larger is not one.
constexpr size_t kMaxFileBytes = 1u << 20;

// Created by Instance and deleted by ReleaseSingleton. A later Instance call makes a fresh table,
// so pointers into the old one must be dropped first.
Table* g_table = nullptr;

enum class Field {
    kHitSound,
    kMissSound,
    kTracerId,
    kTracerStep,
    kPrefix,
    kFlag,
    kMoreFlag,
    kBoltOnLeft,
    kBoltOnRight
};

// bit matters for kFlag and kMoreFlag rows, where it picks the bit in flags or moreFlags; the
// other rows leave it 0.
struct KeyRow {
    const char* key;
    Field field;
    uint8_t bit;
};

const KeyRow kKeys[] = {
    {"SOUNDHIT", Field::kHitSound, 0},
    {"SOUNDMISS", Field::kMissSound, 0},
    {"TRACERID", Field::kTracerId, 0},
    {"TRACERSTEP", Field::kTracerStep, 0},
    {"PREFIX", Field::kPrefix, 0},
    {"BAREHANDED", Field::kFlag, kWeaponBarehanded},
    {"PISTOL", Field::kFlag, kWeaponPistol},
    {"RIFLE", Field::kFlag, kWeaponRifle},
    {"RANGE", Field::kFlag, kWeaponRange},
    {"2HANDED", Field::kFlag, kWeaponTwoHanded},
    {"GRENADE", Field::kFlag, kWeaponGrenade},
    {"SHOTGUN", Field::kFlag, kWeaponShotgun},
    {"MELEE1", Field::kMoreFlag, kWeaponMelee1},
    {"MELEE2", Field::kMoreFlag, kWeaponMelee2},
    {"HEAVY", Field::kMoreFlag, kWeaponHeavy},
    {"ROCKET", Field::kMoreFlag, kWeaponRocket},
    {"BOLTONLEFT", Field::kBoltOnLeft, 0},
    {"BOLTONRIGHT", Field::kBoltOnRight, 0},
};

// Numbers in the C locale, after blanks and a plus sign; a missing or unreadable value is 0.
template <typename T>
T ReadNumber(const char* text) {
    if (!text)
        return 0;
    while (*text == ' ' || *text == '\t')
        ++text;
    if (*text == '+')
        ++text;
    T value = 0;
    // from_chars ignores the locale but accepts neither leading blanks nor a plus sign, hence the
    // skipping above. It stops at the first character that does not fit, so " +12abc" gives 12,
    // and it leaves value at 0 when nothing can be read or the number is out of range.
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

long ReadInt(const char* text) {
    return ReadNumber<long>(text);
}

float ReadReal(const char* text) {
    return ReadNumber<float>(text);
}

// Anything but these three words, null included, is false.
bool ReadBool(const char* text) {
    return text && (strcasecmp(text, "TRUE") == 0 || strcasecmp(text, "YES") == 0 || std::strcmp(text, "1") == 0);
}

void SetBit(uint8_t& flags, uint8_t bit, bool on) {
    // A false value clears the bit, so when a key is repeated in a section the last one counts.
    flags = on ? uint8_t(flags | bit) : uint8_t(flags & ~bit);
}

// Key names match without regard to case. An unknown key runs through the whole table and leaves
// the record unchanged.
void Apply(WeaponType& record, const char* key, const char* value) {
    for (const KeyRow& row : kKeys) {
        if (strcasecmp(key, row.key) != 0)
            continue;
        switch (row.field) {
            case Field::kHitSound:
                record.hitSound = ReadReal(value);
                break;
            case Field::kMissSound:
                record.missSound = ReadReal(value);
                break;
            case Field::kTracerId:
                record.tracerId = int32_t(ReadInt(value));
                break;
            case Field::kTracerStep:
                // Only the low eight bits are kept: 300 becomes 44.
                record.tracerStep = uint8_t(ReadInt(value));
                break;
            case Field::kPrefix:
                record.prefix = value ? value : "";
                break;
            case Field::kFlag:
                SetBit(record.flags, row.bit, ReadBool(value));
                break;
            case Field::kMoreFlag:
                SetBit(record.moreFlags, row.bit, ReadBool(value));
                break;
            case Field::kBoltOnLeft:
                record.boltOnLeft = int32_t(ReadInt(value));
                break;
            case Field::kBoltOnRight:
                record.boltOnRight = int32_t(ReadInt(value));
                break;
        }
        return;
    }
}

}  // namespace

// Until a file brings its own "barehanded" section, failed lookups answer with the built-in
// record.
Table::Table() : default_(BarehandedWeaponType()) {}

Table& Table::Instance() {
    if (!g_table)
        g_table = new Table();
    return *g_table;
}

void Table::ReleaseSingleton() {
    delete g_table;
    g_table = nullptr;
}

bool Table::Load(VFDIR* dir) {
    LoadedFile file(dir, kFileName);
    const std::vector<uint8_t>& bytes = file.Bytes();
    // Both failures return before Parse, so the records already loaded stay in use.
    if (bytes.empty() || bytes.size() > kMaxFileBytes) {
        LogPrintf(3, "Weapon types: %s %s", kFileName, bytes.empty() ? "could not be read" : "is too large");
        return false;
    }
    // Parse needs writable, zero-terminated text, and the file's bytes are const and carry no
    // promise of a terminator.
    std::vector<char> text(bytes.begin(), bytes.end());
    text.push_back('\0');
    return Parse(text.data());
}

bool Table::Parse(char* text) {
    IniFile ini;
    // The text is parsed before the old records are retired, so a failure here keeps the present
    // table.
    if (!text || !ini.LoadFromText(text))
        return false;
    // Records of an earlier load stay alive (actors may point at them); lookups see only the new ones.
    for (auto& record : records_)
        retired_.push_back(std::move(record));
    records_.clear();
    WeaponType* current = nullptr;
    const char* currentSection = nullptr;
    for (IniEntry* entry = ini.GetFirstEntry(); entry; entry = reinterpret_cast<IniEntry*>(entry->link.next)) {
        // Keys outside any section name no weapon type.
        if (!entry->section || !*entry->section)
            continue;
        // Only neighbouring entries are compared. Entries that come as A, B, A make three records,
        // and Find then returns the first A.
        if (!currentSection || std::strcmp(currentSection, entry->section) != 0) {
            // A section is copied to the default when the next one begins, because its keys have
            // been applied by then. This comparison is case-sensitive, unlike Find.
            if (current && current->name == "barehanded")
                default_ = *current;
            auto record = std::make_unique<WeaponType>();
            record->name = entry->section;
            // The index equals the record's place in records_, the same number GetAt takes.
            record->index = int32_t(records_.size());
            current = record.get();
            records_.push_back(std::move(record));
            currentSection = entry->section;
        }
        Apply(*current, entry->key, entry->value);
    }
    // The last section has no successor to trigger the copy in the loop, so it is checked once
    // more here.
    if (current && current->name == "barehanded")
        default_ = *current;
    return true;
}

// The pointer belongs to the table and must not be deleted by the caller.
const WeaponType* Table::Find(const char* name) const {
    if (name)
        for (const auto& record : records_)
            if (strcasecmp(record->name.c_str(), name) == 0)
                return record.get();
    return &default_;
}

const WeaponType* Table::GetAt(int index) const {
    if (index < 0 || index >= Count())
        return &default_;
    return records_[size_t(index)].get();
}

const WeaponType* FindInTable(const char* name) {
    return Table::Instance().Find(name);
}

void LoadTable() {
    // The result is not passed on; after a failed load, lookups go on with the earlier records or
    // the default.
    Table::Instance().Load(nullptr);
}

}  // namespace WeaponTypes
