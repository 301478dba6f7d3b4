// Tag updates against what else may be at a file's path or at work on it: a named pipe
// (never waited on, at open or when swapped in before the update), a second writer of the
// same file (the two take turns and no reported success is lost), another program holding the
// file's lock while it is read (a large header among it), a WAVE whose data chunk
// says 0 bytes (never written), what a killed update left beside the file (removed by the
// next one) and a sparse file (its holes kept by a rewrite).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "support/Fixtures.h"
#include "support/PassThroughMount.h"
#include "support/TempMarks.h"
#include "tags/FileReplace.h"
#include "tags/FileUpdate.h"
#include "tags/IFFTestSupport.h"
#include "tags/MediaFile.h"
#include "utility/StdioFiles.h"

using namespace ifftest;
using korvane::test::TempDir;

namespace
{

const fs::path kSampleDir = fs::path(KORVANE_SOURCE_DIR) / "samples";

// The six writable kinds: the small samples, and WAVE and AIFF files built here.
struct TurnKind {
    const char* name;
    const char* extension;
    const char* sample; // in samples/, or NULL for a built WAVE or AIFF file
};

const TurnKind kTurnKinds[] = {
    {"mp3", "mp3", "01 First Light.mp3"},
    {"m4a", "m4a", "02 Second Wind.m4a"},
    {"flac", "flac", "03 Third Rail.flac"},
    {"ogg", "ogg", "04 Fourth Wall.ogg"},
    {"wav", "wav", nullptr},
    {"aif", "aif", nullptr},
};

void PrintTo(const TurnKind& kind, std::ostream* out)
{
    *out << kind.name;
}

void MakeTurnFile(const TurnKind& kind, const fs::path& path)
{
    if (kind.sample)
        fs::copy_file(kSampleDir / kind.sample, path, fs::copy_options::overwrite_existing);
    else
        WriteFile(path, PlainFile(std::string(kind.extension) == "wav"));
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
}

// Runs `body` in a child process and waits for it, at most `seconds`: true when it ended by
// itself with status 0. A child that is still running then is killed (and counts as false),
// so that a test of something that must not block cannot hang the program.
template <class Body> bool RunBounded(Body body, int seconds = 60)
{
    pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
        _exit(body() ? 0 : 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    for (;;) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string CopyText(MediaFileRef ref, MediaFileDataID dataID)
{
    char* text = nullptr;
    if (MediaFileCopyString(ref, dataID, &text) != 0 || !text)
        return std::string();
    std::string s(text);
    free(text);
    return s;
}

class UpdateTurns : public testing::TestWithParam<TurnKind>
{
  protected:
    void SetUp() override { ASSERT_EQ(MediaFileUtilitiesInitialize(), 0); }
    void TearDown() override { MediaFileUtilitiesFinalize(); }

    fs::path file(const std::string& stem) const { return dir / (stem + "." + GetParam().extension); }

    TempDir dir;
};

TEST_P(UpdateTurns, ANamedPipeIsRefusedAtOpenWithoutWaiting)
{
    const fs::path pipe = file("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    EXPECT_TRUE(RunBounded([&] {
        MediaFileRef ref = nullptr;
        const OSStatus err = MediaFileOpen(pipe.c_str(), &ref);
        if (err == 0)
            MediaFileClose(ref);
        return err != 0;
    })) << "the open of a named pipe blocked or succeeded";
    struct stat st;
    ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_P(UpdateTurns, ANamedPipeSwappedInBeforeTheUpdateIsRefusedWithoutWaiting)
{
    const fs::path path = file("song");
    MakeTurnFile(GetParam(), path);
    const fs::path pipe = dir / "pipe";
    EXPECT_TRUE(RunBounded([&] {
        MediaFileRef ref = nullptr;
        if (MediaFileOpen(path.c_str(), &ref) != 0)
            return false;
        bool ok = MediaFileSetString(ref, kMediaFileDataIDTitle, "Swapped") == 0 && mkfifo(pipe.c_str(), 0644) == 0 &&
                  rename(pipe.c_str(), path.c_str()) == 0;
        ok = ok && MediaFileUpdate(ref, kMediaFileUpdateKeepTagVersions) != 0;
        MediaFileClose(ref);
        return ok;
    })) << "the update into a named pipe blocked or reported success";
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced";
}

// Two processes update one file 100 times each, one the title (keeping the file's dates), the
// other the album. Each
// publishes the number of its last reported success (shared memory) and, at each open,
// checks that the other's last published success is in the file: a success lost to the
// other's stale write shows there, or at the end.
TEST_P(UpdateTurns, TwoWritersOfOneFileNeverLoseAReportedSuccess)
{
    const fs::path path = file("song");
    MakeTurnFile(GetParam(), path);
    struct Shared {
        std::atomic<int> lastSuccess[2];
        std::atomic<int> successes[2];
        std::atomic<int> lost[2];
        std::atomic<int> otherRefusal[2];
    };
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* shared = new (memory) Shared;
    for (int i = 0; i < 2; ++i) {
        shared->lastSuccess[i] = -1;
        shared->successes[i] = 0;
        shared->lost[i] = 0;
        shared->otherRefusal[i] = 0;
    }
    const MediaFileDataID fields[2] = {kMediaFileDataIDTitle, kMediaFileDataIDAlbum};
    const char* const prefixes[2] = {"T", "A"};
    auto writer = [&](int me) {
        const int other = 1 - me;
        // 100 turns each; one that has had no success by then (the other's rewrites can take
        // every turn on a loaded machine) goes on alone after the other is done.
        for (int round = 0; round < 100 || (shared->successes[me] == 0 && round < 5000); ++round) {
            const int published = shared->lastSuccess[other].load();
            MediaFileRef ref = nullptr;
            if (MediaFileOpen(path.c_str(), &ref) != 0)
                continue; // the other one's rename at the wrong moment: another round
            const std::string seen = CopyText(ref, fields[other]);
            const int seenNumber = seen.size() > 1 ? atoi(seen.c_str() + 1) : -1;
            if (seenNumber < published)
                ++shared->lost[other];
            const std::string value = prefixes[me] + std::to_string(round);
            OSStatus err = MediaFileSetString(ref, fields[me], value.c_str());
            if (!err)
                err = MediaFileUpdate(ref, kMediaFileUpdateKeepTagVersions | (me == 0 ? kMediaFileUpdateKeepDates : 0));
            MediaFileClose(ref);
            if (err == 0) {
                shared->lastSuccess[me] = round;
                ++shared->successes[me];
            } else if (err != kMismatchErr) {
                shared->otherRefusal[me] = err;
                return false; // the only refusal a turn may give
            }
        }
        return true;
    };
    pid_t children[2];
    for (int me = 0; me < 2; ++me) {
        children[me] = fork();
        ASSERT_GE(children[me], 0);
        if (children[me] == 0)
            _exit(writer(me) ? 0 : 1);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer got a refusal other than a turn";
    }
    EXPECT_EQ(shared->otherRefusal[0].load(), 0);
    EXPECT_EQ(shared->otherRefusal[1].load(), 0);
    MediaFileRef ref = nullptr;
    ASSERT_EQ(MediaFileOpen(path.c_str(), &ref), 0);
    for (int me = 0; me < 2; ++me) {
        SCOPED_TRACE(prefixes[me]);
        EXPECT_GT(shared->successes[me].load(), 0);
        EXPECT_EQ(shared->lost[me].load(), 0) << "a reported success was overwritten";
        EXPECT_EQ(CopyText(ref, fields[me]), prefixes[me] + std::to_string(shared->lastSuccess[me].load()));
    }
    MediaFileClose(ref);
    munmap(memory, sizeof(Shared));
}

// Another program holds the file's advisory lock (flock -x) from a process of its own until
// `release`.
class HeldByAnotherProgram
{
  public:
    explicit HeldByAnotherProgram(const fs::path& path)
    {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = open(path.c_str(), O_RDONLY);
            char c = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'L' : 'E';
            (void)!write(fromChild[1], &c, 1);
            (void)!read(toChild[0], &c, 1);
            _exit(0);
        }
        close(toChild[0]);
        close(fromChild[1]);
        commands_ = toChild[1];
        char c = 0;
        held_ = pid_ > 0 && read(fromChild[0], &c, 1) == 1 && c == 'L';
        close(fromChild[0]);
    }
    ~HeldByAnotherProgram() { release(); }
    bool held() const { return held_; }
    void release()
    {
        if (pid_ <= 0)
            return;
        (void)!write(commands_, "x", 1);
        close(commands_);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int commands_ = -1;
    bool held_ = false;
};

// A handle opened while another program holds the file's lock reads the file at once. Its update,
// once the lock is free, is made when the bytes it read are still there, and refused
// (kMismatchErr) when another writer changed them meanwhile, even by a title of the same length.
TEST_P(UpdateTurns, AHandleOpenedWhileAnotherProgramHoldsTheLockIsUpdatedByWhatItRead)
{
    for (const bool changedMeanwhile : {false, true}) {
        SCOPED_TRACE(changedMeanwhile ? "changed meanwhile" : "unchanged");
        const fs::path path = file(changedMeanwhile ? "changed" : "unchanged");
        MakeTurnFile(GetParam(), path);
        MediaFileRef first = nullptr;
        ASSERT_EQ(MediaFileOpen(path.c_str(), &first), 0);
        const std::string album = CopyText(first, kMediaFileDataIDAlbum);
        ASSERT_EQ(MediaFileSetString(first, kMediaFileDataIDTitle, "Title One"), 0);
        ASSERT_EQ(MediaFileUpdate(first, kMediaFileUpdateKeepTagVersions), 0);
        MediaFileClose(first);

        HeldByAnotherProgram locker(path);
        ASSERT_TRUE(locker.held());
        MediaFileRef ref = nullptr;
        ASSERT_EQ(MediaFileOpen(path.c_str(), &ref), 0);
        EXPECT_EQ(CopyText(ref, kMediaFileDataIDTitle), "Title One");
        locker.release();
        if (changedMeanwhile) {
            MediaFileRef other = nullptr;
            ASSERT_EQ(MediaFileOpen(path.c_str(), &other), 0);
            ASSERT_EQ(MediaFileSetString(other, kMediaFileDataIDTitle, "Title Two"), 0);
            ASSERT_EQ(MediaFileUpdate(other, kMediaFileUpdateKeepTagVersions), 0);
            MediaFileClose(other);
        }
        ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDAlbum, "Album Three"), 0);
        EXPECT_EQ(MediaFileUpdate(ref, kMediaFileUpdateKeepTagVersions), changedMeanwhile ? kMismatchErr : 0);
        MediaFileClose(ref);

        ASSERT_EQ(MediaFileOpen(path.c_str(), &ref), 0);
        EXPECT_EQ(CopyText(ref, kMediaFileDataIDTitle), changedMeanwhile ? "Title Two" : "Title One");
        EXPECT_EQ(CopyText(ref, kMediaFileDataIDAlbum), changedMeanwhile ? album : "Album Three");
        MediaFileClose(ref);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWritableKind, UpdateTurns, testing::ValuesIn(kTurnKinds),
                         [](const testing::TestParamInfo<TurnKind>& info) { return std::string(info.param.name); });

// A write moves the file's dates before its bytes land. A handle opened in between must not
// take the new dates for the old bytes. The writer here holds the lock this library's writers
// take, moves the dates by a first store into a shared mapping of the tag's page (as the
// kernel's own write does first), gives the other handle time to open, then stores the new
// title and lets go. The other handle's update of the album keeps that title, or is refused.
TEST(UpdateLook, AnOpenDuringAWriteDoesNotTakeTheNewDatesForTheOldBytes)
{
    ASSERT_EQ(MediaFileUtilitiesInitialize(), 0);
    TempDir dir;
    const fs::path path = dir.path() / "song.mp3";
    fs::copy_file(kSampleDir / "01 First Light.mp3", path);
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    void* mapped = mmap(nullptr, size_t(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* title = static_cast<volatile char*>(memmem(mapped, 200, "First Light", 11));
    ASSERT_NE(title, nullptr);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    title[0] = title[0]; // the first store into the page moves the file's dates

    std::atomic<bool> opened{false}, go{false};
    OSStatus result = -1;
    std::thread other([&] {
        MediaFileRef ref = nullptr;
        OSStatus err = MediaFileOpen(path.c_str(), &ref);
        opened = true;
        while (!go)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!err)
            err = MediaFileSetString(ref, kMediaFileDataIDAlbum, "Other Album");
        if (!err)
            err = MediaFileUpdate(ref, kMediaFileUpdateKeepTagVersions);
        if (ref)
            MediaFileClose(ref);
        result = err;
    });
    // An open that does not wait for the writer ends well within this time.
    for (int i = 0; i < 300 && !opened; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < 11; ++i)
        title[i] = "Fresh Light"[i];
    ASSERT_EQ(msync(mapped, size_t(st.st_size), MS_SYNC), 0); // in the file before the lock goes
    // The writer is done with the file: it lets go of the lock by closing it (a file still open
    // for writing is not written at all).
    munmap(mapped, size_t(st.st_size));
    close(fd);
    go = true;
    other.join();

    MediaFileRef ref = nullptr;
    ASSERT_EQ(MediaFileOpen(path.c_str(), &ref), 0);
    EXPECT_EQ(CopyText(ref, kMediaFileDataIDTitle), "Fresh Light") << "the writer's title was lost";
    if (result == 0)
        EXPECT_EQ(CopyText(ref, kMediaFileDataIDAlbum), "Other Album");
    else
        EXPECT_EQ(result, kMismatchErr);
    MediaFileClose(ref);
    MediaFileUtilitiesFinalize();
}

// An Ogg Vorbis file with a 17 MB comment header, read in thousands of pieces while another
// program held the lock, is updated once the other lets go (the album written, the long comment
// and the audio kept, as vorbiscomment and ffmpeg read them); where the other program changed one
// byte in the middle of that comment before letting go, the update is refused (kMismatchErr) and
// the file keeps the other's bytes.
TEST(UpdateLook, AFileWithALargeHeaderReadWhileAnotherProgramHeldTheLockIsUpdatedByWhatItRead)
{
#if defined(__SANITIZE_ADDRESS__)
    // libvorbis packs a header through libogg, which grows its buffer 256 bytes at a time; the
    // sanitizer's allocator copies the whole buffer at each step, which for 17 MB takes hours.
    GTEST_SKIP() << "a 17 MB Ogg header is not packed in reasonable time under AddressSanitizer";
#endif
    if (!HaveProgram("/usr/bin/vorbiscomment") || !HaveProgram("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "needs vorbiscomment and ffmpeg (scripts/install-deps)";
    ASSERT_EQ(MediaFileUtilitiesInitialize(), 0);
    TempDir dir;
    const std::string longValue(17 << 20, 'x');
    const fs::path source = dir.path() / "source.ogg";
    {
        const fs::path comments = dir.path() / "comments.txt";
        WriteFile(comments, Str("TITLE=Fourth Wall\nALBUM=The Samples\nLONG=" + longValue + "\n"));
        int status = -1;
        RunCommand("/usr/bin/vorbiscomment -w -c " + Quote(comments) + " " + Quote(kSampleDir / "04 Fourth Wall.ogg") +
                       " " + Quote(source),
                   &status);
        ASSERT_EQ(status, 0);
        fs::remove(comments);
    }
    const std::string audio = AudioMD5(source);
    ASSERT_FALSE(audio.empty());
    // The file's bytes, read in one piece (17 MB byte by byte take long in a test build).
    auto readWhole = [](const fs::path& p) {
        Bytes bytes(size_t(fs::file_size(p)));
        std::ifstream(p, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
        return bytes;
    };
    // A byte of the long comment halfway through it (not a page header's), for the other program
    // to change.
    Bytes changed = readWhole(source);
    const std::string marker = "LONG=";
    const auto at = std::search(changed.begin(), changed.begin() + 65536, marker.begin(), marker.end());
    ASSERT_NE(at, changed.begin() + 65536);
    size_t middle = size_t(at - changed.begin()) + longValue.size() / 2;
    while (changed[middle] != 'x')
        ++middle;
    changed[middle] = 'y';
    for (const bool changedMeanwhile : {false, true}) {
        SCOPED_TRACE(changedMeanwhile ? "changed meanwhile" : "unchanged");
        const fs::path path = dir.path() / "song.ogg";
        fs::copy_file(source, path, fs::copy_options::overwrite_existing);

        HeldByAnotherProgram locker(path);
        ASSERT_TRUE(locker.held());
        MediaFileRef ref = nullptr;
        ASSERT_EQ(MediaFileOpen(path.c_str(), &ref), 0);
        EXPECT_EQ(CopyText(ref, kMediaFileDataIDAlbum), "The Samples");
        if (changedMeanwhile) {
            const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(pwrite(fd, "y", 1, off_t(middle)), 1);
            close(fd);
        }
        locker.release();
        ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDAlbum, "Album Three"), 0);
        EXPECT_EQ(MediaFileUpdate(ref, kMediaFileUpdateKeepTagVersions), changedMeanwhile ? kMismatchErr : 0);
        MediaFileClose(ref);

        if (changedMeanwhile) {
            EXPECT_TRUE(readWhole(path) == changed) << "the other program's file was not kept as it left it";
        } else {
            const std::string comments = RunCommand("/usr/bin/vorbiscomment -l " + Quote(path));
            EXPECT_NE(comments.find("ALBUM=Album Three\n"), std::string::npos);
            EXPECT_EQ(comments.find("ALBUM=The Samples"), std::string::npos);
            EXPECT_NE(comments.find("LONG=" + longValue + "\n"), std::string::npos);
            EXPECT_EQ(AudioMD5(path), audio);
        }
        fs::remove(path);
    }
    MediaFileUtilitiesFinalize();
}

// What a look made while another program held the lock can stand for: reads one after the other
// are one range however many there are, and its update settles under the lock (0); more reads
// apart from one another than a stamp keeps, or ranges too large to read again, cannot be checked
// there, and the update says that the file was busy (fBsyErr), never that it was changed.
TEST(UpdateLook, AnUpdateSaysWhetherWhatALookWithoutTheLockReadIsStillThere)
{
    struct Case {
        const char* name;
        int64_t fileSize; // a sparse file
        int64_t reads;
        int64_t step;  // from one read's place to the next
        size_t length; // of each read
        OSStatus expected;
    };
    const Case kCases[] = {
        {"5,000 reads one after the other", 5000 * 100, 5000, 100, 100, 0},
        {"5,000 reads apart from one another", 5000 * 100, 5000, 100, 50, fBsyErr},
        {"17 reads 300 MiB apart", int64_t(17) * (300 << 20), 17, int64_t(300) << 20, 100, fBsyErr},
    };
    TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path() / "file";
        {
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(ftruncate(fd, off_t(c.fileSize)), 0);
            close(fd);
        }
        HeldByAnotherProgram locker(path);
        ASSERT_TRUE(locker.held());
        korvane::tags::FileStamp stamp;
        const int fd = korvane::tags::OpenRegularFileForLook(path.c_str(), false, nullptr, &stamp, nullptr);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(stamp.byContent);
        std::vector<uint8_t> buffer(c.length);
        for (int64_t i = 0; i < c.reads; ++i)
            ASSERT_EQ(korvane::ReadAtMost(fd, buffer.data(), buffer.size(), i * c.step), int64_t(c.length));
        korvane::tags::EndLook(fd, &stamp);
        locker.release();
        // As an update holds it against the file: settled under the lock, then checked.
        korvane::tags::FileUpdateLock lock;
        OSStatus status = lock.acquire(fd, &stamp);
        if (status == 0)
            status = korvane::tags::CheckFileStamp(stamp, path.c_str(), fd);
        EXPECT_EQ(status, c.expected);
        close(fd);
        fs::remove(path);
    }
}

// ---------------------------------------------------------------------------------------

class UpdateLeftovers : public testing::Test
{
  protected:
    void SetUp() override { ASSERT_EQ(MediaFileUtilitiesInitialize(), 0); }
    void TearDown() override
    {
        korvane::tags::SetFileUpdateStepHook(nullptr, nullptr);
        MediaFileUtilitiesFinalize();
    }
    TempDir dir;
};

TEST_F(UpdateLeftovers, AWAVEWhoseDataChunkSaysZeroBytesIsNotWritten)
{
    // Silence whose chunk says 0 bytes: players read it to the end of the file, and a walk
    // of its zeros finds chunks of 0 bytes up to the end.
    const fs::path path = dir / "unsized.wav";
    WriteFile(path, BuildFile(true, {FormatChunk(true), Chunk{"data", Bytes(4000, 0), 0}}));
    const Bytes before = ReadFile(path);
    MediaFileRef ref = nullptr;
    ASSERT_EQ(MediaFileOpen(path.c_str(), &ref), 0);
    ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDTitle, "Behind the sound"), 0);
    EXPECT_EQ(MediaFileUpdate(ref, 0), kUnsupportedDataErr);
    MediaFileClose(ref);
    EXPECT_EQ(ReadFile(path), before);

    // The same file with its size said is written.
    const fs::path sized = dir / "sized.wav";
    WriteFile(sized, BuildFile(true, {FormatChunk(true), Chunk{"data", Bytes(4000, 0)}}));
    ASSERT_EQ(MediaFileOpen(sized.c_str(), &ref), 0);
    ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDTitle, "After the sound"), 0);
    EXPECT_EQ(MediaFileUpdate(ref, 0), 0);
    MediaFileClose(ref);
}

void KillAtTempWritten(const char* step, void*)
{
    if (strcmp(step, "temp-written") == 0)
        raise(SIGKILL);
}

// Sets a title and a comment long enough that the file is written anew.
OSStatus SetLongTitle(const fs::path& path, const char* title)
{
    MediaFileRef ref = nullptr;
    OSStatus err = MediaFileOpen(path.c_str(), &ref);
    if (err)
        return err;
    const std::string comment(40000, 'c');
    err = MediaFileSetString(ref, kMediaFileDataIDTitle, title);
    if (!err)
        err = MediaFileSetString(ref, kMediaFileDataIDComment, comment.c_str());
    if (!err)
        err = MediaFileUpdate(ref, kMediaFileUpdateKeepTagVersions);
    MediaFileClose(ref);
    return err;
}

// The entries beside the file whose names begin with its name and "-", with or without a "." in
// front (a temporary's name has one).
std::vector<std::string> Leftovers(const fs::path& path)
{
    std::vector<std::string> names;
    const std::string prefix = path.filename().string() + "-";
    for (const auto& e : fs::directory_iterator(path.parent_path())) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0 || name.rfind("." + prefix, 0) == 0)
            names.push_back(name);
    }
    return names;
}

TEST_F(UpdateLeftovers, TheCopyAKilledUpdateLeftIsRemovedByTheNextUpdate)
{
    // A user's file of the same form, not made by an update, is never touched.
    for (const TurnKind& kind : kTurnKinds) {
        SCOPED_TRACE(kind.name);
        const fs::path path = dir / (std::string("song.") + kind.extension);
        MakeTurnFile(kind, path);
        const fs::path usersOwn = dir / (path.filename().string() + "-7");
        WriteFile(usersOwn, Bytes(100, 1));
        fs::permissions(usersOwn, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);

        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            korvane::tags::SetFileUpdateStepHook(KillAtTempWritten, nullptr);
            _exit(SetLongTitle(path, "Killed") == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the update did not write a new file";
        ASSERT_EQ(Leftovers(path).size(), 2u) << "the killed update left no copy";

        ASSERT_EQ(SetLongTitle(path, "Next"), 0);
        EXPECT_EQ(Leftovers(path), std::vector<std::string>{usersOwn.filename().string()});
        fs::remove(usersOwn);
    }
}

// Where the file system keeps no extended attributes and makes no file without a name (vfat,
// exFAT, NFSv3), a temporary has no mark, and nothing tells it from a file of the user's: an
// update killed as soon as it has made its temporary leaves an empty file named with its process
// id, which the next update keeps in sight, as it keeps the user's own files of that shape.
TEST_F(UpdateLeftovers, OnAFileSystemWithoutAttributesNothingIsRemovedForItsNameAlone)
{
    const fs::path mountPoint = passthroughfs::MakeMountFolders(dir.path());
    passthroughfs::PassThroughMount mount(dir / "root", mountPoint, passthroughfs::Options::WithoutXattrs());
    if (!mount.mounted())
        GTEST_SKIP() << "no FUSE here (libfuse 3 and a usable /dev/fuse are needed)";
    for (const TurnKind& kind : kTurnKinds) {
        SCOPED_TRACE(kind.name);
        const fs::path path = mountPoint / (std::string("song.") + kind.extension);
        MakeTurnFile(kind, path);
        errno = 0;
        char probe[8];
        ASSERT_LT(getxattr(path.c_str(), "user.probe", probe, sizeof probe), 0);
        ASSERT_EQ(errno, EOPNOTSUPP) << "the file system under test keeps extended attributes";

        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            korvane::tags::SetFileUpdateStepHook(
                [](const char* step, void*) {
                    if (strcmp(step, "temp-created") == 0)
                        raise(SIGKILL);
                },
                nullptr);
            _exit(SetLongTitle(path, "Killed") == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the update made no temporary";
        std::vector<std::string> left = Leftovers(path);
        ASSERT_EQ(left.size(), 1u) << "the killed update left no temporary";
        EXPECT_EQ(fs::file_size(mountPoint / left[0]), 0u);
        // The user's own files of a temporary's shape, one named by a process that is gone.
        for (const char* own : {"-20241201-1", "-99999-1a2b3c"}) {
            WriteFile(mountPoint / (path.filename().string() + own), Bytes(100, 'u'));
            left.push_back(path.filename().string() + own);
        }
        std::sort(left.begin(), left.end());

        ASSERT_EQ(SetLongTitle(path, "Next"), 0);
        std::vector<std::string> kept = Leftovers(path);
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, left) << "a file was removed for its name alone";
        for (const std::string& name : left)
            fs::remove(mountPoint / name);
        fs::remove(path);
    }
}

// A rewrite swaps its new file with the old one; where the old one cannot then be removed from
// beside the new one, it stays there marked as a temporary (hidden from listings), and an update
// once its writer is gone removes it.
TEST_F(UpdateLeftovers, AnOldFileThatCouldNotBeRemovedAfterTheSwapStaysMarked)
{
    const fs::path mountPoint = passthroughfs::MakeMountFolders(dir.path());
    passthroughfs::Options options;
    options.refuseUnlink = [](const std::string& name) { return korvane::tags::HasUpdateTempNameShape(name); };
    std::vector<fs::path> paths;
    {
        passthroughfs::PassThroughMount mount(dir / "root", mountPoint, options);
        if (!mount.mounted())
            GTEST_SKIP() << "no FUSE here (libfuse 3 and a usable /dev/fuse are needed)";
        for (const TurnKind& kind : kTurnKinds) {
            SCOPED_TRACE(kind.name);
            const fs::path path = mountPoint / (std::string("song.") + kind.extension);
            MakeTurnFile(kind, path);
            const Bytes before = ReadFile(path);
            ASSERT_TRUE(RunBounded([&] { return SetLongTitle(path, "Swapped") == 0; })) << "the update failed";
            const std::vector<std::string> left = Leftovers(path);
            ASSERT_EQ(left.size(), 1u) << "the old file was removed, or more was left";
            EXPECT_EQ(ReadFile(mountPoint / left[0]), before) << "what is left is not the old file";
            EXPECT_TRUE(korvane::tags::IsUpdateTemporary((mountPoint / left[0]).string()))
                << "the old file was left without its mark";
            paths.push_back(dir / "root" / path.filename());
        }
    }
    for (const fs::path& path : paths) {
        SCOPED_TRACE(path.filename().string());
        ASSERT_EQ(SetLongTitle(path, "Next"), 0);
        EXPECT_EQ(Leftovers(path), std::vector<std::string>{}) << "the old file was kept";
    }
}

TEST_F(UpdateLeftovers, ARewriteKeepsTheHolesOfASparseFile)
{
    // A WAVE whose sound is 8 MB of silence never written (a hole), then its ID3 chunk
    // added behind it (a new file), and a FLAC file with a hole inside its sound.
    const fs::path wave = dir / "sparse.wav";
    {
        const size_t sound = 8 * 1024 * 1024;
        Bytes file = BuildFile(true, {FormatChunk(true), Chunk{"data", Bytes(), int64_t(sound)}},
                               int64_t(4 + 8 + 16 + 8 + sound));
        WriteFile(wave, file);
        ASSERT_EQ(truncate(wave.c_str(), off_t(file.size() + sound)), 0);
    }
    struct stat st;
    ASSERT_EQ(stat(wave.c_str(), &st), 0);
    if (int64_t(st.st_blocks) * 512 >= st.st_size / 2)
        GTEST_SKIP() << "this file system keeps no holes";
    const Bytes before = ReadFile(wave);

    MediaFileRef ref = nullptr;
    ASSERT_EQ(MediaFileOpen(wave.c_str(), &ref), 0);
    ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDTitle, "Sparse"), 0);
    ASSERT_EQ(MediaFileUpdate(ref, 0), 0);
    MediaFileClose(ref);
    struct stat after;
    ASSERT_EQ(stat(wave.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, st.st_ino) << "expected a new file";
    EXPECT_LT(int64_t(after.st_blocks) * 512, 1024 * 1024) << "the hole was filled";
    const Bytes now = ReadFile(wave);
    ASSERT_GT(now.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin() + 8, before.end(), now.begin() + 8)) << "the sound changed";

    // FLAC: the sample with a hole in the middle of its sound, and a cover that does not fit.
    const fs::path flac = dir / "sparse.flac";
    {
        const Bytes sample = ReadFile(kSampleDir / "03 Third Rail.flac");
        const size_t hole = 4 * 1024 * 1024;
        const size_t half = sample.size() - 1000; // inside the sound, behind the blocks
        int fd = open(flac.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, sample.data(), half, 0), ssize_t(half));
        ASSERT_EQ(pwrite(fd, sample.data() + half, sample.size() - half, off_t(half + hole)),
                  ssize_t(sample.size() - half));
        close(fd);
    }
    const Bytes flacBefore = ReadFile(flac);
    ASSERT_EQ(MediaFileOpen(flac.c_str(), &ref), 0);
    const Bytes cover(20000, 0x5A);
    ASSERT_EQ(MediaFileSetData(ref, kMediaFileDataIDArtwork, cover.data(), uint32_t(cover.size())), 0);
    ASSERT_EQ(MediaFileUpdate(ref, 0), 0);
    MediaFileClose(ref);
    ASSERT_EQ(stat(flac.c_str(), &after), 0);
    EXPECT_LT(int64_t(after.st_blocks) * 512, 1024 * 1024) << "the hole was filled";
    const Bytes flacNow = ReadFile(flac);
    ASSERT_GT(flacNow.size(), flacBefore.size());
    const size_t tail = 1000 + 4 * 1024 * 1024; // the hole and the sound behind it
    EXPECT_TRUE(std::equal(flacBefore.end() - ptrdiff_t(tail), flacBefore.end(), flacNow.end() - ptrdiff_t(tail)));
}

} // namespace

// ---------------------------------------------------------------------------------------
// Two writers of one file, the first stopped at one step of its update while the second
// makes its whole update: on a file system whose flock fails (ENOLCK), and on this one with
// the file replaced while the first is stopped (the writers then hold locks of two files).

namespace
{

// A writer in a child process: it opens the file and sets its field, says 'R', waits for a
// byte, updates (stopping at `pauseStep`, where it says 'P' and waits for a byte) and says
// 'D' with the update's status.
struct Writer {
    pid_t pid = -1;
    int events = -1;   // from the writer
    int commands = -1; // to the writer
};

struct PauseRequest {
    const char* step;
    int events;
    int commands;
    bool done;
};

void PauseAtStep(const char* step, void* context)
{
    auto* request = static_cast<PauseRequest*>(context);
    if (request->done || strcmp(step, request->step) != 0)
        return;
    request->done = true;
    char c = 'P';
    if (write(request->events, &c, 1) == 1)
        (void)!read(request->commands, &c, 1);
}

Writer StartWriter(const fs::path& path, MediaFileDataID field, const char* value, bool rewrite, const char* pauseStep)
{
    int events[2], commands[2];
    Writer w;
    if (pipe(events) != 0 || pipe(commands) != 0)
        return w;
    w.pid = fork();
    if (w.pid == 0) {
        close(events[0]);
        close(commands[1]);
        auto say = [&](char c, OSStatus status) {
            (void)!write(events[1], &c, 1);
            (void)!write(events[1], &status, sizeof status);
        };
        MediaFileRef ref = nullptr;
        OSStatus err = MediaFileOpen(path.c_str(), &ref);
        if (!err)
            err = MediaFileSetString(ref, field, value);
        const std::string comment(40000, 'c');
        if (!err && rewrite)
            err = MediaFileSetString(ref, kMediaFileDataIDComment, comment.c_str());
        say('R', err);
        char c;
        if (read(commands[0], &c, 1) != 1)
            _exit(1);
        PauseRequest request{pauseStep, events[1], commands[0], false};
        if (!err) {
            if (pauseStep)
                korvane::tags::SetFileUpdateStepHook(PauseAtStep, &request);
            err = MediaFileUpdate(ref, kMediaFileUpdateKeepTagVersions);
        }
        if (ref)
            MediaFileClose(ref);
        say('D', err);
        _exit(0);
    }
    close(events[1]);
    close(commands[0]);
    w.events = events[0];
    w.commands = commands[1];
    return w;
}

// The writer's next event ('R', 'P' or 'D', with the status after 'R' and 'D'), or 0 when it
// says nothing within a minute (or is gone).
char NextEvent(const Writer& w, OSStatus* status)
{
    pollfd p{w.events, POLLIN, 0};
    char c = 0;
    if (poll(&p, 1, 60000) != 1 || read(w.events, &c, 1) != 1)
        return 0;
    if (c != 'P' && read(w.events, status, sizeof *status) != ssize_t(sizeof *status))
        return 0;
    return c;
}

void Tell(const Writer& w)
{
    const char c = 'G';
    (void)!write(w.commands, &c, 1);
}

void Finish(Writer& w)
{
    close(w.events);
    close(w.commands);
    int status = 0;
    kill(w.pid, SIGKILL);
    waitpid(w.pid, &status, 0);
}

const char* const kUpdateSteps[] = {"write",        "written",     "temp-created", "copying",
                                    "temp-written", "temp-synced", "rename",       "renamed"};

// The first writer stopped at each step while the second runs whole, each of them writing its
// file anew or, where it fits, in place. No file is damaged, every reported success is in the
// file, the only refusal is kMismatchErr, a live writer's temporary is never removed, and
// none is left. With `locksHold` (a file system with locks): the stopped writer's temporaries are
// marked as a gone process's, as those of a writer on another machine look, so that only its lock
// keeps them; and the second writer, where it updates the same file, waits until the first is done
// ('P' at the step "lock-wait"), unless the first had let go already (a write in place that is
// written whole).
void TwoWritersAtEveryStep(const fs::path& folder, const TurnKind& kind, bool replaceWhileStopped,
                           bool locksHold = false)
{
    // Which of the two writes its file anew (the other's update fits, where the file has room);
    // of a replaced file, two writers that both leave a temporary beside it.
    std::vector<std::pair<bool, bool>> pairs = {{true, true}};
    if (!replaceWhileStopped)
        pairs.insert(pairs.end(), {{true, false}, {false, true}});
    for (const auto& [firstRewrites, secondRewrites] : pairs) {
        for (const char* step : kUpdateSteps) {
            SCOPED_TRACE(std::string(step) + (firstRewrites ? ", a rewrite stopped" : ", an update that fits stopped") +
                         (secondRewrites ? ", a rewrite runs" : ", an update that fits runs"));
            const fs::path path = folder / (std::string("song.") + kind.extension);
            MakeTurnFile(kind, path);
            Writer first = StartWriter(path, kMediaFileDataIDTitle, "First", firstRewrites, step);
            ASSERT_GT(first.pid, 0);
            OSStatus firstStatus = -1, secondStatus = -1;
            ASSERT_EQ(NextEvent(first, &firstStatus), 'R');
            ASSERT_EQ(firstStatus, 0);
            Writer second;
            auto openSecond = [&] {
                second = StartWriter(path, kMediaFileDataIDAlbum, "Second", secondRewrites,
                                     locksHold ? "lock-wait" : nullptr);
                ASSERT_GT(second.pid, 0);
                ASSERT_EQ(NextEvent(second, &secondStatus), 'R');
                ASSERT_EQ(secondStatus, 0);
            };
            // Both read the file before either writes, or the second reads the copy another
            // program put in the file's place while the first was stopped.
            if (!replaceWhileStopped)
                openSecond();
            if (testing::Test::HasFatalFailure())
                return;
            Tell(first);
            const char firstStop = NextEvent(first, &firstStatus);
            ASSERT_TRUE(firstStop == 'P' || firstStop == 'D');
            const std::vector<std::string> live = Leftovers(path);
            if (locksHold && firstStop == 'P') {
                for (const std::string& name : live)
                    EXPECT_EQ(setxattr((folder / name).c_str(), korvane::tags::kUpdateTempAttribute, "1", 1, 0), 0);
            }
            if (replaceWhileStopped) {
                const fs::path copy = folder / "copy";
                fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
                ASSERT_EQ(rename(copy.c_str(), path.c_str()), 0);
                openSecond();
                if (testing::Test::HasFatalFailure())
                    return;
            }
            Tell(second);
            const char secondStop = NextEvent(second, &secondStatus);
            ASSERT_TRUE(secondStop == 'D' || (locksHold && secondStop == 'P'));
            if (locksHold && firstStop == 'P' && !replaceWhileStopped && strcmp(step, "written") != 0) {
                EXPECT_EQ(secondStop, 'P') << "the second writer did not wait for the first";
            }
            if (firstStop == 'P') {
                for (const std::string& name : live)
                    EXPECT_TRUE(fs::exists(folder / name)) << "the stopped writer's " << name << " was removed";
                Tell(first);
                ASSERT_EQ(NextEvent(first, &firstStatus), 'D');
            }
            if (secondStop == 'P') {
                Tell(second);
                ASSERT_EQ(NextEvent(second, &secondStatus), 'D');
            }
            Finish(first);
            Finish(second);

            EXPECT_TRUE(firstStatus == 0 || firstStatus == kMismatchErr) << firstStatus;
            EXPECT_TRUE(secondStatus == 0 || secondStatus == kMismatchErr) << secondStatus;
            EXPECT_TRUE(firstStatus == 0 || secondStatus == 0) << "both writers were refused";
            MediaFileRef ref = nullptr;
            ASSERT_EQ(MediaFileOpen(path.c_str(), &ref), 0) << "the file no longer opens";
            if (firstStatus == 0) {
                EXPECT_EQ(CopyText(ref, kMediaFileDataIDTitle), "First") << "a reported success is not in the file";
            }
            if (secondStatus == 0) {
                EXPECT_EQ(CopyText(ref, kMediaFileDataIDAlbum), "Second") << "a reported success is not in the file";
            }
            MediaFileClose(ref);
            EXPECT_EQ(Leftovers(path), std::vector<std::string>{});
            fs::remove(path);
        }
    }
}

} // namespace

TEST_P(UpdateTurns, TwoWritersOnAFileSystemWithoutFlockNeverLoseAReportedSuccess)
{
    const fs::path mountPoint = passthroughfs::MakeMountFolders(dir.path());
    passthroughfs::PassThroughMount mount(dir / "root", mountPoint, passthroughfs::Options::WithoutFlock());
    if (!mount.mounted())
        GTEST_SKIP() << "no FUSE here (libfuse 3 and a usable /dev/fuse are needed)";
    {
        // The file system under test indeed has no flock.
        const fs::path probe = mountPoint / "probe";
        WriteFile(probe, Bytes(10, 1));
        const int fd = open(probe.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        errno = 0;
        EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(errno, ENOLCK);
        close(fd);
        fs::remove(probe);
    }
    TwoWritersAtEveryStep(mountPoint, GetParam(), false);
}

TEST_P(UpdateTurns, AWriterOfAReplacedFileNeverRemovesAnothersTemporary)
{
    TwoWritersAtEveryStep(dir.path(), GetParam(), true);
}

// On a file system that gives the exclusive lock only through a descriptor open for writing (NFS,
// simulated), writers of one file take turns all the same, and a temporary whose writer is at work
// is kept by its lock alone, of the same file or of one that took its place.
TEST_P(UpdateTurns, TwoWritersOnAFileSystemThatLocksAsNFSTakeTurns)
{
    const fs::path mountPoint = passthroughfs::MakeMountFolders(dir.path());
    passthroughfs::PassThroughMount mount(dir / "root", mountPoint, passthroughfs::Options::WithNFSFlock());
    if (!mount.mounted())
        GTEST_SKIP() << "no FUSE here (libfuse 3 and a usable /dev/fuse are needed)";
    {
        // The file system under test refuses the exclusive lock on a descriptor for reading only.
        const fs::path probe = mountPoint / "probe";
        WriteFile(probe, Bytes(10, 1));
        const int reader = open(probe.c_str(), O_RDONLY);
        const int writer = open(probe.c_str(), O_RDWR);
        ASSERT_GE(reader, 0);
        ASSERT_GE(writer, 0);
        errno = 0;
        EXPECT_NE(flock(reader, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(errno, EBADF);
        EXPECT_EQ(flock(reader, LOCK_SH | LOCK_NB), 0);
        EXPECT_EQ(flock(reader, LOCK_UN), 0);
        EXPECT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
        close(reader);
        close(writer);
        fs::remove(probe);
    }
    TwoWritersAtEveryStep(mountPoint, GetParam(), false, true);
    TwoWritersAtEveryStep(mountPoint, GetParam(), true, true);
}

// A rewrite and an update that fits keep the file's exact access, in a folder whose default
// ACL lets another user in: a 0640 file without an ACL gets none, a file with one keeps it.
TEST_P(UpdateTurns, AnUpdateKeepsTheFilesAccessControlList)
{
    if (!HaveProgram("/usr/bin/setfacl") || !HaveProgram("/usr/bin/getfacl"))
        GTEST_SKIP() << "needs setfacl and getfacl (package acl)";
    const fs::path folder = dir / "shared";
    fs::create_directory(folder);
    int status = 0;
    RunCommand("/usr/bin/setfacl -d -m u:54321:rwx " + Quote(folder) + " 2>&1", &status);
    if (status != 0)
        GTEST_SKIP() << "ACLs cannot be set here";
    auto acl = [](const fs::path& p) { return RunCommand("/usr/bin/getfacl -c -n " + Quote(p) + " 2>&1"); };
    for (const bool ownACL : {false, true}) {
        for (const bool rewrite : {true, false}) {
            SCOPED_TRACE(std::string(ownACL ? "own ACL" : "no ACL") + (rewrite ? ", rewrite" : ", update that fits"));
            const fs::path path = folder / (std::string("song.") + GetParam().extension);
            MakeTurnFile(GetParam(), path);
            RunCommand("/usr/bin/setfacl -b " + Quote(path) + " 2>&1", &status);
            ASSERT_EQ(status, 0);
            ASSERT_EQ(chmod(path.c_str(), 0640), 0);
            if (ownACL) {
                RunCommand("/usr/bin/setfacl -m u:54322:r " + Quote(path) + " 2>&1", &status);
                ASSERT_EQ(status, 0);
            }
            const std::string before = acl(path);
            ASSERT_EQ(before.find("54321") == std::string::npos, true) << before;
            ASSERT_EQ(before.find("54322") != std::string::npos, ownACL) << before;
            if (rewrite) {
                ASSERT_EQ(SetLongTitle(path, "Kept"), 0);
            } else {
                MediaFileRef ref = nullptr;
                ASSERT_EQ(MediaFileOpen(path.c_str(), &ref), 0);
                ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDTitle, "K"), 0);
                EXPECT_EQ(MediaFileUpdate(ref, kMediaFileUpdateKeepTagVersions), 0);
                MediaFileClose(ref);
            }
            EXPECT_EQ(acl(path), before);
            fs::remove(path);
        }
    }
}

// The open for writing that another program makes in the middle of an update, at the update's
// last step before it changes the file (in place: before its first byte; anew: the temporary
// written, flushed and checked).
struct LateWriter {
    fs::path path;
    const char* step = nullptr; // where it opened the file
    int openError = 0;          // what its open without waiting met
};

void OpenForWritingAtLastStep(const char* step, void* context)
{
    auto* writer = static_cast<LateWriter*>(context);
    if (writer->step || (strcmp(step, "write") != 0 && strcmp(step, "temp-synced") != 0))
        return;
    writer->step = step;
    // The update's lease keeps the open waiting; one that does not wait fails and still tells the
    // update that a writer came.
    const int fd = open(writer->path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    writer->openError = fd < 0 ? errno : 0;
    if (fd >= 0)
        close(fd);
}

// A program that opens the file for writing while an update is under way (a short title written
// in place where it fits, a long one written anew) ends the update before it changes the file:
// kBeingWrittenErr, the file byte for byte as it was, no temporary beside it, and the file free to
// be opened for writing at once.
TEST_P(UpdateTurns, AProgramOpeningTheFileForWritingDuringAnUpdateEndsItUnwritten)
{
    for (const bool anew : {false, true}) {
        SCOPED_TRACE(anew ? "written anew" : "a short title");
        const fs::path path = file("song");
        MakeTurnFile(GetParam(), path);
        const Bytes before = ReadFile(path);
        LateWriter writer{path};
        korvane::tags::SetFileUpdateStepHook(OpenForWritingAtLastStep, &writer);
        OSStatus status = -1;
        if (anew) {
            status = SetLongTitle(path, "Late");
        } else {
            MediaFileRef ref = nullptr;
            ASSERT_EQ(MediaFileOpen(path.c_str(), &ref), 0);
            ASSERT_EQ(MediaFileSetString(ref, kMediaFileDataIDTitle, "L"), 0);
            status = MediaFileUpdate(ref, kMediaFileUpdateKeepTagVersions);
            MediaFileClose(ref);
        }
        korvane::tags::SetFileUpdateStepHook(nullptr, nullptr);
        ASSERT_NE(writer.step, nullptr) << "the update reached none of its last steps";
        EXPECT_EQ(writer.openError, EWOULDBLOCK) << "no lease held at " << writer.step;
        EXPECT_EQ(status, kBeingWrittenErr) << "at " << writer.step;
        EXPECT_TRUE(ReadFile(path) == before) << "the file was changed";
        EXPECT_EQ(Leftovers(path), std::vector<std::string>{});
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd, 0) << "the lease was kept: " << strerror(errno);
        if (fd >= 0)
            close(fd);
        fs::remove(path);
    }
}

// A batch of updates over a folder of many songs lists the folder once for what killed updates
// left there, and every such leftover of the folder goes, whichever song it belongs to: the copy
// of an update killed beside a song the batch does not write is removed; the temporary of a
// writer still at work (stopped at its step) and the user's own file named like a temporary
// stay. Outside a batch, each update looks for itself.
TEST_F(UpdateLeftovers, ABatchListsAFolderOnceAndRemovesWhatKilledUpdatesLeftThere)
{
    const TurnKind& kind = kTurnKinds[0];
    std::vector<fs::path> songs;
    for (int i = 0; i < 40; ++i) {
        songs.push_back(dir / ("song" + std::to_string(i) + ".mp3"));
        MakeTurnFile(kind, songs.back());
    }
    const fs::path& killedSong = songs[7];
    const fs::path& liveSong = songs[8];
    const fs::path usersOwn = dir / (songs[9].filename().string() + "-7");
    WriteFile(usersOwn, Bytes(100, 1));

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        korvane::tags::SetFileUpdateStepHook(KillAtTempWritten, nullptr);
        _exit(SetLongTitle(killedSong, "Killed") == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the update did not write a new file";
    ASSERT_EQ(Leftovers(killedSong).size(), 1u) << "the killed update left no copy";

    Writer live = StartWriter(liveSong, kMediaFileDataIDTitle, "Live", true, "temp-written");
    ASSERT_GT(live.pid, 0);
    OSStatus liveStatus = -1;
    ASSERT_EQ(NextEvent(live, &liveStatus), 'R');
    Tell(live);
    ASSERT_EQ(NextEvent(live, &liveStatus), 'P');
    const std::vector<std::string> liveLeft = Leftovers(liveSong);
    ASSERT_EQ(liveLeft.size(), 1u);

    korvane::test::StaleTempLooks looks;
    auto setTitle = [](const fs::path& path) {
        MediaFileRef ref = nullptr;
        OSStatus err = MediaFileOpen(path.c_str(), &ref);
        if (!err)
            err = MediaFileSetString(ref, kMediaFileDataIDTitle, "Batch");
        if (!err)
            err = MediaFileUpdate(ref, kMediaFileUpdateKeepTagVersions);
        MediaFileClose(ref);
        return err;
    };
    {
        korvane::tags::UpdateBatch batch;
        for (const fs::path& song : songs) {
            if (song != killedSong && song != liveSong) {
                EXPECT_EQ(setTitle(song), 0) << song;
            }
        }
    }
    EXPECT_EQ(looks.count(), 1) << "the batch did not list the folder once";
    EXPECT_EQ(Leftovers(killedSong), std::vector<std::string>{}) << "the killed update's copy was kept";
    EXPECT_EQ(Leftovers(liveSong), liveLeft) << "the live writer's temporary was removed";
    EXPECT_TRUE(fs::exists(usersOwn)) << "the user's own file was removed";

    Tell(live);
    EXPECT_EQ(NextEvent(live, &liveStatus), 'D');
    Finish(live);
    EXPECT_EQ(liveStatus, 0);

    // Two updates outside a batch: one look each.
    const int looksBefore = looks.count();
    EXPECT_EQ(setTitle(songs[0]), 0);
    EXPECT_EQ(setTitle(songs[1]), 0);
    EXPECT_EQ(looks.count() - looksBefore, 2);
    EXPECT_EQ(Leftovers(liveSong), std::vector<std::string>{});
}
