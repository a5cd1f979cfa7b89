#include <gtest/gtest.h>

#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/shared_settings.hpp"
#include "record/equality.hpp"

namespace talvane::film_simulation::stages {
namespace {

// A stage record hands its model a parameter record of the same members, in the same
// order: a member added to one and not the other fails here.
template <class Settings, class Params>
void check_same_members(const char* name) {
  SCOPED_TRACE(name);
  EXPECT_EQ(record::member_count<Settings>(), record::member_count<Params>());
}

TEST(ModelParams, StageRecordsCarryEveryMemberToTheirModel) {
  check_same_members<HalationSettings, HalationParams>("HalationSettings");
  check_same_members<DiffusionSettings, DiffusionParams>("DiffusionSettings");
  check_same_members<Chemistry, ChemistryParams>("Chemistry");

  HalationSettings h;
  h.scatter_core_um[1] = 3.0f;
  h.halation_renormalize = false;
  const HalationParams hp = h;
  EXPECT_EQ(hp.scatter_core_um[1], 3.0f);
  EXPECT_FALSE(hp.halation_renormalize);

  DiffusionSettings d;
  d.family = DiffusionFamily::CineBloom;
  d.bloom_size = 2.0f;
  const DiffusionParams dp = d;
  EXPECT_EQ(dp.family, DiffusionFamily::CineBloom);
  EXPECT_EQ(dp.bloom_size, 2.0f);

  Chemistry c;
  c.developer_exhaustion = 0.25f;
  const ChemistryParams cp = c;
  EXPECT_EQ(cp.developer_exhaustion, 0.25f);
}

}  // namespace
}  // namespace talvane::film_simulation::stages
