// Remembers a login as the client does when its login window's "remember" box is ticked: the account name and the
// remember flag in Settings/Zentrix.ini, the password (read from standard input, never the command line) in the
// user's encrypted credential store. Run in the client's folder. Usage: remember_login <account> < password-file
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "app/app_object.h"
#include "app/settings.h"

int main(int argc, char** argv) {
    if (argc != 2 || !argv[1][0]) {
        std::fprintf(stderr, "usage: remember_login <account> < password-file\n");
        return 2;
    }
    std::string password;
    std::getline(std::cin, password);
    UserSettings record{};
    if (std::strlen(argv[1]) >= sizeof record.accountName || password.empty() ||
        password.size() >= sizeof record.password) {
        std::fprintf(stderr, "remember_login: the account name or the password does not fit\n");
        return 2;
    }
    AppObject app;
    ReadUserSettings(&app, &record, "");
    std::snprintf(record.accountName, sizeof record.accountName, "%s", argv[1]);
    std::snprintf(record.password, sizeof record.password, "%s", password.c_str());
    record.rememberPassword = 1;
    // The client's own save of its login section (the password goes to the encrypted store).
    WriteUserSettings(&app, &record, 0);
    std::memset(record.password, 0, sizeof record.password);
    return app.userSettings.IsLoaded() ? 0 : 1;
}
