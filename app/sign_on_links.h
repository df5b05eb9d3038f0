// The shop, support and single-sign-on pages: their addresses come from "appconfig.ini" ("MarketPlaceURL",
// "SupportURL", "SSOURL" and the two "...Internal" flags); a sign-on page asks the game server for a token first
// (message 321) and opens when the answer arrives. Main thread.
#pragma once

// The shop page through a sign-on request; "Marketplace page not found." without the key.
void OpenMarketplace();
// The support page in the in-game browser or the system's; "Support page not found." without the key.
void OpenSupportPage();
// Without "SSOURL" the address opens at once. Otherwise one request per 10 s of game time ("SSO token request is
// pending." in between): message 321 with the address and the Steam byte.
void RequestSignOnLink(const char* address);
// The server's answer: clears the wait; with "SSOURL" opens "<SSOURL>?id=<text>" (withId) or the text itself (http
// and https only). An address of 264 characters or more is refused with a log line.
void OnSignOnLink(const char* text, bool withId);
// Whether this is a Steam installation: never here (the Steam stand-in has no user).
bool IsSteamInstall();

// Fills the login hooks' and the panels' sign-on entries.
void RegisterSignOnLinks();
