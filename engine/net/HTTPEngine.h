// One HTTP request at a time on the calling thread's event loop: the response header and
// body are collected in memory, an inactivity time-out ends a stalled request, one
// authentication challenge is answered with stored credentials, progress is reported at
// most every 0.3 seconds and the end of a request is reported exactly once.
//
// Synchronous requests run a local event loop until the request ends; asynchronous ones
// need the calling thread to run its event loop (a QCoreApplication must exist).
#pragma once

#include "utility/plat/CoreFoundation.h"
#include "utility/plat/Status.h"

#include <cstdint>

// ---- HTTP messages ----

struct __CFHTTPMessage;
typedef __CFHTTPMessage* CFHTTPMessageRef;

CFTypeID CFHTTPMessageGetTypeID();
CFHTTPMessageRef CFHTTPMessageCreateRequest(CFAllocatorRef alloc, CFStringRef method, CFStringRef url,
                                            CFStringRef httpVersion);
CFHTTPMessageRef CFHTTPMessageCreateResponse(CFAllocatorRef alloc, int32_t statusCode, CFStringRef statusDescription,
                                             CFStringRef httpVersion);
bool CFHTTPMessageIsRequest(CFHTTPMessageRef message);
CFStringRef CFHTTPMessageCopyRequestURL(CFHTTPMessageRef message);
CFStringRef CFHTTPMessageCopyRequestMethod(CFHTTPMessageRef message);
int32_t CFHTTPMessageGetResponseStatusCode(CFHTTPMessageRef message);
// "HTTP/1.1 404 Not Found": the version, the code and the reason of a response; NULL for a request.
CFStringRef CFHTTPMessageCopyResponseStatusLine(CFHTTPMessageRef message);
void CFHTTPMessageSetHeaderFieldValue(CFHTTPMessageRef message, CFStringRef field, CFStringRef value);
// The value of a header field (matched without regard to case), or NULL.
CFStringRef CFHTTPMessageCopyHeaderFieldValue(CFHTTPMessageRef message, CFStringRef field);
// Every header field in the order they were set or received.
CFDictionaryRef CFHTTPMessageCopyAllHeaderFields(CFHTTPMessageRef message);
void CFHTTPMessageSetBody(CFHTTPMessageRef message, CFDataRef body);
CFDataRef CFHTTPMessageCopyBody(CFHTTPMessageRef message);

OSStatus CFHTTPMessageSetHeaderFields(CFHTTPMessageRef message, CFDictionaryRef fields);
OSStatus CFHTTPMessageCopyAllHeaderFieldsString(CFHTTPMessageRef message, CFMutableStringRef* outString);
OSStatus CFHTTPMessageSetHTTPForm(CFHTTPMessageRef message, CFDictionaryRef form);

// ---- the engine ----

typedef uint32_t CFHTTPEngineFlags;
enum : uint32_t {
    kCFHTTPEngineSynchronous = 0x01,
    kCFHTTPEnginePersistentConnection = 0x02,
    kCFHTTPEngineDontFollowRedirects = 0x04,
    kCFHTTPEngineReleaseWhenDone = 0x08,
    kCFHTTPEngineProgressEvents = 0x10,
};

enum : uint32_t { kCFHTTPEngineEventFinished = 0, kCFHTTPEngineEventProgress = 1 };

struct CFHTTPEngine;

struct CFHTTPResponse {
    CFHTTPMessageRef headers;
    CFDataRef data;
};

typedef void (*CFHTTPEngineCallBack)(CFHTTPEngine* engine, uint32_t event, OSStatus status, void* context);

// The most body bytes a response may bring unless the engine is told otherwise; beyond the
// limit the request ends with kSizeErr. The body is counted as it arrives and the request ends
// the moment the limit is passed (or at once when the header announces a longer body), and Qt
// buffers at most kCFHTTPEngineReadBufferSize bytes of it meanwhile, so that an endless body
// costs no more memory than the limit. A compressed body ("gzip" or "deflate", which the engine
// asks for unless the request names its own "Accept-Encoding") is decoded as it arrives and its
// decoded bytes are counted; one that is cut short or fails its check ends with kResponseErr.
constexpr int64_t kCFHTTPEngineDefaultMaxBodySize = int64_t(512) << 20;
constexpr int64_t kCFHTTPEngineReadBufferSize = 64 * 1024;
// The longest a request may take from its send to its end, in seconds, unless the engine is
// told otherwise: past it the request ends with kTimeoutErr, as after silence, however steadily
// data come.
constexpr double kCFHTTPEngineDefaultTotalTimeout = 60.0;

OSStatus CFHTTPEngineCreate(CFHTTPEngine** outEngine);
void CFHTTPEngineRelease(CFHTTPEngine* engine);
void CFHTTPEngineStop(CFHTTPEngine* engine, OSStatus status);
OSStatus CFHTTPEngineSetAuthentication(CFHTTPEngine* engine, CFStringRef userName, CFStringRef password);
void CFHTTPEngineSetMaxBodySize(CFHTTPEngine* engine, int64_t bytes);
// The total time limit of the engine's next requests; a negative value means none.
void CFHTTPEngineSetTotalTimeout(CFHTTPEngine* engine, double seconds);
// Redirections of the engine's next requests: at most `count` in a row, and never from https to
// http; a redirection past the count or down to http ends the request with kResponseErr. A
// negative count (the default) allows 50 in a row, from https to http too. Any redirection goes
// only to http or https, and the time and size limits of a request hold across its
// redirections. Without kCFHTTPEngineDontFollowRedirects only.
void CFHTTPEngineLimitRedirects(CFHTTPEngine* engine, int32_t count);
OSStatus CFHTTPEngineGetStatus(const CFHTTPEngine* engine);
// The "Content-Length" of the current response (its leading digits), or -1 (also for a
// compressed body, whose decoded length is not known).
int32_t CFHTTPEngineGetExpectedLength(const CFHTTPEngine* engine);
// The response collected so far (not retained for the caller).
const CFHTTPResponse* CFHTTPEngineGetResponse(const CFHTTPEngine* engine);

// With outResponse, the header and body are handed over retained; release both.
OSStatus CFHTTPEngineSendRequest(CFHTTPEngine* engine, CFStringRef url, CFStringRef method, CFDictionaryRef headers,
                                 CFDataRef body, CFHTTPEngineFlags flags, double timeoutSeconds,
                                 CFHTTPEngineCallBack callback, void* context, CFHTTPResponse* outResponse);
OSStatus CFHTTPEngineSendMessage(CFHTTPEngine* engine, CFHTTPMessageRef request, CFHTTPEngineFlags flags,
                                 double timeoutSeconds, CFHTTPEngineCallBack callback, void* context,
                                 CFHTTPResponse* outResponse);
