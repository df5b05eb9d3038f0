// The shell's wiring of the items: the record operations, and the short item definitions (message 2059) as the
// templates the recipes and the world objects name.
#include "app/item_hooks.h"

#include "game/entities/entity_links.h"
#include "ui/items/item_record.h"
#include "ui/request_links.h"
#include "ui/ui_manager.h"

namespace {

const ItemDefinitionShort* Template(int32_t templateId) {
    const UIMgr* ui = TheUIMgr();
    return ui ? ui->FindItemDefinition(templateId) : nullptr;
}

}  // namespace

void RegisterItemHooks() {
    InstallItemRecordOps();
    UiRequestLink().templateName = [](int32_t templateId) -> const char* {
        const ItemDefinitionShort* t = Template(templateId);
        return t ? t->name : nullptr;
    };
    // A template's type is the model its short definition gives.
    WorldUiLink().templateType = [](int32_t templateId) {
        const ItemDefinitionShort* t = Template(templateId);
        return t ? int(t->model) : -1;
    };
}
