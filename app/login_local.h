// What the login flow's files share: the two connections of the network manager (null without one).
#pragma once

#include "net/net_manager.h"

class Connection;

inline Connection* LoginConnection() {
    NetManager* net = GetNetManager();
    return net ? net->GetLoginConnection() : nullptr;
}

inline Connection* GameConnection() {
    NetManager* net = GetNetManager();
    return net ? net->GetGameConnection() : nullptr;
}

// Fills the character selection's, the creator's and the head panel's action tables with the application's steps.
void InstallCharSelectActions();
