#pragma once
// A ground file that reaches up into a folder above it: the knot the check reports.
#include "knot/two/roof.hpp"
