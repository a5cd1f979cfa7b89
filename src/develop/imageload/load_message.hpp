#pragma once
// The messages of the loader and develop channel: progress steps in order, then a
// failure text or the finished development.
#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include "imageload/decode.hpp"
#include "imageload/load_options.hpp"
#include "util/channel.hpp"

namespace talvane::imageload {

// The chroma-denoise result of a previous development and the settings it was made with.
struct DenoiseCache {
  DevelopPtr denoised;  // none when denoise was off
  ChromaDenoiseParams key;
};

struct DevelopOutput {
  DevelopPtr develop;
  DecodePtr decode;
  DenoiseCache cache;
  std::optional<std::chrono::nanoseconds> denoise_time;  // none when no denoise ran
};

namespace load_message {
struct Reading {};
// Sent as decoding starts (0) and, for a raw file, again as it advances: the share of the
// decode done, rising to 1.
struct Decoding {
  float fraction = 0.0f;
};
struct Denoising {
  float fraction = 0.0f;
};
struct Sharpening {
  float fraction = 0.0f;
};
struct Downscaling {};
struct Failed {
  std::string text;
};
struct Done {
  DevelopOutput output;
};
}  // namespace load_message

using LoadMessage = std::variant<load_message::Reading, load_message::Decoding, load_message::Denoising,
                                 load_message::Sharpening, load_message::Downscaling, load_message::Failed,
                                 load_message::Done>;

using ProgressSender = Sender<LoadMessage>;

// Sends `message` when a sender is given; a closed channel drops it.
inline void send_progress(const ProgressSender* progress, LoadMessage message) {
  if (progress) progress->send(std::move(message));
}

}  // namespace talvane::imageload
