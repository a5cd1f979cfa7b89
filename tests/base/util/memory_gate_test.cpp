#include "util/memory_gate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace talvane {
namespace {

// Waits (a little) for `holders` reservations to be held: a thread that should be let in
// is given time to arrive; one that should wait would show up within it.
bool settles_at(const MemoryGate& gate, std::uint64_t holders) {
  for (int i = 0; i < 200 && gate.holders() != holders; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return gate.holders() == holders;
}

TEST(MemoryGate, LetsInWhatFitsAndHoldsBackTheRestUntilMemoryIsGivenBack) {
  MemoryGate gate(100);
  std::optional<MemoryGate::Reservation> a = gate.reserve(60);
  std::optional<MemoryGate::Reservation> b = gate.reserve(40);  // exactly fills it
  EXPECT_EQ(gate.held(), 100u);

  std::atomic<bool> in{false};
  std::thread third([&] {
    MemoryGate::Reservation c = gate.reserve(30);
    in = true;
  });
  EXPECT_TRUE(settles_at(gate, 2));
  EXPECT_FALSE(in);
  b.reset();  // 40 back: 30 fits beside the 60 still held
  third.join();
  EXPECT_TRUE(in);
  EXPECT_EQ(gate.most_held(), 100u);
  a.reset();
  EXPECT_EQ(gate.held(), 0u);
  EXPECT_EQ(gate.holders(), 0u);
}

TEST(MemoryGate, MoreThanTheCapacityGoesAheadAloneAndNoOneBesideIt) {
  MemoryGate gate(100);
  {
    std::optional<MemoryGate::Reservation> small = gate.reserve(10);
    std::atomic<bool> in{false};
    std::thread large([&] {
      MemoryGate::Reservation r = gate.reserve(250);
      in = true;
      EXPECT_EQ(gate.holders(), 1u);
    });
    EXPECT_TRUE(settles_at(gate, 1));
    EXPECT_FALSE(in);  // it waits for the small one
    small.reset();
    large.join();
    EXPECT_TRUE(in);
  }
  MemoryGate::Reservation alone = gate.reserve(250);
  std::atomic<bool> in{false};
  std::thread small([&] {
    MemoryGate::Reservation r = gate.reserve(1);
    in = true;
  });
  EXPECT_TRUE(settles_at(gate, 1));
  EXPECT_FALSE(in);  // nothing fits beside an oversized reservation
  alone = MemoryGate::Reservation();  // moved over: given back
  small.join();
  EXPECT_TRUE(in);
  EXPECT_EQ(gate.held(), 0u);
}

}  // namespace
}  // namespace talvane
