/*
 * Times two base utilities on fixed synthetic input, a byte hash at 64 bytes and at 1 MiB and a
 * float buffer's trip through half precision, and reports both as bytes per second.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "util/half.hpp"
#include "util/siphash.hpp"

namespace {

void BM_SipHash13(benchmark::State& state) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)), 0x5a);
  for (auto _ : state) benchmark::DoNotOptimize(talvane::siphash13(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SipHash13)->Arg(64)->Arg(1 << 20);

// One 24-megapixel RGB frame through half precision and back.
void BM_RoundThroughHalf(benchmark::State& state) {
  std::vector<float> frame(6000 * 4000 * 3);
  // The ramp repeats every 4096 values and spans 0 to 40.95, far below the half-precision maximum
  // of 65504, so no value overflows to infinity.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<float>(i % 4096) * 0.01f;
  for (auto _ : state) {
    talvane::round_through_half(frame);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size() * sizeof(float)));
}
BENCHMARK(BM_RoundThroughHalf)->Unit(benchmark::kMillisecond);

}  // namespace
