// The shell's wiring of the items.
#include "app/item_hooks.h"

#include "ui/items/item_record.h"

void RegisterItemHooks() {
    InstallItemRecordOps();
}
