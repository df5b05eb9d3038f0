// Fills the Social window's entries at start-up: its window factory and saved tab, the player context menu (popup
// kind 8) and the chat's name click, the friend and ignore rows of the UI manager's lists, the "Social" key action,
// and the online query's answers and the player's county of the user connection.
#pragma once

#include <cstdint>

struct ActionHandlers;

void RegisterSocialWiring();
// The "Social" window toggle.
void AddSocialActionHandlers(ActionHandlers& handlers);
// User messages 311 and 312: the Social window exists; the answer starts, a result, the answer ends.
bool HasSocialWindow();
void SocialQueryStart();
void SocialQueryResult(int32_t uidLow, int32_t uidHigh, const char* name, int32_t level, int32_t county, int32_t flags);
void SocialQueryDone();
// The area message's county name: the Who page's current county becomes the id the UI manager's county list holds
// for it (-1 while the name is not listed).
void SocialSetCountyName(const char* county);
