#include "engine/PropertyList.h"
#include "engine/StatusNames.h"
#include "support/Fixtures.h"
#include "support/SaveRefusals.h"
#include "tags/FileUpdate.h"
#include "tags/MediaFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

struct Entry {
    int32_t code;
    const char* name;
};

const Entry kTable[] = {
#define KORVANE_STATUS_NAME(code, name) {static_cast<int32_t>(code), name},
#include "utility/plat/StatusNames.inc"
};

std::string SystemText(int code)
{
    char buf[256];
    // GNU strerror_r may return a static text instead of filling buf.
    return std::string(strerror_r(code, buf, sizeof(buf)));
}

TEST(StatusNames, TableIsCompleteAndUnambiguous)
{
    EXPECT_EQ(std::size(kTable), 337u);
    std::set<int32_t> codes;
    std::set<std::string> names;
    for (const Entry& e : kTable) {
        codes.insert(e.code);
        names.insert(e.name);
        EXPECT_STREQ(GetErrorString(e.code, nullptr, 0), e.name) << e.code;
    }
    EXPECT_EQ(codes.size(), 337u);
    EXPECT_EQ(names.size(), 337u);
}

TEST(StatusNames, NamesOfEachFamily)
{
    struct {
        int32_t code;
        const char* name;
    } cases[] = {
        {0, "no error"},
        {1, "in-progress/waiting"},
        {-1, "catch-all unknown error"},
        {kSkipErr, "kSkipErr"},
        {-6757, "kSkipErr"},
        {-6705, "kParamErr"},
        {-6700, "kUnknownErr"},
        {-6769, "kOrderErr"},
        {-6771, "kAlreadyExistsErr"},
        {-2, "kACPBadRequestErr"},
        {-29, "kACPIncorrectFWErr"},
        {-65537, "mStatus_UnknownErr"},
        {-65562, "mStatus_TransientErr"},
        {-65786, "mStatus_ConnPending"},
        {-65792, "mStatus_MemFree"},
        {-100043, "kXMLNotFoundErr"},
        {-130587, "kXMLNonRootElementErr"},
        {-200034, "kRSPPasswordRequiredErr - 0x22 OBSOLETE"},
        {-200128, "kRSPCanceledErr - 0x02 Async"},
        {-409057, "kRSPSizeErr"},
        {static_cast<int32_t>(0xDC000001u), "kOSReturnError"},
        {static_cast<int32_t>(0xDC00400Au), "kOSMetaClassDuplicateClass"},
        {-536870911, "kIOReturnInvalid"},
        {static_cast<int32_t>(0xE00002BCu), "kIOReturnError"},
        {static_cast<int32_t>(0xE00002C2u), "kIOReturnBadArgument"},
        {static_cast<int32_t>(0xE00002CAu), "kIOReturnIOError"},
        {static_cast<int32_t>(0xE00002CCu), "kIOReturnCannotLock"},
        {static_cast<int32_t>(0xE00002DBu), "kIOReturnNoSpace"},
        {static_cast<int32_t>(0xE00002DDu), "kIOReturnPortExists"},
        {static_cast<int32_t>(0xE00002F0u), "kIOReturnNotFound"},
        {static_cast<int32_t>(0xE0004001u), "kIOUSBCRCErr"},
        {static_cast<int32_t>(0xE0004061u), "kIOUSBUnknownPipeErr"},
        {static_cast<int32_t>(0xE0008010u), "kIOFireWireResponseBase"},
        {static_cast<int32_t>(0xE00087D2u), "kIOFWMessageTopologyChanged"},
        {static_cast<int32_t>(0xE0020004u), "kIOBluetoothHCIPowerStatesNotSupported"},
        {0x400, "MACH_MSG_VM_KERNEL"},
        {0x2000, "MACH_MSG_IPC_SPACE"},
        {0x10000015, "MACH_SEND_INVALID_RT_OOL_SIZE"},
        {0x10004011, "MACH_RCV_IN_PROGRESS_TIMED"},
    };
    for (auto& c : cases)
        EXPECT_STREQ(GetErrorString(c.code, nullptr, 0), c.name) << c.code;
}

TEST(StatusNames, GapsInTheTableGiveTheSystemText)
{
    // -6770, 2 and the two skipped driver codes have no name.
    for (int32_t code : {-6770, 2, static_cast<int32_t>(0xE00002CBu), static_cast<int32_t>(0xE00002DCu)}) {
        EXPECT_EQ(GetErrorName(code), nullptr) << code;
        EXPECT_EQ(std::string(GetErrorString(code, nullptr, 0)), SystemText(code)) << code;
        char buf[256];
        EXPECT_EQ(GetErrorString(code, buf, sizeof(buf)), buf);
        EXPECT_EQ(std::string(buf), SystemText(code)) << code;
    }
    EXPECT_EQ(std::string(GetErrorString(ENOENT, nullptr, 0)), SystemText(ENOENT));
}

TEST(StatusNames, CopiesIntoCallerBuffer)
{
    char buf[16];
    std::memset(buf, 'x', sizeof(buf));
    EXPECT_EQ(GetErrorString(-6705, buf, 5), buf);
    EXPECT_EQ(std::string(buf, 5), std::string("kPar\0", 5));
    EXPECT_EQ(buf[5], 'x');

    std::memset(buf, 'x', sizeof(buf));
    EXPECT_EQ(GetErrorString(-6705, buf, 1), buf);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], 'x');

    std::memset(buf, 'x', sizeof(buf));
    const char* text = GetErrorString(-6705, buf, 0);
    EXPECT_NE(text, buf);
    EXPECT_STREQ(text, "kParamErr");
    EXPECT_EQ(buf[0], 'x');

    // Unknown codes are clipped the same way.
    std::memset(buf, 'x', sizeof(buf));
    GetErrorString(2, buf, 4);
    EXPECT_EQ(std::string(buf), SystemText(2).substr(0, 3));
    EXPECT_EQ(buf[4], 'x');

    EXPECT_STREQ(GetErrorString(-6757, buf, sizeof(buf)), "kSkipErr");
}

TEST(StatusNames, ThreadsKeepTheirOwnText)
{
    // Each thread asks for the system text of its own code without a buffer; the
    // answers must not bleed into one another.
    std::vector<int> codes = {ENOENT, EIO, EACCES, ENOSPC, EROFS, -6770, 3};
    std::vector<std::string> expected;
    for (int c : codes)
        expected.push_back(SystemText(c));
    std::vector<int> failures(codes.size(), 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < codes.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 2000; ++k) {
                const char* text = GetErrorString(codes[t], nullptr, 0);
                if (expected[t] != text)
                    ++failures[t];
                if (std::strcmp(GetErrorString(-6757, nullptr, 0), "kSkipErr") != 0)
                    ++failures[t];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (size_t t = 0; t < codes.size(); ++t)
        EXPECT_EQ(failures[t], 0) << codes[t];
}

} // namespace

// Messages to a user: the platform's file codes get their constant's names, and the statuses users
// meet a sentence of their cause; a web request reads kParamErr and kFormatErr as its address.
TEST(StatusNames, MessagesNameTheCauseOfTheStatusesUsersMeet)
{
    EXPECT_EQ(StatusNameForMessage(fnfErr), "fnfErr");
    EXPECT_EQ(StatusNameForMessage(dskFulErr), "dskFulErr");
    EXPECT_EQ(StatusNameForMessage(kParamErr), "kParamErr");
    EXPECT_EQ(StatusNameForMessage(ENOSPC), SystemText(ENOSPC));

    const char* none = nullptr;
    struct {
        OSStatus status;
        const char* file;    // the key for a file operation
        const char* request; // the key for a web request
    } cases[] = {
        {fnfErr, "kStatusCauseFileGoneKey", "kStatusCauseFileGoneKey"},
        {dirNFErr, "kStatusCauseFileGoneKey", "kStatusCauseFileGoneKey"},
        {ENOENT, "kStatusCauseFileGoneKey", "kStatusCauseFileGoneKey"},
        {permErr, "kStatusCauseNoPermissionKey", "kStatusCauseNoPermissionKey"},
        {afpAccessDenied, "kStatusCauseNoPermissionKey", "kStatusCauseNoPermissionKey"},
        {EACCES, "kStatusCauseNoPermissionKey", "kStatusCauseNoPermissionKey"},
        {dskFulErr, "kStatusCauseDiskFullKey", "kStatusCauseDiskFullKey"},
        {ENOSPC, "kStatusCauseDiskFullKey", "kStatusCauseDiskFullKey"},
        {EDQUOT, "kStatusCauseDiskFullKey", "kStatusCauseDiskFullKey"},
        {wPrErr, "kStatusCauseReadOnlyKey", "kStatusCauseReadOnlyKey"},
        {EROFS, "kStatusCauseReadOnlyKey", "kStatusCauseReadOnlyKey"},
        {kMismatchErr, "kStatusCauseChangedByAnotherProgramKey", "kStatusCauseChangedByAnotherProgramKey"},
        {kMalformedErr, "kStatusCauseTagNotRewritableKey", "kStatusCauseTagNotRewritableKey"},
        {kConnectionErr, "kStatusCauseServerUnreachableKey", "kStatusCauseServerUnreachableKey"},
        {kTimeoutErr, none, "kStatusCauseServerUnreachableKey"},
        {ECONNREFUSED, none, "kStatusCauseServerUnreachableKey"},
        {kFormatErr, none, "kStatusCauseAddressNotValidKey"},
        {kParamErr, none, "kStatusCauseAddressNotValidKey"},
        {fLckdErr, "kStatusCauseFileLockedKey", "kStatusCauseFileLockedKey"},
        {fBsyErr, "kStatusCauseFileBusyKey", "kStatusCauseFileBusyKey"},
        {EBUSY, "kStatusCauseFileBusyKey", "kStatusCauseFileBusyKey"},
        {EISDIR, "kStatusCauseIsFolderKey", "kStatusCauseIsFolderKey"},
        {kNoMemoryErr, "kStatusCauseNoMemoryKey", "kStatusCauseNoMemoryKey"},
        {kReadErr, "kStatusCauseReadFailedKey", "kStatusCauseReadFailedKey"},
        {kWriteErr, "kStatusCauseWriteFailedKey", "kStatusCauseWriteFailedKey"},
        {kSignatureErr, "kStatusCauseWrongTypeKey", "kStatusCauseWrongTypeKey"},
        {kUnsupportedErr, "kStatusCauseUnsupportedChangeKey", "kStatusCauseUnsupportedChangeKey"},
        {kNotWritableErr, "kStatusCauseFolderRefusedNewFileKey", "kStatusCauseFolderRefusedNewFileKey"},
        {kBeingWrittenErr, "kStatusCauseBeingWrittenKey", "kStatusCauseBeingWrittenKey"},
        {kEmptyFileErr, "kStatusCauseEmptyFileKey", "kStatusCauseEmptyFileKey"},
        {kOwnerNotKeptErr, "kStatusCauseOwnerNotKeptKey", "kStatusCauseOwnerNotKeptKey"},
        {kNotMediaFileErr, "kStatusCauseNotMediaFileKey", "kStatusCauseNotMediaFileKey"},
        {kNoPictureDataErr, "kStatusCauseNoPictureDataKey", "kStatusCauseNoPictureDataKey"},
        {kReadOnlyKindErr, "kStatusCauseReadOnlyKindKey", "kStatusCauseReadOnlyKindKey"},
        {kSizeErr, "kStatusCauseUnreadableKey", none},
        {kOverrunErr, "kStatusCauseUnreadableKey", none},
        // Something looked for is not there: nothing is said of the file's state.
        {kNotFoundErr, "kStatusCauseNotThereKey", "kStatusCauseNotThereKey"},
        {kCopyNotWrittenErr, "kStatusCauseCopyNotWrittenKey", "kStatusCauseCopyNotWrittenKey"},
        {kGroupNotKeptErr, "kStatusCauseGroupNotKeptKey", "kStatusCauseGroupNotKeptKey"},
        {kFileTooLargeErr, "kStatusCauseFileTooLargeKey", "kStatusCauseFileTooLargeKey"},
        {kChangeTooLargeErr, "kStatusCauseChangeTooLargeKey", "kStatusCauseChangeTooLargeKey"},
        {kSizeFormNotReadErr, "kStatusCauseSizeFormNotReadKey", "kStatusCauseSizeFormNotReadKey"},
        {kChangedWhileReadErr, "kStatusCauseChangedWhileReadKey", "kStatusCauseChangedWhileReadKey"},
        {kWriteUnconfirmedErr, "kStatusCauseWriteUnconfirmedKey", "kStatusCauseWriteUnconfirmedKey"},
        {kPartWrittenErr, "kStatusCausePartWrittenKey", "kStatusCausePartWrittenKey"},
        {kFolderGoneErr, "kStatusCauseFolderGoneKey", "kStatusCauseFolderGoneKey"},
        {EIO, none, none},
        // The Ogg Vorbis module's own codes.
        {2001, "kStatusCauseNoMemoryKey", "kStatusCauseNoMemoryKey"},
        {2002, "kStatusCauseTemporaryFileKey", "kStatusCauseTemporaryFileKey"},
        {2003, "kStatusCauseNotOggVorbisKey", "kStatusCauseNotOggVorbisKey"},
        {2004, "kStatusCauseMissingValueKey", "kStatusCauseMissingValueKey"},
        {2005, "kStatusCauseNoSuchCommentKey", "kStatusCauseNoSuchCommentKey"},
        {noErr, none, none},
        {kSkipErr, none, none},
        {ioErr, none, none},
        {2006, none, none},
    };
    const std::vector<const char*> keys = StatusCauseKeys();
    for (const auto& c : cases) {
        for (const auto& [use, expected] :
             {std::pair{StatusCauseUse::kFile, c.file}, std::pair{StatusCauseUse::kRequest, c.request}}) {
            const char* key = StatusCauseKey(c.status, use);
            EXPECT_STREQ(expected, key) << c.status << (use == StatusCauseUse::kFile ? " file" : " request");
            if (key) {
                EXPECT_NE(std::find_if(keys.begin(), keys.end(),
                                       [key](const char* each) { return std::strcmp(each, key) == 0; }),
                          keys.end())
                    << key;
            }
        }
    }
    EXPECT_EQ(keys.size(), 40u);
    // A file only read is refused permission to read it; every other cause is that of a file.
    EXPECT_STREQ(StatusCauseKey(EACCES, StatusCauseUse::kRead), "kStatusCauseNoReadPermissionKey");
    EXPECT_STREQ(StatusCauseKey(permErr, StatusCauseUse::kRead), "kStatusCauseNoReadPermissionKey");
    EXPECT_STREQ(StatusCauseKey(kEmptyFileErr, StatusCauseUse::kRead), "kStatusCauseEmptyFileKey");
    EXPECT_STREQ(StatusCauseKey(kParamErr, StatusCauseUse::kRead), nullptr);
    // The disk's error met by a file only read came while it was read.
    // ENODATA is the block layer's number for a medium error, and what a FUSE or network server
    // may pass on: never a sign of the file's end.
    for (const OSStatus disk :
         {OSStatus(EIO), OSStatus(ETIMEDOUT), OSStatus(ESTALE), OSStatus(ioErr), OSStatus(ENODATA)})
        EXPECT_STREQ(StatusCauseKey(disk, StatusCauseUse::kRead), "kStatusCauseReadFailedKey") << disk;
}

// A read the system failed is told as the disk's failure for the disk's numbers and the connection's
// (and where no number is known), else in the system's words for its number.
TEST(StatusNames, AFailedReadIsToldByTheDiskOrInTheSystemsWords)
{
    struct Case {
        int err;
        OSStatus status;
        const char* key;
    };
    const Case cases[] = {
        {0, kReadErr, "kStatusCauseReadFailedKey"},
        {EIO, kReadErr, "kStatusCauseReadFailedKey"},
        {ENOTCONN, kReadErr, "kStatusCauseReadFailedKey"},
        {ESTALE, kReadErr, "kStatusCauseReadFailedKey"},
        {EPERM, kSystemReadErr, "kStatusCauseSystemReadFailedKey"},
        {EACCES, kSystemReadErr, "kStatusCauseSystemReadFailedKey"},
        {ENODATA, kReadErr, "kStatusCauseReadFailedKey"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(ReadFailureStatus(c.err), c.status);
        EXPECT_STREQ(StatusCauseKey(ReadFailureStatus(c.err), StatusCauseUse::kRead), c.key);
        EXPECT_EQ(ReadFailureWords(c.err), c.err ? std::string(strerror(c.err)) : std::string());
    }
}

// No message names a status "Unknown error N": a system error number by the system's words for it,
// the Ogg Vorbis module's codes and any other number the system has no words for by the number.
TEST(StatusNames, MessagesNeverSayUnknownError)
{
    EXPECT_EQ(StatusNameForMessage(EISDIR), SystemText(EISDIR));
    EXPECT_EQ(StatusNameForMessage(fBsyErr), "fBsyErr");
    for (const OSStatus code : {2001, 2002, 2003, 2004, 2005, 4000}) {
        EXPECT_EQ(StatusNameForMessage(code), std::to_string(code));
        EXPECT_EQ(SystemText(code).rfind("Unknown error", 0), 0u) << "glibc's words for " << code;
    }
}

// A save refused as changed on disk is told as a file gone once nothing is at its path.
TEST(StatusNames, ARefusedSaveOfAFileThatIsGoneIsToldAsSuch)
{
    korvane::test::TempDir dir;
    const std::string folder = dir.path().string();
    ASSERT_FALSE(folder.empty());
    const std::string file = folder + "/file";
    const std::string link = folder + "/dangling";
    ASSERT_EQ(0, close(open(file.c_str(), O_CREAT | O_WRONLY, 0600)));
    ASSERT_EQ(0, symlink("nowhere", link.c_str()));
    EXPECT_EQ(SaveRefusalStatus(kMismatchErr, file.c_str()), kMismatchErr);
    EXPECT_EQ(SaveRefusalStatus(kMismatchErr, link.c_str()), kMismatchErr) << "a link is something at the path";
    EXPECT_EQ(SaveRefusalStatus(kMismatchErr, (folder + "/gone").c_str()), fnfErr);
    EXPECT_EQ(SaveRefusalStatus(kMismatchErr, (file + "/below").c_str()), fnfErr);
    EXPECT_EQ(SaveRefusalStatus(kOpenErr, (folder + "/gone").c_str()), fnfErr);
    EXPECT_EQ(SaveRefusalStatus(ENOENT, (folder + "/gone").c_str()), fnfErr);
    EXPECT_EQ(SaveRefusalStatus(kOpenErr, file.c_str()), kOpenErr);
    EXPECT_EQ(SaveRefusalStatus(kMalformedErr, (folder + "/gone").c_str()), kMalformedErr);
}

// The cause a refused save is told with, as the file shows it once refused for real; the status
// the caller compares stays as it was.
TEST(StatusNames, ARefusedSaveIsToldByTheCauseTheFileShows)
{
    // The tag library knows the kinds of media file by their names.
    ASSERT_EQ(MediaFileUtilitiesInitialize(), 0);
    struct Finalize {
        ~Finalize() { MediaFileUtilitiesFinalize(); }
    } finalize;
    korvane::test::TempDir dir;
    const std::filesystem::path folder = dir.path() / "music";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "song.mp3";
    const struct {
        korvane::test::SaveRefusalKind kind;
        OSStatus cause;
    } cases[] = {
        {korvane::test::SaveRefusalKind::kNoPermission, EACCES},
        {korvane::test::SaveRefusalKind::kNotReadable, EACCES},
        {korvane::test::SaveRefusalKind::kReadOnlyFileSystem, EROFS},
        {korvane::test::SaveRefusalKind::kImmutableFile, fLckdErr},
        {korvane::test::SaveRefusalKind::kFileGone, fnfErr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        ASSERT_EQ(0, close(open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)));
        {
            korvane::test::SaveRefusalScene scene(dir.path(), file);
            const std::string why = scene.arm(c.kind);
            if (!why.empty()) {
                std::cout << "[  SKIPPED ] " << why << std::endl;
                continue;
            }
            for (const OSStatus status : {OSStatus(kOpenErr), OSStatus(EACCES), OSStatus(2002), OSStatus(-1)})
                EXPECT_EQ(c.cause, SaveRefusalCause(status, file.c_str())) << status;
            // Statuses that say their cause themselves keep it.
            EXPECT_EQ(kMismatchErr, SaveRefusalCause(kMismatchErr, file.c_str()));
            EXPECT_EQ(ENOSPC, SaveRefusalCause(ENOSPC, file.c_str()));
        }
        std::filesystem::remove(file);
    }
    // A file that may be written (not empty, which would be its cause): the status as it was; a
    // folder at the name: EISDIR.
    {
        const int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "ID3", 3), 3);
        close(fd);
    }
    EXPECT_EQ(kOpenErr, SaveRefusalCause(kOpenErr, file.c_str()));
    EXPECT_EQ(kOpenErr, SaveRefusalCause(kOpenErr, nullptr));
    EXPECT_EQ(EISDIR, SaveRefusalCause(kOpenErr, folder.c_str()));
    // A folder that takes no new file is told by the writer that tried to make one there, not
    // guessed from a refusal that does not say so; its sentence names that folder, a link's target's.
    {
        korvane::test::SaveRefusalScene scene(dir.path(), file);
        if (const std::string why = scene.arm(korvane::test::SaveRefusalKind::kFolderTakesNoNewFile); !why.empty()) {
            std::cout << "[  SKIPPED ] " << why << std::endl;
        } else {
            EXPECT_EQ(kOpenErr, SaveRefusalCause(kOpenErr, file.c_str()));
            EXPECT_EQ(kNotWritableErr, SaveRefusalCause(kNotWritableErr, file.c_str()));
        }
    }
    const std::filesystem::path link = dir.path() / "link.mp3";
    std::filesystem::create_symlink(file, link);
    EXPECT_EQ(std::filesystem::canonical(folder).string(), SaveRefusalSubject(kNotWritableErr, link.c_str()));
    EXPECT_EQ("", SaveRefusalSubject(EACCES, file.c_str()));
    EXPECT_EQ("", SaveRefusalSubject(kNotWritableErr, nullptr));
    // The Ogg writer's 2002 for a file that is gone is a refusal of a file gone.
    EXPECT_EQ(fnfErr, SaveRefusalStatus(2002, (folder / "gone.ogg").c_str()));
    EXPECT_EQ(2002, SaveRefusalStatus(2002, file.c_str()));
}

// A file that could not be read as a song is told by what it is now: another program has it open
// for writing (empty or not), it is empty, it is of no kind this program reads, a picture without
// camera data; a new copy refused its owner names that owner.
TEST(StatusNames, AFileThatCouldNotBeReadIsToldByWhatItIs)
{
    // The tag library knows the kinds of media file by their names.
    ASSERT_EQ(MediaFileUtilitiesInitialize(), 0);
    struct Finalize {
        ~Finalize() { MediaFileUtilitiesFinalize(); }
    } finalize;
    korvane::test::TempDir dir;
    const std::string file = (dir.path() / "song.wav").string();
    ASSERT_EQ(0, close(open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)));
    for (const OSStatus status : {kSizeErr, kOverrunErr, kSignatureErr, kOpenErr, kNotFoundErr})
        EXPECT_EQ(SaveRefusalCause(status, file.c_str()), kEmptyFileErr) << status;
    const int writer = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(SaveRefusalCause(kSizeErr, file.c_str()), kBeingWrittenErr);
    ASSERT_EQ(write(writer, "RIFF", 4), 4);
    EXPECT_EQ(SaveRefusalCause(kSizeErr, file.c_str()), kBeingWrittenErr);
    close(writer);
    EXPECT_EQ(SaveRefusalCause(kSizeErr, file.c_str()), kSizeErr) << "nobody writes it now";
    EXPECT_EQ(SaveRefusalCause(kMalformedErr, file.c_str()), kMalformedErr) << "a cause of its own";

    const std::string notes = (dir.path() / "notes.txt").string();
    const std::string picture = (dir.path() / "cover.jpg").string();
    std::FILE* f = std::fopen(notes.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("Side A\n", f);
    std::fclose(f);
    f = std::fopen(picture.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xD9", 1, 22, f);
    std::fclose(f);
    EXPECT_EQ(SaveRefusalCause(kUnsupportedErr, notes.c_str()), kNotMediaFileErr);
    EXPECT_EQ(SaveRefusalCause(kTypeErr, picture.c_str()), kNoPictureDataErr);
    EXPECT_EQ(SaveRefusalCause(kReadOnlyKindErr, picture.c_str()), kReadOnlyKindErr) << "a cause of its own";

    EXPECT_NE(SaveRefusalSubject(kOwnerNotKeptErr, file.c_str()), "");
    if (geteuid() == 0) {
        EXPECT_EQ(SaveRefusalSubject(kOwnerNotKeptErr, file.c_str()), "root");
    }
    EXPECT_EQ(SaveRefusalSubject(kNotMediaFileErr, file.c_str()), "");
}

// A road that gives a failed open a status of its own (the Music Converter's kTypeErr for every
// source that does not open) tells it by what the tag library noted beside its own status, handed on
// with it: a song cut short as such, the disk's words only for a read the disk failed, the system's
// words for a number that is not the disk's.
TEST(StatusNames, AFailureHandedOnIsToldByWhatTheTagLibraryNoted)
{
    korvane::test::TempDir dir;
    const std::string file = (dir.path() / "song.m4a").string();
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite("\0\0\0\x20"
                "ftypM4A ",
                1, 12, f);
    std::fclose(f);
    using korvane::tags::FailureCause;
    using korvane::tags::FailureKind;
    const struct {
        const char* what;
        FailureCause noted;
        const char* key;
        std::string subject;
    } rows[] = {
        {"an atom past the end", {kReadErr, FailureKind::kCutShort}, "kStatusCauseUnreadableKey", ""},
        {"an atom larger than any file", {kRangeErr, FailureKind::kCutShort}, "kStatusCauseUnreadableKey", ""},
        {"a read failed with EIO", {kReadErr, FailureKind::kDiskFailed, 0, EIO}, "kStatusCauseReadFailedKey", ""},
        {"a read failed with EPERM",
         {kReadErr, FailureKind::kDiskFailed, 0, EPERM},
         "kStatusCauseSystemReadFailedKey",
         std::strerror(EPERM)},
        // Damage is told where the library found it, also beside a field not found.
        {"a field not found in a file cut short",
         {kNotFoundErr, FailureKind::kCutShort},
         "kStatusCauseUnreadableKey",
         ""},
        // A tool's copy: its write failed, or its disk is full.
        {"a copy not written",
         {kCopyNotWrittenErr, FailureKind::kWriteFailed, 0, EIO},
         "kStatusCauseCopyNotWrittenKey",
         std::strerror(EIO)},
        {"a copy on a full disk", {ENOSPC, FailureKind::kWriteFailed, 0, ENOSPC}, "kStatusCauseDiskFullKey", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        for (const StatusCauseUse use : {StatusCauseUse::kFile, StatusCauseUse::kRead}) {
            const FailureWords words = FileFailureWords(kTypeErr, file.c_str(), row.noted, use);
            EXPECT_STREQ(words.key, row.key);
            EXPECT_EQ(words.subject, row.subject);
        }
    }
}

// The cause sentences are one table: each program's string table holds the same sentence for every
// key StatusCauseKey answers, none empty, and only the sentences that name a folder or a user take a
// %1 (SaveRefusalSubject fills it). Every status a reader, a writer or the file system gives, named
// or not, has such a sentence or none (a caller then names the status): no key without its text.
TEST(StatusNames, EveryCauseSentenceIsInEveryTableAlikeAndEveryStatusHasOneOrNone)
{
    const char* const tables[] = {"plugin/resources/en.lproj/Localizable.plist",
                                  "app/common/resources/Localizable.plist", "companion/resources/Localizable.plist"};
    std::vector<QVariantMap> texts;
    for (const char* table : tables) {
        QFile file(QString::fromLatin1(KORVANE_SOURCE_DIR "/") + QLatin1String(table));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << table;
        QVariant value;
        ASSERT_EQ(PropertyListFromBytes(file.readAll(), &value), noErr) << table;
        texts.push_back(value.toMap());
    }
    const std::set<std::string> naming = {"kStatusCauseFolderRefusedNewFileKey", "kStatusCauseOwnerNotKeptKey",
                                          "kStatusCauseGroupNotKeptKey",         "kStatusCauseFileTooLargeKey",
                                          "kStatusCauseChangeTooLargeKey",       "kStatusCauseSystemReadFailedKey",
                                          "kStatusCauseCopyNotWrittenKey"};
    const std::vector<const char*> keys = StatusCauseKeys();
    for (const char* key : keys) {
        const QString sentence = texts[0].value(QLatin1String(key)).toString();
        EXPECT_FALSE(sentence.isEmpty()) << key;
        EXPECT_EQ(sentence.contains(QLatin1String("%1")), naming.count(key) == 1) << key;
        for (size_t t = 1; t < texts.size(); ++t)
            EXPECT_EQ(texts[t].value(QLatin1String(key)).toString(), sentence) << key << " in " << tables[t];
    }
    std::vector<OSStatus> statuses;
    for (const Entry& e : kTable)
        statuses.push_back(e.code);
    for (OSStatus code = -6780; code <= -6700; ++code)
        statuses.push_back(code);
    for (OSStatus code = 1; code < 134; ++code)
        statuses.push_back(code);
    for (const OSStatus code : {noErr, wrErr, dskFulErr, nsvErr, ioErr, eofErr, fnfErr, wPrErr, fLckdErr, vLckdErr,
                                fBsyErr, paramErr, permErr, wrPermErr, dirNFErr, afpAccessDenied, notAFileErr})
        statuses.push_back(code);
    for (const OSStatus status : statuses) {
        for (const StatusCauseUse use : {StatusCauseUse::kFile, StatusCauseUse::kRequest, StatusCauseUse::kRead}) {
            const char* key = StatusCauseKey(status, use);
            if (!key)
                continue;
            EXPECT_NE(
                std::find_if(keys.begin(), keys.end(), [key](const char* each) { return std::strcmp(each, key) == 0; }),
                keys.end())
                << status << ": " << key;
        }
        EXPECT_FALSE(StatusNameForMessage(status).empty()) << status;
    }
}

// Another program that rewrites a song while this one opens it (here at the moment the file is
// open and its reading begins): the open, or the update after it, is refused and told as another
// program's change, never as a damaged, cut-short or foreign file, for each kind of song.
TEST(StatusNames, ASongAnotherProgramRewritesWhileItIsReadIsToldSo)
{
    if (access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "needs /usr/bin/ffmpeg (scripts/install-deps)";
    ASSERT_EQ(MediaFileUtilitiesInitialize(), 0);
    struct Finalize {
        ~Finalize()
        {
            korvane::tags::SetFileUpdateStepHook(nullptr, nullptr);
            MediaFileUtilitiesFinalize();
        }
    } finalize;
    korvane::test::TempDir dir;
    const std::filesystem::path folder = dir.path();
    const struct {
        const char* name;
        const char* codec;
    } kinds[] = {
        {"song.mp3", "-c:a libmp3lame -b:a 32k -id3v2_version 3"},
        {"song.flac", "-c:a flac"},
        {"song.ogg", "-c:a libvorbis"},
        {"song.m4a", "-c:a aac -b:a 32k"},
        {"song.wav", "-c:a pcm_s16le"},
        {"song.aiff", "-c:a pcm_s16be"},
    };
    const std::set<std::string> anotherProgramsChange = {"kStatusCauseChangedWhileReadKey",
                                                         "kStatusCauseChangedByAnotherProgramKey"};
    // What the other program does at the read: writes a short page over the song in place, or
    // puts another file in its place.
    struct Rewrite {
        std::filesystem::path file;
        bool inPlace = true;
        bool done = false;
    };
    const auto hook = [](const char* step, void* context) {
        auto* rewrite = static_cast<Rewrite*>(context);
        if (std::strcmp(step, "read") != 0 || rewrite->done)
            return;
        rewrite->done = true;
        const std::string page = "<html><body>Not Found</body></html>\n";
        const std::filesystem::path target =
            rewrite->inPlace ? rewrite->file : std::filesystem::path(rewrite->file.string() + ".new");
        const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, page.data(), page.size()), ssize_t(page.size()));
        close(fd);
        if (!rewrite->inPlace)
            std::filesystem::rename(target, rewrite->file);
    };
    for (const auto& kind : kinds) {
        const std::filesystem::path original = folder / (std::string("original-") + kind.name);
        const std::string command = std::string("/usr/bin/ffmpeg -nostdin -v error -f lavfi -i sine=d=0.5 ") +
                                    kind.codec + " -metadata title=Old -y '" + original.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << kind.name;
        for (const bool inPlace : {true, false}) {
            SCOPED_TRACE(std::string(kind.name) + (inPlace ? " rewritten in place" : " replaced"));
            const std::filesystem::path file = folder / kind.name;
            std::filesystem::copy_file(original, file, std::filesystem::copy_options::overwrite_existing);
            Rewrite rewrite{file, inPlace};
            korvane::tags::SetFileUpdateStepHook(hook, &rewrite);
            MediaFileRef ref = nullptr;
            OSStatus status = MediaFileOpen(file.c_str(), &ref);
            korvane::tags::SetFileUpdateStepHook(nullptr, nullptr);
            EXPECT_TRUE(rewrite.done);
            if (status == noErr) {
                EXPECT_EQ(MediaFileSetString(ref, kMediaFileDataIDTitle, "New"), noErr);
                status = MediaFileUpdate(ref, 0);
                MediaFileClose(ref);
            }
            ASSERT_NE(status, noErr) << "the other program's file was written over";
            const OSStatus cause = SaveRefusalCause(status, file.c_str());
            const char* key = StatusCauseKey(cause, StatusCauseUse::kFile);
            EXPECT_TRUE(key && anotherProgramsChange.count(key)) << status << " told as " << (key ? key : "nothing");
        }
    }
}
