/*
 * Turns a classic key code and modifier mask into an X11 key grab and runs the installed handlers
 * when that key is pressed. forSystem picks the port: the X11 one when Qt runs on an X connection
 * with a screen, otherwise one whose registration fails. Registering translates code to keysym to
 * keycode and stores the keycode and mask, which the event filter compares with incoming presses
 * and which releasing the grab needs again. Handlers are kept apart from the grab, so they survive
 * a change of key.
 */
#include "companion/GlobalHotKey.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <vector>

namespace {

struct KeyMapping {
    int keyCode;
    uint32_t keySym;
};

// Classic virtual key codes of the keys a hot key may use, and their X11 keysyms.
constexpr KeyMapping kKeys[] = {
    {0, 'a'},       {1, 's'},       {2, 'd'},       {3, 'f'},       {4, 'h'},       {5, 'g'},       {6, 'z'},
    {7, 'x'},       {8, 'c'},       {9, 'v'},       {11, 'b'},      {12, 'q'},      {13, 'w'},      {14, 'e'},
    {15, 'r'},      {16, 'y'},      {17, 't'},      {18, '1'},      {19, '2'},      {20, '3'},      {21, '4'},
    {22, '6'},      {23, '5'},      {25, '9'},      {26, '7'},      {28, '8'},      {29, '0'},      {31, 'o'},
    {32, 'u'},      {34, 'i'},      {35, 'p'},      {37, 'l'},      {38, 'j'},      {40, 'k'},      {45, 'n'},
    {46, 'm'},      {36, 0xff0d},   {48, 0xff09},   {49, ' '},      {51, 0xff08},   {53, 0xff1b},   {96, 0xffc2},
    {97, 0xffc3},   {98, 0xffc4},   {99, 0xffc0},   {100, 0xffc5},  {101, 0xffc6},  {103, 0xffc8},  {109, 0xffc7},
    {111, 0xffc9},  {114, 0xff6a},  {115, 0xff50},  {116, 0xff55},  {117, 0xffff},  {118, 0xffc1},  {119, 0xff57},
    {120, 0xffbf},  {121, 0xff56},  {122, 0xffbe},  {123, 0xff51},  {124, 0xff53},  {125, 0xff54},  {126, 0xff52},
};

// Bits outside these four are ignored. Command with Shift, (1 << 8) | (1 << 9), gives 0x40 | 0x01
// = 0x41.
uint16_t XModifiers(uint32_t modifiers)
{
    uint16_t mask = 0;
    if (modifiers & (1u << 8))
        mask |= XCB_MOD_MASK_4; // Command: Super
    if (modifiers & (1u << 9))
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & (1u << 11))
        mask |= XCB_MOD_MASK_1; // Option: Alt
    if (modifiers & (1u << 12))
        mask |= XCB_MOD_MASK_CONTROL;
    return mask;
}

// Lets callers use a port without a null check; the false from registerHotKey is how they learn
// that no key is active.
class NullHotKeyPort : public GlobalHotKeyPort
{
  public:
    void installHandler(std::function<void()>) override {}
    bool registerHotKey(int, uint32_t) override { return false; }
    void unregisterHotKey() override {}
};

// Grabs the key on the root window of Qt's own X connection and watches its key presses.
class X11HotKeyPort : public GlobalHotKeyPort, public QAbstractNativeEventFilter
{
  public:
    // The filter is installed on the application object, so that object must exist before a port
    // is made.
    X11HotKeyPort(xcb_connection_t* connection, xcb_window_t root) : connection_(connection), root_(root)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~X11HotKeyPort() override
    {
        // Needs the X connection to be still open if a key is registered; the application object,
        // by contrast, may already be gone.
        unregisterHotKey();
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    void installHandler(std::function<void()> handler) override { handlers_.push_back(std::move(handler)); }

    bool registerHotKey(int keyCode, uint32_t modifiers) override
    {
        // The old grab goes first because its keycode and mask are about to be overwritten. A
        // failed registration therefore leaves no key registered, not the previous one.
        unregisterHotKey();
        uint32_t sym = KeySymForVirtualKeyCode(keyCode);
        if (!sym)
            return false;
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
        // The keycode depends on the keyboard layout in use. The list returned ends with
        // XCB_NO_SYMBOL and is allocated for the caller, hence the free on both paths; only its
        // first keycode is grabbed.
        xcb_keycode_t* codes = symbols ? xcb_key_symbols_get_keycode(symbols, sym) : nullptr;
        xcb_key_symbols_free(symbols);
        if (!codes || codes[0] == XCB_NO_SYMBOL) {
            free(codes);
            return false;
        }
        keyCode_ = codes[0];
        free(codes);
        modifiers_ = XModifiers(modifiers);
        bool grabbed = true;
        for (uint16_t extra : kLockMasks) {
            xcb_void_cookie_t cookie = xcb_grab_key_checked(connection_, 1, root_, modifiers_ | extra, keyCode_,
                                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            // The checked request waits for the server's answer, so a combination already grabbed
            // by another client shows up here as an error.
            if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
                free(error);
                grabbed = false;
            }
        }
        xcb_flush(connection_);
        // All or nothing: if just the CapsLock variant is refused, the variants already grabbed
        // are released too.
        if (!grabbed)
            unregisterHotKey();
        return grabbed;
    }

    void unregisterHotKey() override
    {
        // Keycode 0 stands for "nothing registered"; real X keycodes start at 8.
        if (!keyCode_)
            return;
        for (uint16_t extra : kLockMasks)
            xcb_ungrab_key(connection_, keyCode_, root_, modifiers_ | extra);
        xcb_flush(connection_);
        keyCode_ = 0;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t" || !keyCode_)
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // The mask drops the top bit, which marks events sent by another client.
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
            return false;
        auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
        constexpr uint16_t kLocks = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;
        // Lock bits and the mouse button bits above 0xff are removed before comparing. With 0x41
        // registered and NumLock on, state 0x51 becomes 0x41 and matches; an additional Control
        // gives 0x45 and does not.
        if (press->detail != keyCode_ || (press->state & ~kLocks & 0xff) != modifiers_)
            return false;
        // Iterates over a copy, so a handler may install another one without invalidating the
        // loop.
        std::vector<std::function<void()>> handlers = handlers_;
        for (const auto& handler : handlers)
            handler();
        return true;
    }

  private:
    // The grab is made again with CapsLock, NumLock and both down, which X counts as modifiers.
    static constexpr uint16_t kLockMasks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

    // Borrowed from Qt and not closed here.
    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_keycode_t keyCode_ = 0;
    uint16_t modifiers_ = 0;
    std::vector<std::function<void()>> handlers_;
};

} // namespace

// Code 0 is a valid key ('a'), so failure shows only in a keysym of 0, not in the code.
uint32_t KeySymForVirtualKeyCode(int keyCode)
{
    for (const KeyMapping& key : kKeys)
        if (key.keyCode == keyCode)
            return key.keySym;
    return 0;
}

std::shared_ptr<GlobalHotKeyPort> GlobalHotKeyPort::forSystem()
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection()) {
        xcb_connection_t* connection = x11->connection();
        const xcb_setup_t* setup = xcb_get_setup(connection);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
        if (screens.rem > 0)
            return std::make_shared<X11HotKeyPort>(connection, screens.data->root);
    }
    return std::make_shared<NullHotKeyPort>();
}
