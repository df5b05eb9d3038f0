// The application's and the UI manager's own flags and lists that the world reads: their start-up wiring.
#pragma once

void RegisterShellStateWiring();
