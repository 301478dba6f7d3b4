// A small tokenizer for HTML pages held in memory, and the link handling of the cover-art
// search around it. The scanner walks a page's bytes, finds its tags and, for ten tag names,
// hands the value of one attribute (a link, an image source, a background, a meta content) to
// a callback. Values are pointers into the page with lengths; the page is never copied and
// needs no terminating NUL. Only ASCII tag syntax is assumed of the page's encoding.
#pragma once

#include <cstdint>
#include <string>

// Called with (userData, the value's first byte, the value's length). A status other than 0
// ends the scan, which then returns it.
typedef int32_t (*HTMLScanCallback)(void* userData, const char* value, uint32_t length);

struct HTMLScannerContext {
    const char* text;                    // the page (not NUL-terminated)
    uint32_t length;                     // its length in bytes
    void* userData;                      // first argument of every callback
    HTMLScanCallback tagCallback;        // every tag, opening or closing, whole
    HTMLScanCallback hrefCallback;       // href of a, base, link and area
    HTMLScanCallback srcCallback;        // src of img and embed
    HTMLScanCallback backgroundCallback; // background of body
    HTMLScanCallback frameCallback;      // src of frame
    HTMLScanCallback metaCallback;       // content of meta
    HTMLScanCallback scriptCallback;     // src of script
};

// Sets every field to zero; returns 0.
int32_t HTMLScannerInit(HTMLScannerContext* context);
// Stores the page in the context and scans it.
int32_t HTMLScanBuffer(HTMLScannerContext* context, const char* text, uint32_t length);
// 0, the first callback status other than 0, or -50 when there is no context.
int32_t HTMLScanTags(HTMLScannerContext* context);
// Finds the attribute named `attributeName` (NUL-terminated, any letter case) in one tag's
// text, from its '<' through its '>'. Returns the value inside the tag text and its length in
// *outLength, or NULL. A double-quoted value comes back without its quotes, a value in
// apostrophes with them, a bare value unchanged.
const char* HTMLFindAttributeValue(const char* tagText, uint32_t tagLength, const char* attributeName,
                                   uint32_t* outLength);

// One handler per tag of the table: reads its tag's attribute and hands it to its callback.
int32_t HTMLGetTagAttribute_a(HTMLScannerContext* context, const char* tagText, uint32_t tagLength);
int32_t HTMLGetTagAttribute_base(HTMLScannerContext* context, const char* tagText, uint32_t tagLength);
int32_t HTMLGetTagAttribute_img(HTMLScannerContext* context, const char* tagText, uint32_t tagLength);
int32_t HTMLGetTagAttribute_body(HTMLScannerContext* context, const char* tagText, uint32_t tagLength);
int32_t HTMLGetTagAttribute_frame(HTMLScannerContext* context, const char* tagText, uint32_t tagLength);
int32_t HTMLGetTagAttribute_meta(HTMLScannerContext* context, const char* tagText, uint32_t tagLength);
int32_t HTMLGetTagAttribute_script(HTMLScannerContext* context, const char* tagText, uint32_t tagLength);
int32_t HTMLGetTagAttribute_link(HTMLScannerContext* context, const char* tagText, uint32_t tagLength);
int32_t HTMLGetTagAttribute_area(HTMLScannerContext* context, const char* tagText, uint32_t tagLength);
int32_t HTMLGetTagAttribute_embed(HTMLScannerContext* context, const char* tagText, uint32_t tagLength);

// Writes into `out` the absolute URL of `link` found on the page at `base`. A length of 0
// means that the text runs up to its terminating NUL.
void ResolveRelativeURL(const char* base, uint32_t baseLength, const char* link, uint32_t linkLength,
                        std::string& out);
// Removes "." and ".." segments from the path (and query) of `url`, in place.
void NormalizeURLPath(std::string& url);

// True when `url` starts with "http://" or "https://" (scheme in any letter case): the only
// URLs the cover-art search ever fetches.
bool IsWebURL(const std::string& url);

// What the link filters need of the cover-art search: its site settings and its two queues.
// "New" means neither visited nor already in the queue named.
class ArtworkLinkTarget
{
  public:
    virtual ~ArtworkLinkTarget() = default;

    // Base URLs (scheme, host, optional port) of the two image hosts; empty when not set.
    virtual std::string catalogueImageBaseURL() const = 0;
    virtual std::string retailerImageBaseURL() const = 0;

    virtual bool isNewResultPage(const std::string& url) const = 0;
    virtual bool isNewImage(const std::string& url) const = 0;
    virtual void appendResultPage(const std::string& url) = 0;
    virtual void insertResultPageFirst(const std::string& url) = 0;
    virtual void appendImage(const std::string& url) = 0;
    // Empties the image queue; `url` becomes its only entry.
    virtual void replaceImages(const std::string& url) = 0;
};

// The userData of the link filters: who owns the queues, and the URL of the page being
// scanned (the base of its relative links).
struct ArtworkLinkContext {
    ArtworkLinkTarget* downloader = nullptr;
    std::string pageURL;
};

// The link filters of the cover-art search; each returns 0. A filter given no context, or a
// context without a downloader, does nothing. A URL that is not http or https is never
// queued.
int32_t AddResultPageLink(void* userData, const char* link, uint32_t length);
int32_t AddCatalogueImageLink(void* userData, const char* link, uint32_t length);
int32_t AddRetailerImageLink(void* userData, const char* link, uint32_t length);
int32_t AddRetailerPageLink(void* userData, const char* link, uint32_t length);
