/*
 * Checks that CopyFixture makes a writable copy of the same size as the original, and skips when
 * the fixture is not there.
 */
#include "support/Fixtures.h"

#include <fstream>

using namespace korvane::test;

TEST(Fixtures, CopyIsWritableAndLeavesOriginal)
{
    SKIP_WITHOUT_FIXTURE("peer-corpus/no-tags.mp3");
    TempDir dir;
    fs::path copy = CopyFixture("peer-corpus/no-tags.mp3", dir.path());
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(fs::file_size(copy), fs::file_size(FixturesDir() / "peer-corpus/no-tags.mp3"));
    std::ofstream out(copy, std::ios::app);
    EXPECT_TRUE(out.good());
}
