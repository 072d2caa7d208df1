// The order in which people read numbered file names: "f2" before "f10".
#pragma once

#include <string_view>

// True when `a` comes before `b`: runs of digits compare by their value, other characters by
// their bytes, letters without regard to case; names that still tie ("f01" and "f1", "A" and "a")
// by their bytes, so that the order is total.
bool NaturalLess(std::string_view a, std::string_view b);
