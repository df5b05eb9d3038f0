// Lookups in the UI manager's attribute and knowledge lists.
#include "ui/definitions.h"

#include "core/list.h"

namespace {

// Finds attribute and knowledge entries by id in the UI manager's keyed lists; the typed lookups
// cast this untyped result, so each list must hold only its own entry type.
void* FindData(V3DLIST* list, int32_t id) {
    void* data = nullptr;
    if (!list || V3D_KeyListFind(id, list, &data) < 0)
        return nullptr;
    return data;
}

}  // namespace

AttributeEntry* FindAttributeDefinition(UIMgr* ui, int32_t id) {
    return ui ? static_cast<AttributeEntry*>(FindData(ui->attributeDefinitions, id)) : nullptr;
}

KnowledgeRecord* FindKnowledge(UIMgr* ui, int32_t id) {
    return ui ? static_cast<KnowledgeRecord*>(FindData(ui->knowledgeDefinitions, id)) : nullptr;
}

const char* AttributeDisplayName(UIMgr* ui, int32_t id) {
    const AttributeEntry* entry = FindAttributeDefinition(ui, id);
    if (!entry)
        return "";
    // The pointer is into the entry's own storage, so it must not outlive the entry.
    return entry->desc.name.empty() ? entry->name : entry->desc.name.c_str();
}
