// Fetches the update-check document over https and tells its delegate whether a newer version
// than the running application's (QCoreApplication::applicationVersion) is offered. One request at
// a time on the calling thread's event loop; starting again ends the previous request.
#pragma once

#include "desktop/ProductUpdateCheckResponse.h"
#include "utility/plat/Status.h"

#include <QPointer>
#include <QProgressBar>
#include <QString>

#include <cstdint>
#include <memory>

struct CFHTTPEngine;

class ProductUpdateCheckDelegateProtocol
{
  public:
    virtual ~ProductUpdateCheckDelegateProtocol() = default;
    // status: 0 on success, else the transfer's error or the HTTP status code; the response is
    // null unless the status is 0.
    virtual void productUpdateCheckComplete(int32_t status, std::shared_ptr<ProductUpdateCheckResponse> response) = 0;
};

// The user default that overrides the built-in update-check URL (even when empty).
inline constexpr char kVersionCheckLocationKey[] = "kVersionCheckLocationKey";

class ProductUpdateCheck
{
  public:
    static constexpr double kDefaultTimeout = 8.0;

    // The update-check URL: the user default kVersionCheckLocationKey when present, else the URL
    // the program was built with (empty unless the build set one).
    static QString defaultTargetURLString();

    static std::shared_ptr<ProductUpdateCheck> initWithTargetURLString(const QString& url,
                                                                      ProductUpdateCheckDelegateProtocol* delegate,
                                                                      QProgressBar* progressIndicator);
    // Ends a running request; its completion (kEndingErr) still reaches the delegate.
    virtual ~ProductUpdateCheck();
    virtual QString className() const { return QStringLiteral("ProductUpdateCheck"); }

    // Sends the request: 0 when it went out. Only an https URL with a host is fetched; for any
    // other the indicator stops, nothing is sent and kFormatErr comes back. On any non-zero
    // return no delegate call follows.
    OSStatus start();
    // Ends the running request; the delegate gets kCanceledErr.
    void stop();
    bool running() const { return _running; }
    void setTimeout(double seconds) { _timeout = seconds; }
    double timeout() const { return _timeout; }
    QString targetURLString() const { return _targetURL; }

    void updateHTTPRequestComplete(OSStatus status, CFHTTPEngine* engine);

  protected:
    ProductUpdateCheck(const QString& url, ProductUpdateCheckDelegateProtocol* delegate,
                       QProgressBar* progressIndicator);

  private:
    void disposeEngine();

    CFHTTPEngine* _engine = nullptr;
    QString _targetURL;
    QPointer<QProgressBar> _progressIndicator;
    ProductUpdateCheckDelegateProtocol* _delegate = nullptr;
    bool _running = false;
    double _timeout = kDefaultTimeout;
};
