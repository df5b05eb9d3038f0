// The everyday commands: duels, friends and ignore lists, team invitations, stances, status flags, leaving, time and
// version reports, web pages, and the commands that open windows of the interface.
#include "app/commands/command_handlers.h"

#include "ui/chat/chat_command_handlers.h"

void InstallPlayerCommandHandlers() {}
