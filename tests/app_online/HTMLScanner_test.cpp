/*
 * Feeds small HTML pages and single links to the scanner, the URL resolver and the link filters,
 * and compares what they hand back with literal expectations. Scanner results arrive through
 * C-style callbacks, which pass their findings on through the context's userData pointer, so each
 * test owns the object behind it for as long as the scan runs. The link filters are installed as
 * such callbacks too: they resolve a link against the page's URL and then ask a target object
 * whether it is new before queueing it. An in-memory target stands in for the real queues, so the
 * order and the duplicates of what was accepted can be checked.
 */
#include "app/online/HTMLScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

namespace
{

// ---- the scanner ----

// Every callback appends "<kind>:<value>" to the recorder handed as userData.
using ScannerHeard = std::vector<std::string>;

// The kind is a template argument rather than a captured value because the scanner takes plain
// function pointers, so each kind needs a function of its own. The value is built from pointer and
// length since it points into the page and has no NUL of its own. Returning 0 lets the scan go on.
template <const char* Kind>
int32_t Record(void* userData, const char* value, uint32_t length)
{
    static_cast<ScannerHeard*>(userData)->push_back(std::string(Kind) + ":" + std::string(value, length));
    return 0;
}
// These are named arrays because a string literal can't be a template argument, whereas an array
// with static storage can.
constexpr char kHref[] = "href", kSrc[] = "src", kBackground[] = "background", kFrame[] = "frame",
               kMeta[] = "meta", kScript[] = "script";

// The context is returned by value but keeps a raw pointer to heard, so the caller's vector must
// outlive every scan made with it.
HTMLScannerContext Recording(ScannerHeard& heard)
{
    HTMLScannerContext context;
    // Init has to come first: it resets the fields, and would wipe callbacks set before it.
    HTMLScannerInit(&context);
    context.userData = &heard;
    context.hrefCallback = Record<kHref>;
    context.srcCallback = Record<kSrc>;
    context.backgroundCallback = Record<kBackground>;
    context.frameCallback = Record<kFrame>;
    context.metaCallback = Record<kMeta>;
    context.scriptCallback = Record<kScript>;
    return context;
}

// The expected entries are in page order, since each callback appends to one shared list; an empty
// list means that the page must reach no handler at all.
struct PageCase {
    const char* what;
    std::string page;
    ScannerHeard expected;
};

TEST(HTMLScanner, PagesReachTheirCallbacks)
{
    // Names are matched whole and without regard to case: "areas" is not "area", while "IMG SRC"
    // works. Only double quotes are stripped from a value, so 'a.jpg' arrives with its
    // apostrophes, seven bytes instead of five. In "<img alt src=...>" the attribute alt has no
    // '=' of its own and takes what follows as its value, so no src is left to report. In the case
    // of the ten tags, iframe and span are extra and must stay silent.
    const PageCase cases[] = {
        {"capitals, double quotes: five bytes", "<IMG SRC=\"a.jpg\">", {"src:a.jpg"}},
        {"apostrophes are kept", "<img src='a.jpg'>", {"src:'a.jpg'"}},
        {"a bare value before \"/>\" loses the slash", "<img src=a.jpg/>", {"src:a.jpg"}},
        {"a bare value before \" />\"", "<img src=a.jpg />", {"src:a.jpg"}},
        {"a closing tag reaches no handler", "</a href=\"x\">", {}},
        {"abbr is not a", "<abbr href=\"x\"><areas href=y>", {}},
        {"a tag in a comment", "<!-- <a href=\"x\"> --><p>", {}},
        {"after an empty comment", "<!----><a href=x>", {"href:x"}},
        {"a comment without its end stops the scan", "<!-- <a href=x> <img src=y>", {}},
        {"a page ending inside a tag", "<p>text</p> <a href=\"x.html\"", {}},
        {"alt without value swallows src", "<img alt src=\"a.jpg\">", {}},
        {"white space around '='", "<A\tHREF = \"x\" >", {"href:x"}},
        {"an '=' inside an earlier value", "<a title=\"b=c\" href=x>", {"href:x"}},
        {"an empty value", "<a href=\"\">", {"href:"}},
        {"no attributes", "<a><img><body>", {}},
        {"an unclosed quote runs to the tag's end", "<a href=\"x>", {"href:\"x>"}},
        {"the ten tags",
         "<a href=1><base href=2><img src=3><body background=4><frame src=5><meta content=6>"
         "<script src=7></script><link href=8><area href=9><embed src=10><iframe src=11><span src=12>",
         {"href:1", "href:2", "src:3", "background:4", "frame:5", "meta:6", "script:7", "href:8", "href:9",
          "src:10"}},
        {"text and white space between tags", "  text <b>bold</b>\n<a\nhref=z>", {"href:z"}},
    };
    for (const PageCase& c : cases) {
        ScannerHeard heard;
        HTMLScannerContext context = Recording(heard);
        // Copied into a buffer of its exact size so that a read past the end is caught.
        std::vector<char> page(c.page.begin(), c.page.end());
        // The status is 0 for malformed pages as well: an unfinished tag or comment ends the scan
        // quietly and isn't an error.
        EXPECT_EQ(HTMLScanBuffer(&context, page.data(), static_cast<uint32_t>(page.size())), 0) << c.what;
        EXPECT_EQ(heard, c.expected) << c.what;
    }
}

TEST(HTMLScanner, StatusesAndMissingContext)
{
    EXPECT_EQ(HTMLScanTags(nullptr), -50);
    EXPECT_EQ(HTMLScanBuffer(nullptr, "<a href=x>", 10), -50);

    HTMLScannerContext context;
    // Filling the context with a nonzero pattern proves that Init writes the fields itself; memory
    // that happened to be zero would hide a field it forgot.
    std::memset(&context, 0xAB, sizeof context);
    EXPECT_EQ(HTMLScannerInit(&context), 0);
    EXPECT_EQ(context.text, nullptr);
    EXPECT_EQ(context.hrefCallback, nullptr);
    // A freshly initialised context has no text, which counts as an empty page and not as an
    // error, unlike the null context above.
    EXPECT_EQ(HTMLScanTags(&context), 0);

    // Every tag, closing ones too, reaches the tag callback whole; a status ends the scan.
    ScannerHeard tags;
    context.userData = &tags;
    // The lambda captures nothing, so it converts to the function pointer the context wants, and
    // its count lives in the vector behind userData. The third tag makes it return 7.
    context.tagCallback = [](void* userData, const char* text, uint32_t length) -> int32_t {
        auto* heard = static_cast<ScannerHeard*>(userData);
        heard->emplace_back(text, length);
        return heard->size() == 3 ? 7 : 0;
    };
    // The tags heard are "<p class=x>", "</p>" and "<br/>". The "<b>" inside the comment isn't
    // counted, or the scan would stop one tag early, and "<i>" comes after the stop and must be
    // missing from the list.
    const std::string page = "<p class=x>a</p><!-- <b> --><br/><i>";
    EXPECT_EQ(HTMLScanBuffer(&context, page.data(), static_cast<uint32_t>(page.size())), 7);
    EXPECT_EQ(tags, (ScannerHeard{"<p class=x>", "</p>", "<br/>"}));

    // A handler's callback status ends the scan too.
    ScannerHeard heard;
    HTMLScannerContext links = Recording(heard);
    // Replaces just the href callback of the recording context. It stores the value before
    // returning -1, so "1" is still recorded while the second link is never reached.
    links.hrefCallback = [](void* userData, const char* value, uint32_t length) -> int32_t {
        static_cast<ScannerHeard*>(userData)->emplace_back(value, length);
        return -1;
    };
    const std::string two = "<a href=1><a href=2>";
    EXPECT_EQ(HTMLScanBuffer(&links, two.data(), static_cast<uint32_t>(two.size())), -1);
    EXPECT_EQ(heard, (ScannerHeard{"1"}));
}

TEST(HTMLScanner, FindsAttributesByName)
{
    // Starts at a value that none of the lookups should yield, so a length left unwritten would
    // show up in the comparisons.
    uint32_t length = 99;
    const std::string tag = "<img width=10 SRC=\"x.png\" alt='y'>";
    // The case of the name may differ on either side: "src" finds SRC here, and "ALT" finds alt
    // below. The result points at the value inside the tag, with length as its only end mark.
    const char* value = HTMLFindAttributeValue(tag.data(), static_cast<uint32_t>(tag.size()), "src", &length);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value, length), "x.png");
    value = HTMLFindAttributeValue(tag.data(), static_cast<uint32_t>(tag.size()), "ALT", &length);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value, length), "'y'");
    // "sr" is a mere prefix of SRC and must not match. The calls after it cover a name that isn't
    // there, a tag of length 0 and a null tag, and each gives null.
    EXPECT_EQ(HTMLFindAttributeValue(tag.data(), static_cast<uint32_t>(tag.size()), "sr", &length), nullptr);
    EXPECT_EQ(HTMLFindAttributeValue(tag.data(), static_cast<uint32_t>(tag.size()), "href", &length), nullptr);
    EXPECT_EQ(HTMLFindAttributeValue(tag.data(), 0, "src", &length), nullptr);
    EXPECT_EQ(HTMLFindAttributeValue(nullptr, 5, "src", &length), nullptr);
}

// ---- resolving links ----

struct ResolveCase {
    const char* base;
    const char* link;
    const char* expected;
};

TEST(HTMLScanner, ResolvesLinksAgainstThePage)
{
    const ResolveCase cases[] = {
        {"scheme://h/a/b.html", "c.jpg", "scheme://h/a/c.jpg"},
        {"scheme://h/a/b.html", "/c.jpg", "scheme://h/c.jpg"},
        {"scheme://h/a/b.html", "../c.jpg", "scheme://h/c.jpg"},
        {"scheme://h/a/b.html", "../../c.jpg", "scheme://h/c.jpg"},
        {"scheme://h/a/b.html", "./c.jpg", "scheme://h/a/c.jpg"},
        {"scheme://h/a/b.html", "d/./e/../c.jpg", "scheme://h/a/d/c.jpg"},
        {"scheme://h/a/b.html", "//cdn.test/c.jpg", "scheme://cdn.test/c.jpg"},
        // Two slashes after a known scheme: taken whole, whatever the base.
        {"http://h/a/b.html", "https://other.test/x/c.jpg", "https://other.test/x/c.jpg"},
        {"http://h/a/b.html", "HTTP://Other.test/c.jpg", "HTTP://Other.test/c.jpg"},
        {"http://h/a/b.html", "ftp://files.test/c.jpg", "ftp://files.test/c.jpg"},
        {"http://h/a/b.html", "file:///etc/passwd", "file:///etc/passwd"},
        // Fewer slashes: the scheme is dropped and the rest is relative.
        {"http://h/a/b.html", "http:c.jpg", "http://h/a/c.jpg"},
        {"http://h/a/b.html", "http:/c.jpg", "http://h/c.jpg"},
        {"http://h/a/b.html", "file://x/c.jpg", "http://x/c.jpg"},
        {"http://h:8080/x", "/a/./b/../c", "http://h:8080/a/c"},
        {"http://h", "/c.jpg", "http://h/c.jpg"},
        {"http://h/a/b", "/..", "http://h/"},
        {"http://h/a/b", "/a/.hidden/.", "http://h/a/.hidden/."},
        {"http://h/a/b", "/a/b/..", "http://h/a/"},
        {"news:x", "/c", "news:/c"},
        {"nothing", "/c", "/c"},
        // Fragments and queries replace the base's own.
        {"http://h/a/b.html", "#top", "http://h/a/b.html#top"},
        {"http://h/a/b.html#old", "#top", "http://h/a/b.html#top"},
        {"http://h/a/b.html?q=1#old", "#top", "http://h/a/b.html?q=1#top"},
        {"http://h/s.do?page=1", "?page=2", "http://h/s.do?page=2"},
        {"http://h/a/b?x=/y/z", "c.jpg", "http://h/a/c.jpg"},
        {"http://h/a/b#/y/z", "c.jpg", "http://h/a/c.jpg"},
    };
    for (const ResolveCase& c : cases) {
        // The old content must be replaced, not appended to, so the string doesn't start empty.
        std::string out = "old";
        ResolveRelativeURL(c.base, static_cast<uint32_t>(std::strlen(c.base)), c.link,
                           static_cast<uint32_t>(std::strlen(c.link)), out);
        EXPECT_EQ(out, c.expected) << c.base << " + " << c.link;
        // A length of 0 means the text runs to its NUL.
        ResolveRelativeURL(c.base, 0, c.link, 0, out);
        EXPECT_EQ(out, c.expected) << c.base << " + " << c.link << " (NUL-terminated)";
    }

    // Normalising works in place. A URL without a path stays as it is. Without a scheme the path
    // begins at the first '/', so "no" plays the part of the host and ".." can't remove it:
    // "no/../slash" gives "no/slash".
    std::string url = "http://h";
    NormalizeURLPath(url);
    EXPECT_EQ(url, "http://h");
    url = "no/../slash";
    NormalizeURLPath(url);
    EXPECT_EQ(url, "no/slash");
}

// ---- the link filters ----

class Queues : public ArtworkLinkTarget
{
  public:
    // The two image sites are public fields, so a test can clear or change one before it scans.
    std::string catalogueImages = "http://cat-img.test";
    std::string retailerImages = "http://img.shop.test";
    // Filled by the tests alone; queueing a URL doesn't mark it as visited.
    std::unordered_set<std::string> visited;
    std::deque<std::string> pages, images;

    std::string catalogueImageBaseURL() const override { return catalogueImages; }
    std::string retailerImageBaseURL() const override { return retailerImages; }
    bool isNewResultPage(const std::string& url) const override
    {
        // A URL is new if it was neither visited nor is still waiting, so a link repeated on one
        // page is refused once its first copy is queued. The comparison is exact, byte for byte.
        return !visited.count(url) && std::find(pages.begin(), pages.end(), url) == pages.end();
    }
    bool isNewImage(const std::string& url) const override
    {
        return !visited.count(url) && std::find(images.begin(), images.end(), url) == images.end();
    }
    void appendResultPage(const std::string& url) override { pages.push_back(url); }
    // Goes ahead of everything waiting, so two pages inserted this way end up in reverse order.
    void insertResultPageFirst(const std::string& url) override { pages.push_front(url); }
    void appendImage(const std::string& url) override { images.push_back(url); }
    // Drops the whole queue and leaves this one image.
    void replaceImages(const std::string& url) override { images.assign(1, url); }
};

// Runs one page through the scanner with the given filters, using pageURL as the base for relative
// links. The link context lives on this function's stack, which is enough because the callbacks
// run only during the scan; results stay in queues.
void Scan(Queues& queues, const std::string& pageURL, const std::string& page, HTMLScanCallback href,
          HTMLScanCallback src)
{
    ArtworkLinkContext link;
    link.downloader = &queues;
    link.pageURL = pageURL;
    HTMLScannerContext context;
    HTMLScannerInit(&context);
    context.userData = &link;
    context.hrefCallback = href;
    context.srcCallback = src;
    std::vector<char> bytes(page.begin(), page.end());
    // A failed ASSERT leaves only this helper, so the calling test still goes on to its own
    // checks.
    ASSERT_EQ(HTMLScanBuffer(&context, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
}

using Queue = std::deque<std::string>;

TEST(ArtworkLinkFilters, CatalogueResultPagesAndImages)
{
    Queues queues;
    // Must be there before the scan, as the filter asks about each link when it meets it; the
    // page=9 link is refused for this reason.
    queues.visited.insert("http://cat.test/search?page=9&term=x");
    Scan(queues, "http://cat.test/search?page=1&term=x",
         "<html><body>"
         "<a href=\"/search?page=2&term=x\">2</a> <a href=\"search?PAGE=3&amp;term=x\">3</a>"
         "<a href=\"search?page=2&term=x\">again</a> <a href=\"/search?page=9&term=x\">seen</a>"
         "<a href=\"file:///etc/passwd?page=1\">f</a><a href=\"ftp://cat.test/?page=4\">ftp</a>"
         "<a href=\"/about\">about</a><a href=\"/search?term=x&page=5\">not a page link</a>"
         "<a href=\"https://cat.test/../search?page=6\">6</a>"
         "<img src=\"http://cat-img.test/images/1.jpg\"><img src=\"http://cat-img.test/images/1.jpg\">"
         "<img src=\"http://cat-img.test/other/2.jpg\"><img src=\"http://evil.test/images/3.jpg\">"
         "<img src=\"/images/4.jpg\"><img src='http://cat-img.test/images/5.jpg'>"
         "<img src=\"HTTP://cat-img.test/images/6.jpg\">"
         "</body></html>",
         AddResultPageLink, AddCatalogueImageLink);
    // The relative "search?page=2&term=x" resolves to the URL already queued and is dropped.
    // PAGE=3 shows that the case of the name is ignored and that "&amp;" is queued undecoded. In
    // the page=5 link "page=" doesn't directly follow the '?', so it is no page link. For page=6
    // the ".." is folded before queueing.
    EXPECT_EQ(queues.pages, (Queue{"http://cat.test/search?page=2&term=x", "http://cat.test/search?PAGE=3&amp;term=x",
                                   "https://cat.test/search?page=6"}));
    // One image is left of seven: the others are a repeat, a folder other than "/images/", a
    // foreign host, a path on the page's own host, a link that begins with an apostrophe, and a
    // scheme in capitals, since the site is compared with case.
    EXPECT_EQ(queues.images, (Queue{"http://cat-img.test/images/1.jpg"}));

    // Without a catalogue image site nothing counts as its image.
    Queues unset;
    // An empty site is a prefix of every URL, so a plain prefix comparison would accept
    // "/images/1.jpg"; the filter has to treat it as no site.
    unset.catalogueImages.clear();
    Scan(unset, "http://cat.test/", "<img src=\"/images/1.jpg\"><img src=\"http://cat-img.test/images/1.jpg\">",
         AddResultPageLink, AddCatalogueImageLink);
    EXPECT_TRUE(unset.images.empty());
}

TEST(ArtworkLinkFilters, RetailerPagesAndThumbnails)
{
    Queues queues;
    // A page already waiting shows where new ones go, and also serves as the duplicate for the
    // second id=1 link.
    queues.pages = {"http://shop.test/catalog/product.do?id=1"};
    Scan(queues, "http://shop.test/search-ng.do?q=x",
         "<a href=\"/catalog/product.do?id=2\">p2</a>"
         "<a href=\"/search-ng.do?q=x&ico=20&ref=n2\">next</a>"
         "<a href=\"/search-ng.do?q=x&ico=30&ref=n3\">not a result page</a>"
         "<a href=\"/catalog/search.do?cat=7\">c</a>"
         "<a href=\"/catalog/product.do?id=1\">again</a>"
         "<a href=\"file:///catalog/product.do?x\">f</a>"
         "<img src=\"http://shop.test/thumbs/150x150/1.jpg\"><img src=\"/thumbs/150X150/2.jpg\">"
         "<img src=\"file:///tmp/150x150.jpg\"><img src=\"/thumbs/75x75/3.jpg\">",
         AddRetailerPageLink, AddRetailerImageLink);
    // The queue starts as id=1; id=2 goes to the back, the "ico=20" page to the front, and cat=7
    // to the back again. The next result page is thus fetched before the product pages that were
    // already waiting.
    EXPECT_EQ(queues.pages,
              (Queue{"http://shop.test/search-ng.do?q=x&ico=20&ref=n2", "http://shop.test/catalog/product.do?id=1",
                     "http://shop.test/catalog/product.do?id=2", "http://shop.test/catalog/search.do?cat=7"}));
    // "150X150" matches too, so the size is compared without case, and the relative thumbnail is
    // queued as a full URL.
    EXPECT_EQ(queues.images,
              (Queue{"http://shop.test/thumbs/150x150/1.jpg", "http://shop.test/thumbs/150X150/2.jpg"}));
}

TEST(ArtworkLinkFilters, LargeImagesReplaceTheImageQueue)
{
    const Queue thumbnails{"http://shop.test/t/150x150/a.jpg", "http://shop.test/t/150x150/b.jpg"};

    // On a 500x500 page, an image of the image host is taken up to its closing apostrophe.
    Queues queues;
    queues.images = thumbnails;
    // Both links shorten to the same URL, so the second adds nothing to the first.
    Scan(queues, "http://shop.test/viewer.do?size=500x500&id=1",
         "<img src=\"http://img.shop.test/big/1.jpg');\"><img src=\"http://img.shop.test/big/1.jpg'\">",
         AddRetailerPageLink, AddRetailerImageLink);
    EXPECT_EQ(queues.images, (Queue{"http://img.shop.test/big/1.jpg"}));

    // These cases call a filter directly with one link, without the scanner, so the link reaches
    // it exactly as written.
    struct Case {
        const char* pageURL;
        const char* link;
        HTMLScanCallback filter;
        Queue expected;
    };
    const Case cases[] = {
        // Without an apostrophe the link loses its last two bytes.
        {"http://shop.test/v?500x500", "http://img.shop.test/big/2.jpg);", AddRetailerImageLink,
         {"http://img.shop.test/big/2.jpg"}},
        // Not a 500x500 page, or another host: the thumbnails stay.
        {"http://shop.test/v?250x250", "http://img.shop.test/big/2.jpg');", AddRetailerImageLink, thumbnails},
        {"http://shop.test/v?500x500", "http://evil.test/big/2.jpg');", AddRetailerImageLink, thumbnails},
        // A page link naming a 500x500 image: from the image host up to the last '&'.
        {"http://shop.test/p.do?id=1", "/zoom.do?size=500x500&img=img.shop.test/big/9.jpg&t=1", AddRetailerPageLink,
         {"http://img.shop.test/big/9.jpg"}},
        // ... or without an '&', all but the last two bytes.
        {"http://shop.test/p.do?id=1", "/zoom/500x500/img.shop.test/big/8.jpg')", AddRetailerPageLink,
         {"http://img.shop.test/big/8.jpg"}},
        // A text of two bytes or fewer leaves nothing: the link is dropped.
        {"http://h/p.do?id=1", "/500x500/..", AddRetailerPageLink, thumbnails},
        {"http://shop.test/p.do?id=1", "/zoom/500x500/other.test/big/8.jpg", AddRetailerPageLink, thumbnails},
    };
    for (const Case& c : cases) {
        Queues q;
        q.images = thumbnails;
        q.retailerImages = c.pageURL == std::string("http://h/p.do?id=1") ? "http://h"
                                                                                          : q.retailerImages;
        ArtworkLinkContext link{&q, c.pageURL};
        // A refused link also gives 0, because any other status would end the scan of the whole
        // page.
        EXPECT_EQ(c.filter(&link, c.link, static_cast<uint32_t>(std::strlen(c.link))), 0);
        EXPECT_EQ(q.images, c.expected) << c.pageURL << " + " << c.link;
        // A link that names a 500x500 image must not be queued as a page as well, whether or not
        // an image came of it.
        EXPECT_TRUE(q.pages.empty()) << c.link;
    }

    // An image already visited is not taken again, and the queue stays as it was.
    Queues seen;
    seen.images = thumbnails;
    // The visited entry is the shortened URL without "')", so the filter must trim the link before
    // it asks whether the image is new.
    seen.visited.insert("http://img.shop.test/big/1.jpg");
    ArtworkLinkContext link{&seen, "http://shop.test/v?500x500"};
    const char* again = "http://img.shop.test/big/1.jpg')";
    AddRetailerImageLink(&link, again, static_cast<uint32_t>(std::strlen(again)));
    EXPECT_EQ(seen.images, thumbnails);
}

TEST(ArtworkLinkFilters, WithoutADownloaderNothingHappens)
{
    // The link holds "?page=", "ico=20", "/search-ng.do?" and "150x150", marks that get links
    // queued in the tests above, so it isn't plain text that every filter would pass over anyway.
    const char* link = "http://h/?page=2&ico=20&ref=x/search-ng.do?150x150";
    const auto length = static_cast<uint32_t>(std::strlen(link));
    ArtworkLinkContext empty;
    for (HTMLScanCallback filter : {AddResultPageLink, AddCatalogueImageLink, AddRetailerImageLink, AddRetailerPageLink}) {
        EXPECT_EQ(filter(nullptr, link, length), 0);
        EXPECT_EQ(filter(&empty, link, length), 0);
        Queues queues;
        ArtworkLinkContext context{&queues, "http://h/"};
        // Here the downloader is present and the length of 0 alone must keep both queues empty.
        EXPECT_EQ(filter(&context, link, 0), 0);
        EXPECT_TRUE(queues.pages.empty() && queues.images.empty());
    }
}

} // namespace
