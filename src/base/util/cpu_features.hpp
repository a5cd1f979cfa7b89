#pragma once
// What the processor offers beyond the baseline the program is built for, asked once.

namespace talvane {

inline bool has_avx2() {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
#else
  return false;
#endif
}

}  // namespace talvane
