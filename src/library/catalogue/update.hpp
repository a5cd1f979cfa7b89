#pragma once
// What one update changes of a picture: each field that is set replaces what the
// catalogue holds, and the others stay as stored. Queued updates of one picture fold
// into one, the later fields replacing the earlier ones.
#include <optional>

#include "catalogue/identity.hpp"
#include "catalogue/records.hpp"

namespace talvane::catalogue {

struct FrameChanges {
  std::optional<Rating> rating;
  std::optional<std::optional<Look>> look;  // set to none: the look is cleared
  std::optional<Bytes> preview;
  std::optional<Rendered> render;

  // The whole record: both of its fields.
  static FrameChanges of_frame(Frame frame);

  void merge(FrameChanges&& later);
  bool changes_frame() const { return rating || look; }
};

struct FrameUpdate {
  FrameId id;
  FrameChanges changes;
};

}  // namespace talvane::catalogue
