// A libFuzzer target over the HTML link scanner, link resolution and the four cover-art link
// filters. The input's first line is the page's URL, the rest the page. Crashes, reads out of
// bounds, leaks and undefined behaviour are left to the sanitizers; the checks below are the
// scanner's and the filters' own promises.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_set>

#include "app/online/HTMLScanner.h"

namespace
{

void Fail(const char* problem)
{
    fprintf(stderr, "==korvane-fuzz== %s\n", problem);
    abort();
}

// Stands in for the program's own link queues. The deques hold the order, the sets answer whether
// a URL is new, and both must change together. A filter is expected to ask isNewResultPage or
// isNewImage before it adds, since Take aborts the run on a repeat.
class Queues : public ArtworkLinkTarget
{
  public:
    std::unordered_set<std::string> pageSet, imageSet;
    std::deque<std::string> pages, images;

    std::string catalogueImageBaseURL() const override { return "http://cat-img.test"; }
    std::string retailerImageBaseURL() const override { return "http://img.shop.test"; }
    bool isNewResultPage(const std::string& url) const override { return !pageSet.count(url); }
    bool isNewImage(const std::string& url) const override { return !imageSet.count(url); }
    // Take comes first in the comma expression, so a bad or repeated URL aborts before it reaches
    // the deque.
    void appendResultPage(const std::string& url) override { Take(pageSet, url), pages.push_back(url); }
    void insertResultPageFirst(const std::string& url) override { Take(pageSet, url), pages.push_front(url); }
    void appendImage(const std::string& url) override { Take(imageSet, url), images.push_back(url); }
    void replaceImages(const std::string& url) override
    {
        // The set is emptied before Take, so replacing the images with a URL that was already
        // queued does not count as a repeat.
        images.assign(1, url);
        imageSet.clear();
        Take(imageSet, url);
    }

  private:
    static void Take(std::unordered_set<std::string>& set, const std::string& url)
    {
        if (!IsWebURL(url))
            Fail("a filter queued a URL that is not http or https");
        if (!set.insert(url).second)
            Fail("a filter queued a URL twice");
    }
};

struct Scan {
    const char* page;
    uint32_t length;
    ArtworkLinkContext links;
};

void CheckInside(const Scan& scan, const char* value, uint32_t length)
{
    // An empty value may sit right at the page's end: with length 0 the sum equals the end and
    // passes.
    if (value < scan.page || value + length > scan.page + scan.length)
        Fail("a value lies outside the page");
}

int32_t OnTag(void* userData, const char* tag, uint32_t length)
{
    const auto& scan = *static_cast<Scan*>(userData);
    CheckInside(scan, tag, length);
    // The length test must come first: it keeps tag[length - 1] within the tag. The shortest tag
    // accepted is "<>".
    if (length < 2 || tag[0] != '<' || tag[length - 1] != '>')
        Fail("a tag does not run from '<' to '>'");
    return 0;
}

int32_t OnLink(void* userData, const char* value, uint32_t length)
{
    auto& scan = *static_cast<Scan*>(userData);
    CheckInside(scan, value, length);
    if (length > 0) {
        std::string resolved;
        ResolveRelativeURL(scan.links.pageURL.c_str(), static_cast<uint32_t>(scan.links.pageURL.size()), value,
                           length, resolved);
        // Normalising has to be idempotent, or one page could be queued under two spellings.
        std::string again = resolved;
        NormalizeURLPath(again);
        if (again != resolved)
            Fail("a resolved URL changes when normalised again");
    }
    // Both filters share one pair of page containers, so a URL queued by the first is no longer
    // new when the second asks.
    AddResultPageLink(&scan.links, value, length);
    AddRetailerPageLink(&scan.links, value, length);
    return 0;
}

int32_t OnImage(void* userData, const char* value, uint32_t length)
{
    auto& scan = *static_cast<Scan*>(userData);
    CheckInside(scan, value, length);
    AddCatalogueImageLink(&scan.links, value, length);
    AddRetailerImageLink(&scan.links, value, length);
    return 0;
}

int32_t OnOther(void* userData, const char* value, uint32_t length)
{
    CheckInside(*static_cast<Scan*>(userData), value, length);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const char* newline = static_cast<const char*>(memchr(text, '\n', size));
    const size_t urlLength = newline ? static_cast<size_t>(newline - text) : 0;
    const size_t pageStart = newline ? urlLength + 1 : 0;

    Queues queues;
    // The page stays in the fuzzer's buffer, uncopied and without a terminator, so that a read
    // past its end shows up in the sanitizers.
    Scan scan{text + pageStart, static_cast<uint32_t>(size - pageStart), {&queues, std::string(text, urlLength)}};
    // OnLink passes the URL as a C string along with its size; an embedded NUL would make the two
    // disagree.
    if (scan.links.pageURL.find('\0') != std::string::npos)
        scan.links.pageURL.clear();

    HTMLScannerContext context;
    HTMLScannerInit(&context);
    context.userData = &scan;
    context.tagCallback = OnTag;
    context.hrefCallback = OnLink;
    context.srcCallback = OnImage;
    context.backgroundCallback = OnOther;
    context.frameCallback = OnOther;
    context.metaCallback = OnOther;
    context.scriptCallback = OnOther;
    if (HTMLScanBuffer(&context, scan.page, scan.length) != 0)
        Fail("a scan whose callbacks all answered 0 returned another status");
    return 0;
}
