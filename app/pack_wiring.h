// The pack window wired into the shell: its factory, layout lines, the item windows' pack entries, the popup owner of
// the item menu, the money display and the pack key.
#pragma once

struct ActionHandlers;

void RegisterPackWiring();
void AddPackActionHandlers(ActionHandlers& handlers);
