// Fills the entries of the knowledges window, the fatigue restore window, the blood sports and the merchant pages'
// row menus at start-up: the two window factories, the knowledge and fatigue messages' calls, the pack's fatigue
// calls, the known-knowledge question, the blood sports readers, the row menus of popup kinds 4 and 6, and the
// per-frame invitation countdown and loader.
#pragma once

struct ActionHandlers;

void RegisterKnowledgeHooks();
// The two window toggles.
void AddKnowledgeActionHandlers(ActionHandlers& handlers);
