// Numbers of the transport that several files share: timings, sizes and the socket message.
#pragma once

#include <cstdint>

#include "platform/window/message_queue.h"

inline constexpr uint32_t kSocketNotifyMessage = wnd::WM_SOCKET_NOTIFY;  // 1025
inline constexpr uint32_t kKeepAliveIntervalMs = 25000;
inline constexpr uint32_t kReceiveTimeoutMs = 300000;
inline constexpr int kMaxReceivePerRead = 1536;
// A send of message 10 switches both directions to 32-bit lengths.
inline constexpr int kWideLengthsMessage = 10;
// The network manager's connections.
inline constexpr int kLoginBufferSize = 10240;
inline constexpr int kGameBufferSize = 131072;
inline constexpr int kNetKeepAliveId = 4;
inline constexpr int kGoodbyeMessage = 3;
// Host resolution: at most this many calls, and only while less than this much time has passed.
inline constexpr int kResolveAttempts = 3;
inline constexpr uint32_t kResolveWindowMs = 30000;
// A connect that has not completed in this time fails (the socket is released).
inline constexpr uint32_t kConnectTimeoutMs = 15000;
// Inflating a compressed group: first output size, and the size beyond which no retry is made.
inline constexpr uint32_t kInflateFirstSize = 32768;
inline constexpr uint32_t kInflateMaxRetrySize = 256000;
// What one outermost compressed group may unfold into, all nesting levels together: past either budget the
// further groups are dropped (a few hundred bytes can otherwise fan out into hundreds of thousands of messages).
inline constexpr int64_t kInflateBudgetBytes = 8 * 1024 * 1024;
inline constexpr int kInflateBudgetGroups = 4096;
// Inflated groups may grow the receive block, but never past this (a server cannot exhaust memory).
inline constexpr int kMaxReceiveCapacity = 16 * 1024 * 1024;
// The game state in which dispatch is held (an area is loading).
inline constexpr uint8_t kGameStateDispatchHold = 7;
