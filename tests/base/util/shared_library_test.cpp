#include "util/shared_library.hpp"

#include <zlib.h>

#include <gtest/gtest.h>

namespace talvane {
namespace {

TEST(SharedLibrary, BindsFunctionsByNameAndNamesWhatIsMissing) {
  auto zlib = SharedLibrary::open("libz.so.1");
  ASSERT_TRUE(zlib) << zlib.error();
  decltype(&::zlibVersion) version = nullptr;
  decltype(&::crc32) checksum = nullptr;
  SharedLibrary::Binder bind(*zlib);
  bind(version, "zlibVersion");
  bind(checksum, "crc32");
  ASSERT_TRUE(bind.status()) << bind.status().error();
  // The library this test links, reached through the pointers.
  EXPECT_STREQ(version(), ::zlibVersion());
  const unsigned char bytes[] = "film";
  EXPECT_EQ(checksum(0, bytes, 4), ::crc32(0, bytes, 4));

  decltype(&::zlibVersion) absent = nullptr;
  bind(absent, "talvane_no_such_function");
  bind(version, "talvane_nor_this_one");
  EXPECT_EQ(absent, nullptr);
  ASSERT_FALSE(bind.status());
  EXPECT_EQ(bind.status().error(), "libz.so.1 has no function talvane_no_such_function");
}

TEST(SharedLibrary, ALibraryThatIsNotThereIsAnErrorNamingIt) {
  auto missing = SharedLibrary::open("libtalvane-not-installed.so.9");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("libtalvane-not-installed.so.9 could not be loaded: ")) << missing.error();
}

}  // namespace
}  // namespace talvane
