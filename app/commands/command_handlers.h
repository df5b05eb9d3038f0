// Start-up of the chat's slash-command handlers: each group fills its entries of ChatCommandHandlers().
#pragma once

// Fills every handler this library has; called once at start-up, before the chat manager is made.
void InstallChatCommandHandlers();

// The groups, each in its own file.
void InstallPlayerCommandHandlers();
void InstallWorldCommandHandlers();
void InstallRenderCommandHandlers();
void InstallDiagnosticCommandHandlers();
void InstallCharacterCommandHandlers();
void InstallSoundToolCommandHandlers();
// Also installs the tuning tool's per-frame apply.
void InstallTuningCommandHandlers();
void InstallScriptCommandHandlers();
