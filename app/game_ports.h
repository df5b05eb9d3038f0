// The application's side of the game message handler: the ports to the shell, the world core, the
// physics scenes, the script host, the chat and the sound manager, registered at start-up beside the lobby handlers.
#pragma once

struct GamePorts;

// The ports the application fills now; the later owners' ports stay null until they exist.
GamePorts MakeAppGamePorts();
// Registers the game message handler with them (false when it could not be).
bool RegisterGameHandlers();
