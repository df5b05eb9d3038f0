// Where the graphics driver keeps its per-application profile file ("NvApps.xml"), in the order the client tries
// them. The Linux drivers keep none: the list is empty unless set (tests point it at a temp folder).
#pragma once

#include <string>
#include <vector>

namespace gfx {

const std::vector<std::string>& DriverProfileFiles();
void SetDriverProfileFiles(std::vector<std::string> paths);

}  // namespace gfx
