// The owned companions' windows as the UI manager keeps them: the garage or stable list (the on-demand
// "Transportation List"), the "Mount Vitals" and "Pet Vitals" windows and the "Mount Info" and "Pet Info" windows.
// Each accessor answers null when the UI manager or the window does not exist (or holds another window kind).
// Main thread only.
#pragma once

#include <cstdint>

class Actor;
class CompanionInfoWindow;
class CompanionInventoryTab;
class CompanionVitalsWindow;
class GameWindow;
class GarageWindow;

GarageWindow* TheGarageWindow();
CompanionVitalsWindow* CompanionVitals(bool pet);
// The information window of the class; with make, the pet's is made on first use (the mount's stands).
CompanionInfoWindow* CompanionInfo(bool pet, bool make = false);
// The inventory tab of the class's information window.
CompanionInventoryTab* CompanionInventory(bool pet);
// The companion the class's information window shows (null: none, or gone from the world).
Actor* CompanionInfoSubject(bool pet);

class UIMgr;
// The keeper's garage (mode 1) or stable (mode 2) of the server's garage id: the companion manager takes the id and
// the "Transportation List" opens in that mode with its list refreshed, or hides.
void ShowGarageWindow(UIMgr* ui, int32_t garageId, bool show, int32_t mode);
