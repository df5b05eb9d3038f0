// The interface movies' glue: opening and closing the named interface movies, the commands they send (the
// start-menu table, the fixed commands, the "phone.", "im.", "charcreate.", "options." and "keymap." families),
// the commands of movies shown on world objects (the guitar and dance mini-games), their sounds, and the emote
// routine both share. Everything runs on the main thread, inside the Flash layer's advance of the sending movie.
#pragma once

#include <cstdint>

struct FlashMovie;
struct V3DOBJECT;
class PacketBuffer;
struct ActionHandlers;

// Opens (open set) or closes the interface movie of a name: key "%s_%s" (name, suffix) or the name alone. A new
// one is made at screen size from "flash\<name>.swf", marked a UI movie and given OnUIMovieCommand; resume
// unpauses and shows a loaded one; focus keeps it on top and brings it to the front. Names and suffixes must be
// plain file names. The movie, or null (closing, a refused name, or no movie could be made).
FlashMovie* ShowFlashMovie(const char* name, bool open, const char* suffix, bool resume, bool focus);

// The command handler of every interface movie ShowFlashMovie opens.
void OnUIMovieCommand(FlashMovie* movie, const char* command, const char* argument, void* extra);
// The command handler of movies shown on world objects; payload: the 12-byte mini-game block, or null.
void OnWorldMovieCommand(V3DOBJECT* object, FlashMovie* movie, const char* command, const char* argument,
                         const uint8_t* payload);
// The material library's movie-sound callback: kind 1 started (with its handle), 2 ended, 0 paused.
void OnWorldMovieSound(void* context, void* sound, int kind);

// Plays an emote of the local player: fullBody as a state animation (message 2012 kind 2), else "ue%03d" as its
// upper-body animation (kind 1); a rider's emote above 10000 is its mount's.
void PlayEmoteById(int32_t id, bool fullBody);
// The start menu's "start.emotes": the chat window's emote menu at x 100, 20 pixels above the screen's bottom.
void ShowEmoteMenu();
// Forgets the movie as the focus movie (with the world-screen focus flag) when it is.
void ReleaseFocusMovie(FlashMovie* movie);
void SetFbookVariable(FlashMovie* movie, const char* section, const char* key, const char* value);
void SetFbookDone(FlashMovie* movie, bool ok, bool requestFailed);

// "ChatMessage": "<channel>,<text>". Text starting with "/" goes as message 2030 (the text alone), any other as
// 2031 (the channel byte, an empty string, the text); at most 1023 characters of text. The channel must be a whole
// number 0-255. False (nothing written) for anything else or a closed connection.
bool SendFlashChatMessage(PacketBuffer* game, const char* argument);
// The dance mini-game's emote for a four-digit code (0 for codes that play nothing).
int32_t DanceEmote(int code);

// What the movie commands reach that is the options issue's and the chat window's: filled by their owners; null
// entries do nothing.
struct FlashCommandLinks {
    // "options." + name (name "ready" fills the movie); "keymap." + name the same for the key-binding panel.
    void (*optionsCommand)(FlashMovie* movie, const char* name, const char* argument) = nullptr;
    void (*keymapCommand)(FlashMovie* movie, const char* name, const char* argument) = nullptr;
    // Opens or closes the emote menu of the chat window's current tab at (x, y).
    void (*toggleChatEmoteMenu)(int32_t x, int32_t y) = nullptr;
};
FlashCommandLinks& FlashCommands();
int FlashCommandLinksMissing(const char** names, int capacity);

// The chat the movie commands use: the private conversation with a name opened for typing (the window in a tell to
// the name), and a chat command run by the chat manager. The program's own by default; tests record them.
struct FlashChatCalls {
    void (*openPrivateChat)(const char* name);
    void (*runCommand)(const char* text);
};
FlashChatCalls& FlashChat();

// Fills the panels', profile's, cash and chat-forwarding entries and the world-movie hooks. Start-up.
void RegisterFlashCommands();
// The start-menu handlers of the Flash panels and the emote menu.
void AddFlashActionHandlers(ActionHandlers& handlers);
