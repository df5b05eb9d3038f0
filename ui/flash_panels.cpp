// The UI manager's Flash panels: opening and forgetting panel movies, the object panels, the calls that feed the
// panels, the friend and ignore lists of the messenger, the profile panel and its key list, and the web pages.
#include "ui/flash_panels.h"

#include <strings.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/base64.h"
#include "core/link_table.h"
#include "core/list.h"
#include "core/log.h"
#include "game/entities/entity_links.h"
#include "platform/os/open_url.h"
#include "render/flash/v3d_flash.h"
#include "ui/known_actions.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

// Keeps the UI manager's record of which Flash panels are open and turns game events into calls on
// their movies. Other UI parts are reached through one shared table of optional links, and a link
// is tested before it is called, so an unset one skips its step. Named panels live in movie slots
// of UIMgr, while panels of world objects live in a list of object and movie pairs. A closing
// movie must be reported to OnFlashPanelClosed, which drops the pointers held here. Friend and
// ignore changes update the lists first and then the messenger, and FillIMLists replays the lists
// into a movie. Web pages are built from configuration and checked before they are opened.
FlashPanelLinks g_flashPanelLinks;

// The part after the dot is the link's member name in FlashPanelLinks. FlashPanelLinksMissing
// hands this table over together with the links, so a link added to the struct needs its name here
// as well.
const char* const kFlashPanelNames[] = {
    "FlashPanels.showFlashMovie",        "FlashPanels.webIdentity",           "FlashPanels.openSingleSignOn",
    "FlashPanels.openAttributesBrowser", "FlashPanels.emoteGroups",           "FlashPanels.merchantShowCash",
    "FlashPanels.packShowCash",          "FlashPanels.trainerSetCash",        "FlashPanels.vitalsSetNewMail",
    "FlashPanels.refreshVisibleMailbox", "FlashPanels.socialFriendRow",       "FlashPanels.socialRemoveFriendRow",
    "FlashPanels.socialIgnoreRow",       "FlashPanels.socialRemoveIgnoreRow", "FlashPanels.achievementsFill",
};

// A listed object panel: the world object's UID and the movie that shows its panel.
struct ObjectPanel {
    // The record is allocated with calloc and released with std::free, so it must stay a plain
    // struct without members that need a destructor.
    UID object;
    // Not owned: removing a record frees the record and leaves the movie alone.
    FlashMovie* movie;
};

// The name an entry without one compares as.
constexpr char kNoName[] = "_@@_";
// The longest page address the web pages build.
constexpr size_t kMaxPageAddress = 259;
// The ticket as the page query carries it, Base64-encoded when "EncodeTicket" is set.
constexpr size_t kTicketSize = 64;

// Null and empty names both become the placeholder, so the result can go straight to strcasecmp or
// a "%s" argument.
const char* NameOr(const char* name) {
    return name && name[0] ? name : kNoName;
}

// The panel slot a movie name fills (names compared whole), or null.
FlashMovie** PanelSlot(UIMgr* ui, const char* name) {
    struct Slot {
        const char* name;
        FlashMovie* UIMgr::*member;
    };
    // Only these four names have a slot that ToggleFlashPanel fills. For another name, such as
    // "profile", the result is null and the movie is just returned to the caller.
    static const Slot kSlots[] = {
        {"phone", &UIMgr::phoneMovie},
        {"tips", &UIMgr::tipsMovie},
        {"im", &UIMgr::imMovie},
        {"musicmetadata", &UIMgr::musicMovie},
    };
    for (const Slot& s : kSlots)
        if (std::strcmp(s.name, name) == 0)
            return &(ui->*s.member);
    return nullptr;
}

ObjectPanel* PanelOf(V3DLISTNODE* node) {
    return static_cast<ObjectPanel*>(node->data);
}

// A null list counts as empty, so callers need not create the list before they search it.
V3DLISTNODE* FindObjectPanel(V3DLIST* list, const UID& object) {
    for (V3DLISTNODE* node = list ? list->head : nullptr; node; node = node->next)
        if (PanelOf(node) && PanelOf(node)->object == object)
            return node;
    return nullptr;
}

// The data pointer is read before the node is removed, because the node must not be touched
// afterwards. A caller walking the list has to stop, or have taken the next node already.
void RemovePanelNode(V3DLIST* list, V3DLISTNODE* node) {
    void* data = node->data;
    V3D_ListRemoveNode(list, node);
    std::free(data);
}

// The first entry whose name equals the name ignoring case (an entry without a name compares as "_@@_").
V3DLISTNODE* FindNoCase(V3DLIST* list, const char* name) {
    for (V3DLISTNODE* node = list ? list->head : nullptr; node; node = node->next)
        if (strcasecmp(NameOr(node->name), name) == 0)
            return node;
    return nullptr;
}

// Removes the first match only and frees its data. Ignore entries are stored with null data, which
// std::free accepts.
bool RemoveNoCase(V3DLIST* list, const char* name) {
    V3DLISTNODE* node = name ? FindNoCase(list, name) : nullptr;
    if (!node)
        return false;
    void* data = node->data;
    V3D_ListRemoveNode(list, node);
    std::free(data);
    return true;
}

// A key that is present but empty counts as not set.
bool ConfigSet(const char* key) {
    const char* value = UiShellCall::ConfigValue(key);
    return value && value[0];
}

// A null movie is skipped here, so callers pass their slots without checking whether the panel is
// open. The answer of the movie is dropped.
void Invoke(FlashMovie* movie, const char* path, const char* format, ...) {
    if (!movie)
        return;
    va_list args;
    va_start(args, format);
    V3D_FlashInvokeV(movie, path, format, args);
    va_end(args);
}

// The host of a lower-cased address starting at its scheme's end: up to '/', '?', '#', without user and port.
std::string HostOf(const std::string& rest) {
    // Without any of these characters find_first_of gives npos, and substr then takes the whole
    // text.
    const size_t end = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, end);
    // The user part goes before the port is cut, because it may hold a colon of its own (user,
    // colon, password). Cutting at the first colon earlier would leave the user name as the host.
    if (const size_t at = authority.rfind('@'); at != std::string::npos)
        authority = authority.substr(at + 1);
    if (const size_t colon = authority.find(':'); colon != std::string::npos)
        authority = authority.substr(0, colon);
    return authority;
}

// Matches a host against a list separated by commas or spaces. Entries are lowered here but the
// host is not, so it must arrive in lower case, as WebAddressHost returns it. An empty host or a
// null list is refused.
bool HostAllowed(const std::string& host, const char* hosts) {
    if (host.empty() || !hosts)
        return false;
    const char* p = hosts;
    while (*p) {
        while (*p == ',' || *p == ' ')
            ++p;
        const char* start = p;
        while (*p && *p != ',' && *p != ' ')
            ++p;
        std::string entry(start, size_t(p - start));
        for (char& c : entry)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        // Separators at the end of the list leave an empty entry. It must be skipped, since the
        // suffix test below would accept it for a host that ends in a dot.
        if (entry.empty())
            continue;
        if (host == entry)
            return true;
        // A longer host matches when it ends in the entry and a dot stands right before it. For
        // the entry "zone", "eu.zone" passes because character 2 is the dot, while "myzone" fails
        // because character 1 is 'y'.
        if (host.size() > entry.size() && host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
            host[host.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

}  // namespace

// Returns the table itself and not a copy, so whoever sets a link through this reference changes
// what the panels call from then on.
FlashPanelLinks& FlashPanels() {
    return g_flashPanelLinks;
}

void ResetFlashPanelLinks() {
    g_flashPanelLinks = FlashPanelLinks{};
}

int FlashPanelLinksMissing(const char** names, int capacity) {
    return linktable::Missing(g_flashPanelLinks, kFlashPanelNames, names, capacity, 0);
}

// ---- Helpers ------------------------------------------------------------------------------------------------------

std::string ProfileInstanceKey(const char* name) {
    // The key under which a profile movie is looked up: "Bram" gives "profile_Bram", and a null or
    // empty name gives plain "profile".
    return name && name[0] ? std::string("profile_") + name : std::string("profile");
}

// Writes the pairs as "_global." variables into the open profile movie for that name. Null pairs
// or a zero count write no values but still mark the profile as done, which LearnProfileKeys uses.
void SetProfileMovieValues(const char* name, const ProfilePair* pairs, int count) {
    const std::string key = ProfileInstanceKey(name);
    FlashMovie* movie = V3D_FlashFindUIMovie(key.c_str());
    if (!movie) {
        LogPrintf(1, "Flash Instance not found: %s", key.c_str());
        return;
    }
    for (int i = 0; pairs && i < count; ++i) {
        if (!pairs[i].key)
            continue;
        // A pair without a value sets its variable to empty text, whereas a pair without a key is
        // skipped.
        const char* value = pairs[i].value ? pairs[i].value : "";
        const std::string path = std::string("_global.") + pairs[i].key;
        LogPrintf(10, "%s=%s", path.c_str(), value);
        V3D_FlashSetVariable(movie, path.c_str(), value);
    }
    // Has to come after the values: the profile movie shows "Loading..." until this variable is
    // set and lists its fields from then on.
    V3D_FlashSetVariable(movie, "_global.done", "true");
}

// Splits a list at its semicolons into separately allocated strings. A list without a semicolon is
// refused, and on failure the outputs stay untouched. On success the caller owns the array and its
// strings and releases both with std::free, as DestroyFlashPanels does.
bool SplitProfileKeys(const char* list, char*** keys, int16_t* count) {
    if (!list || !std::strchr(list, ';') || !keys || !count)
        return false;
    // The count is a 16-bit field: a longer list is not taken.
    size_t separators = 0;
    for (const char* p = list; *p; ++p)
        separators += *p == ';';
    if (separators + 1 > size_t(INT16_MAX))
        return false;
    // There is one more key than separators, and empty pieces are kept: "town;age;" has two
    // separators and gives three keys, the last one empty.
    const size_t n = separators + 1;
    char** out = static_cast<char**>(std::calloc(n, sizeof(char*)));
    if (!out)
        return false;
    const char* start = list;
    for (size_t i = 0; i < n; ++i) {
        const char* end = std::strchr(start, ';');
        const size_t length = end ? size_t(end - start) : std::strlen(start);
        // If this allocation fails, the entry stays null from calloc and the split still succeeds,
        // so readers of the array must accept null entries.
        out[i] = static_cast<char*>(std::malloc(length + 1));
        if (out[i]) {
            std::memcpy(out[i], start, length);
            out[i][length] = '\0';
        }
        // After the last piece the pointer rests on the terminator and does not move past it.
        start = end ? end + 1 : start + length;
    }
    *keys = out;
    *count = int16_t(n);
    return true;
}

// Returns the host in lower case for an address that starts with one of the two web schemes.
// Anything else gives an empty host, which HostAllowed refuses, so no ticket is added to it.
std::string WebAddressHost(const char* address) {
    if (!address)
        return "";
    std::string lower(address);
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* scheme : {"http://", "https://"})
        if (lower.rfind(scheme, 0) == 0)
            return HostOf(lower.substr(std::strlen(scheme)));
    return "";
}

std::string TicketedPageAddress(const char* address, int32_t systemId, const char* ticket, const char* ticketHosts) {
    if (!address)
        return "";
    std::string page = address;
    if (HostAllowed(WebAddressHost(address), ticketHosts)) {
        // snprintf may cut a long query here, but a cut query is never returned: it fills all 259
        // characters, and together with the address, which is not empty, it exceeds the limit
        // tested below.
        char query[kMaxPageAddress + 1];
        std::snprintf(query, sizeof query, "?sysid=%d&gst=%s", systemId, ticket ? ticket : "");
        page += query;
    }
    // An address over the limit is dropped as a whole, because a shortened one would lead to a
    // different page or carry half a ticket.
    return page.size() > kMaxPageAddress ? std::string() : page;
}

// ---- Panels -------------------------------------------------------------------------------------------------------

FlashMovie* UIMgr::ToggleFlashPanel(const char* name, bool open, const UID& object) {
    if (!name)
        return nullptr;
    FlashMovie* movie = nullptr;
    if (FlashPanels().showFlashMovie)
        movie = FlashPanels().showFlashMovie(name, open, nullptr, object.IsNull(), false);
    // The slot takes whatever came back, including null, so it does not keep an earlier movie when
    // the link is unset or returns nothing.
    if (FlashMovie** slot = PanelSlot(this, name))
        *slot = movie;
    // A null UID means the panel belongs to no world object, so no object record is made for it.
    if (object.IsNull())
        return movie;
    if (!objectPanels)
        objectPanels = V3D_ListCreate();
    if (!objectPanels)
        return movie;
    // An object has at most one record: a second opening finds the existing one and adds nothing.
    if (V3DLISTNODE* node = FindObjectPanel(objectPanels, object)) {
        if (!open)
            RemovePanelNode(objectPanels, node);
        return movie;
    }
    if (movie) {
        auto* panel = static_cast<ObjectPanel*>(std::calloc(1, sizeof(ObjectPanel)));
        if (!panel)
            return movie;
        panel->object = object;
        panel->movie = movie;
        // The list did not take the record, so nothing else would free it. The movie is still
        // returned, only without being listed for its object.
        if (!V3D_ListAddTail(objectPanels, nullptr, 0, panel))
            std::free(panel);
    }
    return movie;
}

// Makes the manager forget a closing movie wherever it is held. Without this, later calls would go
// to a pointer whose movie is gone.
void UIMgr::OnFlashPanelClosed(FlashMovie* movie) {
    if (!movie)
        return;
    if (movie == tipsMovie)
        tipsMovie = nullptr;
    else if (movie == phoneMovie)
        phoneMovie = nullptr;
    // Must run before the loop below, which clears focusMovie and would make this comparison fail.
    if (movie == focusMovie)
        worldScreenFocus = 0;
    for (FlashMovie** slot : {&imMovie, &achievementsMovie, &musicMovie, &cashMailMovie, &focusMovie, &inputMovie})
        if (*slot == movie)
            *slot = nullptr;
    for (V3DLISTNODE* node = objectPanels ? objectPanels->head : nullptr; node; node = node->next) {
        if (PanelOf(node) && PanelOf(node)->movie == movie) {
            // The node is gone after this call, so the walk must end here and not step to
            // node->next.
            RemovePanelNode(objectPanels, node);
            break;
        }
    }
}

void UIMgr::SetPanelXmlDocument(const UID& object, const char* xml) {
    if (V3DLISTNODE* node = FindObjectPanel(objectPanels, object))
        Invoke(PanelOf(node)->movie, "_root.SetXMLDocument", "%s", xml ? xml : "");
}

// Sends a chat line to the panel of every listed object. Only the low byte of the kind is passed
// on (0x102 arrives as 2), and the sender's UID travels as two numbers, low half first.
void UIMgr::BroadcastChatToPanels(int32_t kind, const UID& sender, const char* senderName, const char* text) {
    for (V3DLISTNODE* node = objectPanels ? objectPanels->head : nullptr; node; node = node->next)
        if (PanelOf(node))
            Invoke(PanelOf(node)->movie, "_root.ChatMessage", "%d %d %d %s %s", int32_t(kind & 0xFF),
                   int32_t(sender.low), int32_t(sender.high), senderName ? senderName : "", text ? text : "");
}

void UIMgr::NotifyConnectionLost() {
    // The call carries no arguments, hence the null format.
    for (V3DLISTNODE* node = objectPanels ? objectPanels->head : nullptr; node; node = node->next)
        if (PanelOf(node))
            Invoke(PanelOf(node)->movie, "_root.ConnectionLost", nullptr);
}

// The reverse of SetPanelXmlDocument: the movie is known and its object is looked up, so that the
// text is sent on behalf of that object. A movie without a record sends nothing.
void UIMgr::SendPanelXmlByMovie(FlashMovie* movie, const char* xml) {
    for (V3DLISTNODE* node = objectPanels && movie ? objectPanels->head : nullptr; node; node = node->next) {
        if (PanelOf(node) && PanelOf(node)->movie == movie) {
            SendXMLUpdate(PanelOf(node)->object, xml ? xml : "");
            return;
        }
    }
}

void UIMgr::ShowTip(const char* text, bool keep, bool show) {
    (void)keep;
    // Tested before the show flag, so a null text neither shows a tip nor closes the tips panel.
    if (!text)
        return;
    if (show) {
        Invoke(tipsMovie, "_root.ShowTip", "%s", text);
        return;
    }
    // The pointer may outlive its movie, so the layer is asked whether it is still live before it
    // is destroyed.
    if (tipsMovie && V3D_FlashIsMovie(tipsMovie))
        V3D_FlashDestroyMovie(tipsMovie);
    tipsMovie = nullptr;
}

// Passes the amount to each place that displays it. The links are independent, so one that is
// unset does not keep the others from updating.
void UIMgr::SetCash(int32_t amount) {
    const FlashPanelLinks& l = FlashPanels();
    if (l.merchantShowCash)
        l.merchantShowCash(amount);
    if (l.packShowCash)
        l.packShowCash(amount);
    if (l.trainerSetCash)
        l.trainerSetCash(amount);
    Invoke(cashMailMovie, "_root.data.SetCash", "%d", amount);
}

void UIMgr::OnNewMail(const char* senderName, const UID& sender) {
    // Mail from an ignored sender leaves no trace here: no chat line, no mail indicator and no
    // mailbox refresh.
    if (senderName && IsIgnored(senderName))
        return;
    // A null sender posts no chat line and reaches the movie below as NewMail 0, while a real
    // sender gives 1.
    if (!sender.IsNull()) {
        char line[256];
        std::snprintf(line, sizeof line, "You have a new mail from %s.", senderName ? senderName : "");
        PostSystemChatLine(line);
    }
    const FlashPanelLinks& l = FlashPanels();
    if (l.vitalsSetNewMail)
        l.vitalsSetNewMail(sender);
    Invoke(cashMailMovie, "_root.data.NewMail", "%d", sender.IsNull() ? 0 : 1);
    if (l.refreshVisibleMailbox)
        l.refreshVisibleMailbox();
}

void UIMgr::DestroyFlashPanels() {
    // The layer may have destroyed every movie already (its shutdown): only live movies are closed.
    for (FlashMovie** slot : {&phoneMovie, &tipsMovie, &imMovie, &musicMovie}) {
        if (*slot && V3D_FlashIsMovie(*slot))
            V3D_FlashDestroyMovie(*slot);
        *slot = nullptr;
    }
    // These slots are only forgotten; this method does not destroy the movies they pointed to.
    cashMailMovie = achievementsMovie = inputMovie = focusMovie = nullptr;
    if (objectPanels) {
        // Frees the records but not the nodes, which V3D_ListDestroy needs intact to take the list
        // down. Hence the records go first.
        for (V3DLISTNODE* node = objectPanels->head; node; node = node->next)
            std::free(node->data);
        V3D_ListDestroy(objectPanels);
        objectPanels = nullptr;
    }
    // The strings must go before the array that holds their pointers. Clearing both fields
    // afterwards lets LearnProfileKeys accept a new list.
    for (int i = 0; profileKeys && i < profileKeyCount; ++i)
        std::free(profileKeys[i]);
    std::free(profileKeys);
    profileKeys = nullptr;
    profileKeyCount = 0;
}

// ---- Profile ------------------------------------------------------------------------------------------------------

void UIMgr::ShowProfilePanel(UIMgr* ui, const char* name) {
    if (!ui)
        return;
    // The name is kept, cut to the size of the field, because LearnProfileKeys needs it later to
    // find the same profile movie.
    std::snprintf(ui->profileName, sizeof ui->profileName, "%s", name ? name : "");
    if (FlashPanels().showFlashMovie)
        FlashPanels().showFlashMovie("profile", true, ui->profileName[0] ? ui->profileName : nullptr, true, false);
}

void UIMgr::LearnProfileKeys(const char* keyList) {
    // The keys are learned once: a later list is ignored until DestroyFlashPanels clears the
    // first.
    if (profileKeys || !keyList)
        return;
    // When the list cannot be split, the open profile is marked done without values, so that it
    // does not stay on "Loading...".
    if (!SplitProfileKeys(keyList, &profileKeys, &profileKeyCount))
        SetProfileMovieValues(profileName, nullptr, 0);
}

// ---- Friends and ignores ------------------------------------------------------------------------------------------

void UIMgr::OnFriendUpdate(const char* name, int32_t valueA, int32_t valueB, int32_t status) {
    // Adds or updates a friend, then tells the social window and the messenger. The node's value
    // holds the status, and the two other values go into the FriendEntry that the list node
    // carries.
    if (!name || !friends)
        return;
    void* data = nullptr;
    FriendEntry* entry = nullptr;
    // Besides the data, the find must have left the matching node in the list's cursor, because
    // the status is written through it below.
    const bool known = V3D_ListFind(name, friends, nullptr, &data) && friends->cursor;
    if (known) {
        entry = static_cast<FriendEntry*>(data);
        friends->cursor->value = status;
    } else {
        entry = static_cast<FriendEntry*>(std::calloc(1, sizeof(FriendEntry)));
        if (!entry)
            return;
        // If the list refuses the node, the entry is freed and nobody is told, so the windows do
        // not show a friend the list lacks.
        if (!V3D_ListAddTail(friends, name, status, entry)) {
            std::free(entry);
            return;
        }
    }
    if (entry) {
        std::snprintf(entry->name, sizeof entry->name, "%s", name);
        entry->valueA = valueA;
        entry->valueB = valueB;
    }
    // The last argument is true for a friend that was just added and false for an update.
    if (FlashPanels().socialFriendRow)
        FlashPanels().socialFriendRow(name, valueA, valueB, status, !known);
    Invoke(imMovie, "_root.data.IMUpdate", "%s, %d", name, status);
}

void UIMgr::OnFriendDelete(const char* name) {
    if (!name)
        return;
    // The result is not used: the row removals below go out even when the list had no such name.
    RemoveNoCase(friends, name);
    if (FlashPanels().socialRemoveFriendRow)
        FlashPanels().socialRemoveFriendRow(name);
    Invoke(imMovie, "_root.data.IMDelete", "%s", name);
}

void UIMgr::OnIgnoreAdd(const char* name) {
    if (!name || !ignores)
        return;
    // Only a new name is stored and gets a social row. The mailbox refresh and the messenger call
    // below also run for a known name, and the messenger keeps a single row for it.
    if (!V3D_ListFind(name, ignores, nullptr, nullptr)) {
        V3D_ListAddTail(ignores, name, 0, nullptr);
        if (FlashPanels().socialIgnoreRow)
            FlashPanels().socialIgnoreRow(name);
    }
    if (FlashPanels().refreshVisibleMailbox)
        FlashPanels().refreshVisibleMailbox();
    Invoke(imMovie, "_root.data.IMIgnoreUpdate", "%s", name);
}

void UIMgr::OnIgnoreDelete(const char* name) {
    if (!name)
        return;
    RemoveNoCase(ignores, name);
    if (FlashPanels().socialRemoveIgnoreRow)
        FlashPanels().socialRemoveIgnoreRow(name);
    Invoke(imMovie, "_root.data.IMIgnoreDelete", "%s", name);
}

bool UIMgr::IsFriend(const char* name) const {
    return name && friends && V3D_ListFind(name, friends, nullptr, nullptr);
}

bool UIMgr::IsIgnored(const char* name) const {
    return name && ignores && V3D_ListFind(name, ignores, nullptr, nullptr);
}

// Brings a movie up to date by sending the same calls as the live updates, friends first and then
// ignores. An entry without a name goes out as the placeholder, for which the messenger shows no
// row.
void UIMgr::FillIMLists(FlashMovie* movie, bool fill) {
    if (!fill || !movie)
        return;
    for (V3DLISTNODE* node = friends ? friends->head : nullptr; node; node = node->next)
        Invoke(movie, "_root.data.IMUpdate", "%s, %d", NameOr(node->name), node->value);
    for (V3DLISTNODE* node = ignores ? ignores->head : nullptr; node; node = node->next)
        Invoke(movie, "_root.data.IMIgnoreUpdate", "%s", NameOr(node->name));
}

void UIMgr::FillPlaces(FlashMovie* movie, bool fill) {
    if (!fill || !movie)
        return;
    for (V3DLISTNODE* node = knownActions ? knownActions->head : nullptr; node; node = node->next) {
        // An entry with key 0 ends the walk, so places behind it are not sent.
        if (node->key == 0)
            break;
        const auto* action = static_cast<const KnownAction*>(node->data);
        if (action && (action->flags & KA_PLACE))
            Invoke(movie, "_root.data.AddPlace", "%s, %d", action->name, int32_t(action->actionId));
    }
}

void UIMgr::FillEmotes(FlashMovie* movie) {
    // A list of lists: the data of each group node is itself the list of that group's emotes. A
    // null movie or an unset link leaves nothing to walk.
    V3DLIST* groups = movie && FlashPanels().emoteGroups ? FlashPanels().emoteGroups() : nullptr;
    for (V3DLISTNODE* group = groups ? groups->head : nullptr; group; group = group->next) {
        auto* emotes = static_cast<V3DLIST*>(group->data);
        for (V3DLISTNODE* emote = emotes ? emotes->head : nullptr; emote; emote = emote->next)
            Invoke(movie, "_root.data.AddEmote", "%s, %s, %d", NameOr(group->name), NameOr(emote->name), emote->value);
    }
}

// The movie is remembered only when the link reports success, so a failed fill leaves the earlier
// achievementsMovie in place.
void UIMgr::FillAchievements(FlashMovie* movie, int32_t value) {
    if (FlashPanels().achievementsFill && FlashPanels().achievementsFill(movie, value))
        achievementsMovie = movie;
}

// ---- Web pages ----------------------------------------------------------------------------------------------------

void UIMgr::OpenWebPage(const char* keyOrAddress, bool inGame) {
    if (!keyOrAddress)
        return;
    // Starts zeroed, so without the identity link the ticket is an empty string and the system id
    // is 0.
    char ticket[kTicketSize] = {};
    int32_t systemId = 0;
    if (FlashPanels().webIdentity)
        FlashPanels().webIdentity(&systemId, ticket, sizeof ticket);
    char encoded[kBase64FixedSize + 1] = {};
    const char* shownTicket = ticket;
    if (UiShellCall::ConfigBool("EncodeTicket")) {
        const size_t n = Base64EncodeFixed(ticket, std::strlen(ticket), encoded);
        // The terminator is placed after the encoded length, capped at the last element of the
        // buffer, which is one larger than kBase64FixedSize for this purpose.
        encoded[n < kBase64FixedSize ? n : kBase64FixedSize] = '\0';
        shownTicket = encoded;
    }
    const char* address = keyOrAddress;
    if (!std::strstr(keyOrAddress, "http://")) {
        const char* value = UiShellCall::ConfigValue(keyOrAddress);
        if (value && value[0])
            address = value;
    }
    // With single sign-on configured, its opener gets the address without a ticket, and the normal
    // path is not taken even when that link is unset.
    if (ConfigSet("SSOURL")) {
        if (FlashPanels().openSingleSignOn)
            FlashPanels().openSingleSignOn(address);
        return;
    }
    const std::string page =
        TicketedPageAddress(address, systemId, shownTicket, UiShellCall::ConfigValue("TicketHosts"));
    // shownTicket points into one of these two buffers, so they can be cleared only after the page
    // address has been built.
    std::memset(ticket, 0, sizeof ticket);
    std::memset(encoded, 0, sizeof encoded);
    // The refusal of the opener would show the start of the address: the ticket must never reach the log.
    if (page.empty() || !os::IsWebAddress(page.c_str())) {
        LogPrintf(1, "OpenWebPage: not a web address that can be opened");
        return;
    }
    // In game the page opens in the in-game browser window when there is one, else in the system's browser.
    if (inGame && EntityShell().openInGameBrowser)
        EntityShell().openInGameBrowser(page.c_str());
    else
        os::OpenUrl(page.c_str());
}

void UIMgr::OpenAttributesPage(int32_t value) {
    const char* format = UiShellCall::ConfigValue("AttributesURL");
    if (!format || !format[0])
        return;
    // The configured address is a format with one number: only a single "%d" is filled, never handed to printf
    // as it stands.
    std::string page;
    bool filled = false;
    // With the value 7, "id=%d&p=100%%" becomes "id=7&p=100%". A second "%d" and any other percent
    // sequence are copied unchanged. Looking at p[1] stays within the string, since at the last
    // character it reads the terminator.
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 'd' && !filled) {
            page += std::to_string(value);
            filled = true;
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            page += '%';
            ++p;
        } else {
            page += *p;
        }
    }
    // The page opens in the game's own attributes browser window, never outside the client.
    if (!os::IsWebAddress(page.c_str())) {
        LogPrintf(1, "OpenAttributesPage: not a web address that can be opened");
        return;
    }
    // Without this link nothing opens; there is no fallback to the system's browser as in
    // OpenWebPage.
    if (FlashPanels().openAttributesBrowser)
        FlashPanels().openAttributesBrowser(page.c_str());
}
