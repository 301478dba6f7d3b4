// What the update check and the file download share: which URLs they fetch and how a GET goes out.
#pragma once

#include "engine/net/HTTPEngine.h"

class QUrl;

// Whether `url` names something an HTTP client here may fetch: https (or, unless `httpsOnly`,
// http) with a host.
bool IsFetchableHTTPURL(const QUrl& url, bool httpsOnly);

// Sends a GET of `url` without headers or body, asynchronously with progress events.
OSStatus HTTPEngineSendGET(CFHTTPEngine* engine, const QUrl& url, double timeoutSeconds, CFHTTPEngineCallBack callback,
                           void* context);
