// Test-only writer of the sky's input files: "eco\zsky.vsk" (one bzip2 block per time step of three delta-coded
// planes), the per-step pictures "zsky/zsky%04d.tga" and lighting-state ".inc" text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace skywriter {

// A step's picture as the file stores it before delta coding: blue, green and red planes, each a 256 x 32 horizon
// band (rows of 256) followed by a 64 x 64 cap.
struct SkyPicture {
    uint8_t planes[3][256 * 32 + 64 * 64];
};

// A picture of one colour everywhere.
SkyPicture Uniform(uint8_t red, uint8_t green, uint8_t blue);

// The sky data file: 1152 steps, step s showing picture(s). Steps with equal pictures share one block (the step table
// may point twice at one block), so a file of a few distinct pictures is small and quick to write.
std::string SkyData(const std::function<SkyPicture(int step)>& picture);
// The step table's entries (offset, size) of a file SkyData wrote, in step order.
std::vector<std::pair<uint32_t, uint32_t>> StepTable(const std::string& file);

// The picture as the sky texture lays it out (256 x 128: the band mirrored about row 95.5, the cap upside down in
// x 64..127 of the top rows), as a 32-bit TGA stored bottom row first.
std::string SkyTga(const SkyPicture& picture);

// A lighting-state file: the table rows (each 31 floats: groups 1-5 and 7 of four, group 6 of three and the fog
// value, group 8 of three), then "};" and the key lines as given.
std::string LightingInc(const std::vector<std::vector<float>>& rows, const std::vector<std::string>& keys = {});
// One row line in the file's layout.
std::string LightingRow(const float* row);

}  // namespace skywriter
