// The definitions the server sends and the UI manager keeps by id: attributes (with their description's named
// ranges) and knowledges. The action definitions are the known actions (ui/known_actions.h). Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "ui/attribute_ranges.h"
#include "ui/ui_manager.h"

// The definition fields of an attribute (their meaning is the server's; kept as sent).
struct AttributeDef {
    uint8_t a = 0;
    int32_t b = 0;
    uint16_t c = 0;
    int32_t d = 0;
    uint16_t e = 0;
    int32_t f = 0;
    int32_t g = 0;
    int32_t words[3] = {0, 0, 0};
    std::string description;
};

// One attribute of the UI manager's attribute list; desc holds the name and the ranges of its description.
struct AttributeEntry : UiOwnedObject {
    int32_t id = 0;
    int32_t flags = 0;
    char type = 0;  // 'S' skill, 'M' mutation, 'F' faction, ...
    char name[128] = {};
    int32_t words[3] = {0, 0, 0};
    AttributeDef definition;
    AttributeDesc desc;
};

// One knowledge of the UI manager's knowledge list.
struct KnowledgeRecord : UiOwnedObject {
    int32_t id = 0;
    int32_t value = 0;
    char name[128] = {};
    char description[256] = {};
};

// Lookups by id (null without the UI manager, its list or the entry).
AttributeEntry* FindAttributeDefinition(UIMgr* ui, int32_t id);
KnowledgeRecord* FindKnowledge(UIMgr* ui, int32_t id);
// The attribute's display name: its description's name, else its own ("" when unknown).
const char* AttributeDisplayName(UIMgr* ui, int32_t id);
