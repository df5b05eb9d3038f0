// The action bars, the actions window and the activation window wired into the shell: factories, layout writers,
// the UI manager's, the messages' and the item windows' calls into them, drops onto the world, the filter menu, the
// stance handlers and the bar keys.
#pragma once

struct ActionHandlers;

void RegisterCharacterWiring();
void AddCharacterActionHandlers(ActionHandlers& handlers);
