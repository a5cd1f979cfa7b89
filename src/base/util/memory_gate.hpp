#pragma once
// Memory that threads doing the same kind of work share: each reserves what its work
// will hold before it starts and waits while the reservations already held and its own
// would pass the capacity. A reservation larger than the whole capacity waits until it
// is alone, then goes ahead, so no work waits for ever.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace talvane {

class MemoryGate {
 public:
  explicit MemoryGate(std::uint64_t capacity) : capacity_(capacity) {}
  MemoryGate(const MemoryGate&) = delete;
  MemoryGate& operator=(const MemoryGate&) = delete;

  // Held until it is destroyed or moved from; then its bytes return to the gate.
  class Reservation {
   public:
    Reservation() = default;
    Reservation(Reservation&& other) noexcept;
    Reservation& operator=(Reservation&& other) noexcept;
    ~Reservation();
    std::uint64_t bytes() const { return bytes_; }

   private:
    friend class MemoryGate;
    Reservation(MemoryGate* gate, std::uint64_t bytes) : gate_(gate), bytes_(bytes) {}
    void release();
    MemoryGate* gate_ = nullptr;
    std::uint64_t bytes_ = 0;
  };

  // Waits until `bytes` fit beside what is held (or nothing is held), then holds them.
  Reservation reserve(std::uint64_t bytes);

  std::uint64_t capacity() const { return capacity_; }
  // The bytes held now, and the most held at once so far.
  std::uint64_t held() const;
  std::uint64_t most_held() const;
  // The reservations held now.
  std::uint64_t holders() const;

 private:
  void give_back(std::uint64_t bytes);

  const std::uint64_t capacity_;
  mutable std::mutex lock_;
  std::condition_variable freed_;
  std::uint64_t held_ = 0;
  std::uint64_t most_held_ = 0;
  std::uint64_t holders_ = 0;
};

}  // namespace talvane
