// What the attributes window calls in windows built elsewhere: the help browser of an attribute, the faction chat
// channel and the factions window of attribute 209, and the recipes window's tradeskill levels. Their owners fill
// the entries at start-up; a null entry does nothing. Main thread only.
#pragma once

#include <cstdint>

struct AttributeHelpBrowserTable {
    // Opens the attributes browser window on the help page of an attribute (its help name: words lowered, spaces as
    // underscores); null: no help page opens.
    void (*navigate)(const char* helpName) = nullptr;
};
AttributeHelpBrowserTable& AttributeHelpBrowser();

struct AttributeLinkTable {
    // The player's faction (attribute 209) changed: the faction chat channel leaves the world and, for a faction of
    // at least 1, is renamed to the faction's name and joined again when it was active.
    void (*factionChannel)(int32_t faction) = nullptr;
    // The factions window shows the faction (value - 1), unless "Disable Faction" is set.
    void (*factionsWindow)(int32_t index) = nullptr;
    // The recipes window learns a tradeskill's trained level.
    void (*tradeskillLevel)(int32_t tradeskill, int32_t level) = nullptr;
    // The window the server opened was shown (the player leaves combat mode) or hidden (the player's queued combat
    // mode change applies).
    void (*serverWindowShown)(bool shown) = nullptr;
};
AttributeLinkTable& AttributeLinks();

// Every entry back to null (tests).
void ResetAttributeLinks();
// The "AttributeHelpBrowser.<entry>" and "AttributeLinks.<entry>" names still null, at most capacity of them; the
// count of all.
int AttributeLinksMissing(const char** names, int capacity);
