/*
 * Names the calling thread, cutting the name to what the system accepts.
 */
#include "util/thread_name.hpp"

#include <pthread.h>

namespace talvane {

std::string clip_thread_name(std::string_view name) {
  constexpr std::size_t limit = 15;
  if (name.size() <= limit) return std::string(name);
  // `cut` is the first byte dropped; if it continues a character, that character goes whole.
  // Fourteen ASCII letters and a two-byte character are cut to 14 bytes, not 15.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // UTF-8 continuation
  return std::string(name.substr(0, cut));
}

void set_current_thread_name(std::string_view name) {
  const std::string clipped = clip_thread_name(name);
  // A longer name would be refused with an error rather than shortened, hence the clipping.
  pthread_setname_np(pthread_self(), clipped.c_str());
}

}  // namespace talvane
