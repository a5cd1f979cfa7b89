#pragma once
#include "knot/one/ground.hpp"
