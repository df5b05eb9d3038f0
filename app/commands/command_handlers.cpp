// The one start-up entry of the slash-command handlers.
#include "app/commands/command_handlers.h"

void InstallChatCommandHandlers() {
    InstallPlayerCommandHandlers();
    InstallWorldCommandHandlers();
    InstallRenderCommandHandlers();
    InstallDiagnosticCommandHandlers();
    InstallCharacterCommandHandlers();
    InstallSoundToolCommandHandlers();
    InstallTuningCommandHandlers();
    InstallScriptCommandHandlers();
}
