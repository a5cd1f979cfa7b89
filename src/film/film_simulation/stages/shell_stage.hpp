#pragma once
// A stage whose model is not built yet: names, identity test, keys, settings and caches
// are in place; processing reports that the model is missing.
#include <fmt/format.h>

#include "film_simulation/core/stage_base.hpp"

namespace talvane::film_simulation::stages {

template <class R>
class ShellStage : public StageBase<R> {
 public:
  using StageBase<R>::StageBase;

 protected:
  Result<HostFrame> process_on_host(const RunContext&, const HostFrame&) override {
    return fail(fmt::format("{}: the stage's model is not built yet", R::stage_name));
  }
};

}  // namespace talvane::film_simulation::stages
