// Version-record ordering and the system capability checks.
//
// The checks ask a capability registry by four-character selector, as the old
// platform's Gestalt service did. On Linux the registry is our own table below:
// it answers only the questions this system can honestly answer yes (or with a
// value) to, and every other selector is unknown, which every check reads as no.
#include "utility/Versions.h"

#include <atomic>
#include <mutex>

namespace
{

constexpr OSType FourCC(const char (&s)[5])
{
    return (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) | (OSType(uint8_t(s[2])) << 8) |
           OSType(uint8_t(s[3]));
}

struct RegistryEntry {
    OSType selector;
    int32_t answer;
};

// What this system has, and what each answer stands for.
constexpr RegistryEntry kRegistry[] = {
    // System version in nibble form. The platform stand-ins offer the interface
    // level of Mac OS X 10.4 (FSRef and Unicode catalogue calls, long names,
    // 64-bit sizes), so the system reads as 10.4.0.
    {FourCC("sysv"), 0x1040},
    // File system: bit 1 FSSpec calls (the file catalogue stand-in has them),
    // bit 5 large volumes (positions and sizes are 64-bit), bit 12 the HFS Plus
    // interfaces (the catalogue offers the Unicode calls by FSRef).
    {FourCC("fs  "), (1 << 1) | (1 << 5) | (1 << 12)},
    // Aliases are symbolic links, made and resolved by FSRef (bit 6).
    {FourCC("alis"), 1 << 6},
    // Resource forks live in extended attributes, opened by FSRef (bit 4).
    {FourCC("rmbg"), 1 << 4},
    // Linux always runs with virtual memory (bit 0).
    {FourCC("vm  "), 1 << 0},
    // Process services are there; temporary memory is ordinary heap memory that
    // is real and tracked per process (bits 4, 5 and 6).
    {FourCC("os  "), (1 << 4) | (1 << 5) | (1 << 6)},
    // Threads exist and can yield to each other (bit 0).
    {FourCC("thds"), 1 << 0},
    // Apple events exist as the in-process and D-Bus stand-ins (bit 0); there is
    // no AppleScript scripting support (bit 1 clear).
    {FourCC("evnt"), 1 << 0},
#if defined(__ALTIVEC__)
    // Vector instructions on PowerPC builds (bit 4).
    {FourCC("ppcf"), 1 << 4},
#endif
    // Everything else - QuickDraw, QuickTime, Open Transport, the Sound, Speech,
    // Drag, Appearance, Power and Multiple Users managers, the Control Strip,
    // Blue Box, classic ROMs and Carbon itself - has no counterpart here.
};

std::atomic<GestaltProcPtr> gGestaltHook{nullptr};

// Script Manager variables: only the Roman script is enabled, and there is no
// WorldScript version and no double-byte script.
constexpr int16_t smVersion = 0;
constexpr int16_t smEnabled = 4;
constexpr int16_t smDoubleByte = 36;

int32_t GetScriptManagerVariable(int16_t selector)
{
    switch (selector) {
    case smEnabled:
        return 1;
    case smVersion:
    case smDoubleByte:
    default:
        return 0;
    }
}

// There is no Sound Manager; its version reads as 0.
uint32_t SoundManagerVersion()
{
    return 0;
}

// There is no component registry, so no QuickTime music instrument component.
bool ComponentExists(OSType /*type*/, OSType /*subType*/, OSType /*manufacturer*/)
{
    return false;
}

// There is no Power Manager dispatch table.
int32_t PowerManagerSelectorCount()
{
    return 0;
}

bool Query(OSType selector, int32_t* answer)
{
    return Gestalt(selector, answer) == noErr;
}

bool QueryBit(OSType selector, int bit)
{
    int32_t answer = 0;
    return Query(selector, &answer) && ((uint32_t(answer) >> (bit & 31)) & 1u);
}

// The system version cache: filled by the first successful query; a failed
// query is not cached and is asked again next time.
std::atomic<bool> gSystemVersionKnown{false};
std::atomic<int32_t> gSystemVersion{0};

bool SystemVersion(int32_t* version)
{
    if (gSystemVersionKnown.load(std::memory_order_acquire)) {
        *version = gSystemVersion.load(std::memory_order_relaxed);
        return true;
    }
    int32_t answer = 0;
    if (!Query(FourCC("sysv"), &answer))
        return false;
    gSystemVersion.store(answer, std::memory_order_relaxed);
    gSystemVersionKnown.store(true, std::memory_order_release);
    *version = answer;
    return true;
}

Boolean SystemVersionAbove(int32_t threshold, int32_t* outVersion)
{
    int32_t version = 0;
    if (!SystemVersion(&version))
        return false;
    if (outVersion)
        *outVersion = version;
    return version > threshold;
}

// An answer asked exactly once; a failed query stays answered as 0.
struct OnceAnswer {
    std::once_flag once;
    int32_t answer = 0;

    int32_t Get(OSType selector)
    {
        std::call_once(once, [&] {
            int32_t value = 0;
            if (Query(selector, &value))
                answer = value;
        });
        return answer;
    }
};

OnceAnswer gFileSystemAnswer;
OnceAnswer gMenuAnswer;

} // namespace

int32_t NumVersionCompare(NumVersion first, NumVersion second)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        uint32_t a = (first >> shift) & 0xFF;
        uint32_t b = (second >> shift) & 0xFF;
        if (a == b)
            continue;
        if (shift == 0 && ((first >> 8) & 0xFF) == finalStage) {
            // A plain final release ranks above every numbered final build.
            if (a == 0)
                return 1;
            if (b == 0)
                return -1;
        }
        return a > b ? 1 : -1;
    }
    return 0;
}

OSStatus Gestalt(OSType selector, int32_t* response)
{
    if (!response)
        return paramErr;
    if (GestaltProcPtr hook = gGestaltHook.load(std::memory_order_acquire))
        return hook(selector, response);
    for (const RegistryEntry& entry : kRegistry) {
        if (entry.selector == selector) {
            *response = entry.answer;
            return noErr;
        }
    }
    return gestaltUndefSelectorErr;
}

GestaltProcPtr SetGestaltHook(GestaltProcPtr proc)
{
    return gGestaltHook.exchange(proc, std::memory_order_acq_rel);
}

Boolean IsGestaltAttributeAvailable(OSType selector, int32_t bit)
{
    return QueryBit(selector, bit);
}

Boolean IsRunningMinimumSystem(int32_t minimum, int32_t* outVersion)
{
    int32_t version = 0;
    if (!SystemVersion(&version))
        return false;
    if (outVersion)
        *outVersion = version;
    return version >= minimum;
}

Boolean IsRunningMacOS8OrLater(int32_t* outVersion)
{
    return SystemVersionAbove(0x07FF, outVersion);
}

Boolean IsRunningMacOS8Pt6OrLater(int32_t* outVersion)
{
    return SystemVersionAbove(0x085F, outVersion);
}

Boolean IsRunningMacOS9OrLater(int32_t* outVersion)
{
    return SystemVersionAbove(0x08FF, outVersion);
}

Boolean IsRunningMacOSXOrLater(int32_t* outVersion)
{
    return SystemVersionAbove(0x09FF, outVersion);
}

Boolean HasLongFilenameSupport()
{
    return SystemVersionAbove(0x09FF, nullptr);
}

Boolean IsSystem7Available()
{
    int32_t answer = 0;
    return Query(FourCC("sysv"), &answer) && answer > 0x06FF;
}

Boolean IsRunningMinimumCarbonVersion(int32_t minimum, int32_t* outVersion)
{
    int32_t answer = 0;
    if (!Query(FourCC("cbon"), &answer))
        return false;
    if (outVersion)
        *outVersion = answer;
    return answer >= minimum;
}

Boolean HasHFSPlusAPIs()
{
    return (uint32_t(gFileSystemAnswer.Get(FourCC("fs  "))) >> 12) & 1u;
}

Boolean IsFSSpecSupportAvailable()
{
    return QueryBit(FourCC("fs  "), 1);
}

Boolean HasLargeVolumeSupport()
{
    return QueryBit(FourCC("fs  "), 5);
}

Boolean HasAliasManagerHFSPlusSupport()
{
    return QueryBit(FourCC("alis"), 6);
}

Boolean HasResourceManagerHFSPlusSupport()
{
    return QueryBit(FourCC("rmbg"), 4);
}

Boolean HasFileMappingAPIs()
{
    return QueryBit(FourCC("flmp"), 0);
}

Boolean HasFolderRoutingSupport()
{
    return QueryBit(FourCC("fold"), 1);
}

// Answers yes when the query succeeds, writing the answer out.
static Boolean QueryVersion(OSType selector, int32_t* outVersion)
{
    int32_t answer = 0;
    if (!Query(selector, &answer))
        return false;
    if (outVersion)
        *outVersion = answer;
    return true;
}

Boolean HasFindByContent(int32_t* outVersion)
{
    return QueryVersion(FourCC("fbcv"), outVersion);
}

Boolean IsVirtualMemoryOn()
{
    return QueryBit(FourCC("vm  "), 0);
}

Boolean HasPageableSystemZone()
{
    return QueryBit(FourCC("memy"), 0);
}

Boolean IsModernTempMemoryAvailable()
{
    int32_t answer = 0;
    const int32_t bits = (1 << 4) | (1 << 5) | (1 << 6);
    return Query(FourCC("os  "), &answer) && (answer & bits) == bits;
}

Boolean HasProcessManagerLoaded()
{
    int32_t answer = 0;
    return Query(FourCC("os  "), &answer);
}

Boolean IsThreadManagerAvailable()
{
    return QueryBit(FourCC("thds"), 0);
}

// The multiprocessing library never reports itself initialised here: its
// task and queue interfaces are not provided. The out bytes are not written.
Boolean HasMultiprocessingServices(uint8_t* /*outVersion4*/)
{
    return false;
}

Boolean IsDragManagerAvailable()
{
    return QueryBit(FourCC("drag"), 0);
}

Boolean IsDragManagerImageSupportAvailable()
{
    return QueryBit(FourCC("drag"), 3);
}

Boolean IsColorQuickDrawAvailable()
{
    int32_t answer = 0;
    return Query(FourCC("qd  "), &answer) && answer > 0x00FF;
}

Boolean IsTextServicesManagerAvailable()
{
    int32_t answer = 0;
    return Query(FourCC("tsmv"), &answer) && answer > 0;
}

Boolean IsAppleScriptAvailable()
{
    int32_t answer = 0;
    return Query(FourCC("evnt"), &answer) && (answer & 3) == 3;
}

Boolean IsFinderScriptingAvailable()
{
    return QueryBit(FourCC("fndr"), 3);
}

Boolean IsWorldScriptAvailable()
{
    return GetScriptManagerVariable(smVersion) > 0x070F;
}

Boolean IsDoubleByteScriptInstalled()
{
    return GetScriptManagerVariable(smDoubleByte) != 0;
}

Boolean IsNonRomanScriptEnabled()
{
    return GetScriptManagerVariable(smEnabled) > 1;
}

Boolean IsSpeechManagerAvailable()
{
    return QueryBit(FourCC("ttsc"), 0);
}

Boolean IsStereoSoundAvailable()
{
    return QueryBit(FourCC("snd "), 0);
}

// These two return the tested bit's value rather than 0 or 1.
Boolean IsStereoSoundMixingAvailable()
{
    int32_t answer = 0;
    return Query(FourCC("snd "), &answer) ? Boolean(answer & (1 << 1)) : 0;
}

Boolean IsASCHardwareAvailable()
{
    int32_t answer = 0;
    return Query(FourCC("snd "), &answer) ? Boolean(answer & (1 << 3)) : 0;
}

Boolean IsSoundManager3Available()
{
    return (SoundManagerVersion() >> 24) > 2;
}

Boolean IsQuickTimeAvailable(int32_t* outVersion)
{
    return QueryVersion(FourCC("qtim"), outVersion);
}

Boolean IsQuickTimeMusicInstrumentsAvailable()
{
    return ComponentExists(FourCC("inst"), FourCC("ss  "), FourCC("appl"));
}

Boolean IsOpenTransportAvailable()
{
    return QueryBit(FourCC("otan"), 0);
}

Boolean IsOpenTransportTCPAvailable()
{
    return QueryBit(FourCC("otan"), 4);
}

Boolean GetOpenTransportVersion(int32_t* outVersion)
{
    int32_t scratch = 0;
    return Gestalt(FourCC("otvr"), outVersion ? outVersion : &scratch) == noErr;
}

Boolean IsQuickDrawGXPrintingAvailable(int32_t* outAnswer)
{
    int32_t scratch = 0;
    return Gestalt(FourCC("pmgr"), outAnswer ? outAnswer : &scratch) == noErr;
}

Boolean IsAppearanceManagerAvailable(Boolean* outFlag, int32_t* outVersion)
{
    int32_t answer = 0;
    if (!Query(FourCC("appr"), &answer))
        return false;
    if (outFlag)
        *outFlag = (answer >> 1) & 1;
    if (outVersion) {
        int32_t version = 0;
        *outVersion = Query(FourCC("apvr"), &version) ? (version & 0xFFFF) : 0x0100;
    }
    return answer & 1;
}

Boolean HasCollectionManager(int32_t* outVersion)
{
    return QueryVersion(FourCC("cltn"), outVersion);
}

Boolean HasPowerManager(int32_t* outAnswer)
{
    int32_t answer = 0;
    bool known = Query(FourCC("powr"), &answer) && answer != 0;
    if (outAnswer)
        *outAnswer = known ? answer : 0;
    return known;
}

Boolean HasPowerManagerDispatchSelector(int32_t selector)
{
    return QueryBit(FourCC("powr"), 4) && PowerManagerSelectorCount() >= selector;
}

Boolean HasControlStrip(int32_t* outVersion)
{
    if (outVersion) {
        *outVersion = 0;
        int32_t version = 0;
        if (Query(FourCC("csvr"), &version))
            *outVersion = version;
    }
    return QueryBit(FourCC("sdev"), 0);
}

Boolean HasNewWorldROM()
{
    int32_t answer = 0;
    return Query(FourCC("mach"), &answer) && answer == 406;
}

Boolean HasIconServices()
{
    return QueryBit(FourCC("icon"), 4);
}

Boolean HasSecondaryInterruptPolling()
{
    return QueryBit(FourCC("scsi"), 3);
}

Boolean HasAltiVec()
{
    return QueryBit(FourCC("ppcf"), 4);
}

Boolean HasAquaMenuLayout()
{
    return (uint32_t(gMenuAnswer.Get(FourCC("menu"))) >> 1) & 1u;
}

Boolean IsRunningInBlueBox()
{
    return QueryBit(FourCC("bbox"), 0);
}

Boolean HasBlueBoxSerial()
{
    return QueryBit(FourCC("bbox"), 1);
}

Boolean HasBoxlessBlueBox()
{
    return QueryBit(FourCC("bbox"), 2);
}

Boolean HasSerialPortArbitration()
{
    return QueryBit(FourCC("arb "), 0);
}

Boolean HasUSB(int32_t* outVersion)
{
    int32_t answer = 0;
    if (!Query(FourCC("usb "), &answer))
        return false;
    if (outVersion)
        *outVersion = 0;
    return true;
}

Boolean IsRunningUnderAUX()
{
    int32_t answer = 0;
    return Query(FourCC("a/ux"), &answer) && answer != 0;
}

Boolean HasMultipleUserSupport(int32_t* outAnswer)
{
    return QueryVersion(FourCC("mfdr"), outAnswer);
}

// The 'mfdr' answer was the address of the system's multiple-users record. A
// 32-bit answer cannot carry an address in a 64-bit process, and this system
// has no such record, so the three record-based checks answer no.
Boolean IsMultipleUsersOn()
{
    return false;
}

Boolean IsUserLoggedIn()
{
    return false;
}

Boolean GetLoggedInUserName(uint8_t* /*outName*/)
{
    return false;
}

Boolean HasContextualMenus()
{
    return true;
}

Boolean IsQuickDrawGXAvailable()
{
    return false;
}

Boolean HasQuickDraw3D()
{
    return false;
}

Boolean HasQuickDraw3DViewer()
{
    return false;
}

Boolean HasNameRegistry()
{
    return false;
}

Boolean HasGrackle()
{
    return false;
}

Boolean HasNavServices()
{
    return false;
}

Boolean HasATAManager()
{
    return false;
}

int32_t GetMachineColorCode()
{
    return -2539;
}

// The old answer came from a low-memory debugger flag that no modern system
// has; a low-level debugger in that sense is never available here.
Boolean IsDebuggerAvailable(int32_t* outWord, int16_t* outWord16)
{
    if (outWord)
        *outWord = -1;
    if (outWord16)
        *outWord16 = 0x2020;
    return false;
}
