// Every field of a record through its JSON value and back: the module parameter records and their
// wires.
#include "records_json.hpp"

namespace talvane::settings {
namespace {

using Records = ::testing::Types<
    ViewingParams, PerformanceParams, BehaviourParams, ExportParams, ExportWire, LutExportParams, InputParams,
    DemosaicParams, CropRatioParams, ChromaDenoiseParams, CaptureSharpenParams, WhiteBalanceParams, PaperStockWire,
    NegativeConversionWire>;
INSTANTIATE_TYPED_TEST_SUITE_P(Params, EveryRecord, Records);

}  // namespace
}  // namespace talvane::settings
