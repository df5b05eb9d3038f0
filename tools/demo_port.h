// The port the demo servers listen on by default (`scripted_server --demo`), and that the settings file the build
// writes beside the client names, so that a fresh build logs in to a demo started with no arguments.
#pragma once

#include <cstdint>

namespace zxtest {

inline constexpr uint16_t kDemoPort = 24650;

}  // namespace zxtest
