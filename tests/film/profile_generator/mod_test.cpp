#include "profile_generator/mod.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <sstream>

#include "profile_generator/fixture_tree.hpp"
#include "support/temp_dir.hpp"

namespace talvane::profile_generator {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

struct GeneratorRun {
  MakeProfilesOutcome outcome;
  std::string out, err;
};

// A data tree: data/source with the densitometer, data/profiles, data/profiles_generated.
struct Tree {
  TempDir dir;
  fs::path source = dir / "data/source", profiles = dir / "data/profiles", output = dir / "data/profiles_generated";
  Tree() {
    fixture::write_densitometer(source);
    fs::create_directories(profiles);
    fs::create_directories(output);
  }
  GeneratorRun run(MakeProfilesOptions options = {}) const {
    std::ostringstream out, err;
    GeneratorRun r;
    r.outcome = make_profiles(source, profiles, output, options, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
  }
};

std::size_t position(const std::string& text, const std::string& part) {
  const std::size_t at = text.find(part);
  EXPECT_NE(at, std::string::npos) << part << " in\n" << text;
  return at;
}

TEST(MakeProfiles, ScanListingAndFilter) {
  Tree tree;
  const GeneratorRun empty = tree.run();
  EXPECT_EQ(empty.out, fmt::format("=== Talvane Profile Generator ===\n\nNo stocks found in {}\n", tree.source.string()));
  EXPECT_TRUE(empty.outcome.succeeded());

  fixture::write_stock(tree.source, "p1", "paper");
  const fs::path broken = fixture::write_stock(tree.source, "broken", "paper");
  write_text(broken / "manifest.toml", "type = \"paper\"\n");
  fs::create_directories(tree.source / "paper" / "no_manifest");
  write_text(tree.source / "paper" / "stray.txt", "x");
  const GeneratorRun filtered = tree.run({.stock = "p2"});
  EXPECT_EQ(filtered.err, fmt::format("Warning: failed to load {}: Failed to parse {}: missing field `name`\n",
                                      (broken / "manifest.toml").string(), (broken / "manifest.toml").string()));
  EXPECT_EQ(filtered.out, "=== Talvane Profile Generator ===\n\nFound 1 stock(s):\n  p1 \u2014 Stock p1 (paper)\n\n"
                          "No stock matching 'p2' found.\n");
  EXPECT_TRUE(filtered.outcome.succeeded());
}

TEST(MakeProfiles, ChainsByKindVariantsAndTheSkipTest) {
  Tree tree;
  // Papers are processed first whatever the scan order; the negative borrows its dyes from a folder
  // that is not a stock (no manifest).
  fixture::write_stock(tree.source, "s1", "positive");
  fixture::write_stock(tree.source, "n1", "negative", "target_paper = \"p1\"\ndye_density_cmy_donor = \"dyes\"\n");
  const fs::path dyes = fixture::write_stock(tree.source, "dyes", "negative");
  fs::remove(dyes / "manifest.toml");
  fixture::write_stock(tree.source, "p1", "paper");

  // The negative's target paper is no library profile: its correction fails and it keeps
  // its uncorrected variant.
  const GeneratorRun first = tree.run();
  EXPECT_TRUE(first.outcome.succeeded()) << first.err;
  EXPECT_EQ(first.err, "  ERROR in gray ramp correction: Stock 'p1' not found\n");
  EXPECT_NE(first.out.find("Found 3 stock(s):\n"), std::string::npos);
  EXPECT_NE(first.out.find("\n\nSummary: 3 to generate, 0 skipped\n\n--- Generating paper profile: p1 ---\n"),
            std::string::npos)
      << first.out;
  const std::size_t paper = position(first.out, "--- Generating paper profile: p1 ---");
  const std::size_t negative = position(first.out, "--- Generating negative profile: n1 ---");
  const std::size_t positive = position(first.out, "--- Generating positive profile: s1 ---");
  EXPECT_LT(paper, negative);
  EXPECT_LT(negative, positive);
  position(first.out, "  Wrote: " + (tree.output / "p1_uc.json").string() + "\n  Paper profile processing complete!\n");
  position(first.out, "  Wrote: " + (tree.output / "n1_au.json").string() +
                          "\n\n  --- Applying gray ramp correction ---\n"
                          "  Correcting negative curves with gray ramp (paper=p1)...\n"
                          "  Negative profile processing complete!\n");
  position(first.out, "  Wrote: " + (tree.output / "s1_u.json").string() + "\n  Positive profile processing complete!\n");
  EXPECT_TRUE(first.out.ends_with("\n\n=== Done ===\n"));
  EXPECT_FALSE(fs::exists(tree.output / "n1_u.json"));
  EXPECT_FALSE(fs::exists(tree.output / "n1_auc.json"));

  // Without its bare-id file a stock does not count as done; --stock still lists all.
  for (const char* id : {"p1", "n1"}) write_text(tree.profiles / (std::string(id) + ".json"), "{}");
  const GeneratorRun only_s1 = tree.run({.stock = "s1"});
  EXPECT_NE(only_s1.out.find("Found 3 stock(s):\n"), std::string::npos);
  EXPECT_NE(only_s1.out.find("\n\nSummary: 1 to generate, 0 skipped\n\n--- Generating positive profile: s1 ---\n"),
            std::string::npos)
      << only_s1.out;

  write_text(tree.output / "s1.json", "{}");
  // The negative counts as done only with its corrected variant.
  const GeneratorRun without_corrected = tree.run({.stock = "n1"});
  EXPECT_NE(without_corrected.out.find("\nSummary: 1 to generate, 0 skipped\n"), std::string::npos)
      << without_corrected.out;
  write_text(tree.output / "n1_auc.json", "{}");
  const GeneratorRun second = tree.run();
  // Kind folders are scanned negative, positive, paper.
  EXPECT_TRUE(second.out.ends_with("Skipping n1 \u2014 all profiles already exist\n"
                                   "Skipping s1 \u2014 all profiles already exist\n"
                                   "Skipping p1 \u2014 all profiles already exist\n"
                                   "\nSummary: 0 to generate, 3 skipped\n\n"
                                   "Nothing to do. Use --force to regenerate existing profiles.\n"))
      << second.out;
  EXPECT_TRUE(second.outcome.succeeded());
}

TEST(MakeProfiles, FailedStocksAreReportedAndCounted) {
  Tree tree;
  const fs::path p1 = fixture::write_stock(tree.source, "p1", "paper");
  fs::remove(p1 / "dye_density_y.csv");
  const fs::path p2 = fixture::write_stock(tree.source, "p2", "paper");
  write_text(p2 / "manifest.toml", "name = \"P2\"\ntype = \"paper\"\nuse = \"still\"\nantihalation = \"no\"\n"
                                   "densitometer = \"none\"\nreference_illuminant = \"TH-KG3\"\n");
  fixture::write_stock(tree.source, "p3", "paper");

  const GeneratorRun run = tree.run();
  EXPECT_EQ(run.outcome.failed, 2u);
  EXPECT_FALSE(run.outcome.succeeded());
  position(run.err, "  ERROR loading data: Failed to read " + (p1 / "dye_density_y.csv").string() + ": ");
  position(run.err, "  ERROR loading densitometer: Failed to read " +
                        (tree.source / "densitometer" / "none" / "responsivity_r.csv").string());
  EXPECT_EQ(run.out.find("Warning"), std::string::npos);
  EXPECT_TRUE(fs::exists(tree.output / "p3_uc.json"));
  EXPECT_NE(run.out.find("\n=== Done ===\n"), std::string::npos);
}

TEST(MakeProfiles, AKindOutsideTheThreeStopsTheRunAtItsFit) {
  Tree tree;
  fixture::write_stock(tree.source, "s1", "positive");
  // Listed from the positive folder; its files are looked up at the root for its kind.
  const fs::path odd = fixture::write_stock(tree.source, "odd", "positive");
  write_text(odd / "manifest.toml",
             "name = \"Odd\"\ntype = \"reversal\"\nuse = \"still\"\nantihalation = \"strong\"\n"
             "densitometer = \"dens\"\nreference_illuminant = \"D55\"\n");
  fs::copy(odd, tree.source / "odd");

  const GeneratorRun run = tree.run();
  EXPECT_TRUE(run.outcome.stopped);
  EXPECT_FALSE(run.outcome.succeeded());
  EXPECT_NE(run.out.find("  odd \u2014 Odd (reversal)\n"), std::string::npos);
  position(run.out, "--- Generating negative profile: odd ---");
  EXPECT_EQ(run.err, "  ERROR: unknown stock type 'reversal'\n");
  EXPECT_EQ(run.out.find("Generating positive"), std::string::npos);
  EXPECT_EQ(run.out.find("=== Done ==="), std::string::npos);
}

// The program in `cwd` with the file size limited to `limit_bytes`; returns the wait
// status.
int run_program_in(const fs::path& cwd, const std::vector<std::string>& args, rlim_t limit_bytes) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    const rlimit limit{limit_bytes, limit_bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_DFL);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<std::string> copy = args;
    std::vector<char*> argv{const_cast<char*>(TALVANE_PROGRAM)};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(TALVANE_PROGRAM, argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

// The file-size limit stops the write halfway: the write fails with its error (the
// program no longer ends by the limit's signal), and neither the profile nor a temporary
// file is left to count as done.
TEST(MakeProfilesMode, AWriteStoppedHalfwayLeavesNothingThatCountsAsDone) {
  Tree tree;
  fixture::write_stock(tree.source, "p1", "paper");
  write_text(tree.profiles / "p1.json", "{}");  // only the generated variant is missing

  const int stopped = run_program_in(tree.dir.path(), {"--make-profiles"}, 16 * 1024);
  ASSERT_TRUE(WIFEXITED(stopped)) << stopped;
  EXPECT_FALSE(fs::exists(tree.output / "p1_uc.json"));
  EXPECT_TRUE(!fs::exists(tree.output) || fs::is_empty(tree.output)) << "no temporary file is left";

  const GeneratorRun rerun = tree.run();
  EXPECT_NE(rerun.out.find("Summary: 1 to generate, 0 skipped"), std::string::npos) << rerun.out;
  EXPECT_TRUE(fs::exists(tree.output / "p1_uc.json"));
}

TEST(MakeProfilesMode, ExitStatus) {
  Tree tree;
  fixture::write_stock(tree.source, "p1", "paper");
  write_text(tree.profiles / "p1.json", "{}");
  write_text(tree.output / "p1_uc.json", "{}");
  const auto status_of = [&](const fs::path& cwd, std::vector<std::string> args) {
    const int status = run_program_in(cwd, args, RLIM_INFINITY);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(status_of(tree.dir.path(), {"--make-profiles"}), 0);  // everything skipped
  // A stock that fails leaves the run's status at 0, and the good stock beside it is made.
  fixture::write_stock(tree.source, "p2", "paper");
  fs::remove(tree.source / "paper" / "p1" / "log_sensitivity_g.csv");
  EXPECT_EQ(status_of(tree.dir.path(), {"--make-profiles", "--force"}), 0);
  EXPECT_TRUE(fs::exists(tree.output / "p2_uc.json"));
  EXPECT_EQ(status_of(tree.source, {"--make-profiles"}), 1);  // no data/source there
  // A kind outside the three stops the run at its fit, before the stocks after it: 1.
  const fs::path odd = fixture::write_stock(tree.source, "odd", "positive");
  write_text(odd / "manifest.toml",
             "name = \"Odd\"\ntype = \"reversal\"\nuse = \"still\"\nantihalation = \"strong\"\n"
             "densitometer = \"dens\"\nreference_illuminant = \"D55\"\n");
  fs::copy(odd, tree.source / "odd");  // its kind's measurements are looked up there
  EXPECT_EQ(status_of(tree.dir.path(), {"--make-profiles", "--force"}), 1);
}

}  // namespace
}  // namespace talvane::profile_generator
