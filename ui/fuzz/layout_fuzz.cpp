// Arbitrary bytes as a window layout file: read and written back twice; the second write must equal the first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ui/window_layout.h"

namespace {

// Each pass starts from fresh tables and defaults, so nothing but the text carries over from one
// read to the next. LLVMFuzzerTestOneInput runs the raw bytes through once to get the writer's own
// form, then runs that form through again. Both passes use the same 800 by 600 screen and options.
std::string ReadAndWrite(std::string_view text) {
    WindowLayout layout;
    ToolbarSlotTable slots;
    WaypointTable waypoints;
    RecipeFavourites favourites;
    MissionTrackTable tracks;
    uint8_t invalid = 0;
    LayoutReadTargets targets;
    targets.slots = &slots;
    targets.waypoints = &waypoints;
    targets.favourites = &favourites;
    targets.missionTracks = &tracks;
    targets.chatLayoutInvalid = &invalid;
    targets.screenWidth = 800;
    targets.screenHeight = 600;
    SetLayoutReadDefaults(&layout, targets.screenWidth);
    ParseWindowLayout(text, &layout, targets);
    LayoutWriteOptions options;
    options.screenWidth = targets.screenWidth;
    options.screenHeight = targets.screenHeight;
    options.guildWar = true;
    return FormatWindowLayout(layout, options);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string first = ReadAndWrite(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string second = ReadAndWrite(first);
    // The raw input is not compared, because arbitrary bytes need not look like anything the
    // writer produces.
    if (first != second)
        std::abort();
    return 0;
}
