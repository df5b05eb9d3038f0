// The cascade count the shadow pass and its targets are laid out for.
#pragma once

constexpr int kCascades = 4;
