// The mail manager and the mail windows wired into the shell: the lobby's mail readers, the inbox factory, the
// mailbox object, the vitals window's mail buttons, the new-mail refresh and the mail key.
#pragma once

struct ActionHandlers;

void RegisterMailWiring();
void AddMailActionHandlers(ActionHandlers& handlers);
// Opens (or shows) the inbox and asks for the mailbox's list (the mailbox object and the vitals button).
void OpenMailboxWindow(bool askForList);
