// The slash-command registry of the chat manager: registration, the dispatcher (emotes, moods, commands), the help
// command and the Tab completion of the chat input.
#include "ui/chat/chat_commands.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "game/entities/actor.h"
#include "game/entities/world_commands.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_services.h"
#include "ui/chat/chat_window.h"
#include "ui/local_player.h"

// Keeps commands and categories in vectors sorted by name, so lookups are binary searches and help
// comes out in order. RegisterCommand fills them; ExecuteSlashCommand then tries a line as an
// emote, as a mood and finally as a command. Its true result means the line was dealt with here,
// and false leaves it to the caller. ShowHelp and CompleteCommand walk the same vectors and ask
// the same availability predicates before listing a command, while the application's parts are
// reached through ChatCommandHandlers and ChatLinks.
const char* const kMoodNames[8] = {"Neutral", "Angry", "Happy", "Sad", "Disgust", "Fear", "Surprise", "Suspicious"};

namespace {

// The dispatcher's working copy of a line: at most 63 characters, the rest is lost.
constexpr size_t kLineCopy = 63;
// Help lines are cut here; a command name alone at 77; short helps start at column 20.
constexpr size_t kHelpLineCut = 79;
constexpr size_t kHelpNameCut = 77;
constexpr size_t kHelpColumn = 20;

// Case-sensitive byte order. Every search and insertion below must use this same order, or the
// binary searches would miss entries.
bool ByteLess(const std::string& a, const char* b) {
    return std::strcmp(a.c_str(), b) < 0;
}

// Without a window the reply is dropped, so callers need not test for one.
void Reply(ChatWnd* window, const std::string& text) {
    if (window)
        window->AddLine("", text.c_str(), 13, 49, false, false, 0);
}

// A null predicate means available to everyone.
bool Available(CommandAvailability predicate, ChatMgr* mgr, const char* name, intptr_t user) {
    return !predicate || predicate(mgr, name, user);
}

// With n 0 everything matches, which lets an empty prefix complete to any name.
bool StartsWithNoCase(const char* text, const char* prefix, size_t n) {
    return strncasecmp(text, prefix, n) == 0;
}

// Copies text into out, at most room - 1 characters, terminated.
void CopyInto(char* out, size_t room, const char* text) {
    // room must be at least 1, since room - 1 would wrap at 0. With room 8, "screenshot" becomes
    // "screens".
    const size_t n = std::min(std::strlen(text), room - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace

// ---- Predicates ----------------------------------------------------------------------------------------------------

bool IsPrivilegedPlayer(ChatMgr*, const char*, intptr_t) {
    // An unset link counts as not privileged.
    return ChatLinks().privileged && ChatLinks().privileged();
}

bool IsDeveloperOrSpecial2(ChatMgr* mgr, const char* name, intptr_t user) {
    return IsPrivilegedPlayer(mgr, name, user) || (ChatCommandHandlers().special2 && ChatCommandHandlers().special2());
}

bool IsCarCommandAvailable(ChatMgr* mgr, const char* name, intptr_t user) {
    return IsDeveloperOrSpecial2(mgr, name, user);
}

bool IsAuctionWindowAllowed(ChatMgr*, const char*, intptr_t) {
    return ChatLinks().auctionWindowAllowed && ChatLinks().auctionWindowAllowed();
}

// A command registered with this keeps its name taken, but the dispatcher answers it with the
// suppressed text, and category help and completion skip it.
bool NeverAvailable(ChatMgr*, const char*, intptr_t) {
    return false;
}

// ---- Records -------------------------------------------------------------------------------------------------------

void SlashCommand::Invoke(const char* args, ChatMgr* mgr, ChatWnd* window) const {
    // The handler can rely on args not being null; a record without a handler does nothing.
    if (handler)
        handler(mgr, window, args ? args : "", user);
}

// The match is exact and stored names are lower-case, so the caller must pass a lower-case name.
// The records are held by pointer, so a result stays valid when later commands are inserted.
SlashCommand* CommandRegistry::Find(const char* name) const {
    auto it = std::lower_bound(commands.begin(), commands.end(), name,
                               [](const std::unique_ptr<SlashCommand>& c, const char* n) { return ByteLess(c->name, n); });
    // lower_bound gives the first name not less than the wanted one, which may be a different
    // name, hence the equality test.
    return it != commands.end() && (*it)->name == name ? it->get() : nullptr;
}

// Category names keep the case they were added with. The result points into the vector itself, so
// adding a category can invalidate it.
const CommandCategory* CommandRegistry::FindCategory(const char* name) const {
    auto it = std::lower_bound(categories.begin(), categories.end(), name,
                               [](const CommandCategory& c, const char* n) { return ByteLess(c.name, n); });
    return it != categories.end() && it->name == name ? &*it : nullptr;
}

// ---- Registration --------------------------------------------------------------------------------------------------

int32_t ChatMgr::GetCategoryId(const char* name) const {
    // 0 stands for no such category; real ids start at 1.
    const CommandCategory* category = name ? registry_->FindCategory(name) : nullptr;
    return category ? category->id : 0;
}

// The predicate counts only when the category is new; an existing category keeps the one it has.
int32_t ChatMgr::GetOrAddCategory(const char* name, CommandAvailability availability) {
    if (!name)
        return 0;
    if (const int32_t id = GetCategoryId(name))
        return id;
    std::vector<CommandCategory>& list = registry_->categories;
    // Ids follow the order of creation, not the sorted position: the third category added gets 3
    // even if it sorts first. They stay unique because the list only grows.
    const int32_t id = int32_t(list.size()) + 1;
    auto at = std::lower_bound(list.begin(), list.end(), name,
                               [](const CommandCategory& c, const char* n) { return ByteLess(c.name, n); });
    // A name already present with id 0 cannot come from here; a second entry of the name sorts beside it.
    list.insert(at, CommandCategory{name, id, availability});
    return id;
}

// Refuses a null, empty or already taken name with false and leaves the registry unchanged.
bool ChatMgr::RegisterCommand(const char* name, ChatCommandHandler handler, const char* category,
                              bool needsArguments, const char* shortHelp, const char* longHelp,
                              CommandAvailability availability, intptr_t user, bool listed) {
    if (!name || !*name || registry_->Find(name))
        return false;
    auto record = std::make_unique<SlashCommand>();
    record->name = name;
    // Lower-cases ASCII letters only, the same way the dispatcher treats the typed word, so the
    // two always agree.
    for (char& c : record->name)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    // The lower-cased name may already be taken ("BuildGraph" after "buildgraph"): the first stays.
    if (registry_->Find(record->name.c_str()))
        return false;
    // A category first seen here gets no predicate. To restrict one, GetOrAddCategory must be
    // called with the predicate before its first command is registered.
    record->category = GetOrAddCategory(category ? category : "", nullptr);
    record->handler = handler;
    record->availability = availability;
    record->needsArguments = needsArguments;
    // A null help text leaves the field unset, which ShowHelp tells apart from an empty text.
    if (shortHelp)
        record->shortHelp = shortHelp;
    if (longHelp)
        record->longHelp = longHelp;
    record->user = user;
    record->listed = listed;
    auto& list = registry_->commands;
    auto at = std::lower_bound(list.begin(), list.end(), record->name.c_str(),
                               [](const std::unique_ptr<SlashCommand>& c, const char* n) { return ByteLess(c->name, n); });
    list.insert(at, std::move(record));
    return true;
}

// ---- Moods ---------------------------------------------------------------------------------------------------------

void ChatMgr::SetPlayerMood(int32_t index) {
    if (index < 0 || index > 7)
        return;
    Actor* player = local_player::Get();
    if (!player)
        return;
    // Clears the old mood bits before putting in the new index, so the other state flags survive.
    const uint32_t flags = (player->GetStateFlags() & ~kMoodMask) | (uint32_t(index) << kMoodShift);
    player->SetStateFlags(flags, true, false);
}

// ---- Dispatcher ----------------------------------------------------------------------------------------------------

bool ChatMgr::ExecuteSlashCommand(const char* text, ChatWnd* window) {
    if (!text)
        return false;
    // The main window may be missing too; the replies are then dropped and no handler runs.
    if (!window)
        window = GetMainWindow();
    // The zero fill supplies the terminator, as strncpy adds none when the text has 63 characters
    // or more.
    char line[kLineCopy + 1] = {};
    std::strncpy(line, text, kLineCopy);
    // Stops at the first blank so that the arguments keep their case: "Tip Abc" becomes "tip Abc".
    for (char* c = line; *c && *c != ' '; ++c)
        if (*c >= 'A' && *c <= 'Z')
            *c = char(*c - 'A' + 'a');

    // An emote: the whole line is its name, except that any line starting with "random" plays "random" and also goes
    // to the server (which picks the emote the others see).
    const bool random = std::strncmp(line, "random", 6) == 0;
    const char* emoteName = random ? "random" : line;
    int flag = 0;
    const int emote = ChatCommandHandlers().findEmote ? ChatCommandHandlers().findEmote(emoteName, &flag) : -1;
    if (emote >= 0) {
        // A known emote ends the search even when there is no player to perform it, so it hides a
        // mood or command of the same name.
        Actor* player = local_player::Get();
        if (player)
            PlayEmote(player, emote, true, true, flag != 0);
        return !random;
    }

    for (int32_t i = 0; i < 8; ++i) {
        // The whole line must be the mood's name: "angry" sets mood 1, while "angry now" goes on
        // to the command lookup.
        if (strcasecmp(line, kMoodNames[i]) == 0) {
            SetPlayerMood(i);
            return true;
        }
    }

    const char* args = nullptr;
    // Cuts the line at the first blank and skips further ones: "tip   3" gives the command "tip"
    // and the arguments "3". Without a blank args stays null.
    if (char* blank = std::strchr(line, ' ')) {
        *blank = '\0';
        args = blank + 1;
        while (*args == ' ')
            ++args;
    }
    const SlashCommand* command = registry_->Find(line);
    if (!command)
        return false;
    // This check and the next also apply to commands without a handler, so a refused line is
    // answered here and reported as handled.
    if (!Available(command->availability, this, command->name.c_str(), command->user)) {
        Reply(window, kSuppressedText);
        return true;
    }
    if (command->needsArguments && (!args || !*args)) {
        Reply(window, kNeedsParametersText);
        return true;
    }
    // Handlers are promised a window, so a missing one is treated like a missing handler and the
    // line is reported as not handled.
    if (!command->handler || !window)
        return false;
    // args points into the local line buffer, so a handler that needs the text after it returns
    // must copy it.
    command->Invoke(args ? args : "", this, window);
    // The server answers "version" with its own.
    return command->name != "version";
}

// ---- Help ----------------------------------------------------------------------------------------------------------

void ChatMgr::ShowHelp(ChatWnd* window, const char* args) {
    if (!args || !*args) {
        Reply(window, "This command displays help on other chat commands.");
        const char* global = ChatCommandHandlers().globalChannelName ? ChatCommandHandlers().globalChannelName() : nullptr;
        char line[512];
        std::snprintf(line, sizeof line,
                      "Use /support to access the knowledge base for most frequently asked questions. For any other "
                      "questions you can use the %s channel.",
                      global ? global : "Global");
        Reply(window, line);
        Reply(window, "For a list of chat commands, use /help (category) for one of the following categories:");
        bool emotesShown = false;
        for (const CommandCategory& category : registry_->categories) {
            // "emotes" gets a line of its own, slipped in before the first category that sorts
            // after it, such as between "chat" and "general". This comes before the availability
            // test, so a hidden category can mark the place too.
            if (!emotesShown && strcasecmp(category.name.c_str(), "emotes") > 0) {
                Reply(window, "emotes");
                emotesShown = true;
            }
            if (Available(category.availability, this, category.name.c_str(), 0))
                Reply(window, category.name);
        }
        // Reached when no category sorts after "emotes".
        if (!emotesShown)
            Reply(window, "emotes");
        return;
    }
    if (std::strcmp(args, "emotes") == 0) {
        if (ChatCommandHandlers().listEmotes)
            ChatCommandHandlers().listEmotes(this, window);
        return;
    }
    // A category wins over a command of the same name; if it is unavailable, the command lookup
    // below gets its turn.
    const CommandCategory* category = registry_->FindCategory(args);
    if (category && Available(category->availability, this, category->name.c_str(), 0)) {
        Reply(window, std::string(args) + " commands:");
        for (const auto& command : registry_->commands) {
            if (command->category != category->id || !command->listed ||
                !Available(command->availability, this, command->name.c_str(), command->user))
                continue;
            std::string row = command->name.substr(0, kHelpNameCut);
            if (command->shortHelp) {
                // Pads the name to column 20, or by one blank if it is longer: "fly" is filled up
                // to 20 characters, while a 25-character name grows to 26.
                row.resize(std::max(row.size() + 1, kHelpColumn), ' ');
                row += *command->shortHelp;
                if (row.size() > kHelpLineCut)
                    row.resize(kHelpLineCut);
            }
            Reply(window, row);
        }
        return;
    }
    if (const SlashCommand* command = registry_->Find(args)) {
        // Prefers the long help, then the short one, then a fixed text.
        const char* help = command->longHelp    ? command->longHelp->c_str()
                           : command->shortHelp ? command->shortHelp->c_str()
                                                : "No help information avaiable";
        Reply(window, command->name + ": " + help);
        return;
    }
    std::string row = std::string("Unrecognized command or category: ") + args;
    if (row.size() > kHelpLineCut)
        row.resize(kHelpLineCut);
    Reply(window, row);
}

// ---- Completion ----------------------------------------------------------------------------------------------------

bool ChatMgr::CompleteCommand(const char* typed, char* completion, bool backwards) {
    if (!typed || !completion)
        return false;
    // Set when the next match is to be returned: at once for an empty buffer, otherwise after the
    // previous result has been passed.
    bool take = completion[0] == '\0';
    const char* t = typed;
    size_t n = std::strlen(t);
    char* out = completion;
    size_t room = size_t(kCompletionSize);
    const CommandCategory* firstCategory = nullptr;
    const SlashCommand* firstCommand = nullptr;
    const bool help = strncasecmp(t, "help ", 5) == 0;
    // The previous completion's text after "help " ("" when it was empty or held no such prefix).
    const char* previous = completion;
    if (help) {
        previous = std::strlen(completion) >= 5 ? completion + 5 : "";
        out = completion + 5;
        room = size_t(kCompletionSize) - 5;
        t += 5;
        n -= 5;
    }
    // Writes the prefix without a terminator, as CopyInto puts the name straight after it and ends
    // the string. It returns true so that callers can return it directly.
    auto emit = [&](const char* name, size_t limit) {
        if (help)
            std::memcpy(completion, "help ", 5);
        CopyInto(out, limit, name);
        return true;
    };

    const auto& categories = registry_->categories;
    const auto& commands = registry_->commands;
    if (help) {
        for (size_t i = 0; i < categories.size(); ++i) {
            const CommandCategory& c = categories[backwards ? categories.size() - 1 - i : i];
            if (n && !StartsWithNoCase(c.name.c_str(), t, n))
                continue;
            if (take)
                return emit(c.name.c_str(), 1019);
            if (!firstCategory)
                firstCategory = &c;
            // If the last matching category was the previous result, take stays set and the
            // command loop returns its first match.
            take = strcasecmp(c.name.c_str(), previous) == 0;
        }
    }
    for (size_t i = 0; i < commands.size(); ++i) {
        const SlashCommand& c = *commands[backwards ? commands.size() - 1 - i : i];
        if (!Available(c.availability, this, c.name.c_str(), c.user) || !StartsWithNoCase(c.name.c_str(), t, n))
            continue;
        if (take)
            return emit(c.name.c_str(), room);
        if (!firstCommand)
            firstCommand = &c;
        take = strcasecmp(c.name.c_str(), previous) == 0;
    }
    // Wraps round to the first match, also when the previous result was not found. Categories come
    // first because they are walked first.
    if (firstCategory)
        return emit(firstCategory->name.c_str(), 1019);
    if (firstCommand)
        return emit(firstCommand->name.c_str(), room);
    return false;
}
