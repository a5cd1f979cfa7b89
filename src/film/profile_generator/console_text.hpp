#pragma once
// Numbers in the generator's console lines. Not-a-number is written "NaN", infinities
// "inf" and "-inf".
#include <string>

namespace talvane::profile_generator {

// Fixed-point with `decimals` digits after the point: fixed(0.2, 3) is "0.200".
std::string fixed(double value, int decimals);

// The shortest text that reads back as the same value, keeping ".0" on whole numbers;
// below 1e-4 and from 1e16 on in exponent form with a bare exponent (1e-5, 1.5e16).
std::string shortest(double value);
std::string shortest(float value);

// Scientific with `decimals` digits in the mantissa and a bare exponent: 1.00e-3,
// 2.50e12.
std::string scientific(double value, int decimals);

}  // namespace talvane::profile_generator
