// The weapon-type table: one record per section of "weapontypes.ini", in file order, with the built-in
// "barehanded" record answering every lookup that finds nothing. Actors reach it through ActorLink().findWeaponType.
#pragma once

#include <memory>
#include <vector>

#include "game/entities/weapon_type.h"

struct VFDIR;

namespace WeaponTypes {

class Table {
public:
    // The singleton, created on first use with the default record set up.
    static Table& Instance();
    // Tears the singleton down (program exit; no actor may hold a record afterwards).
    static void ReleaseSingleton();

    // Reads "weapontypes.ini" through the file layer (dir null: the data mount) and parses it; false when the file
    // cannot be read or parsed. Records handed out by an earlier load stay valid until ReleaseSingleton.
    bool Load(VFDIR* dir = nullptr);
    // Parses INI text (cut in place) into the table, replacing what an earlier load gave.
    bool Parse(char* text);
    // The first record named so (ignoring case); the default record for no match or a null name.
    const WeaponType* Find(const char* name) const;
    // The record at that position; the default record outside 0..Count()-1.
    const WeaponType* GetAt(int index) const;
    int Count() const { return int(records_.size()); }
    const WeaponType* Default() const { return &default_; }

private:
    Table();
    std::vector<std::unique_ptr<WeaponType>> records_;
    // Records of earlier loads, kept so that actors still pointing at them stay valid.
    std::vector<std::unique_ptr<WeaponType>> retired_;
    WeaponType default_;
};

// The entries app/ installs: ActorLink().findWeaponType and AssetOwners.loadWeaponTypes.
const WeaponType* FindInTable(const char* name);
void LoadTable();

}  // namespace WeaponTypes
