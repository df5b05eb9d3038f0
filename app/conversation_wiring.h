// The conversation window's start-up wiring: the "Questor" window as the UI manager's window, the missions'
// conversation entries (2101, 2102, the offer window's place and hide), the questor request's visible test and the
// window's own links to the speaker, the target, the fonts and the font size.
#pragma once

void RegisterConversationWiring();
// The conversation font size changed: a shown conversation is laid out again in the new size.
void RelayoutConversation();
