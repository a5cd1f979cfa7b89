/*
 * Keeps counts and times of device work, turns them into text, and sizes compute launches.
 * Statistics uses atomic counters without a lock, KernelTiming sums time per label under a mutex,
 * and summarise_timestamps works only on the spans and vectors it is given. The two launch helpers
 * round item counts up to whole workgroups.
 */
#include "gpu/timing.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "json/utf8.hpp"

namespace talvane::gpu {

namespace {

double as_ms(std::uint64_t micros) { return static_cast<double>(micros) / 1000.0; }

}  // namespace

// Counters are cleared one by one, so a line() running at the same time may mix old and new
// values.
void Statistics::reset() {
  for (auto* c : {&dispatches, &uploads, &upload_micros, &readbacks, &wait_micros, &readback_micros, &pool_hits,
                  &pool_misses, &pool_miss_bytes})
    c->store(0, std::memory_order_relaxed);
}

std::string Statistics::line() const {
  constexpr double mib = 1024.0 * 1024.0;
  return fmt::format(
      "gpu: {} dispatches, {} uploads ({:.1f} ms), {} readbacks ({:.1f} ms waiting, {:.1f} ms reading), pool {} hits, "
      "{} misses ({:.1f} MiB), {:.1f} MiB idle, {} transfers",
      dispatches.load(), uploads.load(), as_ms(upload_micros.load()), readbacks.load(), as_ms(wait_micros.load()),
      as_ms(readback_micros.load()), pool_hits.load(), pool_misses.load(),
      static_cast<double>(pool_miss_bytes.load()) / mib, static_cast<double>(pool_idle_bytes.load()) / mib,
      transfers.load());
}

std::string format_kernel_report(std::vector<std::pair<std::string, KernelTime>> entries) {
  // The list was taken by value, so sorting leaves the caller's copy alone. Labels with equal
  // totals keep their incoming order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.second.total_micros > b.second.total_micros; });
  std::uint64_t total = 0;
  for (const auto& [label, time] : entries) total += time.total_micros;
  std::string text = fmt::format("GPU kernels (serialised, {:.1f} ms in total):", as_ms(total));
  for (const auto& [label, time] : entries) {
    // Raising the total to at least 1 avoids 0 / 0 when no time was recorded; 3,000 of 12,000
    // microseconds gives 25%.
    const double share = 100.0 * static_cast<double>(time.total_micros) / static_cast<double>(std::max<std::uint64_t>(total, 1));
    text += fmt::format("\n  {:<24} {:>8.1f} ms  {:>3} x  {:>4.0f}%", label, as_ms(time.total_micros), time.calls,
                        share);
  }
  return text;
}

void KernelTiming::add(std::string_view label, std::uint64_t micros) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(label);
  // A string is built only for a label not seen before.
  if (it == entries_.end()) it = entries_.emplace(std::string(label), KernelTime{}).first;
  it->second.calls += 1;
  it->second.total_micros += micros;
}

void KernelTiming::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::string KernelTiming::report() const {
  std::vector<std::pair<std::string, KernelTime>> entries;
  {
    // The entries are copied under the lock and formatted after it is released, so add() does not
    // wait for the sorting.
    std::lock_guard lock(mutex_);
    entries.assign(entries_.begin(), entries_.end());
  }
  return format_kernel_report(std::move(entries));
}

// The value is not interpreted: "0" counts as a request just as "1" does.
bool sync_mode_requested(const char* variable_value) {
  return variable_value != nullptr && !json::utf8_error(variable_value);
}

// Packs n items into groups of 64 and the groups into rows of at most limit. With n = 1000 and
// limit = 10 there are 16 groups, so x = 10, y = 2 and a row holds 640 items. The grid then covers
// 1280 items, so a shader has to skip indices from n on. For n = 0 all three results are 0.
Launch launch_1d(std::uint64_t n, std::uint32_t limit) {
  const std::uint64_t groups = (n + 63) / 64;
  const std::uint64_t x = std::min<std::uint64_t>(limit, groups);
  const std::uint64_t y = (groups + std::max<std::uint64_t>(x, 1) - 1) / std::max<std::uint64_t>(x, 1);
  return {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(x * 64)};
}

// Rounds up so that partial tiles at the edges are covered: 1920 x 1081 gives 240 x 136.
std::pair<std::uint32_t, std::uint32_t> tiles_8x8(std::uint64_t width, std::uint64_t height) {
  return {static_cast<std::uint32_t>((width + 7) / 8), static_cast<std::uint32_t>((height + 7) / 8)};
}

// Ticks are begin and end pairs. Busy time adds up the passes and the span runs from the earliest
// begin to the latest end, so overlap can make busy the larger: at 1 ns a tick, 0 to 2,000,000 and
// 1,000,000 to 4,000,000 give 5 ms busy over a 4 ms span. Results are appended to both vectors.
film_simulation::TimestampSummary summarise_timestamps(std::span<const std::uint64_t> ticks,
                                                       std::span<const std::string> labels, float period_ns,
                                                       std::vector<film_simulation::PassTime>& per_pass,
                                                       std::vector<film_simulation::LabelTime>& per_label) {
  const std::size_t passes = ticks.size() / 2;
  std::uint64_t busy = 0;
  std::uint64_t first = UINT64_MAX, last = 0;
  const auto to_ms = [&](std::uint64_t t) { return static_cast<float>(static_cast<double>(t) * period_ns / 1e6); };
  for (std::size_t k = 0; k < passes; ++k) {
    const std::uint64_t begin = ticks[2 * k], end = ticks[2 * k + 1];
    // An end before its begin counts as 0, since the unsigned difference would wrap to a huge
    // value.
    const std::uint64_t own = end >= begin ? end - begin : 0;
    busy += own;
    first = std::min(first, begin);
    last = std::max(last, end);
    // Passes without a label still count towards busy and span but are not listed.
    if (k >= labels.size()) continue;
    const float ms = to_ms(own);
    per_pass.push_back({labels[k], ms});
    auto it = std::find_if(per_label.begin(), per_label.end(), [&](const auto& l) { return l.label == labels[k]; });
    if (it == per_label.end()) {
      per_label.push_back({labels[k], ms, 1});
    } else {
      it->total_ms += ms;
      it->count += 1;
    }
  }
  std::stable_sort(per_label.begin(), per_label.end(),
                   [](const auto& a, const auto& b) { return a.total_ms > b.total_ms; });
  const std::uint64_t span = passes > 0 && last > first ? last - first : 0;
  return {passes, to_ms(busy), to_ms(span)};
}

}  // namespace talvane::gpu
