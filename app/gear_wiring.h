// The gear window's start-up wiring (factory, links, popup owner, weapon keys) and the frame's weapon-set poll.
#pragma once

struct ActionHandlers;

void RegisterGearWiring();
// The gear window's weapon-set poll (each frame) and its grade row (after the server's grade message).
void PollGearWeaponSet();
void RefreshGearGrade();
void AddGearActionHandlers(ActionHandlers& handlers);
