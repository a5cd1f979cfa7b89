// A second program on a catalogue, for the tests of the lock and of a program killed
// while it writes.
//   catalogue_child open FOLDER         opens and prints the notice; exits 0 when the
//                                       catalogue opened, 3 when it did not
//   catalogue_child burst FOLDER COUNT  prints "ready", then writes bursts until it is
//                                       killed: burst v gives each of COUNT pictures
//                                       the look {"exposure":{"v":v}}
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/writer.hpp"
#include "catalogue/catalogue_fixture.hpp"

int main(int argc, char** argv) {
  using namespace talvane::catalogue;
  namespace fixture = talvane::catalogue::testing;
  if (argc < 3) return 2;
  const std::string_view mode = argv[1];
  Catalogue::Opened opened = Catalogue::open_in(argv[2]);
  if (opened.notice) std::printf("%s\n", opened.notice->c_str());
  std::fflush(stdout);
  if (!opened.catalogue) return 3;
  if (mode == "open") return 0;
  if (mode != "burst" || argc < 4) return 2;
  const std::uint64_t count = std::strtoull(argv[3], nullptr, 10);
  std::printf("ready\n");
  std::fflush(stdout);
  for (std::int64_t v = 1;; ++v) {
    std::vector<std::pair<FrameId, Frame>> burst;
    for (std::uint64_t i = 0; i < count; ++i)
      burst.emplace_back(fixture::id_of(i), fixture::frame_of(Rating::Two, fixture::look_with(v)));
    if (!store_frames(*opened.catalogue, burst)) return 4;
  }
}
