// The lobby protocol's profile, friend and ignore, online and team query, county and sign-on
// messages: they feed the UI manager's windows (through ILobbySocial) and arrive on the game
// connection too while the player is in the world.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "net/connection.h"
#include "net/messages/lobby_local.h"
#include "net/messages/lobby_session.h"
#include "net/net_manager.h"

namespace {

// Decodes each message field by field in wire order and hands the values to the UI's ILobbySocial.
// HandleSocialMessage is the entry: it fetches that interface from the shell for each message,
// tries the one-name table, then the switch, and returns whether the number was recognised. The
// interface can be null; some handlers then still read and log the fields, while the window
// queries return with the payload unread. The only session state written here is the account
// gender.
constexpr int kBroadcastTextSize = 1024;
constexpr int kTokenSize = 128;
constexpr int kFriendResultNotFound = -3;
constexpr int kFriendNotFoundString = 1079;
constexpr int kBroadcastKind = 127;
constexpr int kSystemColour = 49;
// Wire sizes of the query entries beyond their name text: two UID words and four values (online
// query), two UID words and three values (team query); and the smallest county entry.
constexpr int kOnlineEntryFixedBytes = 6 * 4;
constexpr int kTeamEntryFixedBytes = 5 * 4;
constexpr int kCountyEntryBytes = 4 + 1;
// Two strings of at least one byte each: a count of 100 pairs is refused unless 200 bytes are
// left.
constexpr int kProfilePairBytes = 2;

// Handles 200 and 202, which differ by the leading player name of 202. A non-zero result ends the
// message before the pairs; without a UI only the gender pair is looked for.
void OnProfile(int number, NetManager* manager, Connection* c, ILobbySocial* social) {
    char player[kPlayerNameSize] = "";
    if (number == 202)
        c->ReadString(player, sizeof player);
    const int8_t result = static_cast<int8_t>(c->ReadUInt8());
    // Login servers above version 1 put another 32-bit value here. It is unused but has to be
    // consumed, or the pair count would be taken from its bytes.
    if (manager && manager->GetLoginServerVersion() > 1)
        c->ReadInt32();
    LogPrintf(10, "PACKET_USER_PROFILE_%d: %d", number, result);
    if (result != 0)
        return;
    const int n = c->ReadUInt16();
    // Checked before the reserve below, since the 16-bit count can claim up to 65535 pairs.
    if (!CountFits(c, n, kProfilePairBytes, "PACKET_USER_PROFILE"))
        return;
    if (!social) {
        // In the lobby only the account's own gender is of use; another player's profile must not
        // set it.
        if (number != 200)
            return;
        // The count was checked against the smallest pair size only, so longer strings can use up
        // the message before n pairs are read; hence the second test.
        for (int i = 0; i < n && c->BytesLeft() >= kProfilePairBytes; ++i) {
            ProfileValue pair = {};
            c->ReadString(pair.key, sizeof pair.key);
            c->ReadString(pair.value, sizeof pair.value);
            if (strcasecmp(pair.key, "gender") == 0) {
                LogPrintf(10, "Gender=%s", pair.value);
                // Any value but "female", in any letter case, counts as male; without a gender
                // pair the session keeps its earlier value.
                Session().accountGender =
                    strcasecmp(pair.value, "female") == 0 ? kAccountGenderFemale : kAccountGenderMale;
                return;
            }
        }
        return;
    }
    std::vector<ProfileValue> values;
    values.reserve(n);
    for (int i = 0; i < n && c->BytesLeft() >= kProfilePairBytes; ++i) {
        ProfileValue pair = {};
        c->ReadString(pair.key, sizeof pair.key);
        c->ReadString(pair.value, sizeof pair.value);
        values.push_back(pair);
    }
    // A null name stands for the account's own profile (200). The name and the pairs are locals
    // here, so these pointers are valid only during the call.
    social->ShowProfileValues(number == 202 ? player : nullptr, values.data(), static_cast<int>(values.size()));
}

void OnFriend(int number, Connection* c, ILobbySocial* social) {
    char name[kPlayerNameSize] = "";
    c->ReadString(name, sizeof name);
    if (number == 301) {
        // Unused, but the status follows this second name on the wire, so it must be read.
        char second[kPlayerNameSize] = "";
        c->ReadString(second, sizeof second);
    }
    const int32_t status = c->ReadInt32();
    // The trailing values are optional: a message ending after the status passes 0 for both.
    int32_t valueB = 0;
    uint16_t valueC = 0;
    if (c->BytesLeft() >= 1) {
        valueB = c->ReadInt32();
        if (c->BytesLeft() >= 2)
            valueC = c->ReadUInt16();
    }
    LogPrintf(10, number == 301 ? "PACKET_USER_IM_ADDFRIEND: %s, Status=%d" : "PACKET_USER_IM_UPDFRIEND: %s, Status=%d",
              name, status);
    if (social)
        social->UpdateFriend(name, status, valueB, valueC);
}

// 303, 306, 307: one name for one list operation.
struct NameMessage {
    int number;
    // Used as the log format with the name as its one argument, so it needs exactly one %s.
    const char* log;
    void (ILobbySocial::*apply)(const char* name);
};
const NameMessage kNameMessages[] = {
    {303, "PACKET_USER_IM_DELFRIEND: %s", &ILobbySocial::DeleteFriend},
    {306, "PACKET_USER_IM_ADDIGNORE: %s", &ILobbySocial::AddIgnore},
    {307, "PACKET_USER_IM_DELIGNORE: %s", &ILobbySocial::DeleteIgnore},
};

// Serves 305 and 308 alike: result -3 puts the same string, 1079, in the chat; other results are
// only logged.
void OnListResult(int number, Connection* c, ILobbySocial* social) {
    const int32_t result = c->ReadInt32();
    LogPrintf(10, number == 305 ? "PACKET_USER_FRIENDRESULT: %d" : "PACKET_USER_IGNORERESULT: %d", result);
    if (result == kFriendResultNotFound && social && social->HasChatManager())
        social->AddChatMessage("", Shell().GetStringResource(kFriendNotFoundString), 0, kSystemColour, 0, 0, 0);
}

void OnOnlineQueryData(Connection* c, ILobbySocial* social) {
    if (!social || !social->HasWhoWindow())
        return;
    LogPrintf(10, "PACKET_USER_ONLINEQUERYRESPONSEDATA: Group size=%d", c->BytesLeft());
    // No entry count is sent: entries are read until fewer than 25 bytes remain, the six 32-bit
    // values plus at least one byte of name.
    while (c->BytesLeft() >= kOnlineEntryFixedBytes + 1) {
        const int32_t low = c->ReadInt32();
        const int32_t high = c->ReadInt32();
        char name[kPlayerNameSize] = "";
        c->ReadString(name, sizeof name);
        const int32_t level = c->ReadInt32();
        const int32_t county = c->ReadInt32();
        const int32_t guild = c->ReadInt32();
        const int32_t flags = c->ReadInt32();
        LogPrintf(10, "PACKET_USER_ONLINEQUERYRESPONSEDATA: Low=%d, Name='%s', Level=%d, County=%d, Guild=%d, Flags=%d",
                  low, name, level, county, guild, flags);
        social->WhoAddEntry(low, high, name, level, county, guild, flags);
    }
    social->WhoFinish();
}

void OnTeamQueryData(Connection* c, ILobbySocial* social) {
    if (!social || !social->HasTeamWindow())
        return;
    LogPrintf(10, "PACKET_USER_TEAMMEMBERSQUERYDATA: Group size=%d", c->BytesLeft());
    while (c->BytesLeft() >= kTeamEntryFixedBytes + 1) {
        const int32_t low = c->ReadInt32();
        const int32_t high = c->ReadInt32();
        char name[kPlayerNameSize] = "";
        c->ReadString(name, sizeof name);
        const int32_t county = c->ReadInt32();
        // Positions arrive in tenths of a unit: 10250 becomes 1025.0.
        const float x = static_cast<float>(c->ReadInt32() / 10.0);
        const float y = static_cast<float>(c->ReadInt32() / 10.0);
        LogPrintf(10, "PACKET_USER_TEAMMEMBERSQUERYDATA: Low=%d, Name='%s', County=%d, X=%f, Y=%f,", low, name, county,
                  x, y);
        social->SetTeamMemberPosition(low, high, name, county, x, y);
    }
}

void OnCountyInfo(Connection* c, ILobbySocial* social) {
    if (!social || !social->HasCountyWindow())
        return;
    while (c->BytesLeft() >= kCountyEntryBytes) {
        const int32_t id = c->ReadInt32();
        char name[kPlayerNameSize] = "";
        c->ReadString(name, sizeof name);
        LogPrintf(10, "PACKET_USER_GETCOUNTYINFO: ID=%d, Name=%s", id, name);
        // An empty name or "Unknown" is replaced by one made from the id, so id 12 shows as
        // "County(12)".
        if (name[0] == '\0' || strcmp(name, "Unknown") == 0)
            snprintf(name, sizeof name, "County(%d)", id);
        // A county is added only when SelectCounty returns false for its id, so that call has to
        // come first.
        if (!social->SelectCounty(id))
            social->AddCounty(name, id);
    }
    social->RefreshCounties();
}

}  // namespace

// Returns true for each number it knows, even if no UI or window took the data; on false nothing
// has been read from the connection.
bool HandleSocialMessage(int number, NetManager* manager, Connection* c) {
    ILobbySocial* social = Shell().GetSocial();
    for (const NameMessage& row : kNameMessages) {
        if (row.number != number)
            continue;
        char name[kPlayerNameSize] = "";
        c->ReadString(name, sizeof name);
        LogPrintf(10, row.log, name);
        if (social)
            (social->*row.apply)(name);
        return true;
    }
    switch (number) {
        case 96:
            OnCountyInfo(c, social);
            return true;
        case 200:
        case 202:
            OnProfile(number, manager, c, social);
            return true;
        case 201:
            LogPrintf(10, "PACKET_USER_PROFILE_UPDATE: %d", c->ReadUInt8());
            return true;
        case 300:
            if (social) {
                char sender[kPlayerNameSize] = "";
                std::vector<char> text(kBroadcastTextSize);
                c->ReadString(sender, sizeof sender);
                c->ReadString(text.data(), kBroadcastTextSize);
                social->AddChatMessage(sender, text.data(), kBroadcastKind, kSystemColour, 0, 0, 0);
            }
            return true;
        case 301:
        case 302:
            OnFriend(number, c, social);
            return true;
        case 305:
        case 308:
            OnListResult(number, c, social);
            return true;
        case 311:
            LogPrintf(10, "PACKET_USER_ONLINEQUERYRESPONSE: %d", c->ReadInt32());
            if (social && social->HasWhoWindow())
                social->WhoQueryResponse();
            return true;
        case 312:
            OnOnlineQueryData(c, social);
            return true;
        case 319:
            LogPrintf(10, "PACKET_USER_TEAMMEMBERSQUERYRESPONSE: %d", c->ReadInt32());
            return true;
        case 320:
            OnTeamQueryData(c, social);
            return true;
        case 321: {
            const int result = c->ReadUInt8();
            char token[kTokenSize] = "";
            c->ReadString(token, sizeof token);
            LogPrintf(10, "PACKET_USER_SSOTOKEN: result=%d, token=[redacted]", result);
            // Called whatever the result is, with the result passed along; the token itself is
            // kept out of the log line above.
            Shell().OpenMarketplace(token, result);
            return true;
        }
        default:
            return false;
    }
}
