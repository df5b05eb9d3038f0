// Fills the map windows' tables at start-up: the tactical and strategic maps' factories, layout extras and popup
// owner, their key actions, and the links through which both maps read the world.
#pragma once

struct ActionHandlers;

void RegisterMapWiring();
void AddMapActionHandlers(ActionHandlers& handlers);
// The area message's fighting-area flag (the characters' hiding rule reads it) and its area text (the radar's name).
void SetMapCombatArea(bool on);
void SetRadarAreaName(const char* text);
