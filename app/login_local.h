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
