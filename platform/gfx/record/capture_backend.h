// The capturing graphics backend: a device that passes every call on to another backend's device (OpenGL) and, while
// a capture runs, also keeps the calls of the capturing thread as a stream that can be issued again on its own,
// without the program that made it (benchmarks: the device's share of a frame, the passes' shares).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gfx/gfx.h"

namespace gfx::record {

// The backend table entry's maker: the OpenGL backend's factory behind the capturing layer; null when OpenGL cannot
// be had.
Factory* CreateCaptureFactory(uint32_t sdkVersion);
// Wraps a factory (its reference passes to the wrapper): every device it makes captures.
Factory* WrapFactory(Factory* inner);

// A run of the stream that draws into one render target (colour target 0 and the depth surface as they were set),
// in stream order: where a pass begins and ends.
struct CaptureSegment {
    size_t begin = 0, end = 0;  // command indices, end exclusive
    Surface* target = nullptr;  // the capturing layer's surface (compare with what GetSurfaceLevel hands out); null
                                // for the device's own back buffer
    Surface* depth = nullptr;
    uint32_t draws = 0, primitives = 0, clears = 0;
};

// What a replay leaves out or changes.
struct ReplayOptions {
    // Segments (indices into CaptureSegments) whose draws, clears and copies are skipped; their state calls are kept.
    std::vector<size_t> skipSegments;
    // Every non-null texture set on a stage is this one instead (the capturing layer's texture; null: unchanged).
    Texture* onlyTexture = nullptr;
    // False: the captured Present is left out (the caller finishes the frame itself).
    bool present = true;
};

// Starts keeping the calls made on this thread on the capturing device (an earlier capture is dropped). Objects the
// stream names stay alive until the capture is cleared. Main thread only; no capturing device: false.
bool StartCapture();
// Stops keeping calls; the stream stays for replays.
void StopCapture();
bool Capturing();
// Issues the stream again to the wrapped device, exactly as captured but for the options. False when there is no
// stream or no device; otherwise the number of failed calls is what ReplayFailures answers.
bool ReplayCapture(const ReplayOptions& options = {});
uint32_t ReplayFailures();
// Drops the stream and the references it holds.
void ClearCapture();

size_t CapturedCommands();
size_t CapturedBytes();  // the data the stream carries (buffer and texture contents, constants, matrices)
const std::vector<CaptureSegment>& CaptureSegments();
// The size of one of the capturing layer's surfaces where it is known (made by the device or a texture level);
// false for the back buffer and other surfaces the device handed out.
bool SurfaceSize(Surface* surface, uint32_t* width, uint32_t* height);

// The device the capturing layer wraps (the real one), null when none was made: what a benchmark reads pixels from.
Device* CapturedInnerDevice();

}  // namespace gfx::record
