// The driver's profile-file locations.
#include "platform/gfx/driver_files.h"

namespace gfx {
namespace {
std::vector<std::string>& Files() {
    // The list is built on the first call, so even a setter run during static initialisation finds
    // it ready.
    static std::vector<std::string> files;
    return files;
}
}  // namespace

const std::vector<std::string>& DriverProfileFiles() {
    return Files();
}

void SetDriverProfileFiles(std::vector<std::string> paths) {
    Files() = std::move(paths);
}

}  // namespace gfx
