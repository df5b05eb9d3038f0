// Chat balloons: the four-line ring each actor keeps of its last chat lines (text wrapped into lines of at most 35
// characters, aged each frame, the oldest replaced when all four are in use), read oldest first by the overhead
// display. The ring's operations are Actor members (chat_balloons.cpp); this header holds its sizes.
#pragma once

#include <cstddef>

// Lines in the ring, characters per line (a terminator follows), the working buffer a text is copied into before it
// is wrapped (a longer text is cut), and the seconds a spoken line stays up.
inline constexpr int kChatBalloonLines = 4;
inline constexpr int kChatBalloonChars = 35;
inline constexpr size_t kChatBalloonBuffer = 1024;
inline constexpr float kChatBalloonSeconds = 12.0f;
// Lines of one text are stored together: on eviction, lines whose age lies within this of the evicted line's go too.
inline constexpr float kChatBalloonSiblingAge = 0.1f;
