/*
 * Checks that a URL is one to fetch and hands a GET to the HTTP engine; the sender does not repeat
 * the check, so it is the caller's to make first.
 */
#include "desktop/HTTPRequest.h"

#include "engine/CFStringBridge.h"

#include <QUrl>

bool IsFetchableHTTPURL(const QUrl& url, bool httpsOnly)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || (!httpsOnly && scheme == QLatin1String("http"));
}

OSStatus HTTPEngineSendGET(CFHTTPEngine* engine, const QUrl& url, double timeoutSeconds, CFHTTPEngineCallBack callback,
                           void* context)
{
    CFStringRef urlString = CFStringCreateWithQString(url.toString(QUrl::FullyEncoded));
    CFStringRef method = CFStringCreateWithQString(QStringLiteral("GET"));
    const OSStatus err = CFHTTPEngineSendRequest(engine, urlString, method, nullptr, nullptr,
                                                 kCFHTTPEngineProgressEvents, timeoutSeconds, callback, context,
                                                 nullptr);
    // Both strings were created here, so they are released here whether or not the send succeeded.
    CFRelease(urlString);
    CFRelease(method);
    return err;
}
