// The two start-up questions about the graphics driver: how many frames its application profile lets the CPU render
// ahead for this program, and whether the adapter is an ATI board with several linked graphics processors.
#pragma once

#include <cstddef>
#include <cstdint>

// Vendor classes of the graphics-chip table.
inline constexpr int32_t kVendorClassNvidia = 0x100;
inline constexpr int32_t kVendorClassAti = 0x300;

// -1 without an adapter list, for an index outside it or an adapter without a record; 1 for any vendor but NVIDIA,
// when no profile file opens or it gives no value; else the value the profile file gives.
int ReadMaxPrerenderFrames(int adapterIndex);
// The profile file's answer from its bytes (-1 when it holds no value inside a profile).
int ParseMaxPrerenderFrames(const char* bytes, size_t size);

// The adapter is an ATI one with more than one graphics processor.
bool IsMultiGpuAti(int adapterIndex);
// The driver's processor count through its private escape; 1 when the escape fails or reports 0.
int CountGraphicsProcessors(int adapterIndex);

// The escape's records. The kernel escape's private record (536 bytes, the count at byte 220), and the display
// escape's 80-byte input and 320-byte output blocks (the count at byte 4 of the output). 1 with the count when the
// driver answered, else 0.
bool QueryGpuCountByKernelEscape(int adapterIndex, uint32_t* count);
bool QueryGpuCountByDisplayEscape(int adapterIndex, uint32_t* count);
