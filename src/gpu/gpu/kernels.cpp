/*
 * Describes the compute kernels as one constant table: each row ties a Kernel value to its label,
 * its shader module, the variants it is built in and the kinds of its bindings. The binding lists
 * are separate arrays, and a row holds only a span over one of them, so rows with the same layout
 * share an array and a change to it reaches them all. Rows lie in the order of the enumeration,
 * which lets kernel_info find a row by using the kernel's value as an index. A compile-time check
 * holds the rows to that order, and an assertion at lookup covers a value beyond the last row.
 */
#include "gpu/kernels.hpp"

#include <array>

#include "util/assert.hpp"

namespace talvane::gpu {

namespace {

using enum Slot;

// Source, destination, parameters; the destination may be a buffer of any element type.
constexpr Slot kImageToImage[] = {Storage, Storage, Uniform};
// Binding 1 is a storage image where kImageToImage has a buffer. Vulkan treats the two as
// different descriptor types, so the texture form of quantise needs a layout of its own.
constexpr Slot kImageToTexture[] = {Storage, StorageImage, Uniform};
// The sampled image comes without a Sampler slot, unlike in kTableApply, so a dispatch of this
// layout hands over the image alone.
constexpr Slot kTextureToTexture[] = {SampledImage, StorageImage, Uniform};
// The second source pushes the destination to binding 2 and the parameters to binding 3, one place
// later than in kImageToImage. Rows from combine to the fusion guide share this array, so a slot
// added for one of them would change the layout of the others too.
constexpr Slot kTwoImagesToImage[] = {Storage, Storage, Storage, Uniform};
// Four buffers, then the parameters at binding 4. Some later arrays have the same kinds in the
// same order, but each belongs to its own family of passes and can change without touching this
// one.
constexpr Slot kHistogram[] = {Storage, Storage, Storage, Storage, Uniform};
// The first five slots match kHistogram; one more buffer follows the parameters at binding 5.
// Position is what counts here, so a dispatch must pass that buffer after the uniform and not
// beside the other four.
constexpr Slot kCurves[] = {Storage, Storage, Storage, Storage, Uniform, Storage};
// Starts with the three slots of kImageToImage, which the plain dir release uses, and adds two
// buffers at bindings 3 and 4. The shared start keeps the parameters at binding 2 in both forms.
constexpr Slot kReleaseFromExposure[] = {Storage, Storage, Uniform, Storage, Storage};
// Source, destination, taps, parameters, the coarse image a fold adds.
constexpr Slot kFir[] = {Storage, Storage, Storage, Uniform, Storage};
// Source, destination, the table's texture, sampler and input warp, parameters.
constexpr Slot kTableApply[] = {Storage, Storage, SampledImage, Sampler, Storage, Uniform};
// The grain passes: source, destination, parameters, then each pass's own buffers.
constexpr Slot kGrainDraw[] = {Storage, Storage, Uniform, Storage, Storage, Storage};
// One buffer more than kGrainDraw: four follow the parameters, at bindings 3 to 6.
constexpr Slot kGrainLuma[] = {Storage, Storage, Uniform, Storage, Storage, Storage, Storage};
// Shared by the grain mask and grain recombine rows, whose two extra buffers sit at bindings 3 and
// 4.
constexpr Slot kGrainWithTwo[] = {Storage, Storage, Uniform, Storage, Storage};
// Shared by the grain finish and grain extract rows, with a single extra buffer at binding 3.
constexpr Slot kGrainWithOne[] = {Storage, Storage, Uniform, Storage};
// The exception among the grain layouts: it has no source and destination pair, so the parameters
// move from binding 2 to binding 0 and the one buffer is at binding 1.
constexpr Slot kGrainTotals[] = {Uniform, Storage};
// The lattice axis, the table it writes, the film's channel and base densities, the
// lamp, the paper's sensitivity, the transmittance table, parameters.
constexpr Slot kSpectralBake[] = {Storage, StorageImage, Storage, Storage, Storage, Storage, Storage, Uniform};
// The same with a frame of dye amounts and its integrals in place of the lattice and table.
constexpr Slot kSpectralIntegrate[] = {Storage, Storage, Storage, Storage, Storage, Storage, Storage, Uniform};

// The pointwise chain: source, destination, two tables (texture, sampler, input warp),
// two curve sets, parameters, the less field, the fork's output, the two band fields and,
// for the banded entry, the band means.
// Capture sharpening: the picture and its planes, the mask flag, parameters.
constexpr Slot kCaptureLuma[] = {Storage, Storage, Storage, Storage, Uniform};
// The same kinds in the same order as kCaptureLuma, kept apart so that either pass can gain a
// binding alone.
constexpr Slot kCaptureMask[] = {Storage, Storage, Storage, Storage, Uniform};
// Serves both the capture blur and the capture blur multiply rows; the two differ in their module
// and not in their bindings.
constexpr Slot kCaptureBlur[] = {Storage, Storage, Storage, Uniform};
// The four slots of kCaptureBlur with one buffer appended after the parameters, so bindings 0 to 3
// keep the same kinds in both blurs.
constexpr Slot kCaptureBlurRatio[] = {Storage, Storage, Storage, Uniform, Storage};
// Six buffers come first, which puts the parameters at binding 6.
constexpr Slot kCaptureApply[] = {Storage, Storage, Storage, Storage, Storage, Storage, Uniform};
// Chroma denoise: the picture or the cell fields it reads, those it writes, parameters.
constexpr Slot kDenoiseAnalyse[] = {Storage, Storage, Storage, Uniform};
// One buffer more than kDenoiseAnalyse, so the parameters are at binding 4 here and at binding 3
// there.
constexpr Slot kDenoiseSolve[] = {Storage, Storage, Storage, Storage, Uniform};
constexpr Slot kDenoiseApply[] = {Storage, Storage, Storage, Storage, Uniform};
// The exposure fusion's passes over two source fields into two, and over four into one.
constexpr Slot kFusionReduce[] = {Storage, Storage, Storage, Storage, Uniform};
// Five buffers, the four sources and the one result, then the parameters at binding 5.
constexpr Slot kFusionCollapse[] = {Storage, Storage, Storage, Storage, Storage, Uniform};
// The raw development's passes: its parameters, then the grids each pass reads and writes.
constexpr Slot kRawTwo[] = {Uniform, Storage, Storage};
// With the parameters first, the grids start at binding 1 however many a pass has. kRawTwo,
// kRawThree and kRawFour therefore differ only in their tail, and a pass that gains a grid keeps
// its earlier binding numbers.
constexpr Slot kRawThree[] = {Uniform, Storage, Storage, Storage};
constexpr Slot kRawFour[] = {Uniform, Storage, Storage, Storage, Storage};

// The seventeen slots common to the chain layouts, written once so that the four arrays below
// cannot drift apart. Only the kind of binding 1, the destination, varies. Each table takes three
// slots, bindings 2 to 4 and 5 to 7; the curve sets are at 8 and 9, the parameters at 10, and
// storage buffers fill 11 to 16. A slot inserted in the middle renumbers those after it for the
// chain kernels together, so their shaders and dispatches have to move with it.
#define TALVANE_CHAIN_SLOTS(dst)                                                                                 \
  Storage, dst, SampledImage, Sampler, Storage, SampledImage, Sampler, Storage, Storage, Storage, Uniform, Storage, \
      Storage, Storage, Storage, Storage, Storage
// Used by the plain chain and by the bytes entry: both write a buffer, and its element type does
// not show in the slot kind.
constexpr Slot kChain[] = {TALVANE_CHAIN_SLOTS(Storage)};
// Same positions as kChain, with a storage image as the destination at binding 1.
constexpr Slot kChainToTexture[] = {TALVANE_CHAIN_SLOTS(StorageImage)};
// The extra buffer goes at the end, at binding 17, so the seventeen shared slots keep the numbers
// they have in kChain.
constexpr Slot kChainBanded[] = {TALVANE_CHAIN_SLOTS(Storage), Storage};
// Has the same kinds as kChainToTexture, since the bake also writes a storage image, but stays a
// separate array for its own row.
constexpr Slot kChainBake[] = {TALVANE_CHAIN_SLOTS(StorageImage)};
#undef TALVANE_CHAIN_SLOTS

using V = Variants;

// In the order the context builds them.
constexpr std::array kTable{
    KernelInfo{Kernel::Quantise, "quantise", "quantise", V::SingleAndHalf, kImageToImage},
    KernelInfo{Kernel::Metering, "metering", "metering", V::SingleAndHalf, kImageToImage},
    KernelInfo{Kernel::QuantiseToTexture, "quantise to texture", "quantise_to_texture", V::SingleAndHalf,
               kImageToTexture},
    KernelInfo{Kernel::ReduceForViewport, "reduce for the viewport", "reduce_for_viewport", V::Single,
               kTextureToTexture},
    KernelInfo{Kernel::ChannelScale, "channel scale", "channel_scale", V::SingleAndHalf, kImageToImage},
    KernelInfo{Kernel::SubRect, "sub rect", "sub_rect", V::SingleAndHalf, kImageToImage},
    KernelInfo{Kernel::Combine, "combine", "combine", V::SingleAndHalf, kTwoImagesToImage},
    KernelInfo{Kernel::StrideSample, "stride sample", "stride_sample", V::SingleAndHalf, kImageToImage},
    KernelInfo{Kernel::Histogram, "histogram", "histogram", V::SingleAndHalf, kHistogram},
    KernelInfo{Kernel::BoxMean2, "box mean 2", "box_mean_2", V::Single, kImageToImage},
    KernelInfo{Kernel::BoxMean4, "box mean 4", "box_mean_4", V::Single, kImageToImage},
    KernelInfo{Kernel::BoxMean6, "box mean 6", "box_mean_6", V::Single, kImageToImage},
    KernelInfo{Kernel::PrecisionF16ToF32, "precision f16 to f32", "precision_f16_to_f32", V::HalfOnly, kImageToImage},
    KernelInfo{Kernel::PrecisionF32ToF16, "precision f32 to f16", "precision_f32_to_f16", V::HalfOnly, kImageToImage},
    KernelInfo{Kernel::Chain, "pointwise chain", "chain", V::SingleAndHalf, kChain},
    KernelInfo{Kernel::ChainToBytes, "pointwise chain (bytes)", "chain_bytes", V::SingleAndHalf, kChain},
    KernelInfo{Kernel::ChainToTexture, "pointwise chain (texture)", "chain_texture", V::SingleAndHalf, kChainToTexture},
    KernelInfo{Kernel::ChainBanded, "pointwise chain (banded)", "chain_banded", V::SingleAndHalf, kChainBanded},
    KernelInfo{Kernel::ChainBake, "chain bake", "chain_bake", V::SingleAndHalf, kChainBake},
    KernelInfo{Kernel::CurvesApply, "curves apply", "curves_apply", V::SingleAndHalf, kCurves},
    KernelInfo{Kernel::DirRelease, "dir release", "dir_release", V::SingleAndHalf, kImageToImage},
    KernelInfo{Kernel::DirReceive, "dir receive", "dir_receive", V::SingleAndHalf, kImageToImage},
    KernelInfo{Kernel::DirReleaseFused, "dir release fused", "dir_release_fused", V::SingleAndHalf,
               kReleaseFromExposure},
    KernelInfo{Kernel::Boost, "boost", "boost", V::SingleAndHalf, kImageToImage},
    KernelInfo{Kernel::BlurFir, "blur fir", "blur_fir", V::SingleAndHalf, kFir},
    KernelInfo{Kernel::BlurFirRgb, "blur fir rgb", "blur_fir_rgb", V::SingleAndHalf, kFir},
    KernelInfo{Kernel::BlurRecursive, "blur recursive", "blur_recursive", V::SingleAndHalf, kImageToImage},
    KernelInfo{Kernel::Decimate, "decimate", "decimate", V::SingleAndHalf, kImageToImage},
    KernelInfo{Kernel::DecimateX, "decimate x", "decimate_x", V::SingleAndHalf, kImageToImage},
    KernelInfo{Kernel::Upsample, "upsample", "upsample", V::SingleAndHalf, kImageToImage},
    KernelInfo{Kernel::PrintDiffusionIntoLinear, "print diffusion into linear", "print_diffusion_into_linear",
               V::SingleAndHalf, kImageToImage},
    KernelInfo{Kernel::PrintDiffusionOutOfLinear, "print diffusion out of linear", "print_diffusion_out_of_linear",
               V::SingleAndHalf, kTwoImagesToImage},
    KernelInfo{Kernel::Lut3dApply, "lut3d apply", "lut3d_apply", V::SingleAndHalf, kTableApply},
    KernelInfo{Kernel::GrainDraw, "grain draw", "grain_draw", V::SingleAndHalf, kGrainDraw},
    KernelInfo{Kernel::GrainLuma, "grain luma", "grain_luma", V::SingleAndHalf, kGrainLuma},
    KernelInfo{Kernel::GrainMask, "grain mask", "grain_mask", V::SingleAndHalf, kGrainWithTwo},
    KernelInfo{Kernel::GrainTotals, "grain totals", "grain_totals", V::SingleAndHalf, kGrainTotals},
    KernelInfo{Kernel::GrainFinish, "grain finish", "grain_finish", V::SingleAndHalf, kGrainWithOne},
    KernelInfo{Kernel::GrainRecombine, "grain recombine", "grain_recombine", V::SingleAndHalf, kGrainWithTwo},
    KernelInfo{Kernel::GrainExtract, "grain extract", "grain_extract", V::SingleAndHalf, kGrainWithOne},
    KernelInfo{Kernel::GrainDefog, "grain defog", "grain_defog", V::SingleAndHalf, kImageToImage},
    KernelInfo{Kernel::SharpenDecode, "sharpen decode", "sharpen_decode", V::SingleAndHalf, kImageToImage},
    KernelInfo{Kernel::SharpenApply, "sharpen apply", "sharpen_apply", V::SingleAndHalf, kTwoImagesToImage},
    KernelInfo{Kernel::SpectralIntegrate, "spectral integrate", "spectral_integrate", V::Single, kSpectralIntegrate},
    KernelInfo{Kernel::SpectralBake, "spectral bake", "spectral_bake", V::Single, kSpectralBake},
    KernelInfo{Kernel::PrintExposure, "print exposure", "print_exposure", V::SingleAndHalf, kImageToImage},
    KernelInfo{Kernel::CaptureLuma, "capture luma", "capture_luma", V::Single, kCaptureLuma},
    KernelInfo{Kernel::CaptureMask, "capture mask", "capture_mask", V::Single, kCaptureMask},
    KernelInfo{Kernel::CaptureBlur, "capture blur", "capture_blur", V::Single, kCaptureBlur},
    KernelInfo{Kernel::CaptureBlurRatio, "capture blur ratio", "capture_blur_ratio", V::Single, kCaptureBlurRatio},
    KernelInfo{Kernel::CaptureBlurMultiply, "capture blur multiply", "capture_blur_multiply", V::Single,
               kCaptureBlur},
    KernelInfo{Kernel::CaptureApply, "capture apply", "capture_apply", V::Single, kCaptureApply},
    KernelInfo{Kernel::DenoiseAnalyse, "denoise analyse", "denoise_analyse", V::Single, kDenoiseAnalyse},
    KernelInfo{Kernel::DenoiseSolve, "denoise solve", "denoise_solve", V::Single, kDenoiseSolve},
    KernelInfo{Kernel::DenoiseApply, "denoise apply", "denoise_apply", V::Single, kDenoiseApply},
    KernelInfo{Kernel::FusionReference, "fusion reference", "fusion_reference", V::SingleAndHalf, kImageToImage},
    KernelInfo{Kernel::FusionApply, "fusion apply", "fusion_apply", V::SingleAndHalf, kTwoImagesToImage},
    KernelInfo{Kernel::FusionExpose, "fusion expose", "fusion_expose", V::Single, kTwoImagesToImage},
    KernelInfo{Kernel::FusionReduce, "fusion reduce", "fusion_reduce", V::Single, kFusionReduce},
    KernelInfo{Kernel::FusionCollapseInit, "fusion collapse init", "fusion_collapse_init", V::Single, kTwoImagesToImage},
    KernelInfo{Kernel::FusionCollapse, "fusion collapse", "fusion_collapse", V::Single, kFusionCollapse},
    KernelInfo{Kernel::FusionGain, "fusion gain", "fusion_gain", V::Single, kTwoImagesToImage},
    KernelInfo{Kernel::FusionGuide, "fusion guide", "fusion_guide", V::Single, kTwoImagesToImage},
    KernelInfo{Kernel::FusionCoefficients, "fusion coefficients", "fusion_coefficients", V::Single, kImageToImage},
    KernelInfo{Kernel::DemosaicPopulate, "demosaic populate", "raw_populate", V::Single, kRawThree},
    KernelInfo{Kernel::DemosaicFinish, "demosaic finish", "raw_finish", V::Single, kRawThree},
    KernelInfo{Kernel::DemosaicHalf, "demosaic half", "raw_half", V::Single, kRawTwo},
    KernelInfo{Kernel::DemosaicHalfRecovered, "demosaic half recovered", "raw_half_recovered", V::Single, kRawTwo},
    KernelInfo{Kernel::HighlightsBalance, "highlights balance", "raw_balance", V::Single, kRawTwo},
    KernelInfo{Kernel::RcdVh, "demosaic vh", "rcd_vh", V::Single, kRawTwo},
    KernelInfo{Kernel::RcdLpf, "demosaic lpf", "rcd_lpf", V::Single, kRawTwo},
    KernelInfo{Kernel::RcdGreen, "demosaic green", "rcd_green", V::Single, kRawFour},
    KernelInfo{Kernel::RcdPqDiff, "demosaic pq diff", "rcd_pq_diff", V::Single, kRawThree},
    KernelInfo{Kernel::RcdPqDir, "demosaic pq dir", "rcd_pq_dir", V::Single, kRawThree},
    KernelInfo{Kernel::RcdRbAtRb, "demosaic rb at rb", "rcd_rb_at_rb", V::Single, kRawTwo},
    KernelInfo{Kernel::RcdRbAtG, "demosaic rb at g", "rcd_rb_at_g", V::Single, kRawTwo},
    KernelInfo{Kernel::HighlightsDilate, "highlights dilate", "highlights_dilate", V::Single, kRawTwo},
    KernelInfo{Kernel::HighlightsVotes, "highlights votes", "highlights_votes", V::Single, kRawThree},
    KernelInfo{Kernel::HighlightsFinalize, "highlights finalize", "highlights_finalize", V::Single, kRawTwo},
    KernelInfo{Kernel::HighlightsApply, "highlights apply", "highlights_apply", V::Single, kRawFour},
    KernelInfo{Kernel::HighlightsApplyPlane, "highlights apply plane", "highlights_apply_plane", V::Single,
               kRawThree},
    KernelInfo{Kernel::DenoiseEstimate, "denoise estimate", "denoise_estimate", V::Single, kImageToImage},
};

// Being constexpr, this runs inside the static_assert below and costs nothing at run time. It
// compares each row's kernel with the row's index. If the rows of Quantise and Metering were
// swapped, row 0 would carry the value 1 and the result would be false. A repeated row, or one
// left out in the middle, shifts a neighbour and fails in the same way.
constexpr bool rows_follow_the_enumeration() {
  // The bound is the number of rows, not of enumerators, so a kernel appended to the end of the
  // enumeration without a row goes unnoticed here; the assertion in kernel_info catches it when it
  // is looked up.
  for (std::size_t i = 0; i < kTable.size(); ++i)
    if (static_cast<std::size_t>(kTable[i].kernel) != i) return false;
  return true;
}
// kernel_info indexes the table without comparing the kernel it finds, so this check is what stops
// a misplaced row from pairing a kernel with another one's module and bindings.
static_assert(rows_follow_the_enumeration(), "row i of the kernel table is kernel i");

}  // namespace

// The span views a table with static storage, so it stays valid for the whole run and nothing is
// copied. An entry's index equals the value of its kernel.
std::span<const KernelInfo> kernel_table() { return kTable; }

// A direct index instead of a search, which works because the rows follow the enumeration. The
// reference points into the static table, so callers may keep it.
const KernelInfo& kernel_info(Kernel kernel) {
  // A scoped enumeration does not convert to an integer by itself, and the index needs one.
  const auto i = static_cast<std::size_t>(kernel);
  // Guards the read below against a value past the last row, such as an enumerator added at the
  // end before its row was written.
  TALVANE_ASSERT(i < kTable.size(), "every kernel has a row in the kernel table");
  return kTable[i];
}

}  // namespace talvane::gpu
