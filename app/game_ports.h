// The application's side of the game message handler: the ports to the shell, the world core, the
// physics scenes, the script host, the chat and the sound manager, registered at start-up beside the lobby handlers.
#pragma once

struct GamePorts;
struct GameUid;

// The ports the application fills now; the later owners' ports stay null until they exist.
GamePorts MakeAppGamePorts();
// The local player's identity as the server gave it on entering the world (null before).
GameUid AppPlayerServerUid();
// The county name the area messages stored for a character index (indices past the table share its last entry).
const char* AppCountyName(int characterIndex);
// The grade number the server's last grade message gave (0 before one).
unsigned short AppGradeNumber();
// Frees the exit countdown's box at once when one shows (the world it counts down for is being left, and its
// glyphs with it); false when none.
bool CloseLeaveDialog();
// Registers the game message handler with them (false when it could not be).
bool RegisterGameHandlers();
