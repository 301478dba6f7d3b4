/*
 * Tests the volume calls against FakeVolumes, which offers four volumes in a fixed order and is
 * built anew in each test that needs it. Outputs are often preset to values such as 77, 99 or -7,
 * so that one left alone can be told from one written. The free space arithmetic is checked on
 * plain numbers first, and the calls that read a volume are then compared with statvfs on the
 * Media folder. The unknown reference -99 drives the error paths, where some calls return an error
 * code and others only -1, 0 or false.
 */
#include "utility/Volumes.h"

#include "utility/Versions.h"

#include "support/FileRefHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace korvane::test;

namespace
{

// The volumes are expected to be walked in this order, so Backup is the last one reached.
constexpr int16_t kRoot = FakeVolumes::kRoot, kMedia = FakeVolumes::kMedia, kShare = FakeVolumes::kShare,
                  kBackup = FakeVolumes::kBackup;

uint32_t CreationDateOf(int16_t vRefNum)
{
    // The block starts zeroed, so there is no name and no index, and the volume is chosen by
    // ioVRefNum alone.
    HParamBlockRec pb{};
    pb.volumeParam.ioVRefNum = vRefNum;
    EXPECT_EQ(PBHGetVInfoSync(&pb), noErr);
    return pb.volumeParam.ioVCrDate;
}

} // namespace

TEST(VolumesLib, ReferenceNumbersAndNames)
{
    FakeVolumes vols;
    const int16_t expected[] = {kRoot, kMedia, kShare, kBackup};
    const char* names[] = {"Root", "Media", "share", "Backup"};
    for (int16_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        int16_t vRefNum = 0;
        // Volume indexes count from 1, so i = 0 asks for index 1, the root.
        ASSERT_EQ(GetIndexedVolumeReference(static_cast<int16_t>(i + 1), &vRefNum), noErr);
        EXPECT_EQ(vRefNum, expected[i]);
        Str255 name;
        ASSERT_EQ(GetVolumeName(vRefNum, name), noErr);
        EXPECT_EQ(Pascal(name), names[i]);
    }
    int16_t vRefNum = 77;
    // Past the last volume the answer is nsvErr, while index 0 is a bad parameter. Neither call
    // touches the output, which keeps its 77.
    EXPECT_EQ(GetIndexedVolumeReference(5, &vRefNum), nsvErr);
    EXPECT_EQ(GetIndexedVolumeReference(0, &vRefNum), paramErr);
    EXPECT_EQ(vRefNum, 77);
    Str255 name;
    EXPECT_EQ(GetVolumeName(-99, name), nsvErr);

    struct ByName {
        const char* name;
        OSErr status;
        int16_t vRefNum;
    };
    // A trailing colon and the case of letters do not matter. An unknown name and an empty one
    // fail with different codes, and both set the reference to 0.
    const ByName cases[] = {
        {"Media", noErr, kMedia},    {"Media:", noErr, kMedia}, {"mEDIA", noErr, kMedia},
        {"Backup:", noErr, kBackup}, {"Nowhere", nsvErr, 0},    {"", paramErr, 0},
    };
    for (const ByName& c : cases) {
        SCOPED_TRACE(c.name);
        vRefNum = 77;
        // The temporary made by P lives until the end of the full expression, so its data stays
        // valid during the call.
        EXPECT_EQ(GetVolumeRefFromName(P(c.name).data(), &vRefNum), c.status);
        EXPECT_EQ(vRefNum, c.vRefNum); // written in every case
    }

    int16_t real = 77;
    // With no name the reference decides; with a name and reference 0 the name does, whatever its
    // case.
    ASSERT_EQ(GetTrueVolumeReference(nullptr, kShare, &real), noErr);
    EXPECT_EQ(real, kShare);
    ASSERT_EQ(GetTrueVolumeReference(P("backup").data(), 0, &real), noErr);
    EXPECT_EQ(real, kBackup);
    EXPECT_EQ(GetTrueVolumeReference(nullptr, -99, &real), nsvErr);
}

TEST(VolumesLib, VolumeListStopsAtItsCapacity)
{
    FakeVolumes vols;
    struct Case {
        int32_t capacity;
        int32_t count;
    };
    // The count goes in as the capacity of the list and comes out as the number of entries
    // written: 2 cuts the list short, 10 yields the 4 volumes there are, and a negative capacity
    // counts as 0.
    const Case cases[] = {{2, 2}, {4, 4}, {10, 4}, {0, 0}, {-3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        // Twelve slots exceed the largest capacity tried, so an entry written too far lands inside
        // the vector and shows up as something other than 99.
        std::vector<int16_t> list(12, 99);
        int32_t count = c.capacity;
        ASSERT_EQ(GetVolumeReferenceList(list.data(), &count), noErr);
        EXPECT_EQ(count, c.count);
        const int16_t order[] = {kRoot, kMedia, kShare, kBackup};
        for (int32_t i = 0; i < c.count; ++i)
            EXPECT_EQ(list[static_cast<size_t>(i)], order[i]);
        EXPECT_EQ(list[static_cast<size_t>(c.count)], 99); // nothing past the count
    }
    int32_t count = 2;
    EXPECT_EQ(GetVolumeReferenceList(nullptr, &count), paramErr);
    EXPECT_EQ(GetVolumeReferenceList(nullptr, nullptr), paramErr);
}

TEST(VolumesLib, NamedAndDatedVolumeSearch)
{
    FakeVolumes vols;
    const uint32_t rootDate = CreationDateOf(kRoot);
    const uint32_t mediaDate = CreationDateOf(kMedia);
    // The table below looks for the root by its date alone, which works only while no other volume
    // shares that date.
    ASSERT_NE(rootDate, mediaDate);
    ASSERT_NE(rootDate, CreationDateOf(kBackup));
    ASSERT_NE(rootDate, CreationDateOf(kShare));

    // A name that matches settles the search, even against another date. With an unknown name the
    // date decides, and without a date the last volume walked is returned. A missing name fails
    // whatever the date.
    struct Case {
        const char* what;
        const char* name; // NULL: none
        uint32_t date;
        OSErr status;
        int16_t vRefNum;
    };
    const Case cases[] = {
        {"second volume by name", "Media", 0, noErr, kMedia},
        {"name ignoring case", "SHARE", 0, noErr, kShare},
        {"name and its date", "Media", mediaDate, noErr, kMedia},
        {"name with another date: the name wins over the date", "Media", rootDate, noErr, kMedia},
        {"unknown name, no date: the last volume walked", "Nowhere", 0, noErr, kBackup},
        {"unknown name, a date: the volume of that date", "Nowhere", rootDate, noErr, kRoot},
        {"unknown name and date", "Nowhere", 12345, nsvErr, 0},
        {"no name", nullptr, 0, nsvErr, 0},
        {"no name, a date", nullptr, rootDate, nsvErr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int16_t vRefNum = 0;
        EXPECT_EQ(FindNamedDatedVolume(c.name ? P(c.name).data() : nullptr, c.date, &vRefNum), c.status);
        EXPECT_EQ(vRefNum, c.vRefNum);
    }
    // The output is optional: a caller may ask only whether the volume exists.
    EXPECT_EQ(FindNamedDatedVolume(P("Media").data(), 0, nullptr), noErr);
}

TEST(VolumesLib, FreeSpaceArithmetic)
{
    using namespace korvane::volumes;
    const uint64_t GB = 1ull << 30;
    struct Space {
        uint64_t free;
        int32_t bytes;
        int32_t kiloBytes;
    };
    // Sizes above 0xFFFFFFFE are held at that value, which reads as -2 and so stays distinct from
    // the -1 of a failed query. 1 GB is 0x40000000 bytes, or 0x100000 once divided by 1024. From 3
    // GB on, where the byte figure is negative as a signed number, the kilobyte figure equals it.
    const Space spaces[] = {
        {0, 0, 0},
        {GB, 0x40000000, 0x100000},
        {3 * GB, static_cast<int32_t>(0xC0000000u), static_cast<int32_t>(0xC0000000u)}, // negative, unchanged
        {4 * GB - 1, static_cast<int32_t>(0xFFFFFFFEu), static_cast<int32_t>(0xFFFFFFFEu)},
        {100 * GB, static_cast<int32_t>(0xFFFFFFFEu), static_cast<int32_t>(0xFFFFFFFEu)}, // no wrap to a small figure
    };
    for (const Space& s : spaces) {
        SCOPED_TRACE(s.free);
        EXPECT_EQ(FreeBytes32(s.free), s.bytes);
        EXPECT_EQ(FreeKiloBytes32(s.free), s.kiloBytes);
    }

    struct Need {
        int64_t free, block;
        int32_t needed;
        int32_t answer, shortfall;
    };
    // One block is held back and the need must be strictly smaller than the rest. 10000 - 4096
    // leaves 5904: a need of 5904 is refused with shortfall 0, 5903 is granted, and 6000 falls
    // short by 96. With 100 bytes free the rest is -3996, and the shortfall is held at INT32_MAX
    // where the sum would overflow.
    const Need needs[] = {
        {10000, 4096, 10000 - 4096, 0, 0}, // exactly the free space minus one block
        {10000, 4096, 10000 - 4097, 1, 0},
        {10000, 4096, 6000, 0, 96},
        {-1, -1, 1, 0, 1}, // the volume could not be read
        {100, 4096, INT32_MAX, 0, INT32_MAX},
        {int64_t(8) * int64_t(GB), 4096, INT32_MAX, 1, 0},
    };
    for (const Need& n : needs) {
        SCOPED_TRACE(n.needed);
        int32_t shortfall = -7;
        EXPECT_EQ(DiskSpaceAvailable(n.free, n.block, n.needed, &shortfall), n.answer);
        EXPECT_EQ(shortfall, n.shortfall);
        EXPECT_EQ(DiskSpaceAvailable(n.free, n.block, n.needed, nullptr), n.answer);
    }
}

TEST(VolumesLib, FreeSpaceAndBlockSizeOfARealVolume)
{
    FakeVolumes vols;
    // The word struct is needed here, because the function statvfs hides the type of the same
    // name.
    struct statvfs sv {
    };
    ASSERT_EQ(statvfs(vols.media().c_str(), &sv), 0);
    uint64_t bytes = 0, kiloBytes = 0;
    ASSERT_EQ(FSGetVolumeFreeSpaceBytes(kMedia, &bytes), noErr);
    ASSERT_EQ(FSGetVolumeFreeSpaceKiloBytes(kMedia, &kiloBytes), noErr);
    const uint64_t statFree = uint64_t(sv.f_bavail) * sv.f_frsize;
    const uint64_t slack = 256ull << 20; // other programs write while this runs
    // The smaller value is taken from the larger, as an unsigned difference the other way round
    // would wrap to a huge number.
    EXPECT_LT(bytes > statFree ? bytes - statFree : statFree - bytes, slack);
    EXPECT_LT((kiloBytes << 10) > bytes ? (kiloBytes << 10) - bytes : bytes - (kiloBytes << 10), slack);
    if (HasLargeVolumeSupport())
        EXPECT_EQ(GetVolumeAllocationBlockSize(kMedia), static_cast<int32_t>(sv.f_frsize));
    else
        EXPECT_GT(GetVolumeAllocationBlockSize(kMedia), 0);
    // The limit lies 1 GB above the 4 GB at which the 32-bit figures saturate, so writes by other
    // programs between the calls do not upset the comparison.
    if (bytes > 5 * (1ull << 30)) {
        EXPECT_EQ(GetVolumeFreeSpaceBytes(kMedia), static_cast<int32_t>(0xFFFFFFFEu));
        EXPECT_EQ(GetVolumeFreeSpaceKiloBytes(kMedia), static_cast<int32_t>(0xFFFFFFFEu));
    }
    int32_t shortfall = -7;
    EXPECT_EQ(IsDiskSpaceAvailable(kMedia, 1, &shortfall), 1);
    EXPECT_EQ(shortfall, 0);

    EXPECT_EQ(GetVolumeFreeSpaceBytes(-99), -1);
    EXPECT_EQ(GetVolumeFreeSpaceKiloBytes(-99), -1);
    EXPECT_EQ(GetVolumeAllocationBlockSize(-99), -1);
    EXPECT_EQ(FSGetVolumeFreeSpaceBytes(-99, &bytes), nsvErr);
    EXPECT_EQ(FSGetVolumeFreeSpaceBytes(kMedia, nullptr), paramErr);
    EXPECT_EQ(FSGetVolumeFreeSpaceKiloBytes(kMedia, nullptr), paramErr);
    // An unreadable volume reports -1 for both free space and block size, which leaves -1 - (-1) =
    // 0 bytes, so a need of 1 falls short by 1.
    EXPECT_EQ(IsDiskSpaceAvailable(-99, 1, &shortfall), 0);
    EXPECT_EQ(shortfall, 1);
}

TEST(VolumesLib, VolumeStates)
{
    FakeVolumes vols;
    struct Case {
        int16_t vRefNum;
        bool locked, network;
    };
    const Case cases[] = {
        {kMedia, false, false},
        {kShare, false, true},
        {kBackup, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vRefNum);
        // 9 is neither true nor false as the calls would write it. The rows compare flag != 0,
        // since any non-zero Boolean counts as true.
        Boolean flag = 9;
        ASSERT_EQ(IsVolumeLocked(c.vRefNum, &flag), noErr);
        EXPECT_EQ(flag != 0, c.locked);
        ASSERT_EQ(IsNetworkVolume(c.vRefNum, &flag), noErr);
        EXPECT_EQ(flag != 0, c.network);
        EXPECT_FALSE(IsVolumeEjected(c.vRefNum));
    }
    // The temporary folders lie on a file system of long names (the test machine's).
    struct statvfs sv {
    };
    ASSERT_EQ(statvfs(vols.media().c_str(), &sv), 0);
    Boolean plus = 9;
    ASSERT_EQ(FSIsHFSPlusVolume(kMedia, &plus), noErr);
    EXPECT_EQ(plus != 0, sv.f_namemax >= 255);

    Boolean flag = 9;
    EXPECT_EQ(IsVolumeLocked(kMedia, nullptr), paramErr);
    EXPECT_EQ(IsVolumeLocked(-99, &flag), nsvErr);
    EXPECT_EQ(IsNetworkVolume(-99, &flag), nsvErr);
    EXPECT_EQ(FSIsHFSPlusVolume(-99, &flag), nsvErr);
    // None of the three failed calls above wrote to the flag.
    EXPECT_EQ(flag, 9);
    EXPECT_FALSE(IsVolumeEjected(-99));
}

TEST(VolumesLib, MountInformation)
{
    FakeVolumes vols;
    int16_t size = 0;
    ASSERT_EQ(FSGetVolMountInfoSize(nullptr, kShare, &size), noErr);
    ASSERT_GE(size, 18);
    int16_t byName = 0;
    ASSERT_EQ(FSGetVolMountInfoSize(P("share").data(), 0, &byName), noErr);
    EXPECT_EQ(byName, size);

    // Eight spare bytes of 0xEE follow the record, so that a write past the given size can be
    // seen.
    std::vector<uint8_t> record(static_cast<size_t>(size) + 8, 0xEE);
    ASSERT_EQ(FSGetVolMountInfo(nullptr, kShare, record.data(), static_cast<uint32_t>(size)), noErr);
    uint16_t length = 0, server = 0;
    uint32_t media = 0;
    // The fields are copied out because the 4-byte one at offset 2 is not aligned for a direct
    // read. The value at offset 14 is itself an offset, counted from the start of the record, to a
    // length-prefixed string.
    std::memcpy(&length, &record[0], 2);
    std::memcpy(&media, &record[2], 4);
    std::memcpy(&server, &record[14], 2);
    EXPECT_EQ(length, static_cast<uint16_t>(size));
    EXPECT_EQ(media, 0x6166706Du);
    ASSERT_LT(server, length);
    EXPECT_EQ(Pascal(&record[server]), "server");
    EXPECT_EQ(record[static_cast<size_t>(size)], 0xEE); // nothing past the record

    std::vector<uint8_t> small(4, 0xEE);
    // A buffer too small for the record is refused before the first byte is written.
    EXPECT_EQ(FSGetVolMountInfo(nullptr, kShare, small.data(), static_cast<uint32_t>(small.size())), paramErr);
    EXPECT_EQ(small[0], 0xEE);
    // Only a network volume has mount information; the local one is refused as unsupported, not as
    // unknown.
    EXPECT_EQ(FSGetVolMountInfoSize(nullptr, kMedia, &size), errFSOperationNotSupported);
    EXPECT_EQ(FSGetVolMountInfo(nullptr, kMedia, record.data(), 512), errFSOperationNotSupported);
    EXPECT_EQ(FSGetVolMountInfoSize(P("Nowhere").data(), 0, &size), nsvErr);
    EXPECT_EQ(FSGetVolMountInfoSize(nullptr, kShare, nullptr), paramErr);
}

TEST(VolumesLib, VolumesOfOpenFiles)
{
    FakeVolumes vols;
    // The unnamed stream is closed at the end of the statement, so the file is complete before it
    // is opened again.
    std::ofstream(vols.media() / "Song.mp3") << "x";
    const int fd = open((vols.media() / "Song.mp3").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The descriptor itself serves as the file reference number and has to fit into an int16_t.
    ASSERT_LT(fd, 32768);
    EXPECT_EQ(FindVolumeReferenceNumber(static_cast<int16_t>(fd)), kMedia);
    int16_t vRefNum = 0;
    ASSERT_EQ(FileRefToVolumeRef(static_cast<int16_t>(fd), &vRefNum), noErr);
    EXPECT_EQ(vRefNum, kMedia);
    close(fd);
    // No file may be opened between the close and these checks, since the system would hand out
    // the same number again. One call reports a closed file as volume 0, the other as rfNumErr.
    EXPECT_EQ(FindVolumeReferenceNumber(static_cast<int16_t>(fd)), 0);
    EXPECT_EQ(FileRefToVolumeRef(static_cast<int16_t>(fd), &vRefNum), rfNumErr);
    EXPECT_EQ(FindVolumeReferenceNumber(-1), 0);
    EXPECT_EQ(FileRefToVolumeRef(-1, &vRefNum), paramErr);
}
