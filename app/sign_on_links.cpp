// The shop, support and single-sign-on pages.
#include "app/sign_on_links.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/app_object.h"
#include "app/browser_window.h"
#include "app/login_hooks.h"
#include "app/login_local.h"
#include "app/owner_hooks.h"
#include "app/settings.h"
#include "core/game_clock.h"
#include "core/log.h"
#include "net/connection.h"
#include "platform/os/open_url.h"
#include "platform/steam/steam.h"
#include "ui/flash_panels.h"

namespace {

constexpr int kSignOnRequest = 321;
constexpr float kSignOnWait = 10.0f;     // seconds of game time between two token requests
constexpr size_t kMaxSignOnAddress = 263;  // the longest composed address a page is opened with

void PostLine(const char* text) {
    if (UiManager().postSystemLine)
        UiManager().postSystemLine(text);
}

// A value of "appconfig.ini", or null when the table is not loaded or the key has no value.
const char* Config(const char* key) {
    AppObject* app = GetAppObject();
    if (!app || !app->configuration.IsLoaded())
        return nullptr;
    const char* value = app->configuration.GetString(key, nullptr);
    return value && *value ? value : nullptr;
}

// The in-game browser when the flag is set in a loaded table, else the system's browser (http and https only).
void OpenByFlag(const char* address, const char* internalKey) {
    if (GetConfigBool(internalKey))
        OpenUrl(address, 1, 1);
    else
        OpenUrl(address, 0, 0);
}

float GameTime() {
    return float(GameClock::Instance()->GetAbsoluteTime());
}

}  // namespace

void OpenMarketplace() {
    if (const char* address = Config("MarketPlaceURL"))
        RequestSignOnLink(address);
    else
        PostLine("Marketplace page not found.");
}

void OpenSupportPage() {
    if (const char* address = Config("SupportURL"))
        OpenByFlag(address, "SupportURLInternal");
    else
        PostLine("Support page not found.");
}

void RequestSignOnLink(const char* address) {
    if (!address)
        return;
    if (!Config("SSOURL")) {
        OpenByFlag(address, "MarketPlaceURLInternal");
        return;
    }
    AppObject* app = GetAppObject();
    if (!app)
        return;
    // The wait runs from the last request until an answer clears it (0: none pending).
    const float now = GameTime();
    if (app->lastSignOnRequestTime != 0.0f && now - app->lastSignOnRequestTime < kSignOnWait) {
        PostLine("SSO token request is pending.");
        return;
    }
    const int steam = IsSteamInstall() ? 1 : 0;
    LogPrintf(5, "Submitting SSO token request: %d\n", steam);
    Connection* game = GameConnection();
    if (!game)
        return;
    game->BeginMessage(kSignOnRequest);
    game->WriteString(address);
    game->WriteUInt8(uint8_t(steam));
    game->EndMessageAndSend();
    // A request at the clock's very start still counts as pending.
    app->lastSignOnRequestTime = now != 0.0f ? now : 1e-6f;
}

void OnSignOnLink(const char* text, bool withId) {
    if (AppObject* app = GetAppObject())
        app->lastSignOnRequestTime = 0.0f;
    const char* base = Config("SSOURL");
    if (!base || !text)
        return;
    std::string address = withId ? std::string(base) + "?id=" + text : std::string(text);
    if (address.size() > kMaxSignOnAddress) {
        LogPrintf(1, "Sign-on address of %zu characters refused\n", address.size());
        return;
    }
    // A page named by the server alone opens only as a web address.
    if (!withId && !os::IsWebAddress(address.c_str())) {
        LogPrintf(1, "Sign-on address refused: not an http or https address\n");
        return;
    }
    OpenByFlag(address.c_str(), "MarketPlaceURLInternal");
}

bool IsSteamInstall() {
    uint64_t id = 0;
    if (!SteamUser_GetSteamID(&id) || id == 0)
        return false;
    char folder[4096];
    if (!getcwd(folder, sizeof folder))
        return false;
    std::string lower(folder);
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("/steamapps/") != std::string::npos;
}

void RegisterSignOnLinks() {
    LoginHooks().openMarketplace = [](const char* token, int withId) { OnSignOnLink(token, withId != 0); };
    FlashPanels().openSingleSignOn = [](const char* address) { RequestSignOnLink(address); };
}
