// The mail manager's readers as the message dispatch calls them: the mail manager (ui/economy/mail_mgr.h)
// implements them, the lobby message handlers reach them through the application (net/messages/lobby_shell.h).
#pragma once

class Connection;

// The mail manager's readers, each reading its message from the connection.
class IMailManager {
public:
    virtual void OnMessage3000(Connection* connection) = 0;
    virtual void OnMessage3001(Connection* connection) = 0;
    virtual void OnMessage3002(Connection* connection) = 0;
    virtual void OnMessage3004(Connection* connection) = 0;
    virtual void OnMessage3005(Connection* connection) = 0;
    virtual void OnMessage3007(Connection* connection) = 0;
    virtual void OnMessage3008(Connection* connection) = 0;

protected:
    ~IMailManager() = default;
};
