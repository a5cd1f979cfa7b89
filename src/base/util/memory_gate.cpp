/*
 * Counts reserved bytes under one mutex. reserve blocks until there is room and hands out a
 * Reservation; destroying or assigning over it calls give_back, which wakes the waiters. The gate
 * must outlive its reservations, which hold a plain pointer to it.
 */
#include "util/memory_gate.hpp"

#include <algorithm>
#include <utility>

namespace talvane {

MemoryGate::Reservation::Reservation(Reservation&& other) noexcept
    : gate_(std::exchange(other.gate_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

MemoryGate::Reservation& MemoryGate::Reservation::operator=(Reservation&& other) noexcept {
  if (this != &other) {
    release();
    gate_ = std::exchange(other.gate_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

MemoryGate::Reservation::~Reservation() { release(); }

void MemoryGate::Reservation::release() {
  if (gate_) std::exchange(gate_, nullptr)->give_back(std::exchange(bytes_, 0));
}

MemoryGate::Reservation MemoryGate::reserve(std::uint64_t bytes) {
  std::unique_lock hold(lock_);
  // An oversized reservation can push held_ past capacity_; without the first comparison the
  // unsigned subtraction would then wrap and let others in.
  freed_.wait(hold, [&] { return holders_ == 0 || (held_ <= capacity_ && bytes <= capacity_ - held_); });
  held_ += bytes;
  ++holders_;
  most_held_ = std::max(most_held_, held_);
  return Reservation(this, bytes);
}

void MemoryGate::give_back(std::uint64_t bytes) {
  {
    std::lock_guard hold(lock_);
    held_ -= bytes;
    --holders_;
  }
  // Waiters want different amounts, so a single one woken might still not fit while another would.
  freed_.notify_all();
}

std::uint64_t MemoryGate::held() const {
  std::lock_guard hold(lock_);
  return held_;
}

std::uint64_t MemoryGate::most_held() const {
  std::lock_guard hold(lock_);
  return most_held_;
}

std::uint64_t MemoryGate::holders() const {
  std::lock_guard hold(lock_);
  return holders_;
}

}  // namespace talvane
