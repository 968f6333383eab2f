// The texts update-pack computes itself: dates without the C library's gmtime_r, sizes for the progress line.
#include "pack_common.h"

#include <gtest/gtest.h>

namespace updater::pack {
namespace {

TEST(PackTexts, UtcDates) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "1970-01-01 00:00 UTC"},          {-1, "1969-12-31 23:59 UTC"},
      {951782400, "2000-02-29 00:00 UTC"},  {1773662400 + 59, "2026-03-16 12:00 UTC"},
      {4107542399, "2100-02-28 23:59 UTC"}, {4107542400, "2100-03-01 00:00 UTC"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(UtcText(seconds), text) << seconds;
}

TEST(PackTexts, ByteSizes) {
  EXPECT_EQ(ByteText(0), "0 bytes");
  EXPECT_EQ(ByteText(1023), "1023 bytes");
  EXPECT_EQ(ByteText(1024), "1.0 KiB");
  EXPECT_EQ(ByteText(1024 * 1024 - 1), "1024.0 KiB");
  EXPECT_EQ(ByteText(5 * 1024 * 1024 + 512 * 1024), "5.5 MiB");
}

}  // namespace
}  // namespace updater::pack
