/*
 * Walks a page's bytes in one pass, cuts out each tag and passes one chosen attribute of the tags
 * in a fixed table to callbacks held in a shared context. A caller clears the context, sets
 * callbacks and user data, then hands over the page; a nonzero status from a callback travels back
 * through the tag handler and ends the scan. The second half supplies callbacks of that shape:
 * they test the raw link text, make it absolute against the page's URL, and put new web URLs into
 * the page or image queue of the search.
 */
#include "app/online/HTMLScanner.h"

#include "engine/URLFunctions.h"
#include "utility/Strings.h"
#include "utility/Text.h"

#include <cctype>
#include <cstring>
#include <string_view>

namespace
{

// Returned for a null context, whereas a null page gives 0. Callback statuses are passed on
// unchanged, so a callback that returns this value looks the same to the caller.
constexpr int32_t kNoContext = -50;

bool IsSpace(char c)
{
    // Page bytes of 0x80 and above are negative where char is signed, and std::isspace is
    // undefined for negative values other than EOF, hence the cast.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool SameLetter(char a, char b)
{
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// The byte after a tag or attribute name: white space, the tag's end or an empty-element '/'.
bool EndsTagName(char c)
{
    return IsSpace(c) || c == '>' || c == '/';
}

const char* FindByte(const char* from, const char* end, char byte)
{
    // Callers may pass a start equal to the end, such as the byte after a final quote; without
    // this test the unsigned size could wrap when the start lies beyond the end.
    if (from >= end)
        return nullptr;
    return static_cast<const char*>(std::memchr(from, byte, static_cast<size_t>(end - from)));
}

// The shared body of the tag handlers. A missing callback or attribute counts as 0, so the scan
// goes on; an attribute that is present but empty still reaches the callback, with length 0.
int32_t CallWithAttribute(HTMLScannerContext* context, const char* tagText, uint32_t tagLength,
                          const char* attribute, HTMLScanCallback callback)
{
    if (!context || !callback)
        return 0;
    uint32_t length = 0;
    const char* value = HTMLFindAttributeValue(tagText, tagLength, attribute, &length);
    return value ? callback(context->userData, value, length) : 0;
}

typedef int32_t (*TagHandler)(HTMLScannerContext*, const char*, uint32_t);

struct TagRow {
    const char* name;
    TagHandler handler;
};

// Searched in this order; the first row whose name matches handles the tag.
const TagRow kTagTable[] = {
    {"a", HTMLGetTagAttribute_a},         {"base", HTMLGetTagAttribute_base},
    {"img", HTMLGetTagAttribute_img},     {"body", HTMLGetTagAttribute_body},
    {"frame", HTMLGetTagAttribute_frame}, {"meta", HTMLGetTagAttribute_meta},
    {"script", HTMLGetTagAttribute_script}, {"link", HTMLGetTagAttribute_link},
    {"area", HTMLGetTagAttribute_area},   {"embed", HTMLGetTagAttribute_embed},
};

// True when the tag name at `name` (bounded by `end`) is `wanted` and nothing more.
bool TagNameIs(const char* name, const char* end, const char* wanted)
{
    for (; *wanted; ++wanted, ++name)
        if (name >= end || !SameLetter(*name, *wanted))
            return false;
    // The byte after the name decides: for `<area` the row "a" matches its one letter, then fails
    // here on 'r', leaving the tag to the later "area" row.
    return name < end && EndsTagName(*name);
}

bool Contains(const char* text, uint32_t length, const char* pattern)
{
    return TextSearch(text, length, pattern, static_cast<uint32_t>(std::strlen(pattern)), false) != nullptr;
}

bool BeginsWith(const char* text, uint32_t length, const std::string& prefix)
{
    // An empty prefix matches nothing here, so a base URL that is not set accepts no link instead
    // of accepting them all.
    return !prefix.empty() &&
           TextBeginsWith(text, length, prefix.data(), static_cast<uint32_t>(prefix.size()), true) != nullptr;
}

// The common entry check of the link filters; a non-null result also guarantees a downloader to
// dereference. Length 0 is refused because ResolveRelativeURL would read it as "up to the NUL",
// and a value inside a page has no NUL of its own.
ArtworkLinkContext* LinkContext(void* userData, const char* link, uint32_t length)
{
    auto* context = static_cast<ArtworkLinkContext*>(userData);
    if (!context || !context->downloader || !link || length == 0)
        return nullptr;
    return context;
}

std::string Resolve(const ArtworkLinkContext& context, const char* link, uint32_t length)
{
    std::string out;
    ResolveRelativeURL(context.pageURL.c_str(), static_cast<uint32_t>(context.pageURL.size()), link, length, out);
    return out;
}

// A text cut short by its two closing bytes; empty (the link is dropped) when nothing would
// be left.
std::string WithoutLastTwoBytes(const char* text, size_t length)
{
    // The comparison also keeps `length - 2` from wrapping for 0 or 1. A text such as `x.jpg);`
    // becomes `x.jpg`.
    return length > 2 ? std::string(text, length - 2) : std::string();
}

void QueueResultPage(ArtworkLinkTarget& target, const std::string& url, bool first)
{
    // Expects an already resolved URL, since a relative one has no web scheme and would be dropped
    // here.
    if (!IsWebURL(url) || !target.isNewResultPage(url))
        return;
    if (first)
        target.insertResultPageFirst(url);
    else
        target.appendResultPage(url);
}

// With `only` set, the new image displaces whatever was queued. The newness test comes first, so
// an image already known leaves the queue as it is.
void QueueImage(ArtworkLinkTarget& target, const std::string& url, bool only)
{
    if (!IsWebURL(url) || !target.isNewImage(url))
        return;
    if (only)
        target.replaceImages(url);
    else
        target.appendImage(url);
}

} // namespace

// Must run before the callbacks are set, because it wipes them along with the rest.
int32_t HTMLScannerInit(HTMLScannerContext* context)
{
    if (context)
        *context = HTMLScannerContext{};
    return 0;
}

int32_t HTMLScanBuffer(HTMLScannerContext* context, const char* text, uint32_t length)
{
    if (!context)
        return kNoContext;
    // Just these two fields change, so one context with its callbacks can scan several pages in
    // turn. The text is borrowed and must stay alive while the scan or a callback's value pointer
    // is in use.
    context->text = text;
    context->length = length;
    return HTMLScanTags(context);
}

int32_t HTMLScanTags(HTMLScannerContext* context)
{
    if (!context)
        return kNoContext;
    const char* text = context->text;
    if (!text)
        return 0;
    const char* const end = text + context->length;
    const char* p = text;
    while (p < end) {
        if (IsSpace(*p)) {
            while (p < end && IsSpace(*p))
                ++p;
            continue;
        }
        if (*p != '<') {
            ++p;
            continue;
        }
        // The length test comes first so that p[3] is never read past the page's end.
        if (end - p >= 4 && p[1] == '!' && p[2] == '-' && p[3] == '-') {
            // A comment ends at the first '>' right after "--"; its tags are not tags.
            const char* close = nullptr;
            // Starting at p + 6 keeps the opening dashes from serving as the closing ones: the
            // shortest comment accepted is `<!---->`, whose '>' is at offset 6.
            for (const char* q = p + 6; q < end; ++q)
                if (*q == '>' && q[-1] == '-' && q[-2] == '-') {
                    close = q;
                    break;
                }
            // An unclosed comment swallows the rest of the page; the scan ends normally, with the
            // earlier tags already reported.
            if (!close)
                return 0;
            p = close + 1;
            continue;
        }
        const char* close = FindByte(p + 1, end, '>');
        // Without a '>' from here on, no later tag could be complete either, so the scan can stop.
        if (!close)
            return 0;
        const char* tagEnd = close + 1;
        uint32_t tagLength = static_cast<uint32_t>(tagEnd - p);
        // Runs before the attribute callback of the same tag, and a nonzero status here keeps that
        // one from being called.
        if (context->tagCallback) {
            int32_t status = context->tagCallback(context->userData, p, tagLength);
            if (status != 0)
                return status;
        }
        // Reading p[1] is within bounds because the '>' was found at p + 1 or later. Closing tags
        // reach tagCallback but no table handler.
        bool closing = p[1] == '/';
        const char* name = p + (closing ? 2 : 1);
        if (!closing)
            for (const TagRow& row : kTagTable)
                if (TagNameIs(name, tagEnd, row.name)) {
                    int32_t status = row.handler(context, p, tagLength);
                    if (status != 0)
                        return status;
                    break;
                }
        p = tagEnd;
    }
    return 0;
}

// Goes through the tag as name, '=', value, comparing the name at each step and jumping over the
// value when it differs. For `<img src="a.png">` the name starts at offset 5, the '=' is at 8, and
// the result points to offset 10 with length 5.
const char* HTMLFindAttributeValue(const char* tagText, uint32_t tagLength, const char* attributeName,
                                   uint32_t* outLength)
{
    // Set before any early return, so a caller that gets null also reads a length of 0.
    if (outLength)
        *outLength = 0;
    if (!tagText || tagLength == 0 || !attributeName || !*attributeName)
        return nullptr;
    const size_t nameLength = std::strlen(attributeName);
    const char* const end = tagText + tagLength;
    const char* const last = end - 1;
    const char* p = tagText + 1;
    while (p < end && !IsSpace(*p))
        ++p;
    while (p < last) {
        while (p < end && IsSpace(*p))
            ++p;
        const char* name = p;
        const char* equals = FindByte(p, end, '=');
        if (!equals)
            return nullptr;
        const char* value = equals + 1;
        while (value < end && IsSpace(*value))
            ++value;
        const char* valueEnd = value;
        bool unquote = false;
        if (value < end && (*value == '"' || *value == '\'')) {
            // Searching for the same quote character lets the other kind, white space and '='
            // stand inside the value.
            const char* closeQuote = FindByte(value + 1, end, *value);
            if (closeQuote) {
                valueEnd = closeQuote + 1;
                unquote = *value == '"';
            } else {
                // A quote without a partner makes the value run to the tag's end, with the opening
                // quote left in.
                valueEnd = end;
            }
        } else {
            while (valueEnd < end && !IsSpace(*valueEnd) && *valueEnd != '>')
                ++valueEnd;
            // A bare value written right before the "/>" of an empty-element tag.
            if (valueEnd == last && valueEnd > value && valueEnd[-1] == '/')
                --valueEnd;
        }
        // Strictly greater, so that the byte after the name, read below, still lies inside the
        // tag.
        bool matches = static_cast<size_t>(end - name) > nameLength;
        for (size_t k = 0; matches && k < nameLength; ++k)
            matches = SameLetter(name[k], attributeName[k]);
        if (matches) {
            char after = name[nameLength];
            // Rejects longer names with the same beginning: a search for "href" stops at the 'l'
            // of "hreflang".
            matches = IsSpace(after) || after == '>' || after == '=';
        }
        if (matches) {
            // The closing quote was found, so both quotes exist and `""` gives a non-null pointer
            // with length 0, distinct from a missing attribute.
            if (unquote) {
                ++value;
                --valueEnd;
            }
            if (outLength)
                *outLength = static_cast<uint32_t>(valueEnd - value);
            return value;
        }
        // Continues behind the whole value, so `alt="src=x"` cannot pass for a src attribute. The
        // cursor moves forward each time, which ends the loop.
        p = valueEnd > p ? valueEnd : p + 1;
    }
    return nullptr;
}

int32_t HTMLGetTagAttribute_a(HTMLScannerContext* c, const char* t, uint32_t n)
{
    // The context is tested here because the callback is read from it before CallWithAttribute can
    // make its own null check.
    return CallWithAttribute(c, t, n, "href", c ? c->hrefCallback : nullptr);
}
int32_t HTMLGetTagAttribute_base(HTMLScannerContext* c, const char* t, uint32_t n)
{
    // The href of a, base, link and area arrives at one callback without the tag's name; a user
    // that must tell them apart can note the tag in tagCallback, which runs just before.
    return CallWithAttribute(c, t, n, "href", c ? c->hrefCallback : nullptr);
}
int32_t HTMLGetTagAttribute_img(HTMLScannerContext* c, const char* t, uint32_t n)
{
    return CallWithAttribute(c, t, n, "src", c ? c->srcCallback : nullptr);
}
int32_t HTMLGetTagAttribute_body(HTMLScannerContext* c, const char* t, uint32_t n)
{
    return CallWithAttribute(c, t, n, "background", c ? c->backgroundCallback : nullptr);
}
int32_t HTMLGetTagAttribute_frame(HTMLScannerContext* c, const char* t, uint32_t n)
{
    return CallWithAttribute(c, t, n, "src", c ? c->frameCallback : nullptr);
}
int32_t HTMLGetTagAttribute_meta(HTMLScannerContext* c, const char* t, uint32_t n)
{
    // Passes on the content of any meta tag, whatever its other attributes say.
    return CallWithAttribute(c, t, n, "content", c ? c->metaCallback : nullptr);
}
int32_t HTMLGetTagAttribute_script(HTMLScannerContext* c, const char* t, uint32_t n)
{
    return CallWithAttribute(c, t, n, "src", c ? c->scriptCallback : nullptr);
}
int32_t HTMLGetTagAttribute_link(HTMLScannerContext* c, const char* t, uint32_t n)
{
    return CallWithAttribute(c, t, n, "href", c ? c->hrefCallback : nullptr);
}
int32_t HTMLGetTagAttribute_area(HTMLScannerContext* c, const char* t, uint32_t n)
{
    return CallWithAttribute(c, t, n, "href", c ? c->hrefCallback : nullptr);
}
int32_t HTMLGetTagAttribute_embed(HTMLScannerContext* c, const char* t, uint32_t n)
{
    return CallWithAttribute(c, t, n, "src", c ? c->srcCallback : nullptr);
}

void ResolveRelativeURL(const char* base, uint32_t baseLength, const char* link, uint32_t linkLength,
                        std::string& out)
{
    // Cleared before the inputs are read, so neither `base` nor `link` may point into `out`.
    out.clear();
    if (!base)
        base = "";
    if (!link)
        link = "";
    if (baseLength == 0)
        baseLength = static_cast<uint32_t>(std::strlen(base));
    if (linkLength == 0)
        linkLength = static_cast<uint32_t>(std::strlen(link));
    const std::string_view b(base, baseLength);
    std::string_view l(link, linkLength);

    OSType type = kURLSchemeUnknown;
    const char* scheme = nullptr;
    uint32_t schemeLength = 0;
    if (linkLength > 0 && GetURLScheme(link, linkLength, false, &type, &scheme, &schemeLength, nullptr, nullptr)) {
        size_t afterColon = static_cast<size_t>(scheme - link) + schemeLength + 1;
        size_t slashes = 0;
        while (afterColon + slashes < l.size() && l[afterColon + slashes] == '/')
            ++slashes;
        if (slashes >= (type == kURLSchemeFile ? 3u : 2u)) {
            out.assign(l);
            NormalizeURLPath(out);
            return;
        }
        // Too few slashes for an absolute URL: `http:pic.png` goes on as `pic.png` and is resolved
        // against the base.
        l.remove_prefix(afterColon);
    }

    const size_t colon = b.find(':');
    if (l.size() >= 2 && l[0] == '/' && l[1] == '/') {
        if (colon != std::string_view::npos)
            out.assign(b.substr(0, colon + 1));
    } else if (!l.empty() && l[0] == '/') {
        if (colon != std::string_view::npos) {
            if (b.substr(colon + 1, 2) == "//") {
                size_t slash = b.find('/', colon + 3);
                out.assign(slash == std::string_view::npos ? b : b.substr(0, slash));
            } else {
                out.assign(b.substr(0, colon + 1));
            }
        }
    } else if (!l.empty() && l[0] == '#') {
        // The base without its own fragment; its query stays in front of the new one.
        out.assign(b.substr(0, b.find('#')));
    } else if (!l.empty() && l[0] == '?') {
        // A new query for the same document: the base up to its query or fragment.
        out.assign(b.substr(0, b.find_first_of("?#")));
    } else {
        // The base's folder: through its last '/' before any query or fragment.
        const std::string_view head = b.substr(0, b.find_first_of("?#"));
        const size_t slash = head.rfind('/');
        if (slash != std::string_view::npos)
            out.assign(head.substr(0, slash + 1));
        else if (colon != std::string_view::npos && colon < head.size())
            out.assign(head.substr(0, colon + 1));
    }
    out.append(l);
    NormalizeURLPath(out);
}

void NormalizeURLPath(std::string& url)
{
    size_t start = url.find('/');
    if (start == std::string::npos)
        return;
    if (start + 1 < url.size() && url[start + 1] == '/') {
        start = url.find('/', start + 2);
        if (start == std::string::npos)
            return;
    }
    const size_t n = url.size();
    std::string out = url.substr(0, start);
    const size_t pathStart = start;
    // True right after a copied '/'. The first byte copied is the path's own slash, so `out` ends
    // with '/' whenever a dot segment is examined.
    bool segmentStart = false;
    size_t r = start;
    while (r < n) {
        if (segmentStart && url[r] == '.') {
            if (r + 1 < n && url[r + 1] == '/') {
                r += 2;
                continue;
            }
            if (r + 1 < n && url[r + 1] == '.' && (r + 2 == n || url[r + 2] == '/')) {
                // out ends with the '/' before this segment: step back over the segment
                // before it, never past the path's first '/' (the host stays).
                if (out.size() - 1 > pathStart)
                    out.resize(out.rfind('/', out.size() - 2) + 1);
                r += r + 2 == n ? 2 : 3;
                continue;
            }
        }
        out.push_back(url[r]);
        segmentStart = url[r] == '/';
        ++r;
    }
    url.swap(out);
}

bool IsWebURL(const std::string& url)
{
    const auto n = static_cast<uint32_t>(url.size());
    return TextBeginsWith(url.data(), n, "http://", 7, false) || TextBeginsWith(url.data(), n, "https://", 8, false);
}

int32_t AddResultPageLink(void* userData, const char* link, uint32_t length)
{
    ArtworkLinkContext* context = LinkContext(userData, link, length);
    // The marker is looked for in the link as written, before the page's URL is joined to it, so a
    // "?page=" in the page's own URL does not count.
    if (context && Contains(link, length, "?page="))
        QueueResultPage(*context->downloader, Resolve(*context, link, length), false);
    return 0;
}

int32_t AddCatalogueImageLink(void* userData, const char* link, uint32_t length)
{
    ArtworkLinkContext* context = LinkContext(userData, link, length);
    if (!context)
        return 0;
    const std::string host = context->downloader->catalogueImageBaseURL();
    // Without the empty test the prefix would shrink to "/images" and accept relative links of any
    // site. As it stands, the link must spell out the configured host.
    if (!host.empty() && BeginsWith(link, length, host + "/images"))
        QueueImage(*context->downloader, Resolve(*context, link, length), false);
    return 0;
}

int32_t AddRetailerImageLink(void* userData, const char* link, uint32_t length)
{
    ArtworkLinkContext* context = LinkContext(userData, link, length);
    if (!context)
        return 0;
    ArtworkLinkTarget& target = *context->downloader;
    // Thumbnails are added to the queue, and such a link never reaches the single-image case
    // below.
    if (Contains(link, length, "150x150")) {
        QueueImage(target, Resolve(*context, link, length), false);
        return 0;
    }
    if (!Contains(context->pageURL.data(), static_cast<uint32_t>(context->pageURL.size()), "500x500") ||
        !BeginsWith(link, length, target.retailerImageBaseURL()))
        return 0;
    // The link stands in a script call: the URL runs up to its closing apostrophe.
    const char* apostrophe = static_cast<const char*>(korvane::memrchr(static_cast<const void*>(link), '\'', length));
    const std::string url =
        apostrophe ? std::string(link, static_cast<size_t>(apostrophe - link)) : WithoutLastTwoBytes(link, length);
    if (!url.empty())
        QueueImage(target, url, true);
    return 0;
}

int32_t AddRetailerPageLink(void* userData, const char* link, uint32_t length)
{
    ArtworkLinkContext* context = LinkContext(userData, link, length);
    if (!context)
        return 0;
    ArtworkLinkTarget& target = *context->downloader;
    // These tests are independent, so one link may match several. This one comes first because it
    // queues at the front; a later match of the same URL is then no longer new and is ignored.
    if (Contains(link, length, "/search-ng.do?") &&
        (Contains(link, length, "&ico=20&ref=") || Contains(link, length, "&ico=40&ref=")))
        QueueResultPage(target, Resolve(*context, link, length), true);
    if (Contains(link, length, "/catalog/product.do?"))
        QueueResultPage(target, Resolve(*context, link, length), false);
    if (Contains(link, length, "/catalog/search.do?"))
        QueueResultPage(target, Resolve(*context, link, length), false);
    if (!Contains(link, length, "500x500"))
        return 0;
    const std::string imageBase = target.retailerImageBaseURL();
    const size_t separator = imageBase.find("://");
    // Requires a scheme and at least one byte after "://", as the host is the text searched for
    // below.
    if (separator == std::string::npos || separator + 3 >= imageBase.size())
        return 0;
    const std::string resolved = Resolve(*context, link, length);
    // The added slash makes the host end there, so `img.h` does not match inside `img.hx/`.
    const std::string host = imageBase.substr(separator + 3) + "/";
    const char* at = TextSearch(resolved.data(), static_cast<uint32_t>(resolved.size()), host.data(),
                                static_cast<uint32_t>(host.size()), false);
    if (!at)
        return 0;
    const size_t from = static_cast<size_t>(at - resolved.data());
    const size_t ampersand = resolved.rfind('&');
    std::string path;
    if (ampersand != std::string::npos && ampersand > from)
        path = resolved.substr(from, ampersand - from);
    else
        path = WithoutLastTwoBytes(resolved.data() + from, resolved.size() - from);
    if (!path.empty())
        QueueImage(target, imageBase.substr(0, separator + 3) + path, true);
    return 0;
}
