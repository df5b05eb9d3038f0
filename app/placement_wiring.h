// The placement editor's start-up wiring: the user palette window, the user objects of the loader, the world's input
// while the palette is shown, the placed object's popup (kind 13) and the palette's key action.
#pragma once

#include <cstdint>

#include "game/entities/uid.h"

struct ActionHandlers;

void RegisterPlacementWiring();
void AddPlacementActionHandlers(ActionHandlers& handlers);
// The server's answers to an add request (message 2165): accepted with the object's UID and flags, or refused.
void PlacementObjectCreated(const UID& uid, int32_t flags);
void PlacementObjectRefused(int32_t result);
