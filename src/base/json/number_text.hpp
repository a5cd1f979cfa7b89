#pragma once
// Numbers as JSON text: the shortest decimal that reads back to the same value, always
// with a decimal point or an exponent (3 is "3.0", 1e20f is "1e20", 0.1f is "0.1").
#include <string>

namespace talvane::json {

// Appends the text of a finite float; single precision keeps its own shortest digits.
void append_number(std::string& out, float value);
void append_number(std::string& out, double value);

std::string number_text(float value);
std::string number_text(double value);

}  // namespace talvane::json
