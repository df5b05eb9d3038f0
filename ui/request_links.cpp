// The table of what the requests, actions, prompts and menus reach outside the UI manager.
#include "ui/request_links.h"

UiRequestLinks& UiRequestLink() {
    static UiRequestLinks links;
    return links;
}

void ResetUiRequestLinks() {
    UiRequestLink() = UiRequestLinks{};
}
