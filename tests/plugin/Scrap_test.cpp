/*
 * Checks the scrap calls: putting and getting flavours, the system clipboard's view of them, and
 * the round trips through a flat byte form and through a collection. The fixture clears the scrap
 * before a test, and its Flavors() takes a snapshot by walking the scrap. The round trips compare
 * snapshots from before and after, clearing the scrap in between so that the old contents cannot
 * pass for restored ones.
 */
#include "ToolkitTestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace korvane::test
{
namespace
{

class ScrapTest : public ToolkitTest
{
  protected:
    void SetUp() override
    {
        // The base set-up resets the toolkit first; the scrap is then cleared because the tests
        // count its flavours.
        ToolkitTest::SetUp();
        ASSERT_EQ(ZeroScrap(), noErr);
    }
    std::vector<std::pair<ScrapFlavorType, std::string>> Flavors()
    {
        std::vector<std::pair<ScrapFlavorType, std::string>> out;
        // The callback is a plain function pointer, so the lambda cannot capture; it reaches the
        // local vector through this static pointer. The pointer is aimed anew on each call and
        // dangles once the function has returned.
        static std::vector<std::pair<ScrapFlavorType, std::string>>* sink;
        sink = &out;
        EXPECT_EQ(DoForEachScrapItem(
                      [](ScrapFlavorType type, int32_t size, const void* data, void*) -> OSStatus {
                          sink->emplace_back(type, std::string(static_cast<const char*>(data), size_t(size)));
                          return noErr;
                      },
                      nullptr),
                  noErr);
        return out;
    }
};

constexpr ScrapFlavorType kPict = 0x50494354; // 'PICT'

TEST_F(ScrapTest, GetPutAndContains)
{
    EXPECT_EQ(GetScrap(nullptr, kScrapFlavorTypeText, nullptr), noTypeErr);
    EXPECT_FALSE(ScrapContains(kScrapFlavorTypeText));
    ASSERT_EQ(PutScrap(5, kScrapFlavorTypeText, "hello"), noErr);
    ASSERT_EQ(PutScrap(3, kPict, "\x01\x02\x03"), noErr);
    int32_t offset = -1;
    // The result is either the flavour's size or a negative error such as noTypeErr, so one number
    // serves both. The handle may be null when just the size or offset is wanted.
    EXPECT_EQ(GetScrap(nullptr, kScrapFlavorTypeText, &offset), 5);
    EXPECT_EQ(offset, 0);
    Handle h = NewHandle(0);
    HLock(h);
    // The handle is empty and locked, so the call must grow it from 0 to 3 bytes despite the lock.
    EXPECT_EQ(GetScrap(h, kPict, nullptr), 3);
    EXPECT_EQ(std::string(*h, 3), "\x01\x02\x03");
    EXPECT_TRUE(HGetState(h) & kHandleLockedMask) << "the lock state is kept";
    DisposeHandle(h);
    EXPECT_TRUE(ScrapContains(kPict));
    // The clipboard carries them as a user of another program would see them.
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(mime->text(), "hello");
    // A flavour other than text goes out under a MIME name that ends in its type in hex, here that
    // of kPict.
    EXPECT_EQ(mime->data("application/x-korvane-scrap-50494354"), QByteArray("\x01\x02\x03"));
    ASSERT_EQ(PutScrap(0, 0x656D7074, nullptr), noErr);
    EXPECT_FALSE(ScrapContains(0x656D7074)) << "empty data counts as nothing";
}

TEST_F(ScrapTest, FlatFormRoundTrips)
{
    ASSERT_EQ(PutScrap(5, kScrapFlavorTypeText, "hello"), noErr);
    ASSERT_EQ(PutScrap(0, kPict, nullptr), noErr);
    ASSERT_EQ(PutScrap(4, 0x41424344, "\0\1\2\3"), noErr);
    auto before = Flavors();
    // The empty flavour is still listed by the walk, although ScrapContains reports such a flavour
    // as absent.
    ASSERT_EQ(before.size(), 3u);
    Handle flat = NewHandle(0);
    ASSERT_EQ(FlattenScrapToHandle(flat), noErr);
    // A record is an 8-byte header and then the data, with no padding after the odd 5 bytes: 13 +
    // 8 + 12 = 33.
    EXPECT_EQ(GetHandleSize(flat), 8 + 5 + 8 + 8 + 4) << "an empty flavour is a record of 8 bytes";
    std::string bytes(*flat, size_t(GetHandleSize(flat)));
    ASSERT_EQ(ZeroScrap(), noErr);
    EXPECT_TRUE(Flavors().empty());
    ASSERT_EQ(UnflattenDataToScrap(int32_t(bytes.size()), bytes.data()), noErr);
    EXPECT_EQ(Flavors(), before);

    // 7 bytes are fewer than one record header.
    ASSERT_EQ(UnflattenDataToScrap(7, bytes.data()), noErr);
    EXPECT_TRUE(Flavors().empty()) << "7 bytes clear the scrap and put nothing";
    // A record whose length runs past the data ends the walk.
    std::string cut = bytes.substr(0, 8 + 5 + 8 + 8 + 2);
    // The cut leaves 31 bytes: the last record announces 4 bytes but 2 remain. The two records
    // before it are still put, and the call reports no error.
    ASSERT_EQ(UnflattenDataToScrap(int32_t(cut.size()), cut.data()), noErr);
    EXPECT_EQ(Flavors().size(), 2u);
    DisposeHandle(flat);
}

TEST_F(ScrapTest, CollectionsRoundTrip)
{
    ASSERT_EQ(PutScrap(5, kScrapFlavorTypeText, "hello"), noErr);
    ASSERT_EQ(PutScrap(2, kPict, "pp"), noErr);
    auto before = Flavors();
    Collection c = nullptr;
    ASSERT_EQ(ScrapToCollection(&c), noErr);
    ASSERT_EQ(CountCollectionItems(c), 2);
    uint32_t tag = 0;
    int32_t id = 0, size = 0;
    // Collection items count from 1 in the order of the puts, so 2 is the kPict flavour and 3 is
    // out of range.
    ASSERT_EQ(GetIndexedCollectionItemInfo(c, 2, &tag, &id, &size), noErr);
    EXPECT_EQ(tag, kPict);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(GetIndexedCollectionItemInfo(c, 3, &tag, &id, &size), collectionIndexRangeErr);
    ASSERT_EQ(ZeroScrap(), noErr);
    ASSERT_EQ(CollectionToScrap(c), noErr);
    EXPECT_EQ(Flavors(), before);
    DisposeCollection(c);

    // The walk stops at the first non-zero answer and returns it.
    EXPECT_EQ(DoForEachScrapItem([](ScrapFlavorType, int32_t, const void*, void*) -> OSStatus { return -1; }, nullptr),
              -1);
}

} // namespace
} // namespace korvane::test
