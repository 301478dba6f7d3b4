// The system-wide hot key of the companion. Key codes are the classic virtual key codes (53
// Escape, ...) and modifiers are bit masks of the classic modifier bits (bit 8 Command, 9 Shift,
// 11 Option, 12 Control). On X11 the key is grabbed on the root window (also with NumLock and
// CapsLock down); elsewhere (Wayland, offscreen) no key can be grabbed and registering fails.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class GlobalHotKeyPort
{
  public:
    virtual ~GlobalHotKeyPort() = default;
    // Adds a handler run on every press of the registered key.
    virtual void installHandler(std::function<void()> handler) = 0;
    // Registers the key (replacing any registered one); false when it cannot be.
    virtual bool registerHotKey(int keyCode, uint32_t modifiers) = 0;
    virtual void unregisterHotKey() = 0;

    // The X11 port on the xcb platform, else one that registers nothing.
    static std::shared_ptr<GlobalHotKeyPort> forSystem();
};

// The keysym (X11) of a classic virtual key code; 0 for a code not in the table.
uint32_t KeySymForVirtualKeyCode(int keyCode);
