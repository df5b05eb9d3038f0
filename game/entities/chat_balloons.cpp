// Chat balloons: adding a text to an actor's ring of four lines (item links decoded, wrapped at the last space that
// keeps a line within 35 characters), choosing the slot a new line takes, ageing and expiring lines, and reading
// them oldest first.
#include "game/entities/chat_balloons.h"

#include <cstring>

#include "game/entities/actor.h"
#include "game/entities/actor_links.h"

namespace {

int Next(int slot) {
    return (slot + 1) % kChatBalloonLines;
}
int Previous(int slot) {
    return (slot + kChatBalloonLines - 1) % kChatBalloonLines;
}

}  // namespace

bool Actor::ChatBalloonActive(int slot) const {
    return slot >= 0 && slot < kChatBalloonLines && balloonDuration[slot] > 0;
}

int Actor::AddChatBalloon(const char* text, float duration) {
    if (!text)
        return 0;
    // The working copy: cut at the buffer's end (text is bytes, so any byte is a character boundary).
    char buffer[kChatBalloonBuffer];
    if (ActorLink().decodeChatItemLink) {
        ActorLink().decodeChatItemLink(text, buffer, sizeof buffer);
        buffer[sizeof buffer - 1] = '\0';
    } else {
        std::strncpy(buffer, text, sizeof buffer - 1);
        buffer[sizeof buffer - 1] = '\0';
    }
    const char* rest = buffer;
    size_t left = std::strlen(rest);
    while (left > size_t(kChatBalloonChars)) {
        // The nearest space at or before the 36th character, then back over the run of spaces it ends.
        int space = kChatBalloonChars;
        while (space >= 0 && rest[space] != ' ')
            --space;
        int length = kChatBalloonChars;
        if (space >= 0) {
            int end = space;
            while (end > 0 && rest[end - 1] == ' ')
                --end;
            // A run of spaces at the very start leaves no word before it: the line is cut hard instead.
            if (end > 0)
                length = end;
        }
        AddChatBalloonLine(rest, length, duration);
        rest += length;
        left -= size_t(length);
        while (*rest == ' ') {
            ++rest;
            --left;
        }
    }
    if (left > 0)
        AddChatBalloonLine(rest, int(left), duration);
    return int(left);
}

void Actor::AddChatBalloonLine(const char* text, int length, float duration) {
    if (!text || length <= 0)
        return;
    if (length > kChatBalloonChars)
        length = kChatBalloonChars;
    const int slot = ChooseChatBalloonSlot();
    std::memcpy(balloons[slot], text, size_t(length));
    balloons[slot][length] = '\0';
    balloonElapsed[slot] = 0;
    balloonDuration[slot] = duration;
}

int Actor::ChooseChatBalloonSlot() {
    if (balloonCursor < 0 || balloonCursor >= kChatBalloonLines)
        balloonCursor = 0;
    if (!ChatBalloonActive(balloonCursor))
        return balloonCursor;
    // The free lines just behind the oldest follow the newest in reading order: the farthest back of them.
    int slot = -1;
    for (int s = Previous(balloonCursor); s != balloonCursor && !ChatBalloonActive(s); s = Previous(s))
        slot = s;
    if (slot >= 0)
        return slot;
    // All four in use: the oldest goes, reading starts at the next line in use, and the other lines of the evicted
    // line's text (stored in the same instant) expire at the next update.
    const int evicted = balloonCursor;
    const float age = balloonElapsed[evicted];
    int cursor = Next(evicted);
    for (int i = 0; i < kChatBalloonLines && !ChatBalloonActive(cursor); ++i)
        cursor = Next(cursor);
    balloonCursor = cursor;
    for (int s = 0; s < kChatBalloonLines; ++s) {
        if (s == evicted || !ChatBalloonActive(s))
            continue;
        const float apart = balloonElapsed[s] - age;
        if (apart <= kChatBalloonSiblingAge && apart >= -kChatBalloonSiblingAge)
            balloonElapsed[s] = balloonDuration[s] + 1.0f;
    }
    return evicted;
}

void Actor::UpdateChatBalloons(float dt) {
    bool expired = false;
    for (int s = 0; s < kChatBalloonLines; ++s) {
        if (!ChatBalloonActive(s))
            continue;
        balloonElapsed[s] += dt;
        if (balloonElapsed[s] >= balloonDuration[s]) {
            balloonDuration[s] = -1.0f;
            expired = true;
        }
    }
    if (!expired)
        return;
    if (CountChatBalloons() == 0) {
        balloonCursor = 0;
        return;
    }
    for (int i = 0; i < kChatBalloonLines && !ChatBalloonActive(balloonCursor); ++i)
        balloonCursor = Next(balloonCursor);
}

int Actor::CountChatBalloons() const {
    int count = 0;
    for (int s = 0; s < kChatBalloonLines; ++s)
        count += ChatBalloonActive(s);
    return count;
}

const char* Actor::GetChatBalloon(int n, float* fraction) const {
    if (n < 0 || n >= CountChatBalloons())
        return nullptr;
    const int slot = ChatBalloonSlotAt(n);
    if (fraction)
        *fraction = balloonElapsed[slot] / balloonDuration[slot];
    return balloons[slot];
}

int Actor::ChatBalloonSlotAt(int n) const {
    int slot = balloonCursor >= 0 && balloonCursor < kChatBalloonLines ? balloonCursor : 0;
    for (int i = 0; i < n; ++i) {
        slot = Next(slot);
        for (int k = 0; k < kChatBalloonLines && !ChatBalloonActive(slot); ++k)
            slot = Next(slot);
    }
    return slot;
}
