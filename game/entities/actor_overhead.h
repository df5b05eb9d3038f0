// The overhead display's choices, apart from their drawing: the blob shadow's alpha by distance, the chat balloons'
// lines grouped into bubbles, and what an actor's name tag shows (font band, alpha, colour, texts, health bar).
#pragma once

#include <cstdint>

#include "game/entities/chat_balloons.h"

class Actor;

// The blob shadow's alpha at a squared distance: 255 up to 3000 units, fading to 0 at 3500, -1 (none) beyond.
int ShadowAlpha(float distanceSq);

// One active balloon line in reading order (oldest first): its slot in the ring, its alpha (0..1, fading over the
// last fifth of its life) and the bubble it shares with the lines of the same chat message.
struct ChatBubbleLine {
    int slot = 0;
    float alpha = 0;
    int bubble = 0;
};
// The actor's active lines; their count.
int LayOutChatBubbles(const Actor& actor, ChatBubbleLine lines[kChatBalloonLines]);

// What the name tag shows. Colours are skin palette indices; kNameTagBaseColour is the name colour itself.
inline constexpr int kNameTagBaseColour = -1;
struct NameTagLook {
    int band = 0;   // font: 0 near, 1 middle, 2 far, 3 farthest
    int alpha = 255;
    int colour = kNameTagBaseColour;
    int underline = -1;  // palette index of the line under the name, -1 none
    bool healthBar = false;
    int healthPermille = 0;  // attribute 16 held to 0..1000
    char name[160] = {};
    char title[64] = {};
};
// False when the actor shows no tag now (switched off, too far, not the target where only the target shows one).
bool ComposeNameTag(const Actor& actor, NameTagLook* look);

// The angle (tenths of a degree) the spinning overhead markers share; advanced by each marker drawn.
extern float g_overheadMarkerSpin;
