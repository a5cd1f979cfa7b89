/*
 * Hands out a high-layer device known here by forward declaration alone, null unless overridden.
 */
#pragma once
#include <memory>

namespace talvane::high {
class Device;
}

namespace talvane::low {

class Context {
 public:
  virtual std::shared_ptr<high::Device> device() { return nullptr; }
};

}  // namespace talvane::low
