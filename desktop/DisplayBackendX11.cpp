// The display backend over X11: RandR for the displays (one per active CRTC), their modes and
// gamma ramps, XFixes for the cursor. X has no display capture: capturing only records the state
// (and, with a size, switches the mode, as callers expect).
#include "desktop/DisplayBackend.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <set>

namespace {

constexpr CGError kXRequestFailed = 1001; // the failure code for an X request that returns nothing

// Owns one xcb reply, which the library allocates with malloc and the caller must free. Copying is
// deleted because two owners would free it twice. Test it as a bool before using ->, which doesn't
// check for null. Arrays obtained through the xcb accessors point into the reply, so they are
// valid only while this object lives.
template <class T> struct Reply {
    T* value = nullptr;
    explicit Reply(T* v) : value(v) {}
    ~Reply() { free(value); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return value; }
    explicit operator bool() const { return value != nullptr; }
};

QString Key(const char* k) { return QString::fromLatin1(k); }

class X11DisplayBackend : public DisplayBackend
{
  public:
    // Takes over the connection, which the destructor closes; the screen points into data owned by
    // that connection. XFixes expects a client to state its version before other requests, so the
    // query comes first, and hasFixes_ then decides whether the cursor calls are attempted.
    X11DisplayBackend(xcb_connection_t* connection, xcb_screen_t* screen) : connection_(connection), screen_(screen)
    {
        xcb_xfixes_query_version_reply_t* fixes = xcb_xfixes_query_version_reply(
            connection_, xcb_xfixes_query_version(connection_, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
            nullptr);
        hasFixes_ = fixes != nullptr;
        free(fixes);
    }
    ~X11DisplayBackend() override { xcb_disconnect(connection_); }

    // Appends to the caller's vector, and entries already in it count towards maxDisplays. A CRTC
    // without a mode is switched off and is skipped. One whose info can't be read is skipped too,
    // without failing the call.
    CGError activeDisplays(uint32_t maxDisplays, std::vector<CGDirectDisplayID>* displays) override
    {
        Reply<xcb_randr_get_screen_resources_current_reply_t> resources(Resources());
        if (!resources)
            return kXRequestFailed;
        const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.value);
        const int count = xcb_randr_get_screen_resources_current_crtcs_length(resources.value);
        for (int i = 0; i < count && displays->size() < maxDisplays; ++i) {
            Reply<xcb_randr_get_crtc_info_reply_t> info(CrtcInfo(crtcs[i]));
            if (info && info->mode != XCB_NONE)
                displays->push_back(crtcs[i]);
        }
        return 0;
    }

    // Follows the primary output to the CRTC driving it. With no primary output, or one that is
    // switched off, the first active CRTC is used, and 0 means there is none.
    CGDirectDisplayID mainDisplay() override
    {
        Reply<xcb_randr_get_output_primary_reply_t> primary(xcb_randr_get_output_primary_reply(
            connection_, xcb_randr_get_output_primary(connection_, screen_->root), nullptr));
        if (primary && primary->output != XCB_NONE) {
            Reply<xcb_randr_get_output_info_reply_t> output(xcb_randr_get_output_info_reply(
                connection_, xcb_randr_get_output_info(connection_, primary->output, XCB_CURRENT_TIME), nullptr));
            if (output && output->crtc != XCB_NONE)
                return output->crtc;
        }
        std::vector<CGDirectDisplayID> displays;
        // The status can be ignored: on failure the vector stays empty and the result is 0.
        activeDisplays(1, &displays);
        return displays.empty() ? 0 : displays.front();
    }

    CGError capture(CGDirectDisplayID display) override
    {
        captured_.insert(display);
        return 0;
    }
    CGError captureAll() override
    {
        allCaptured_ = true;
        return 0;
    }
    // Undoes only capture() of this display. After captureAll(), isCaptured() stays true until
    // releaseAll(), which clears both records.
    CGError release(CGDirectDisplayID display) override
    {
        captured_.erase(display);
        return 0;
    }
    CGError releaseAll() override
    {
        allCaptured_ = false;
        captured_.clear();
        return 0;
    }
    bool isCaptured(CGDirectDisplayID display) override { return allCaptured_ || captured_.count(display) > 0; }

    // X ramps have their own length: they are resampled to and from the 256 entries of a table.
    CGError gamma(CGDirectDisplayID display, _DKGammaTable* table) override
    {
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_randr_get_crtc_gamma_reply_t> ramp(
            xcb_randr_get_crtc_gamma_reply(connection_, xcb_randr_get_crtc_gamma(connection_, display), &error));
        if (!ramp)
            return Failure(error);
        const int size = ramp->size;
        // Interpolation needs two entries at least. The table is not written before this point, so
        // a failing call leaves it as it was.
        if (size < 2)
            return kDisplayNotImplemented;
        const uint16_t* channels[3] = {xcb_randr_get_crtc_gamma_red(ramp.value), xcb_randr_get_crtc_gamma_green(ramp.value),
                                       xcb_randr_get_crtc_gamma_blue(ramp.value)};
        std::array<float, kGammaTableSize>* out[3] = {&table->red, &table->green, &table->blue};
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < kGammaTableSize; ++i) {
                // Maps table index 0..255 onto ramp index 0..size-1, so that both ends meet
                // exactly. With a ramp of 1024, entry 128 falls at 513.51 and is mixed from about
                // 49% of ramp entry 513 and 51% of 514. The last entry falls on size - 1, where
                // high is held back to stay inside the ramp.
                const double at = static_cast<double>(i) * (size - 1) / (kGammaTableSize - 1);
                const int low = static_cast<int>(at);
                const int high = std::min(low + 1, size - 1);
                const double mix = at - low;
                (*out[c])[i] = static_cast<float>((channels[c][low] * (1 - mix) + channels[c][high] * mix) / 65535.0);
            }
        return 0;
    }

    CGError setGamma(CGDirectDisplayID display, const _DKGammaTable& table) override
    {
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_randr_get_crtc_gamma_size_reply_t> sizeReply(
            xcb_randr_get_crtc_gamma_size_reply(connection_, xcb_randr_get_crtc_gamma_size(connection_, display), &error));
        if (!sizeReply)
            return Failure(error);
        const int size = sizeReply->size;
        // A ramp of one entry would make the division by size - 1 below a division by zero.
        if (size < 2)
            return kDisplayNotImplemented;
        std::vector<uint16_t> channels[3];
        const std::array<float, kGammaTableSize>* in[3] = {&table.red, &table.green, &table.blue};
        for (int c = 0; c < 3; ++c) {
            channels[c].resize(static_cast<size_t>(size));
            for (int i = 0; i < size; ++i) {
                // The reverse mapping of gamma(): ramp index to table position. For a ramp of
                // 1024, index 512 falls at 127.62, between table entries 127 and 128.
                const double at = static_cast<double>(i) * (kGammaTableSize - 1) / (size - 1);
                const int low = static_cast<int>(at);
                const int high = std::min(low + 1, kGammaTableSize - 1);
                const double mix = at - low;
                // Clamping keeps out-of-range table values from wrapping around in the 16-bit
                // conversion. After it, 0.5 becomes 32768 and 1.0 becomes 65535.
                const double v = std::clamp((*in[c])[low] * (1 - mix) + (*in[c])[high] * mix, 0.0, 1.0);
                channels[c][i] = static_cast<uint16_t>(std::lround(v * 65535.0));
            }
        }
        // The three channels must each hold exactly size entries, as the request carries one
        // length for all of them.
        return Check(xcb_randr_set_crtc_gamma_checked(connection_, display, static_cast<uint16_t>(size), channels[0].data(),
                                                      channels[1].data(), channels[2].data()));
    }

    CGError hideCursor(CGDirectDisplayID) override
    {
        if (!hasFixes_)
            return kDisplayNotImplemented;
        return Check(xcb_xfixes_hide_cursor_checked(connection_, screen_->root));
    }
    CGError showCursor(CGDirectDisplayID) override
    {
        if (!hasFixes_)
            return kDisplayNotImplemented;
        return Check(xcb_xfixes_show_cursor_checked(connection_, screen_->root));
    }
    // The pointer is warped relative to the root window, so the display's own origin is added. On
    // a display placed at x = 1920, the point (10, 20) goes to root x 1930.
    CGError moveCursor(CGDirectDisplayID display, QPointF point) override
    {
        QRectF frame = bounds(display);
        return Check(xcb_warp_pointer_checked(connection_, XCB_NONE, screen_->root, 0, 0, 0, 0,
                                              static_cast<int16_t>(frame.x() + point.x()),
                                              static_cast<int16_t>(frame.y() + point.y())));
    }

    // The rectangle is in root window coordinates. It is empty when the CRTC can't be read, and
    // has no size when the CRTC is off.
    QRectF bounds(CGDirectDisplayID display) override
    {
        Reply<xcb_randr_get_crtc_info_reply_t> info(CrtcInfo(display));
        return info ? QRectF(info->x, info->y, info->width, info->height) : QRectF();
    }

    // Finds the CRTC's mode id among the screen's modes. A display that is off matches none and
    // gives an empty map, as a failed request does.
    QVariantMap currentMode(CGDirectDisplayID display) override
    {
        Reply<xcb_randr_get_crtc_info_reply_t> info(CrtcInfo(display));
        if (!info)
            return {};
        for (const QVariantMap& mode : Modes())
            if (mode.value(Key("Mode")).toUInt() == info->mode)
                return mode;
        return {};
    }

    // The first output on the CRTC decides which modes are offered; a display with no output has
    // none. The outer loop runs over the output's own ids, so the result keeps the output's order
    // rather than the screen's.
    QList<QVariantMap> availableModes(CGDirectDisplayID display) override
    {
        Reply<xcb_randr_get_crtc_info_reply_t> info(CrtcInfo(display));
        if (!info || xcb_randr_get_crtc_info_outputs_length(info.value) < 1)
            return {};
        xcb_randr_output_t output = xcb_randr_get_crtc_info_outputs(info.value)[0];
        Reply<xcb_randr_get_output_info_reply_t> outputInfo(xcb_randr_get_output_info_reply(
            connection_, xcb_randr_get_output_info(connection_, output, XCB_CURRENT_TIME), nullptr));
        if (!outputInfo)
            return {};
        const xcb_randr_mode_t* ids = xcb_randr_get_output_info_modes(outputInfo.value);
        const int count = xcb_randr_get_output_info_modes_length(outputInfo.value);
        QList<QVariantMap> all = Modes();
        QList<QVariantMap> result;
        for (int i = 0; i < count; ++i)
            for (const QVariantMap& mode : all)
                if (mode.value(Key("Mode")).toUInt() == ids[i])
                    result << mode;
        return result;
    }

    // Needs a dictionary made by Modes(), because only its "Mode" id reaches the server; width,
    // height and the rest are not looked at. The request sets the whole CRTC configuration, so
    // position, rotation and outputs are read first and passed back unchanged. The configuration
    // timestamp is fetched just before, since the server refuses a stale one.
    CGError switchToMode(CGDirectDisplayID display, const QVariantMap& mode) override
    {
        Reply<xcb_randr_get_crtc_info_reply_t> info(CrtcInfo(display));
        Reply<xcb_randr_get_screen_resources_current_reply_t> resources(Resources());
        if (!info || !resources)
            return kXRequestFailed;
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_randr_set_crtc_config_reply_t> reply(xcb_randr_set_crtc_config_reply(
            connection_,
            xcb_randr_set_crtc_config(connection_, display, XCB_CURRENT_TIME, resources->config_timestamp, info->x, info->y,
                                      mode.value(Key("Mode")).toUInt(), info->rotation,
                                      static_cast<uint32_t>(xcb_randr_get_crtc_info_outputs_length(info.value)),
                                      xcb_randr_get_crtc_info_outputs(info.value)),
            &error));
        if (!reply)
            return Failure(error);
        // A reply can still carry a refusal. Its status is moved above 1000 to make a failure
        // code, so status 3 becomes 1003.
        return reply->status == XCB_RANDR_SET_CONFIG_SUCCESS ? 0 : static_cast<CGError>(1000 + reply->status);
    }

    int shieldingWindowLevel() override { return 2147483630; }

    // A steady clock doesn't jump when the system time is set. Its starting point is arbitrary, so
    // only differences between two calls mean anything.
    double now() override
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

  private:
    // Returns a reply the caller must free, or null on failure; callers wrap it in a Reply at
    // once. CrtcInfo() follows the same rule.
    xcb_randr_get_screen_resources_current_reply_t* Resources()
    {
        return xcb_randr_get_screen_resources_current_reply(
            connection_, xcb_randr_get_screen_resources_current(connection_, screen_->root), nullptr);
    }
    xcb_randr_get_crtc_info_reply_t* CrtcInfo(CGDirectDisplayID crtc)
    {
        return xcb_randr_get_crtc_info_reply(connection_, xcb_randr_get_crtc_info(connection_, crtc, XCB_CURRENT_TIME),
                                             nullptr);
    }
    // Every mode the screen knows, as mode dictionaries (with "Mode", the mode's X id).
    QList<QVariantMap> Modes()
    {
        Reply<xcb_randr_get_screen_resources_current_reply_t> resources(Resources());
        QList<QVariantMap> modes;
        if (!resources)
            return modes;
        const xcb_randr_mode_info_t* infos = xcb_randr_get_screen_resources_current_modes(resources.value);
        const int count = xcb_randr_get_screen_resources_current_modes_length(resources.value);
        for (int i = 0; i < count; ++i) {
            const xcb_randr_mode_info_t& m = infos[i];
            // Refresh is the pixel clock divided by the pixels of a full frame, blanking included:
            // 148500000 / (2200 * 1125) = 60. The totals are multiplied as doubles because two
            // 16-bit values can overflow an int, and a zero total gives 0 instead of a division by
            // zero.
            const double refresh =
                m.htotal && m.vtotal ? static_cast<double>(m.dot_clock) / (double(m.htotal) * double(m.vtotal)) : 0;
            // The depth comes from the root window, so it is the same in every mode. Rates are
            // rounded, which turns 59.94 into 60.
            modes << QVariantMap{{Key("Width"), m.width},
                                 {Key("Height"), m.height},
                                 {Key("BitsPerPixel"), screen_->root_depth},
                                 {Key("RefreshRate"), std::round(refresh)},
                                 {Key("Mode"), m.id}};
        }
        return modes;
    }
    // Waits for the server to answer, so an error belongs to this very request. The cookie must
    // come from a _checked call; otherwise the error would go to the event queue instead.
    CGError Check(xcb_void_cookie_t cookie)
    {
        xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
        return error ? Failure(error) : 0;
    }
    // Takes ownership of the error and frees it, after reading the code. A null error, as when the
    // connection is lost, gives kXRequestFailed. The result is never 0, so a failure can't pass
    // for success.
    static CGError Failure(xcb_generic_error_t* error)
    {
        CGError code = error ? static_cast<CGError>(error->error_code) : kXRequestFailed;
        free(error);
        return code ? code : kXRequestFailed;
    }

    xcb_connection_t* connection_;
    xcb_screen_t* screen_;
    bool hasFixes_ = false;
    bool allCaptured_ = false;
    std::set<CGDirectDisplayID> captured_;
};

} // namespace

// Tries X only when DISPLAY is set and not empty. Whatever goes wrong on the way ends in the
// unavailable backend, so callers always get an object.
std::shared_ptr<DisplayBackend> DisplayBackendForSystem()
{
    const char* display = std::getenv("DISPLAY");
    if (display && *display) {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (connection && !xcb_connection_has_error(connection)) {
            xcb_randr_query_version_reply_t* randr =
                xcb_randr_query_version_reply(connection, xcb_randr_query_version(connection, 1, 3), nullptr);
            // Version 1.3 brought the current-resources and primary-output requests used above. A
            // higher major version passes whatever its minor number.
            const bool usable = randr && (randr->major_version > 1 || randr->minor_version >= 3);
            free(randr);
            xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
            // From here the backend owns the connection, and the disconnect below must not be
            // reached.
            if (usable && screens.rem > 0)
                return std::make_shared<X11DisplayBackend>(connection, screens.data);
        }
        // xcb_connect returns an object even when connecting fails, and that object has to be
        // released as well.
        if (connection)
            xcb_disconnect(connection);
    }
    return std::make_shared<UnavailableDisplayBackend>();
}
