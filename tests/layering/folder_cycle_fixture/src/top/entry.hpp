#pragma once
// A file directly in its folder that a subfolder includes back: the knot one level up.
#include "wing/wing.hpp"
