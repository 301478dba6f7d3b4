/*
 * Sends a GET for the update document and hands the outcome to a delegate. start() drops any
 * earlier engine, checks the URL, then creates and starts a new engine. The engine's finished
 * event comes back through a plain callback to updateHTTPRequestComplete(), which turns a good
 * reply into a ProductUpdateCheckResponse. The engine holds a bare pointer to this object, so the
 * destructor has to release the engine before the object is gone.
 */
#include "desktop/ProductUpdateCheck.h"

#include "desktop/HTTPRequest.h"
#include "desktop/ProgressIndicator.h"
#include "engine/UserDefaults.h"
#include "engine/net/HTTPEngine.h"

#include <QApplication>
#include <QCoreApplication>
#include <QUrl>
#include <QtDebug>

#ifndef KORVANE_UPDATE_CHECK_URL
#define KORVANE_UPDATE_CHECK_URL ""
#endif

namespace
{

// The context is the ProductUpdateCheck that start() passed as this; events other than the
// finished one are ignored.
void ProductUpdateCheckHTTPCallBack(CFHTTPEngine* engine, uint32_t event, OSStatus status, void* context)
{
    if (event == kCFHTTPEngineEventFinished)
        static_cast<ProductUpdateCheck*>(context)->updateHTTPRequestComplete(status, engine);
}

} // namespace

QString ProductUpdateCheck::defaultTargetURLString()
{
    const auto defaults = UserDefaults::standardUserDefaults();
    const QString key = QString::fromLatin1(kVersionCheckLocationKey);
    if (defaults && defaults->hasKey(key))
        return defaults->stringForKey(key);
    return QStringLiteral(KORVANE_UPDATE_CHECK_URL);
}

std::shared_ptr<ProductUpdateCheck> ProductUpdateCheck::initWithTargetURLString(
    const QString& url, ProductUpdateCheckDelegateProtocol* delegate, QProgressBar* progressIndicator)
{
    // The constructor is protected, so std::make_shared could not call it.
    return std::shared_ptr<ProductUpdateCheck>(new ProductUpdateCheck(url, delegate, progressIndicator));
}

ProductUpdateCheck::ProductUpdateCheck(const QString& url, ProductUpdateCheckDelegateProtocol* delegate,
                                       QProgressBar* progressIndicator)
    : _targetURL(url), _progressIndicator(progressIndicator), _delegate(delegate)
{
    // A null delegate is accepted: the request still runs, and its completion skips the delegate
    // call.
    if (!delegate)
        qWarning("Delegate does not respond selector, productUpdateCheckComplete:response:");
}

ProductUpdateCheck::~ProductUpdateCheck()
{
    ProgressIndicatorStopAnimation(_progressIndicator);
    disposeEngine();
}

void ProductUpdateCheck::disposeEngine()
{
    // Cleared first: releasing a running engine reports its end, which must not find it again.
    if (CFHTTPEngine* engine = std::exchange(_engine, nullptr))
        CFHTTPEngineRelease(engine);
}

OSStatus ProductUpdateCheck::start()
{
    ProgressIndicatorStartAnimation(_progressIndicator);
    disposeEngine();
    // Only https is fetched: the reply decides which links the user is offered.
    const QUrl url(_targetURL, QUrl::StrictMode);
    // Checked after the old engine was disposed of, so a refused URL still ends the previous
    // request.
    if (!IsFetchableHTTPURL(url, true)) {
        ProgressIndicatorStopAnimation(_progressIndicator);
        return kFormatErr;
    }
    CFHTTPEngine* engine = nullptr;
    OSStatus err = CFHTTPEngineCreate(&engine);
    if (err == 0) {
        // Stored before sending, so that disposeEngine() below can release the engine when the
        // send fails.
        _engine = engine;
        _running = true;
        err = HTTPEngineSendGET(engine, url, _timeout, ProductUpdateCheckHTTPCallBack, this);
    }
    if (err != 0) {
        _running = false;
        disposeEngine();
        ProgressIndicatorStopAnimation(_progressIndicator);
    }
    return err;
}

void ProductUpdateCheck::stop()
{
    // The engine is only stopped here; _engine keeps it until the next start() or the destructor
    // releases it.
    if (_engine)
        CFHTTPEngineStop(_engine, kCanceledErr);
}

void ProductUpdateCheck::updateHTTPRequestComplete(OSStatus status, CFHTTPEngine* engine)
{
    _running = false;
    ProgressIndicatorStopAnimation(_progressIndicator);
    int32_t code = 0;
    const CFHTTPResponse* response = engine ? CFHTTPEngineGetResponse(engine) : nullptr;
    if (engine) {
        if (response && response->headers)
            code = CFHTTPMessageGetResponseStatusCode(response->headers);
        else if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            QApplication::beep();
    }
    std::shared_ptr<ProductUpdateCheckResponse> result;
    if (code == 200 && status == 0 && response && response->data) {
        const QByteArray body(reinterpret_cast<const char*>(CFDataGetBytePtr(response->data)),
                              CFDataGetLength(response->data));
        result = ProductUpdateCheckResponse::responseWithBody(body, _targetURL,
                                                              QCoreApplication::applicationVersion());
    }
    // A transfer error wins over the HTTP code. With status 0, a 200 is reported as 0 and a 404 as
    // 404.
    const int32_t reported = status != 0 ? status : (code == 200 ? 0 : code);
    if (reported != 0)
        result.reset();
    // Comes last, when the running flag and the indicator are already settled; no member is
    // touched after the delegate returns.
    if (_delegate)
        _delegate->productUpdateCheckComplete(reported, result);
}
