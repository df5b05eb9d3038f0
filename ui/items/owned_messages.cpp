// The owned-companion family of game messages.
#include "ui/items/owned_messages.h"

#include "net/net_manager.h"

bool HandleOwnedMessage(int number, PacketBuffer* buffer, int dataVersion) {
    (void)number, (void)buffer, (void)dataVersion;
    return false;
}

void OwnedMessagesHandler(int number, NetManager* manager, PacketBuffer* buffer) {
    HandleOwnedMessage(number, buffer, manager ? manager->GetServerDataVersion() : 0);
}
