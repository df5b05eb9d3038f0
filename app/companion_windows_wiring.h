// The owned companions' windows wired into the shell: the factories of the garage and stable list, the vitals and
// information windows, the world's vitals entries, the companion manager's window calls, the companion bags' item
// entries, the pack's companion questions and the item and rename menus.
#pragma once

void RegisterCompanionWindowsWiring();
