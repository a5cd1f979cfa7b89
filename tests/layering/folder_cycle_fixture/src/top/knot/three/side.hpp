#pragma once
// Points one way only: not part of the cycle.
#include "knot/one/ground.hpp"
