#include "utility/Processes.h"
#include "utility/plat/Processes.h"

#include "support/Fixtures.h"
#include "support/SessionBus.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using korvane::test::FakeBusService;
using korvane::test::NoSessionBus;
using korvane::test::PrivateSessionBus;
using korvane::test::TempDir;
namespace fs = std::filesystem;

namespace
{

constexpr OSType kTestCreator = 0x4B547374;    // 'KTst'
// Must stay out of the signature table, because the tests count on searches for it finding
// nothing.
constexpr OSType kNobodysCreator = 0x5A713921; // 'Zq9!'

// The first byte is the length and no terminator is needed, so the bytes 2, 'a', 'b' give "ab".
std::string PString(const unsigned char* p)
{
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

// The length has to fit in one byte, so s may hold at most 255 characters. A caller that passes
// data() of the temporary straight into a call is fine, since the vector lives until the full
// expression ends.
std::vector<unsigned char> MakePString(const std::string& s)
{
    std::vector<unsigned char> p(s.size() + 1);
    p[0] = static_cast<unsigned char>(s.size());
    memcpy(p.data() + 1, s.data(), s.size());
    return p;
}

std::string OwnExecutable()
{
    char buffer[PATH_MAX];
    // readlink does not terminate the buffer, so the byte count it returns sets the string's
    // length. On failure the result is an empty string.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::string OwnName()
{
    return fs::path(OwnExecutable()).filename().string();
}

// Both halves matter: kCurrentProcess and kSystemProcess also appear with a high half of 0, and
// the low half alone tells them apart.
bool IsNoProcess(const ProcessSerialNumber& psn)
{
    return psn.highLongOfPSN == 0 && psn.lowLongOfPSN == kNoProcess;
}

// A copy of sleep(1) under a chosen name, running until the object dies.
class SleepingChild
{
  public:
    // The process takes its name from the copied file, which is why the program is copied and not
    // run in place. Copy errors go to ec and do not throw; a test must check status() before it
    // uses psn().
    SleepingChild(const fs::path& dir, const std::string& name)
    {
        std::error_code ec;
        fs::path program = dir / name;
        fs::copy_file("/usr/bin/sleep", program, fs::copy_options::overwrite_existing, ec);
        fs::permissions(program, fs::perms::owner_all, fs::perm_options::add, ec);
        std::string path = program.string();
        // The 1000 seconds outlast a test, so the child ends by a signal and not by itself. The
        // null entry closes the argument list.
        const char* argv[] = {path.c_str(), "1000", nullptr};
        status_ = SpawnProcess(argv, &psn_);
    }
    ~SleepingChild()
    {
        // Nothing is signalled if the spawn failed. SIGKILL cannot be caught or ignored, so the
        // unlimited wait that follows comes to an end. A child that a test has already ended is
        // harmless here: the signal reports procNotFound and the wait returns at once.
        if (status_ == noErr) {
            SendSignalToProcess(&psn_, SIGKILL);
            WaitForProcessToQuit(&psn_, -1);
        }
    }
    OSStatus status() const { return status_; }
    const ProcessSerialNumber& psn() const { return psn_; }

  private:
    ProcessSerialNumber psn_ = {0, 0};
    // Starts as a failure so that the destructor acts only on a spawn that returned noErr.
    OSStatus status_ = -1;
};

// No test here talks to the user's session bus.
class Processes : public ::testing::Test
{
  protected:
    NoSessionBus noBus_;
    // Holds the copied programs and the bus service's log. A child declared in a test body is
    // destroyed before this member, so its process has ended by then.
    TempDir dir_;
};

} // namespace

TEST_F(Processes, WalkInPIDOrderEndsWithProcNotFound)
{
    ProcessSerialNumber self;
    ASSERT_EQ(GetCurrentProcess(&self), noErr);
    EXPECT_EQ(self.highLongOfPSN, static_cast<uint32_t>(getpid()));

    // {0, kNoProcess} is the position before the first process, and each successful call moves psn
    // on to the next one.
    ProcessSerialNumber psn = {0, kNoProcess};
    uint32_t lastPID = 0;
    bool sawSelf = false;
    int count = 0;
    OSErr err;
    while ((err = GetNextProcess(&psn)) == noErr) {
        // Strictly greater, so the walk can neither repeat a PID nor step back. Starting lastPID
        // at 0 also rules out PID 0.
        EXPECT_GT(psn.highLongOfPSN, lastPID);
        lastPID = psn.highLongOfPSN;
        sawSelf |= psn.highLongOfPSN == self.highLongOfPSN && psn.lowLongOfPSN == self.lowLongOfPSN;
        // Bounds the loop, so a walk that never reported its end would fail here and not hang the
        // run.
        ASSERT_LT(++count, 1000000);
    }
    EXPECT_EQ(err, procNotFound);
    // The end of the walk puts psn back to its starting value, so the same variable could begin a
    // new walk.
    EXPECT_TRUE(IsNoProcess(psn));
    EXPECT_TRUE(sawSelf);

    // The walk goes on from {0, 2} (the current process) and refuses other constants.
    ProcessSerialNumber fromSelf = {0, kCurrentProcess};
    err = GetNextProcess(&fromSelf);
    // Both outcomes are right: either a process with a higher PID follows, or this one is the last
    // and the walk is over.
    EXPECT_TRUE(err == noErr ? fromSelf.highLongOfPSN > self.highLongOfPSN : err == procNotFound);
    ProcessSerialNumber system = {0, kSystemProcess};
    EXPECT_EQ(GetNextProcess(&system), paramErr);
    EXPECT_EQ(GetNextProcess(nullptr), paramErr);
}

TEST_F(Processes, FindByTypeAndCreator)
{
    ProcessSerialNumber first, found;
    ASSERT_EQ(GetFirstProcess(&first), noErr);
    // A type or creator of 0 matches anything, so this search has to stop at the same process as
    // GetFirstProcess.
    ASSERT_EQ(FindTypeCreatorProcess(0, 0, &found), noErr);
    Boolean same = false;
    ASSERT_EQ(SameProcess(&first, &found, &same), noErr);
    EXPECT_TRUE(same);
    EXPECT_EQ(FindTypeCreatorProcess(0, 0, nullptr), noErr);

    // Starts as true so that the EXPECT_FALSE below proves the call wrote its answer even though
    // it found nothing.
    Boolean running = true;
    EXPECT_EQ(IsTypeCreatorProcessRunning(0, kNobodysCreator, &running), noErr);
    EXPECT_FALSE(running);
    EXPECT_EQ(FindTypeCreatorProcess(kApplicationProcessType, kNobodysCreator, &found), procNotFound);
    // Here the result is the whole purpose of the call, so null is refused, while
    // FindTypeCreatorProcess above accepts null for its output.
    EXPECT_EQ(IsTypeCreatorProcessRunning(0, 0, nullptr), paramErr);

    // Our own programs are known by name; the table can be extended.
    EXPECT_EQ(GetProcessSignatureForName("korvane"), 0x4B52564Eu);
    EXPECT_EQ(GetProcessSignatureForName("Larkspin"), 0x4C4B5350u);
    EXPECT_EQ(GetProcessSignatureForName("cat"), kUnknownProcessCreator);
    // Gives the running test program a creator of its own, which makes it findable without
    // starting another process.
    SetProcessSignatureForName(OwnName().c_str(), kTestCreator);
    ASSERT_EQ(FindTypeCreatorProcess(kApplicationProcessType, kTestCreator, &found), noErr);
    OSType creator = 0;
    EXPECT_EQ(GetProcessCreator(&found, &creator), noErr);
    EXPECT_EQ(creator, kTestCreator);
    EXPECT_EQ(IsTypeCreatorProcessRunning(0, kTestCreator, &running), noErr);
    EXPECT_TRUE(running);
    // Type and creator must both match: the creator is right, but this process is an application
    // and not a Finder.
    EXPECT_EQ(FindTypeCreatorProcess(kFinderProcessType, kTestCreator, &found), procNotFound);
    // A creator of 0 takes the entry out again, and the name falls back to kUnknownProcessCreator.
    SetProcessSignatureForName(OwnName().c_str(), 0);
    EXPECT_EQ(GetProcessSignatureForName(OwnName().c_str()), kUnknownProcessCreator);
}

TEST_F(Processes, InformationOfTheCurrentProcess)
{
    // One length byte plus up to 31 characters, hence the substr(0, 31) in the comparison below.
    unsigned char name[32];
    ASSERT_EQ(GetProcessName(nullptr, name), noErr);
    EXPECT_EQ(PString(name), OwnName().substr(0, 31));
    ProcessSerialNumber current = {0, kCurrentProcess};
    unsigned char name2[32];
    ASSERT_EQ(GetProcessName(&current, name2), noErr);
    EXPECT_EQ(PString(name2), PString(name));

    FSSpec spec;
    ASSERT_EQ(GetProcessFile(nullptr, &spec), noErr);
    char path[PATH_MAX];
    ASSERT_EQ(FSpGetPOSIXPath(&spec, path, sizeof path), noErr);
    EXPECT_EQ(std::string(path), OwnExecutable());
    int16_t vRefNum = 0;
    int32_t dirID = 0;
    ASSERT_EQ(GetProcessFolder(nullptr, &vRefNum, &dirID), noErr);
    EXPECT_EQ(vRefNum, spec.vRefNum);
    EXPECT_EQ(dirID, static_cast<int32_t>(spec.parID));
    EXPECT_EQ(GetProcessFolder(nullptr, nullptr, nullptr), noErr);

    ProcessInfoRec info = {};
    // The caller states the size of its record before the call.
    info.processInfoLength = sizeof info;
    ASSERT_EQ(GetProcessInformation(nullptr, &info), noErr);
    EXPECT_EQ(info.processType, kApplicationProcessType);
    // Holds only while the test program's name has no entry in the signature table, so tests that
    // add one must remove it.
    EXPECT_EQ(info.processSignature, kUnknownProcessCreator);
    EXPECT_EQ(info.processNumber.highLongOfPSN, static_cast<uint32_t>(getpid()));
    EXPECT_LE(info.processLaunchDate, TickCount());
    EXPECT_GT(info.processSize, 0u);
    EXPECT_EQ(GetProcessInformation(nullptr, nullptr), paramErr);
}

TEST_F(Processes, ChildProcessesAreNamedSignalledAndAwaited)
{
    SleepingChild child(dir_.path(), "sleepy");
    ASSERT_EQ(child.status(), noErr);
    ProcessSerialNumber psn = child.psn();
    pid_t pid = 0;
    ASSERT_EQ(GetProcessPID(&psn, &pid), noErr);
    EXPECT_EQ(static_cast<uint32_t>(pid), psn.highLongOfPSN);
    ProcessSerialNumber byPID;
    ASSERT_EQ(GetProcessForPID(pid, &byPID), noErr);
    // Going from the PID back to a serial number must give the same low half, or the two could not
    // be compared as one process.
    EXPECT_EQ(byPID.lowLongOfPSN, psn.lowLongOfPSN);

    unsigned char name[32];
    ASSERT_EQ(GetProcessName(&psn, name), noErr);
    EXPECT_EQ(PString(name), "sleepy");
    ProcessInfoRec info = {};
    ASSERT_EQ(GetProcessInformation(&psn, &info), noErr);
    EXPECT_EQ(info.processType, kApplicationProcessType);
    EXPECT_EQ(info.processSignature, kUnknownProcessCreator);
    ProcessSerialNumber self;
    ASSERT_EQ(GetCurrentProcess(&self), noErr);
    Boolean same = false;
    // The launcher is this test program, since SpawnProcess was called from it.
    EXPECT_EQ(SameProcess(&info.processLauncher, &self, &same), noErr);
    EXPECT_TRUE(same);
    EXPECT_EQ(SameProcess(&psn, &self, &same), noErr);
    EXPECT_FALSE(same);

    ProcessSerialNumber found;
    ASSERT_EQ(FindNamedProcess(MakePString("sleepy").data(), true, true, &found), noErr);
    EXPECT_EQ(found.highLongOfPSN, psn.highLongOfPSN);

    // A live process with no time to wait: timed out at once.
    EXPECT_EQ(WaitForProcessToQuit(&psn, 0), errAETimeout);
    // Signal 0 delivers nothing and merely checks that the process can be signalled, so the child
    // is still alive for SIGTERM.
    EXPECT_EQ(SendSignalToProcess(&psn, 0), noErr);
    EXPECT_EQ(SendSignalToProcess(&psn, SIGTERM), noErr);
    // Must come before the checks below: until the wait returns, the child may still exist and
    // they could find it.
    EXPECT_EQ(WaitForProcessToQuit(&psn, -1), noErr);

    // Gone: every call says so, and waiting returns at once.
    EXPECT_EQ(GetProcessInformation(&psn, &info), procNotFound);
    EXPECT_EQ(GetProcessName(&psn, name), procNotFound);
    EXPECT_EQ(WaitForProcessToQuit(&psn, -1), noErr);
    EXPECT_EQ(SendSignalToProcess(&psn, SIGTERM), procNotFound);
    EXPECT_EQ(SetFrontProcess(&psn), procNotFound);
    EXPECT_EQ(HideProcess(&psn), procNotFound);
}

TEST_F(Processes, ASerialNumberNeverNamesAnotherProcessOnTheSamePID)
{
    ProcessSerialNumber self;
    ASSERT_EQ(GetCurrentProcess(&self), noErr);
    // The same PID with another low half stands for a different process that once had this PID.
    // Lookups must refuse it, or a signal could reach whichever process holds the number now.
    ProcessSerialNumber stale = {self.highLongOfPSN, self.lowLongOfPSN + 1};
    ProcessInfoRec info = {};
    EXPECT_EQ(GetProcessInformation(&stale, &info), procNotFound);
    EXPECT_EQ(SendSignalToProcess(&stale, 0), procNotFound);
    EXPECT_EQ(WaitForProcessToQuit(&stale, -1), noErr); // that process is gone
    pid_t pid = 0;
    EXPECT_EQ(GetProcessPID(&stale, &pid), procNotFound);
    // None of these is a real process to ask about. The last has a high half too large for a
    // positive 32-bit PID.
    ProcessSerialNumber constants[] = {{0, kNoProcess}, {0, kSystemProcess}, {0x80000000u, 0}};
    for (const ProcessSerialNumber& c : constants)
        EXPECT_EQ(GetProcessInformation(&c, &info), procNotFound);
    EXPECT_EQ(SendSignalToProcess(&self, -1), paramErr);
    EXPECT_EQ(GetProcessForPID(0, &stale), procNotFound);
}

TEST_F(Processes, NamesCompareAsEqualStringDoes)
{
    // "Crème" is "Cr\x8Fme" in Mac OS Roman.
    SleepingChild child(dir_.path(), "Cr\xC3\xA8me");
    ASSERT_EQ(child.status(), noErr);
    unsigned char name[32];
    ASSERT_EQ(GetProcessName(&child.psn(), name), noErr);
    EXPECT_EQ(PString(name), "Cr\x8Fme");

    // Byte E9 is È, the capital of 8F, so it matches when case is ignored even while accents
    // count. Plain "Creme" needs accents to be ignored. The last two queries, one character short
    // and one too long, show that the whole name is compared and not a prefix.
    struct Case {
        const char* query; // Mac OS Roman
        bool caseSensitive, diacriticalSensitive, found;
    } cases[] = {
        {"Cr\x8Fme", true, true, true},     {"cr\x8Fme", true, true, false},  {"cr\x8Fme", false, true, true},
        {"Creme", true, true, false},       {"Creme", true, false, true},     {"CREME", false, false, true},
        {"CR\xE9ME", false, true, true},    {"CR\xE9ME", true, false, false}, {"Cr\x8Fm", false, false, false},
        {"Cr\x8Fmes", false, false, false},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a serial number left by an earlier hit cannot pass for a new
        // one.
        ProcessSerialNumber psn = {0, 0};
        OSStatus err = FindNamedProcess(MakePString(c.query).data(), c.caseSensitive, c.diacriticalSensitive, &psn);
        if (c.found) {
            EXPECT_EQ(err, noErr) << c.query;
            EXPECT_EQ(psn.highLongOfPSN, child.psn().highLongOfPSN) << c.query;
        } else {
            EXPECT_EQ(err, procNotFound) << c.query << " " << c.caseSensitive << c.diacriticalSensitive;
        }
    }
    ProcessSerialNumber psn;
    EXPECT_EQ(FindNamedProcess(MakePString("x").data(), true, true, nullptr), paramErr);
    EXPECT_EQ(FindNamedProcess(nullptr, true, true, &psn), paramErr);
}

TEST_F(Processes, LongNamesAreClippedTo31Bytes)
{
    // 40 bytes, of which "a-program-name-much-longer-than" remains. Linux keeps just 15 characters
    // in a process's comm field, so that field alone could not supply the 31 expected here.
    const std::string longName = "a-program-name-much-longer-than-31-bytes";
    SleepingChild child(dir_.path(), longName);
    ASSERT_EQ(child.status(), noErr);
    unsigned char name[32];
    ASSERT_EQ(GetProcessName(&child.psn(), name), noErr);
    EXPECT_EQ(PString(name), longName.substr(0, 31));
}

TEST_F(Processes, WaitingForAProcessToAppear)
{
    // With 0 ticks the call looks without waiting and then reports the timeout.
    EXPECT_EQ(WaitForTypeCreatorProcess(0, kNobodysCreator, 0, nullptr), kWaitForProcessTimeoutErr);
    uint32_t before = TickCount();
    EXPECT_EQ(WaitForTypeCreatorProcess(0, kNobodysCreator, 3, nullptr), kWaitForProcessTimeoutErr);
    // Unsigned subtraction gives the right distance even if the tick counter wraps between the two
    // readings.
    EXPECT_GE(TickCount() - before, 3u);

    SetProcessSignatureForName(OwnName().c_str(), kTestCreator);
    ProcessSerialNumber psn = {0, 0};
    // A process that already matches is reported even with no time to wait, so the search comes
    // before the timeout.
    EXPECT_EQ(WaitForTypeCreatorProcess(kApplicationProcessType, kTestCreator, 0, &psn), noErr);
    OSType creator = 0;
    EXPECT_EQ(GetProcessCreator(&psn, &creator), noErr);
    EXPECT_EQ(creator, kTestCreator);
    SetProcessSignatureForName(OwnName().c_str(), 0);
}

TEST_F(Processes, YieldingSleepsForTheTicksAsked)
{
    uint32_t before = TickCount();
    // The returned value is a tick count taken after the sleep, on the same clock as TickCount().
    uint32_t after = YieldToAnyProcess(2);
    EXPECT_GE(after - before, 2u);
    EXPECT_GE(YieldToAnyProcess(0), after);
}

namespace
{

struct HookRecord {
    bool front = false;
    int raised = 0;
    // Keeps each request in order, so the test can tell which calls reached the hook and which did
    // not.
    std::vector<bool> visibility;
} gHook;

// The entries go by position: ask whether we are in front, raise, then show or hide. The lambdas
// capture nothing, so their state lives in gHook.
const ProcessFrontHook kHook = {
    [] { return gHook.front; },
    [] {
        ++gHook.raised;
        gHook.front = true;
        return static_cast<OSStatus>(noErr);
    },
    [](bool visible) {
        gHook.visibility.push_back(visible);
        // Hiding also gives up the front position, while showing does not take it back; that needs
        // the raise entry.
        if (!visible)
            gHook.front = false;
        return static_cast<OSStatus>(noErr);
    },
};

} // namespace

TEST_F(Processes, OnlyOurOwnWindowsComeForwardOrHide)
{
    SleepingChild child(dir_.path(), "other");
    ASSERT_EQ(child.status(), noErr);

    // Without a hook (the command-line tool): nothing is in front, nothing to move.
    SetProcessFrontHook(nullptr);
    // Filled with a value that is not "no process", so the check below proves that the call
    // overwrote it.
    ProcessSerialNumber front = {1, 1};
    EXPECT_EQ(GetFrontProcess(&front), noErr);
    EXPECT_TRUE(IsNoProcess(front));
    EXPECT_FALSE(IsProcessInFront(nullptr));
    EXPECT_EQ(SetFrontProcess(nullptr), noErr);
    EXPECT_EQ(HideProcess(nullptr), noErr);
    EXPECT_EQ(HideFrontApplication(), noErr);

    // Another program's windows are out of reach.
    EXPECT_EQ(SetFrontProcess(&child.psn()), errAEEventNotHandled);
    EXPECT_EQ(SwitchToProcess(&child.psn(), nullptr), errAEEventNotHandled);
    EXPECT_EQ(HideProcess(&child.psn()), errAEEventNotHandled);
    EXPECT_EQ(ShowHideProcess(&child.psn(), true), errAEEventNotHandled);
    EXPECT_FALSE(IsProcessInFront(&child.psn()));

    // With the desktop application's hook, our own process moves.
    gHook = HookRecord();
    SetProcessFrontHook(&kHook);
    ProcessSerialNumber previous = {1, 1};
    // The previous front process is read before raising. Nothing was in front yet, so previous
    // becomes {0, kNoProcess}.
    EXPECT_EQ(SwitchToProcess(nullptr, &previous), noErr);
    EXPECT_TRUE(IsNoProcess(previous));
    EXPECT_EQ(gHook.raised, 1);
    EXPECT_TRUE(IsProcessInFront(nullptr));
    ProcessSerialNumber self;
    ASSERT_EQ(GetCurrentProcess(&self), noErr);
    EXPECT_TRUE(IsProcessInFront(&self));
    ASSERT_EQ(GetFrontProcess(&front), noErr);
    EXPECT_EQ(front.highLongOfPSN, self.highLongOfPSN);
    EXPECT_EQ(SwitchToProcess(&child.psn(), &previous), errAEEventNotHandled);
    // The former front process is reported even though the switch itself was refused.
    EXPECT_EQ(previous.highLongOfPSN, self.highLongOfPSN);

    EXPECT_EQ(HideFrontApplication(), noErr);
    EXPECT_EQ(gHook.visibility, std::vector<bool>{false});
    EXPECT_FALSE(IsProcessInFront(nullptr));
    EXPECT_EQ(HideFrontApplication(), noErr); // not in front: nothing more is hidden
    EXPECT_EQ(gHook.visibility, std::vector<bool>{false});
    // Unlike HideFrontApplication, this reaches the hook although we are not in front, which
    // accounts for the second false in the list below.
    EXPECT_EQ(HideProcess(&self), noErr);
    EXPECT_EQ(ShowHideProcess(nullptr, true), noErr);
    EXPECT_EQ(gHook.visibility, (std::vector<bool>{false, false, true}));
    SetProcessFrontHook(nullptr);
}

TEST_F(Processes, TheFileManagerOnTheBusIsTheFinder)
{
    EXPECT_EQ(SwitchToFinderProcess(), procNotFound); // no bus

    PrivateSessionBus bus;
    // The private bus needs an outside tool, so a machine without it skips the rest and does not
    // fail.
    if (!bus.ok())
        GTEST_SKIP() << "dbus-run-session is not available";
    EXPECT_EQ(SwitchToFinderProcess(), procNotFound); // a bus without a file manager
    // Declared after bus and therefore destroyed before it, so the service goes away while its bus
    // still exists.
    FakeBusService fileManager(bus.address(), kFileManagerBusName, dir_ / "log");
    ASSERT_TRUE(fileManager.ok());
    ProcessSerialNumber finder;
    // The Finder is whichever process owns the file manager's bus name, so its PID must be the
    // fake service's.
    ASSERT_EQ(FindTypeCreatorProcess(kFinderProcessType, kFinderCreator, &finder), noErr);
    EXPECT_EQ(finder.highLongOfPSN, static_cast<uint32_t>(fileManager.pid()));
    Boolean running = false;
    EXPECT_EQ(IsTypeCreatorProcessRunning(0, kFinderCreator, &running), noErr);
    EXPECT_TRUE(running);
    // It is another program: it cannot be brought forward from here.
    EXPECT_EQ(SwitchToFinderProcess(), errAEEventNotHandled);
    // Our own process stays an application.
    ProcessInfoRec info = {};
    ASSERT_EQ(GetProcessInformation(nullptr, &info), noErr);
    EXPECT_EQ(info.processType, kApplicationProcessType);
}
