// Event records, the keyboard bitmap and the live keyboard state.
//
// There is no system event queue under the procedural layers here: the live state (keys
// down, the modifiers of the current event, a user-cancel request, the keyboard layout) comes
// from a hook that a desktop application fills from its toolkit. Without a hook — the
// command-line tool — nothing is pressed, no cancel is pending, and key translation gives
// the event's own character code.
#pragma once

#include "utility/plat/Status.h"

#include <cstdint>


struct EventRecord {
    uint16_t what;
    uint32_t message;
    uint32_t when;
    Point where;
    uint16_t modifiers;
};

typedef uint8_t KeyMapByteArray[16];

enum : uint16_t {
    cmdKey = 0x0100,
    shiftKey = 0x0200,
    alphaLock = 0x0400,
    optionKey = 0x0800,
    controlKey = 0x1000,
    rightShiftKey = 0x2000,
    rightOptionKey = 0x4000,
    rightControlKey = 0x8000,
};

enum : uint16_t { nullEvent = 0, mouseDown = 1, mouseUp = 2, keyDown = 3, keyUp = 4, autoKey = 5 };

struct KeyboardStateHook {
    // Fills the 16-byte key map (key code k is down when bit k%8 of byte k/8 is set).
    void (*getKeys)(KeyMapByteArray keys);
    // The modifier bits of the current event state.
    uint16_t (*currentModifiers)();
    // True when the user asked to cancel (Command-period or Escape pending).
    bool (*userCancelPending)();
    // Translates a virtual key code with modifier bits through the keyboard layout; the result
    // holds up to two characters, in bits 0-7 and 16-23.
    uint32_t (*translateKey)(uint16_t keyCodeAndModifiers, uint32_t* deadKeyState);
};

// Installs (or, with NULL, removes) the hook. Not thread-safe: set it at start-up.
void SetKeyboardStateHook(const KeyboardStateHook* hook);
const KeyboardStateHook* GetKeyboardStateHook();

void GetKeys(KeyMapByteArray keys);
uint16_t GetCurrentEventModifiers();
bool CheckEventQueueForUserCancel();
// Without a layout the key code translates to nothing (0).
uint32_t KeyTranslate(uint16_t keyCodeAndModifiers, uint32_t* deadKeyState);
