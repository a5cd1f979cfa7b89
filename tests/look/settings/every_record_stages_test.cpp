// Every field of a record through its JSON value and back: the stages' records and the
// bands' parts.
#include "records_json.hpp"

namespace talvane::settings {
namespace {

using Records = ::testing::Types<
    st::ExposureSettings, st::SelectiveSettings, st::ColorizeSettings, st::HdrSettings, st::SpectralSettings,
    st::LutParams, st::OpticalSettings, st::HalationSettings, st::DiffusionSettings, st::DensitySettings,
    st::GrainSettings, st::PaperSettings, st::Chemistry, st::EnlargerSettings, st::PrintExposureFactor,
    st::ScannerSettings, st::GamutCompression, st::SharpenSettings, AxisWindow, Qualifier, st::SelectiveBand,
    st::ColorizeBand, st::Ramp>;
INSTANTIATE_TYPED_TEST_SUITE_P(Stages, EveryRecord, Records);

}  // namespace
}  // namespace talvane::settings
