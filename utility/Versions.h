// The packed version record and the system capability checks.
#pragma once

#include <cstdint>

#include "utility/plat/Status.h"

// A version as one 32-bit value, from the most significant byte: major
// revision, minor (high nibble) and bug-fix (low nibble), stage, non-release
// revision. 1.2.3 beta 4 is 0x01236004.
typedef uint32_t NumVersion;

enum : uint8_t {
    developStage = 0x20,
    alphaStage = 0x40,
    betaStage = 0x60,
    finalStage = 0x80,
};

// Builds a NumVersion from its fields (minor and bugFix are cut to 4 bits).
constexpr NumVersion MakeNumVersion(uint8_t major, uint8_t minor, uint8_t bugFix, uint8_t stage, uint8_t nonRelease)
{
    return (NumVersion(major) << 24) | (NumVersion(minor & 0x0F) << 20) | (NumVersion(bugFix & 0x0F) << 16) |
           (NumVersion(stage) << 8) | NumVersion(nonRelease);
}

// 1 when first is the later version, -1 when earlier, 0 when equal. A final
// release with non-release revision 0 ranks above every numbered final build.
int32_t NumVersionCompare(NumVersion first, NumVersion second);

// The capability registry. Answers from this system's own table; an unknown
// selector gives gestaltUndefSelectorErr and leaves *response alone.
OSStatus Gestalt(OSType selector, int32_t* response);

// Test hook: routes every registry query through proc (NULL restores the
// built-in table). Returns the previous hook.
typedef OSStatus (*GestaltProcPtr)(OSType selector, int32_t* response);
GestaltProcPtr SetGestaltHook(GestaltProcPtr proc);

// Capability checks. Out-parameters may be NULL and are written only when the
// query succeeds unless noted.
Boolean IsGestaltAttributeAvailable(OSType selector, int32_t bit);
Boolean IsRunningMinimumSystem(int32_t minimum, int32_t* outVersion);
Boolean IsRunningMacOS8OrLater(int32_t* outVersion);
Boolean IsRunningMacOS8Pt6OrLater(int32_t* outVersion);
Boolean IsRunningMacOS9OrLater(int32_t* outVersion);
Boolean IsRunningMacOSXOrLater(int32_t* outVersion);
Boolean HasLongFilenameSupport();
Boolean IsSystem7Available();
Boolean IsRunningMinimumCarbonVersion(int32_t minimum, int32_t* outVersion);
Boolean HasHFSPlusAPIs();
Boolean IsFSSpecSupportAvailable();
Boolean HasLargeVolumeSupport();
Boolean HasAliasManagerHFSPlusSupport();
Boolean HasResourceManagerHFSPlusSupport();
Boolean HasFileMappingAPIs();
Boolean HasFolderRoutingSupport();
Boolean HasFindByContent(int32_t* outVersion);
Boolean IsVirtualMemoryOn();
Boolean HasPageableSystemZone();
Boolean IsModernTempMemoryAvailable();
Boolean HasProcessManagerLoaded();
Boolean IsThreadManagerAvailable();
Boolean HasMultiprocessingServices(uint8_t* outVersion4);
Boolean IsDragManagerAvailable();
Boolean IsDragManagerImageSupportAvailable();
Boolean IsColorQuickDrawAvailable();
Boolean IsTextServicesManagerAvailable();
Boolean IsAppleScriptAvailable();
Boolean IsFinderScriptingAvailable();
Boolean IsWorldScriptAvailable();
Boolean IsDoubleByteScriptInstalled();
Boolean IsNonRomanScriptEnabled();
Boolean IsSpeechManagerAvailable();
Boolean IsStereoSoundAvailable();
Boolean IsStereoSoundMixingAvailable();
Boolean IsASCHardwareAvailable();
Boolean IsSoundManager3Available();
Boolean IsQuickTimeAvailable(int32_t* outVersion);
Boolean IsQuickTimeMusicInstrumentsAvailable();
Boolean IsOpenTransportAvailable();
Boolean IsOpenTransportTCPAvailable();
Boolean GetOpenTransportVersion(int32_t* outVersion);
Boolean IsQuickDrawGXPrintingAvailable(int32_t* outAnswer);
Boolean IsAppearanceManagerAvailable(Boolean* outFlag, int32_t* outVersion);
Boolean HasCollectionManager(int32_t* outVersion);
Boolean HasPowerManager(int32_t* outAnswer);
Boolean HasPowerManagerDispatchSelector(int32_t selector);
Boolean HasControlStrip(int32_t* outVersion);
Boolean HasNewWorldROM();
Boolean HasIconServices();
Boolean HasSecondaryInterruptPolling();
Boolean HasAltiVec();
Boolean HasAquaMenuLayout();
Boolean IsRunningInBlueBox();
Boolean HasBlueBoxSerial();
Boolean HasBoxlessBlueBox();
Boolean HasSerialPortArbitration();
Boolean HasUSB(int32_t* outVersion);
Boolean IsRunningUnderAUX();
Boolean HasMultipleUserSupport(int32_t* outAnswer);
Boolean IsMultipleUsersOn();
Boolean IsUserLoggedIn();
// outName receives a length-prefixed name (length byte + up to 255 bytes).
Boolean GetLoggedInUserName(uint8_t* outName);
Boolean HasContextualMenus();
Boolean IsQuickDrawGXAvailable();
Boolean HasQuickDraw3D();
Boolean HasQuickDraw3DViewer();
Boolean HasNameRegistry();
Boolean HasGrackle();
Boolean HasNavServices();
Boolean HasATAManager();
int32_t GetMachineColorCode();
Boolean IsDebuggerAvailable(int32_t* outWord, int16_t* outWord16);
