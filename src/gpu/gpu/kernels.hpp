#pragma once
// The kernel table: every compute kernel the back end dispatches, with its label, its
// SPIR-V module and the kinds of its bindings in binding order. The context builds every
// row when it is made: the 32-bit variant always, the 16-bit variant of rows that have one
// when the device offers 16-bit floats, and the rows that need 16-bit floats only then.
//
// Adding a kernel: write kernels/<source>.comp, list it in CMakeLists.txt
// (talvane_kernel), add its row here and in kernels.cpp, and dispatch it through
// VulkanContext::dispatch with its bindings in the same order.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace talvane::gpu {

// What a binding holds: a storage buffer, the pass's parameters (a uniform buffer), a
// storage image, a sampled image, a sampler.
enum class Slot : std::uint8_t { Storage, Uniform, StorageImage, SampledImage, Sampler };

enum class Kernel : std::uint8_t {
  Quantise,
  Metering,
  QuantiseToTexture,
  ReduceForViewport,
  ChannelScale,
  SubRect,
  Combine,
  StrideSample,
  Histogram,
  BoxMean2,
  BoxMean4,
  BoxMean6,
  PrecisionF16ToF32,
  PrecisionF32ToF16,
  Chain,
  ChainToBytes,
  ChainToTexture,
  ChainBanded,
  ChainBake,
  CurvesApply,
  DirRelease,
  DirReceive,
  DirReleaseFused,
  Boost,
  BlurFir,
  BlurFirRgb,
  BlurRecursive,
  Decimate,
  DecimateX,
  Upsample,
  PrintDiffusionIntoLinear,
  PrintDiffusionOutOfLinear,
  Lut3dApply,
  GrainDraw,
  GrainLuma,
  GrainMask,
  GrainTotals,
  GrainFinish,
  GrainRecombine,
  GrainExtract,
  GrainDefog,
  SharpenDecode,
  SharpenApply,
  SpectralIntegrate,
  SpectralBake,
  PrintExposure,
  CaptureLuma,
  CaptureMask,
  CaptureBlur,
  CaptureBlurRatio,
  CaptureBlurMultiply,
  CaptureApply,
  DenoiseAnalyse,
  DenoiseSolve,
  DenoiseApply,
  FusionReference,
  FusionApply,
  FusionExpose,
  FusionReduce,
  FusionCollapseInit,
  FusionCollapse,
  FusionGain,
  FusionGuide,
  FusionCoefficients,
  DemosaicPopulate,
  DemosaicFinish,
  DemosaicHalf,
  DemosaicHalfRecovered,
  HighlightsBalance,
  RcdVh,
  RcdLpf,
  RcdGreen,
  RcdPqDiff,
  RcdPqDir,
  RcdRbAtRb,
  RcdRbAtG,
  HighlightsDilate,
  HighlightsVotes,
  HighlightsFinalize,
  HighlightsApply,
  HighlightsApplyPlane,
  DenoiseEstimate,
};

enum class Variants : std::uint8_t {
  Single,        // 32-bit texels, or no texels at all
  SingleAndHalf, // and again for 16-bit texels when the device has them
  HalfOnly,      // built only when the device has 16-bit floats
};

struct KernelInfo {
  Kernel kernel;
  std::string_view label;   // the pass label and the name in error messages
  std::string_view module;  // <module>.spv, and <module>.f16.spv for the 16-bit variant
  Variants variants;
  std::span<const Slot> slots;
};

std::span<const KernelInfo> kernel_table();
const KernelInfo& kernel_info(Kernel kernel);

}  // namespace talvane::gpu
