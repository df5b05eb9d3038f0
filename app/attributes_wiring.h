// Fills the attributes and augmentation windows' entries at start-up: both windows in their factory slots with the
// attributes window's layout extras (tab, build row), the respec and augmentation texts and dialogs the character
// messages call, the vitals panel's level and attribute updates, the pack's augmentation command, the respec menu
// (popup kind 24) and the Attributes key.
#pragma once

struct ActionHandlers;

void RegisterAttributesWiring();
void AddAttributesActionHandlers(ActionHandlers& handlers);
// The server opens or closes the attributes window (a non-empty text names its tab); false when it does not exist.
bool ShowAttributesForServer(bool open, const char* tabText);
