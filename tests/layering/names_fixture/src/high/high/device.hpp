/*
 * Defines an empty polymorphic base that may be deleted through a base pointer.
 */
#pragma once

namespace talvane::high {

class Device {
 public:
  virtual ~Device() = default;
};

}  // namespace talvane::high
