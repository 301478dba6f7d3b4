// Downloads one URL over HTTP or HTTPS on the calling thread's event loop, driving a progress bar
// and handing the body to its delegate. One request at a time; an optional user name and password
// answer one authentication challenge. The body is limited (kSizeErr beyond the limit, counted as
// it arrives), and so is the time a transfer may take, in silence and in all (kTimeoutErr).
#pragma once

#include "desktop/InternetFileDownloadResponse.h"
#include "utility/plat/Status.h"

#include <QPointer>
#include <QProgressBar>
#include <QString>

#include <cstdint>
#include <memory>

struct CFHTTPEngine;
class InternetFileDownload;

class InternetFileDownloadDelegateProtocol
{
  public:
    enum : uint32_t { kAnswersProgress = 0x1, kAnswersComplete = 0x2 };

    virtual ~InternetFileDownloadDelegateProtocol() = default;
    // Which of the calls below the delegate answers.
    virtual uint32_t answeredCalls() const { return kAnswersProgress | kAnswersComplete; }
    virtual void internetFileDownloadProgress(InternetFileDownload*, int64_t /*bytesSoFar*/, int64_t /*bytesTotal*/) {}
    // status: 0 for a 200 reply, else the transfer's error or the HTTP status code.
    virtual void internetFileDownloadComplete(InternetFileDownload*, int32_t /*status*/,
                                              const InternetFileDownloadResponse& /*response*/)
    {
    }
};

class InternetFileDownload
{
  public:
    static constexpr double kDefaultTimeout = 16.0;
    // The longest a transfer may take, however steadily data come.
    static constexpr double kDefaultTotalTimeout = 60.0;

    static std::shared_ptr<InternetFileDownload> initWithTargetURLString(const QString& url,
                                                                        InternetFileDownloadDelegateProtocol* delegate,
                                                                        QProgressBar* progressIndicator);
    // Ends a running transfer; its completion (kEndingErr) still reaches the delegate.
    virtual ~InternetFileDownload();
    virtual QString className() const { return QStringLiteral("InternetFileDownload"); }

    // 0 when the request was sent; kFormatErr when the string gives no http or https URL with a
    // host (nothing is sent); else the engine's error. The delegate is called only after a 0.
    OSStatus start();
    // Ends the running transfer; the delegate gets kCanceledErr.
    void stop();

    bool isBusy() const { return _busy; }
    // Seconds without data after which a transfer ends with kTimeoutErr.
    void setTimeout(float seconds) { _timeout = seconds; }
    float timeout() const { return _timeout; }
    // Seconds from the start after which a transfer ends with kTimeoutErr (negative: no limit).
    void setTotalTimeout(double seconds) { _totalTimeout = seconds; }
    double totalTimeout() const { return _totalTimeout; }
    // The most body bytes accepted (the engine's default when not set).
    void setMaxBodySize(int64_t bytes) { _maxBodySize = bytes; }
    int64_t maxBodySize() const { return _maxBodySize; }
    InternetFileDownloadDelegateProtocol* delegate() const { return _delegate; }
    void setDelegate(InternetFileDownloadDelegateProtocol* delegate) { _delegate = delegate; }
    void* contextPtr() const { return _contextPtr; }
    void setContextPtr(void* context) { _contextPtr = context; }
    void setAuthentication(bool useAuthentication, const QString& username, const QString& password);
    QString targetURLString() const { return _targetURL; }

    // Every engine event: progress (1) and the end of the request (0).
    void HTTPRequestEvent(uint32_t event, OSStatus status, CFHTTPEngine* engine);

  protected:
    InternetFileDownload(const QString& url, InternetFileDownloadDelegateProtocol* delegate,
                         QProgressBar* progressIndicator);

  private:
    void disposeEngine();

    CFHTTPEngine* _engine = nullptr;
    QString _targetURL;
    QPointer<QProgressBar> _progressIndicator;
    void* _contextPtr = nullptr;
    InternetFileDownloadDelegateProtocol* _delegate = nullptr;
    QString _password;
    QString _username;
    bool _useAuthentication = false;
    bool _busy = false;
    float _timeout = float(kDefaultTimeout);
    double _totalTimeout = kDefaultTotalTimeout;
    int64_t _maxBodySize = -1;
};
