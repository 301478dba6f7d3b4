// DKDisplay: one display — capture and release (one or all), display modes switched and
// restored, the gamma transfer table read, written and faded (to a table or a colour, and back),
// and the cursor. Everything goes through a DisplayBackend (DisplayBackend.h); a failing call
// raises DKDisplayException with the operation's name. A display's gamma as it was before this
// process first changed it is put back when the process exits or gets SIGINT or SIGTERM.
#pragma once

#include "desktop/DisplayBackend.h"

#include <QColor>
#include <QString>

#include <exception>
#include <memory>
#include <string>

class DKDisplayException : public std::exception
{
  public:
    DKDisplayException(QString name, QString reason, CGError code);
    const char* what() const noexcept override { return whatText_.c_str(); }
    const QString& name() const { return name_; }
    const QString& reason() const { return reason_; }
    // userInfo: {"CoreGraphicsErrorNum": code}
    QVariantMap userInfo() const;
    CGError code() const { return code_; }

  private:
    QString name_;
    QString reason_;
    CGError code_;
    std::string whatText_;
};

class DKDisplay
{
  public:
    // The backend every display uses (DisplayBackendForSystem() until one is set); setting one
    // forgets the shared main-display object.
    static void setBackend(std::shared_ptr<DisplayBackend> backend);
    static std::shared_ptr<DisplayBackend> backend();

    // A new object for each active display (at most 50).
    static std::vector<std::shared_ptr<DKDisplay>> displays();
    // The shared object of the main display, made on first use.
    static std::shared_ptr<DKDisplay> mainDisplay();
    static std::shared_ptr<DKDisplay> initWithDisplay(CGDirectDisplayID display);
    // The shared main-display object (made now when there is none).
    static std::shared_ptr<DKDisplay> initWithMainDisplay();
    [[noreturn]] static void raiseException(const QString& name, const QString& functionName, CGError error);

    ~DKDisplay();
    DKDisplay(const DKDisplay&) = delete;
    DKDisplay& operator=(const DKDisplay&) = delete;
    QString className() const { return QStringLiteral("DKDisplay"); }
    QString description() const;

    void capture();
    void captureAll();
    void captureWithWidth(int width, int height, int colors);
    void captureAllWithWidth(int width, int height, int colors);
    bool isCaptured() const;
    bool didCaptureAll() const { return _didCaptureAll; }
    void uncapture();
    void uncaptureAll();

    _DKGammaTable gamma() const;
    void setGamma(const _DKGammaTable& table);
    void fadeToGamma(const _DKGammaTable& table);
    void fadeToGammaInSeconds(const _DKGammaTable& table, float seconds);
    void fadeToColor(const QColor& color);
    void fadeToColorInSeconds(const QColor& color, float seconds);
    void fadeIn();
    void fadeInInSeconds(float seconds);
    bool isFaded() const { return _isFaded; }
    float fadeSeconds() const { return _fadeSeconds; }
    void setFadeSeconds(float seconds) { _fadeSeconds = seconds; }

    // Colour fades with fadeSeconds, and with a length of their own.
    void fadeToBlack() { fadeToBlackInSeconds(_fadeSeconds); }
    void fadeToRed() { fadeToRedInSeconds(_fadeSeconds); }
    void fadeToGreen() { fadeToGreenInSeconds(_fadeSeconds); }
    void fadeToBlue() { fadeToBlueInSeconds(_fadeSeconds); }
    void fadeToCyan() { fadeToCyanInSeconds(_fadeSeconds); }
    void fadeToYellow() { fadeToYellowInSeconds(_fadeSeconds); }
    void fadeToMagenta() { fadeToMagentaInSeconds(_fadeSeconds); }
    void fadeToOrange() { fadeToOrangeInSeconds(_fadeSeconds); }
    void fadeToPurple() { fadeToPurpleInSeconds(_fadeSeconds); }
    void fadeToBrown() { fadeToBrownInSeconds(_fadeSeconds); }
    void fadeToBlackInSeconds(float seconds);
    void fadeToRedInSeconds(float seconds);
    void fadeToGreenInSeconds(float seconds);
    void fadeToBlueInSeconds(float seconds);
    void fadeToCyanInSeconds(float seconds);
    void fadeToYellowInSeconds(float seconds);
    void fadeToMagentaInSeconds(float seconds);
    void fadeToOrangeInSeconds(float seconds);
    void fadeToPurpleInSeconds(float seconds);
    void fadeToBrownInSeconds(float seconds);

    void hideCursor();
    void showCursor();
    // The point with its origin at the display's bottom left.
    void moveCursorToPoint(QPointF point);

    int shieldingWindowLevel() const;
    QRectF frame() const;
    CGDirectDisplayID displayID() const { return _displayID; }
    void* baseAddress() const { return nullptr; } // no frame buffer is mapped
    int colors() const;
    QVariantMap currentMode() const;
    QList<QVariantMap> availableModes() const;
    QVariantMap bestModeForWidth(int width, int height, int colors, bool* gotExactMode) const;
    bool hasResolutionWidth(int width, int height, int colors) const;
    bool switchToWidth(int width, int height, int colors);
    bool switchToWidth(int width, int height);
    bool switchToColors(int colors);
    void switchToMode(const QVariantMap& mode);
    void restoreDisplayMode();

  private:
    DKDisplay(CGDirectDisplayID display, std::shared_ptr<DisplayBackend> backend);
    // Notes the display's gamma before its first change, for the restore at exit.
    void rememberOriginalGamma();

    CGDirectDisplayID _displayID = 0;
    bool _didCaptureAll = false;
    QVariantMap _oldDisplayMode;
    float _fadeSeconds = 1.0f;
    _DKGammaTable _oldGammaTable;
    bool _isFaded = false;
    std::shared_ptr<DisplayBackend> _backend;
};

// Puts back every display's gamma noted before this process changed it (at exit and on SIGINT
// and SIGTERM this runs by itself).
void DKDisplayRestoreOriginalGamma();
