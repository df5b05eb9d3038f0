// Fills the chat links' entries at start-up: the chat balloons show an item link as its bracketed name.
#pragma once

void RegisterChatLinksWiring();
