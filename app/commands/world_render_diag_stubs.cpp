// The world, rendering and diagnostic command groups, empty until their handlers land (their entries stay null and
// their lines go to the server).
#include "app/commands/command_handlers.h"

void InstallWorldCommandHandlers() {}
void InstallRenderCommandHandlers() {}
void InstallDiagnosticCommandHandlers() {}
