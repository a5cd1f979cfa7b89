/*
 * Checks the report that refits the density curves of stored profiles and sets the error of the
 * new fit beside that of the model already stored in the file. Results leave by two ways: rows
 * returned to the caller and a text table with a closing count. A profile that cannot be read
 * takes a message line in the table but adds no row and is not counted.
 */
#include "profile_generator/fit_report.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include <fmt/format.h>

#include "support/temp_dir.hpp"

namespace talvane::profile_generator {
namespace {

using testing::TempDir;
using testing::write_text;

const std::string HEADER = "stock                                 ours rms    ours max   shipped rms shipped max\n";

TEST(DensityFitReport, ReportsTheLibraryStocks) {
  std::ostringstream out;
  const auto rows = report_density_curve_fits("kodak_2383", out, TALVANE_SOURCE_DIR "/data/profiles");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].stock, "kodak_2383");
  // The library's curves are its model's own samples.
  EXPECT_LT(rows[0].shipped_max, 1e-5f);
  EXPECT_LT(rows[0].ours_rms, 0.01f);
  // The expected line is formatted from the returned row itself, so the test fixes the layout and
  // the agreement of both outputs without fixing the fit's exact figures.
  EXPECT_EQ(out.str(), HEADER + fmt::format("{:<34} {:>11.2f} {:>11.2f}   {:>11.2f} {:>11.2f}\n\n1 stocks.\n",
                                            "kodak_2383", rows[0].ours_rms, rows[0].ours_max, rows[0].shipped_rms,
                                            rows[0].shipped_max));

  std::ostringstream unknown;
  // A name that matches no stock is no error: the table has its header and a count of zero.
  EXPECT_TRUE(report_density_curve_fits("kodak_gold", unknown, TALVANE_SOURCE_DIR "/data/profiles").empty());
  EXPECT_EQ(unknown.str(), HEADER + "\n0 stocks.\n");
}

TEST(DensityFitReport, AStockThatCannotBeReadIsNamedAndNotCounted) {
  struct Case {
    std::string document;  // empty: no file
    std::string message;   // after the id's column
  };
  const std::string info = "\"info\": {\"type\": \"negative\", \"stage\": \"printing\"}";
  // Two exposures with one channel each, the second density being a bare NaN, which the reader has
  // to accept although standard JSON has no such value.
  const std::string curves = "\"log_exposure\": [0.0, 1.0], \"density_curves\": [[1.5], [NaN]]";
  // From the third case on, each document mends the fault of the one before and fails at the next
  // check: type, stage, exposures, row lengths, model, sigmas. A key that is absent is reported as
  // a unit value.
  const Case cases[] = {
      {"", "{dir}/kodak_2383.json: No such file or directory"},
      {"{\"info\": ", "{dir}/kodak_2383.json: "},
      {"{\"info\": {\"type\": \"reversal\", \"stage\": \"printing\"}, \"data\": {}}",
       "kodak_2383 info.type: unknown variant `reversal`, expected `negative` or `positive`"},
      {"{\"info\": {\"type\": \"negative\"}, \"data\": {}}", "kodak_2383 info.stage: invalid type: unit value"},
      {"{" + info + ", \"data\": {\"density_curves\": [[1.5]]}}", "kodak_2383 data.log_exposure: invalid type: unit value"},
      {"{" + info + ", \"data\": {\"log_exposure\": [0.0, 1.0], \"density_curves\": [[1.5], [1.0, 2.0]]}}",
       "kodak_2383 data.density_curves: rows of unequal length"},
      {"{" + info + ", \"data\": {" + curves + "}}", "kodak_2383 carries no density_curves_model"},
      {"{" + info + ", \"data\": {" + curves + ", \"density_curves_model\": {\"model_type\": \"cdfs\", "
                                               "\"centers\": [[0, 0, 0]], \"amplitudes\": [[1, 1, 1]]}}}",
       "density_curves_model.sigmas: invalid type: unit value"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // Removing the previous document makes the empty case a truly missing file. On the first pass
    // there is nothing to remove, which is not an error.
    std::filesystem::remove(dir / "kodak_2383.json");
    if (!c.document.empty()) write_text(dir / "kodak_2383.json", c.document);
    std::ostringstream out;
    EXPECT_TRUE(report_density_curve_fits("kodak_2383", out, dir.path()).empty()) << c.message;
    std::string message = c.message;
    if (const auto at = message.find("{dir}"); at != std::string::npos) message.replace(at, 5, dir.path().string());
    const std::string line = fmt::format("{:<34} {}", "kodak_2383", message);
    // Comparing just the beginning leaves room for the JSON parser's own wording after the path in
    // the truncated case.
    EXPECT_TRUE(out.str().starts_with(HEADER + line)) << out.str() << "\nwanted: " << line;
    EXPECT_TRUE(out.str().ends_with("\n\n0 stocks.\n")) << out.str();
  }

  // A stored model that meets the one measured point; the NaN density is not counted.
  write_text(dir / "kodak_2383.json",
             "{" + info + ", \"data\": {" + curves +
                 ", \"density_curves_model\": {\"model_type\": \"cdfs\", \"centers\": [[0, 0, 0]], "
                 "\"amplitudes\": [[1, 1, 1]], \"sigmas\": [[1, 1, 1]]}}}");
  std::ostringstream out;
  const auto rows = report_density_curve_fits("kodak_2383", out, dir.path());
  ASSERT_EQ(rows.size(), 1u);
  // At exposure 0 each of the three stored terms gives half its amplitude, 3 * 0.5 = 1.5, which is
  // exactly the measured density.
  EXPECT_EQ(rows[0].shipped_rms, 0.0f);
  EXPECT_EQ(rows[0].shipped_max, 0.0f);
  EXPECT_EQ(rows[0].ours_rms, rows[0].ours_max);  // one point: the mean is that point's error
}

}  // namespace
}  // namespace talvane::profile_generator
