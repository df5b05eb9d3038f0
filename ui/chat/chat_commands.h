// The slash-command registry the chat manager keeps: command records, categories, the availability predicates of
// the built-in commands and the mood names. The dispatcher, help and completion are ChatMgr's (chat_commands.cpp).
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/chat/chat_command_handlers.h"

// Answers whether a command (or, with user value 0, a category) may be used now.
using CommandAvailability = bool (*)(ChatMgr* mgr, const char* name, intptr_t user);

// One registered command. The name is lower case; null help texts stay absent.
struct SlashCommand {
    std::string name;
    ChatCommandHandler handler = nullptr;
    CommandAvailability availability = nullptr;
    int32_t category = 0;
    bool needsArguments = false;
    std::optional<std::string> shortHelp;
    std::optional<std::string> longHelp;
    intptr_t user = 0;
    bool listed = true;

    // Runs the handler (never with null arguments).
    void Invoke(const char* args, ChatMgr* mgr, ChatWnd* window) const;
};

struct CommandCategory {
    std::string name;
    int32_t id = 0;
    CommandAvailability availability = nullptr;
};

// The two lists, each kept sorted by name in byte order.
struct CommandRegistry {
    std::vector<std::unique_ptr<SlashCommand>> commands;
    std::vector<CommandCategory> categories;

    SlashCommand* Find(const char* name) const;
    const CommandCategory* FindCategory(const char* name) const;
};

// The built-in predicates. Each answers for the local player as the chat's links report it.
bool IsDeveloperOrSpecial2(ChatMgr* mgr, const char* name, intptr_t user);
bool IsPrivilegedPlayer(ChatMgr* mgr, const char* name, intptr_t user);
bool IsAuctionWindowAllowed(ChatMgr* mgr, const char* name, intptr_t user);
bool NeverAvailable(ChatMgr* mgr, const char* name, intptr_t user);
// The car commands' own predicate (the same test as IsDeveloperOrSpecial2).
bool IsCarCommandAvailable(ChatMgr* mgr, const char* name, intptr_t user);

// The mood names by index 0..7; the mood sits in bits 19-21 of the player's state word.
extern const char* const kMoodNames[8];
constexpr uint32_t kMoodShift = 19;
constexpr uint32_t kMoodMask = 7u << kMoodShift;

// The dispatcher's and help's texts.
inline constexpr const char* kSuppressedText = "This command is suppressed for this system.";
inline constexpr const char* kNeedsParametersText = "This command requires parameters.";
// The completion buffer's size.
constexpr int32_t kCompletionSize = 1024;
