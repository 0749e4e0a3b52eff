// How an icon looks where it is shown: drawn over the ground of a menu or a panel, at its size.
#pragma once

#include <string>
#include <vector>

#include "tesk/common/CColor.h"

// The grounds that icons are shown on: a light theme's and a dark one's.
const CColor kLightGround(240, 240, 240);
const CColor kDarkGround(48, 48, 48);

// `icon`, `size` x `size` pixels with their alpha, drawn over `ground` as a desktop draws it.
std::vector<CColor> OverGround(const std::vector<CColor>& icon, int size, CColor ground);

// What keeps `shown`, an icon of `size` x `size` pixels as drawn over `ground`, from reading as a
// mark: corners that are not the ground (the icon is not transparent where it is not drawn), or
// too few bright pixels against too few dark ones among those that are the icon's. Empty when it
// reads: a fifth of the icon's pixels bright (luminance 160 and up) and a quarter dark (90 and
// down).
std::string WhyIconDoesNotRead(const std::vector<CColor>& shown, int size, CColor ground);
