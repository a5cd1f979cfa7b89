#pragma once
// What loading and developing a picture needs to know, copied from the live settings
// when a load starts.
#include <cstdint>
#include <optional>
#include <string>

#include "settings/params.hpp"

namespace talvane::imageload {

using settings::CaptureSharpenParams;
using settings::ChromaDenoiseParams;
using settings::DemosaicAlgorithm;
using settings::DemosaicParams;
using settings::FbddLevel;
using settings::Gamut;
using settings::InputGamma;
using settings::InputSpace;
using settings::InterpolationMode;
using settings::resolution_factor;
using settings::ResolutionMode;

// "InputSpace { gamut: DaVinciWideGamut, gamma: DaVinciIntermediate }"
std::string debug_text(const InputSpace& space);

// Highlight reconstruction: 0 off (values clip at 1.0), 1 blend, 2 inpaint.
enum : std::uint8_t { kHighlightsOff = 0, kHighlightsBlend = 1, kHighlightsInpaint = 2 };

struct LoadOptions {
  DemosaicParams demosaic;
  std::optional<InputSpace> still;  // none: each still is read as its file declares
  ResolutionMode resolution = ResolutionMode::Full;
  std::uint8_t highlights = kHighlightsInpaint;
  InterpolationMode interpolation = InterpolationMode::Draft;
  bool gpu = true;  // the work may use the shared device
  // The raw development balances with the camera's as-shot multipliers instead of the
  // daylight ones, before the demosaic (the smallest multiplier 1 without highlight
  // headroom, so that every colour clips at 1.0 together); the as-shot balance left for
  // the pipeline is then none (gains of 1). A raw without usable as-shot multipliers is
  // balanced for daylight as ever.
  bool camera_balance = false;
  // The most bytes the decoded picture may take; 0: picture_budget_bytes().
  std::uint64_t memory_budget = 0;
  // Whether the development estimates the capture-sharpening radius from the photosites:
  // a load whose picture is never sharpened at the automatic radius has no use for it.
  bool capture_radius = true;

  // The options of the live input and performance settings.
  static LoadOptions from(const settings::InputParams& input, const settings::PerformanceParams& performance);
};

struct DevelopOptions {
  ChromaDenoiseParams denoise;
  CaptureSharpenParams sharpen;
  bool gpu = true;
};

}  // namespace talvane::imageload
