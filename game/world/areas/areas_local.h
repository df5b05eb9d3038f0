// Helpers shared by the area sources: point lists, boxes and orientation.
#pragma once

#include <vector>

#include "game/world/areas/area_info.h"

namespace areas {

LinkList* NewPointList();
bool AppendPoint(LinkList* list, double x, double y, double z);
void ReadPoints(LinkList* list, std::vector<AreaVec>& out);
void SetBox(double* bounds, const AreaVec& min, const AreaVec& max);
void WidenBox(double* bounds, const AreaVec& p);
// Half-open in x and y; z only when the z bounds are not both 0.
bool BoxContains(const double* bounds, double x, double y, double z);

}  // namespace areas

// -1 for fewer than 3 points, 1 for a counter-clockwise outline, else 0.
int OutlineIsCounterClockwise(const std::vector<AreaVec>& points);
