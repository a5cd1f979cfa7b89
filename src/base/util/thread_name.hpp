#pragma once
#include <string>
#include <string_view>

namespace talvane {

// Linux keeps at most 15 bytes of a thread's name: longer names are cut at a
// character boundary, never refused.
std::string clip_thread_name(std::string_view name);

void set_current_thread_name(std::string_view name);

}  // namespace talvane
