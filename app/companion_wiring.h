// The owned companions wired into the shell: the active mount and vehicle for the world and the actors, the owned
// list's positions and reset, the player for the garage rules, the paint value, the vehicle equipment list and the
// vehicle weapon of the HUD.
#pragma once

void RegisterCompanionWiring();
