// Fills the team and raid windows' entries at start-up: their window factories, the group links of the world, the
// chat, the HUD upkeep and the character windows, the "tinvite" command, the group popups (kinds 16-19) and the team
// member positions of the user connection.
#pragma once

#include <cstdint>

struct ActionHandlers;

void RegisterTeamWiring();
// The team and raid window toggles and "Target Team Member 2" to "8".
void AddTeamActionHandlers(ActionHandlers& handlers);
// User message 320: the team window exists; a member's map position goes to the active group window.
bool HasTeamWindow();
void SetTeamMemberPosition(int32_t low, int32_t high, const char* name, int32_t county, float x, float y);
