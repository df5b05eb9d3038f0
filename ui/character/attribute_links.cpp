// The attributes window's tables of calls into other windows, and the list of their entries still null.
#include "ui/character/attribute_links.h"

#include "core/link_table.h"

namespace {

AttributeHelpBrowserTable g_browser;
AttributeLinkTable g_links;

const char* const kBrowserNames[] = {"AttributeHelpBrowser.navigate"};
const char* const kNames[] = {"AttributeLinks.factionChannel", "AttributeLinks.factionsWindow",
                              "AttributeLinks.tradeskillLevel", "AttributeLinks.serverWindowShown"};

}  // namespace

AttributeHelpBrowserTable& AttributeHelpBrowser() {
    return g_browser;
}

AttributeLinkTable& AttributeLinks() {
    return g_links;
}

void ResetAttributeLinks() {
    g_browser = AttributeHelpBrowserTable{};
    g_links = AttributeLinkTable{};
}

int AttributeLinksMissing(const char** names, int capacity) {
    const int count = linktable::Missing(g_browser, kBrowserNames, names, capacity, 0);
    return linktable::Missing(g_links, kNames, names, capacity, count);
}
