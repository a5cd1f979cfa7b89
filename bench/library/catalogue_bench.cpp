// The folder scan over 500 small DNG files (160 x 120 photosites, 38 KB each, with
// lens and capture time), as the contact sheet starts it: the first scan reads, hashes
// and remembers every file; a second one finds each in its path memo.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "catalogue/catalogue.hpp"
#include "sheet/scan.hpp"
#include "support/dng_writer.hpp"

namespace {

using namespace talvane;
namespace fs = std::filesystem;

constexpr int PICTURES = 500;

// Written once per process into a fresh temporary folder, removed at exit.
struct Fixture {
  fs::path folder;
  std::vector<fs::path> files;
  ~Fixture() {
    // The error_code overload does not throw when the removal fails; an exception leaving a
    // destructor would end the process.
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

const Fixture& fixture() {
  // Built on the first call, so whichever benchmark runs first writes the files and the other
  // reuses them; both call this before their timed loop.
  static const Fixture made = [] {
    std::string folder = (fs::temp_directory_path() / "talvane-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) std::abort();
    Fixture f{folder, {}};
    fs::create_directories(f.folder / "pictures");
    for (int i = 0; i < PICTURES; ++i) {
      testing::DngSpec s;
      s.width = 160;
      s.height = 120;
      // Adding i gives neighbouring files different samples to hash: at r = 2, c = 3, k = 1, frame
      // 10 holds 1000 + 700 + 6 + 3 + 10 = 1719 and frame 11 holds 1720.
      s.samples = testing::mosaic_samples(s.width, s.height, s.cfa, [i](std::uint32_t r, std::uint32_t c, unsigned k) {
        return static_cast<std::uint16_t>(1000 + 700 * k + 3 * r + c + i);
      });
      s.shot->lens = fmt::format("Fixture {}mm", 20 + i % 80);
      const auto bytes = testing::write_dng(s);
      const fs::path file = f.folder / "pictures" / fmt::format("frame-{:04}.dng", i);
      std::FILE* out = std::fopen(file.c_str(), "wb");
      std::fwrite(bytes.data(), 1, bytes.size(), out);
      std::fclose(out);
      f.files.push_back(file);
    }
    return f;
  }();
  return made;
}

std::size_t scan(catalogue::Catalogue& catalogue, const std::vector<fs::path>& files) {
  auto [sender, receiver] = channel<sheet::ScanResult>();
  const std::atomic<bool> cancel(false);
  sheet::scan_folder(files, cancel, catalogue, sender);
  // The loop below ends once the sending end is gone and the channel is drained; with the sender
  // still held here it would wait for ever.
  sender.reset();
  std::size_t n = 0;
  while (receiver.recv()) ++n;
  return n;
}

void BM_ScanFolderFirstTime(benchmark::State& state) {
  const Fixture& f = fixture();
  const fs::path config = f.folder / "config-first";
  catalogue::Catalogue::Opened opened;
  for (auto _ : state) {
    state.PauseTiming();
    // The previous iteration's catalogue is let go before its folder is deleted, and a new one is
    // opened there, so that no file is remembered from the last scan.
    opened = {};
    fs::remove_all(config);
    opened = catalogue::Catalogue::open_in(config);
    if (!opened.catalogue) state.SkipWithError("no catalogue");
    state.ResumeTiming();
    if (scan(*opened.catalogue, f.files) != f.files.size()) state.SkipWithError("a file did not scan");
  }
  state.SetItemsProcessed(state.iterations() * PICTURES);
}
BENCHMARK(BM_ScanFolderFirstTime)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ScanFolderUnchanged(benchmark::State& state) {
  const Fixture& f = fixture();
  auto opened = catalogue::Catalogue::open_in(f.folder / "config-unchanged");
  if (!opened.catalogue) state.SkipWithError("no catalogue");
  // This untimed scan fills the catalogue, so that the timed ones meet only files it knows. Its
  // folder is not the other benchmark's, so neither depends on the other having run.
  scan(*opened.catalogue, f.files);
  for (auto _ : state)
    if (scan(*opened.catalogue, f.files) != f.files.size()) state.SkipWithError("a file did not scan");
  state.SetItemsProcessed(state.iterations() * PICTURES);
}
BENCHMARK(BM_ScanFolderUnchanged)->Unit(benchmark::kMillisecond);

}  // namespace
