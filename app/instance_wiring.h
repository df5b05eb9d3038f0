// The instance manager window and the placed trees start-up wiring (the window's factory and request, the placed tree
// manager's placements, world frame, world clearing and shutdown).
#pragma once

void RegisterInstanceWiring();
void RegisterPlacedTreesWiring();
