/*
 * Pins down the demonstration folder's fixed contents, which other tests can address by index.
 * demo_sheet() supplies the entries, and groups(), lens_counts() and folder_detail() are checked
 * on them for grouping, filtering and captions. Groups hold positions in entries, not ids.
 */
#include "sidebar/contact_sheet/demo_sheet.hpp"

#include <gtest/gtest.h>

namespace talvane::sidebar::contact_sheet {
namespace {

using sheet::DayDate;
using sheet::LensAny;
using sheet::LensFilter;
using sheet::LensUnknown;
using sheet::LookFilter;
using sheet::SheetSort;

TEST(DemoSheet, FourteenScannedPicturesOnTwoDays) {
  const DemoSheet d = demo_sheet();
  ASSERT_EQ(d.sheet.entries.size(), 14u);
  EXPECT_EQ(d.sheet.entries[0].path,
            "/Volumes/Archive_2024/Pictures/Shoots/Summer/Jul_04_Riverside/DSCF4178.RAF");
  EXPECT_EQ(d.sheet.entries[13].path.filename(), "DSCF4191.RAF");
  EXPECT_NE(d.sheet.entries[0].id, d.sheet.entries[1].id);
  EXPECT_FALSE(d.view.by_day);

  // Entries 6 to 13 are the earlier day's, so the groups must follow the date and not the entries'
  // order.
  const auto groups = d.sheet.groups({}, SheetSort::Captured, false, true);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].date, (DayDate{2024, 7, 3}));
  EXPECT_EQ(groups[0].entries, (std::vector<std::size_t>{6, 7, 8, 9, 10, 11, 12, 13}));
  EXPECT_EQ(groups[1].date, (DayDate{2024, 7, 4}));
  EXPECT_EQ(groups[1].entries, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));

  // The rating range 0 to 5 shuts nothing out, so the look alone picks every third entry; without
  // day grouping they form one group.
  const auto edited = d.sheet.groups({LensAny{}, 0, 5, LookFilter::Edited}, SheetSort::Path, false, false);
  ASSERT_EQ(edited.size(), 1u);
  EXPECT_EQ(edited[0].entries, (std::vector<std::size_t>{0, 3, 6, 9, 12}));
}

TEST(DemoSheet, LensRowsAndFolderLines) {
  const DemoSheet d = demo_sheet();
  // The order of the rows counts too. The four below the first add up to its 14.
  const std::vector<std::pair<LensFilter, std::size_t>> lenses = {{LensAny{}, 14},
                                                                  {std::string("XF 16-55mm"), 4},
                                                                  {std::string("XF 35mm f/1.4"), 4},
                                                                  {std::string("XF 56mm f/1.2"), 3},
                                                                  {LensUnknown{}, 3}};
  EXPECT_EQ(d.sheet.lens_counts(), lenses);
  // These three are the pictures counted in the LensUnknown row.
  for (std::size_t i : {3u, 7u, 11u}) EXPECT_FALSE(d.sheet.entries[i].lens) << i;

  // A folder's line ends in a day or, as in the third, in its number of subfolders.
  std::vector<std::string> lines;
  for (const sheet::SheetFolder& f : d.sheet.folders) lines.push_back(sheet::folder_detail(f));
  EXPECT_EQ(lines, (std::vector<std::string>{"142 frames \u00b7 4 Jul", "86 frames \u00b7 28 Jun",
                                             "412 frames \u00b7 3 folders", "58 frames \u00b7 12 Mar"}));
}

}  // namespace
}  // namespace talvane::sidebar::contact_sheet
