#include "engine/PropertyList.h"

#include "engine/NativePaths.h"
#include "engine/SmallFiles.h"
#include "utility/StdioFiles.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <plist/plist.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace
{

// Seconds between the Unix epoch and 2001-01-01, the epoch of property-list dates.
constexpr int64_t kPlistEpochOffset = 978307200;
// Deeper nesting than this is not followed (a hostile file could otherwise exhaust the stack).
constexpr int kMaxDepth = kPropertyListMaxDepth;

// The keys of a dictionary in writing order: those of `order` first, then the rest sorted.
QStringList OrderedKeys(const QVariantMap& map, const QStringList& order)
{
    QStringList keys;
    keys.reserve(map.size());
    for (const QString& key : order)
        if (map.contains(key) && !keys.contains(key))
            keys.append(key);
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (!keys.contains(it.key()))
            keys.append(it.key());
    return keys;
}

plist_t ToPlist(const QVariant& value, const QStringList& order, int depth)
{
    if (depth > kMaxDepth)
        return nullptr;
    const int id = value.metaType().id();
    if (id == QMetaType::Bool)
        return plist_new_bool(value.toBool() ? 1 : 0);
    if (PropertyListIsIntegerType(id)) {
        if (id == QMetaType::ULongLong || id == QMetaType::ULong)
            return plist_new_uint(value.toULongLong());
        // A negative value travels as its two's complement; libplist writes it signed.
        return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
    }
    if (id == QMetaType::Double || id == QMetaType::Float) {
        double d = value.toDouble();
        if (!std::isfinite(d))
            return nullptr;
        return plist_new_real(d);
    }
    if (id == QMetaType::QString || id == QMetaType::QChar)
        return plist_new_string(value.toString().toUtf8().constData());
    if (id == QMetaType::QByteArray) {
        QByteArray data = value.toByteArray();
        return plist_new_data(data.constData(), static_cast<uint64_t>(data.size()));
    }
    if (id == QMetaType::QDateTime || id == QMetaType::QDate) {
        QDateTime when = value.toDateTime();
        if (!when.isValid())
            return nullptr;
        int64_t ms = when.toMSecsSinceEpoch() - kPlistEpochOffset * 1000;
        int64_t sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        int64_t usec = (ms - sec * 1000) * 1000;
        if (sec < INT32_MIN || sec > INT32_MAX)
            return nullptr;
        return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>(usec));
    }
    if (id == QMetaType::QStringList || id == QMetaType::QVariantList) {
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList()) {
            plist_t node = ToPlist(item, order, depth + 1);
            if (!node) {
                plist_free(array);
                return nullptr;
            }
            plist_array_append_item(array, node);
        }
        return array;
    }
    if (id == QMetaType::QVariantMap || id == QMetaType::QVariantHash) {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (const QString& key : OrderedKeys(map, order)) {
            plist_t node = ToPlist(map.value(key), order, depth + 1);
            if (!node) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, key.toUtf8().constData(), node);
        }
        return dict;
    }
    return nullptr;
}

QVariant FromPlist(plist_t node, int depth, QStringList* outKeys)
{
    if (!node || depth > kMaxDepth)
        return {};
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return QVariant(b != 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return QVariant(static_cast<qlonglong>(v));
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return QVariant(static_cast<qlonglong>(v));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return QVariant(d);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        char* text = nullptr;
        if (plist_get_node_type(node) == PLIST_STRING)
            plist_get_string_val(node, &text);
        else
            plist_get_key_val(node, &text);
        QString s = QString::fromUtf8(text ? text : "");
        free(text);
        return QVariant(s);
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        QByteArray data(bytes ? bytes : "", bytes ? static_cast<qsizetype>(length) : 0);
        free(bytes);
        return QVariant(data);
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        qint64 ms = (static_cast<qint64>(sec) + kPlistEpochOffset) * 1000 + usec / 1000;
        return QVariant(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i) {
            QVariant item = FromPlist(plist_array_get_item(node, i), depth + 1, nullptr);
            if (item.isValid())
                list.append(item);
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            if (!value) {
                free(key);
                break;
            }
            QString name = QString::fromUtf8(key ? key : "");
            free(key);
            QVariant v = FromPlist(value, depth + 1, nullptr);
            if (!v.isValid())
                continue;
            if (outKeys && !map.contains(name))
                outKeys->append(name);
            map.insert(name, v);
        }
        free(iter);
        return QVariant(map);
    }
    default:
        return {};
    }
}

// ---- nesting scans ----
//
// libplist builds and frees its trees recursively, so a file nested many thousand levels deep
// overflows the stack inside it. The scans below measure the nesting without recursion before
// libplist sees the bytes. Depth counts like FromPlist: the root value is at depth 0.

uint64_t ReadBigEndian(const uint8_t* p, unsigned size)
{
    uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i)
        value = (value << 8) | p[i];
    return value;
}

// A binary property list ("bplist00"): its object table is a graph from the top object. The
// longest path from the top object is measured over the graph (each object once), so objects
// shared by several containers cost nothing extra; a cycle, a reference out of the table or a
// broken trailer is malformed. libplist copies a shared object into every place that refers to
// it, so the size of the tree it would build is counted too and bounded by the size of the bytes:
// a file whose containers are not shared never exceeds that.
OSStatus CheckBinaryNesting(const QByteArray& bytes, int maxDepth)
{
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    const uint64_t length = static_cast<uint64_t>(bytes.size());
    constexpr uint64_t kHeader = 8, kTrailer = 32;
    if (length < kHeader + kTrailer)
        return kMalformedErr;
    const uint8_t* trailer = data + length - kTrailer;
    const unsigned offsetSize = trailer[6];
    const unsigned refSize = trailer[7];
    const uint64_t objectCount = ReadBigEndian(trailer + 8, 8);
    const uint64_t topObject = ReadBigEndian(trailer + 16, 8);
    const uint64_t tableOffset = ReadBigEndian(trailer + 24, 8);
    const uint64_t end = length - kTrailer; // objects and the offset table lie before the trailer
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || objectCount == 0 ||
        topObject >= objectCount || tableOffset < kHeader || tableOffset > end ||
        objectCount > (end - tableOffset) / offsetSize)
        return kMalformedErr;

    // A container's references: where they start and how many there are (0 for other objects).
    struct Refs {
        uint64_t start = 0;
        uint64_t count = 0;
    };
    auto refsOf = [&](uint64_t object, Refs* out) -> bool {
        const uint64_t offset = ReadBigEndian(data + tableOffset + object * offsetSize, offsetSize);
        if (offset < kHeader || offset >= tableOffset)
            return false;
        const uint8_t marker = data[offset];
        const unsigned type = marker >> 4;
        *out = Refs{};
        if (type != 0xA && type != 0xB && type != 0xC && type != 0xD)
            return true;
        uint64_t count = marker & 0x0F;
        uint64_t start = offset + 1;
        if (count == 0x0F) {
            if (start >= tableOffset || (data[start] >> 4) != 0x1)
                return false;
            const unsigned size = 1u << (data[start] & 0x0F);
            if (size > 8 || start + 1 + size > tableOffset)
                return false;
            count = ReadBigEndian(data + start + 1, size);
            start += 1 + size;
        }
        const uint64_t refs = type == 0xD ? count * 2 : count;
        if (type == 0xD && count > UINT64_MAX / 2)
            return false;
        if (refs > (tableOffset - start) / refSize)
            return false;
        *out = Refs{start, refs};
        return true;
    };

    enum : uint8_t { kUnseen = 0, kOnPath = 1, kDone = 2 };
    std::vector<uint8_t> state(objectCount, kUnseen);
    std::vector<uint32_t> height(objectCount, 0);   // longest path below the object, in levels
    std::vector<uint64_t> treeSize(objectCount, 0); // nodes of the tree libplist makes from it
    const uint64_t maxTreeSize = length + 1;

    // A finished child's measures go into its parent's; false when the parent's tree grows too big.
    auto addFinishedChild = [&](uint64_t parent, uint64_t child) {
        if (static_cast<uint64_t>(height[child]) + 1 > height[parent])
            height[parent] = height[child] + 1;
        treeSize[parent] += treeSize[child];
        return treeSize[parent] <= maxTreeSize;
    };

    struct Frame {
        uint64_t object;
        Refs refs;
        uint64_t next;
    };
    std::vector<Frame> path;
    Refs refs;
    if (!refsOf(topObject, &refs))
        return kMalformedErr;
    path.push_back(Frame{topObject, refs, 0});
    state[topObject] = kOnPath;
    treeSize[topObject] = 1;
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next < frame.refs.count) {
            const uint64_t child = ReadBigEndian(data + frame.refs.start + frame.next * refSize, refSize);
            ++frame.next;
            if (child >= objectCount || state[child] == kOnPath)
                return kMalformedErr;
            if (state[child] == kUnseen) {
                // The path grows one level: deeper than the limit ends the scan at once.
                if (path.size() > static_cast<size_t>(maxDepth))
                    return kMalformedErr;
                if (!refsOf(child, &refs))
                    return kMalformedErr;
                state[child] = kOnPath;
                treeSize[child] = 1;
                path.push_back(Frame{child, refs, 0});
                continue;
            }
            // A finished object met again: its measures are known.
            if (!addFinishedChild(frame.object, child))
                return kMalformedErr;
            continue;
        }
        const uint64_t object = frame.object;
        state[object] = kDone;
        path.pop_back();
        if (static_cast<int64_t>(path.size()) + height[object] > maxDepth)
            return kMalformedErr;
        if (!path.empty() && !addFinishedChild(path.back().object, object))
            return kMalformedErr;
    }
    return height[topObject] > static_cast<uint32_t>(maxDepth) ? OSStatus(kMalformedErr) : OSStatus(noErr);
}

// An XML property list: the elements inside <plist> are counted as they open and close, so
// the root value's element is at depth 0. Comments, CDATA sections, processing instructions and
// declarations are passed over. So that no reader can take as markup what this scan passes over
// (and so find closings it does not, or openings it did not count), markup in any of those, a
// "<" or ">" in a quoted attribute value and a closing tag inside a CDATA section are malformed;
// an opening-like text inside a CDATA section counts as an opening.
OSStatus CheckXMLNesting(const QByteArray& bytes, int maxDepth)
{
    const char* p = bytes.constData();
    const char* const end = p + bytes.size();
    // Element levels: <plist> is level 1 and the root value level 2, so the limit on depths is a
    // limit of maxDepth + 2 on levels. (Without a <plist> element the root is level 1, one level
    // more than the scan allows; FromPlist's own limit covers that level.)
    const int64_t maxLevel = static_cast<int64_t>(maxDepth) + 2;
    int64_t level = 0;
    // The text from `from` to the marker; false when the marker is missing or the text holds
    // a "<".
    auto passOver = [&](const char* from, const char* marker, const char** after) -> bool {
        const size_t n = strlen(marker);
        for (const char* q = from; q + n <= end; ++q) {
            if (*q == '<')
                return false;
            if (memcmp(q, marker, n) == 0) {
                *after = q + n;
                return true;
            }
        }
        return false;
    };
    while (p < end) {
        p = static_cast<const char*>(memchr(p, '<', static_cast<size_t>(end - p)));
        if (!p)
            break;
        ++p;
        if (end - p >= 3 && memcmp(p, "!--", 3) == 0) {
            if (!passOver(p + 3, "-->", &p))
                return kMalformedErr;
            continue;
        }
        if (end - p >= 8 && memcmp(p, "![CDATA[", 8) == 0) {
            const char* q = p + 8;
            for (;; ++q) {
                if (end - q < 3)
                    return kMalformedErr;
                if (memcmp(q, "]]>", 3) == 0)
                    break;
                if (*q != '<')
                    continue;
                if (q + 1 < end && q[1] == '/')
                    return kMalformedErr;
                if (level + 1 > maxLevel)
                    return kMalformedErr;
                ++level;
            }
            p = q + 3;
            continue;
        }
        if (p < end && *p == '?') {
            if (!passOver(p + 1, "?>", &p))
                return kMalformedErr;
            continue;
        }
        const bool closing = p < end && *p == '/';
        const bool declaration = p < end && *p == '!';
        // The end of the tag.
        char quote = 0;
        const char* q = p;
        for (; q < end; ++q) {
            if (quote) {
                if (*q == '<' || *q == '>')
                    return kMalformedErr;
                if (*q == quote)
                    quote = 0;
            } else if (*q == '"' || *q == '\'') {
                quote = *q;
            } else if (*q == '<') {
                return kMalformedErr;
            } else if (*q == '>') {
                break;
            }
        }
        if (q >= end)
            break;
        const bool empty = q > p && q[-1] == '/';
        p = q + 1;
        if (declaration)
            continue;
        if (closing) {
            if (level > 0)
                --level;
            continue;
        }
        if (level + 1 > maxLevel)
            return kMalformedErr;
        if (!empty)
            ++level;
    }
    return noErr;
}

OSStatus MakeFolders(const std::string& folder)
{
    if (folder.empty())
        return paramErr;
    struct stat st;
    if (stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? noErr : dirNFErr;
    size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        OSStatus err = MakeFolders(folder.substr(0, slash));
        if (err)
            return err;
    }
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    return noErr;
}

} // namespace

PropertyListNode PropertyListNodeCreate(const QVariant& value, const QStringList& keyOrder)
{
    return ToPlist(value, keyOrder, 0);
}

QVariant PropertyListNodeToVariant(PropertyListNode node)
{
    return FromPlist(static_cast<plist_t>(node), 0, nullptr);
}

QVariant PropertyListNormalized(const QVariant& value)
{
    plist_t node = ToPlist(value, {}, 0);
    if (!node)
        return {};
    QVariant result = FromPlist(node, 0, nullptr);
    plist_free(node);
    return result;
}

OSStatus PropertyListCopyXML(const QVariant& value, const QStringList& keyOrder, QByteArray* outXML)
{
    if (!outXML)
        return kParamErr;
    plist_t root = ToPlist(value, keyOrder, 0);
    if (!root)
        return kTypeErr;
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    plist_free(root);
    if (!xml)
        return kNoMemoryErr;
    *outXML = QByteArray(xml, static_cast<qsizetype>(length));
    plist_to_xml_free(xml);
    return noErr;
}

OSStatus PropertyListCheckNesting(const QByteArray& bytes, int maxDepth)
{
    if (maxDepth < 0)
        return kParamErr;
    if (bytes.size() > UINT32_MAX)
        return kMalformedErr;
    // What libplist takes for binary, the rest it reads as XML.
    if (plist_is_binary(bytes.constData(), static_cast<uint32_t>(bytes.size())))
        return CheckBinaryNesting(bytes, maxDepth);
    return CheckXMLNesting(bytes, maxDepth);
}

namespace
{

// Bytes whose nesting was measured already.
OSStatus ParseCheckedBytes(const QByteArray& bytes, QVariant* outValue, QStringList* outRootKeys)
{
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root)
        return kMalformedErr;
    QStringList keys;
    QVariant value = FromPlist(root, 0, &keys);
    plist_free(root);
    if (!value.isValid())
        return kMalformedErr;
    if (outValue)
        *outValue = value;
    if (outRootKeys)
        *outRootKeys = keys;
    return noErr;
}

} // namespace

OSStatus PropertyListFromBytes(const QByteArray& bytes, QVariant* outValue, QStringList* outRootKeys)
{
    if (bytes.isEmpty() || bytes.size() > UINT32_MAX)
        return kMalformedErr;
    if (PropertyListCheckNesting(bytes, kMaxDepth) != noErr)
        return kMalformedErr;
    return ParseCheckedBytes(bytes, outValue, outRootKeys);
}

namespace
{

// The bytes of a property-list file, with the errors of PropertyListReadFile: a read that failed,
// or ended before the file's size, is the system's error number, never a shorter file.
OSStatus ReadPropertyListBytes(const QString& path, int64_t maxFileSize, uint32_t options, QByteArray* outBytes,
                               int* outReadError)
{
    if (outReadError)
        *outReadError = 0;
    if (path.isEmpty())
        return fnfErr;
    SmallFileRead read =
        ReadSmallFile(path, std::min<int64_t>(maxFileSize, int64_t(UINT32_MAX)),
                      (options & kPropertyListReadNoFollow) ? uint32_t(kSmallFileNoFollow) : uint32_t(0));
    switch (read.outcome) {
    case SmallFileRead::Outcome::kRead:
        break;
    case SmallFileRead::Outcome::kNotOpened:
        return read.missing() ? OSStatus(fnfErr) : OSStatus(read.error);
    case SmallFileRead::Outcome::kNotRegularFile:
        return kMalformedErr;
    case SmallFileRead::Outcome::kTooLarge:
        return kSizeErr;
    case SmallFileRead::Outcome::kReadFailed:
        if (outReadError)
            *outReadError = read.error;
        return read.error;
    }
    if (read.bytes.isEmpty())
        return kMalformedErr;
    *outBytes = std::move(read.bytes);
    return noErr;
}

} // namespace

OSStatus PropertyListReadFile(const QString& path, int64_t maxFileSize, QVariant* outValue, QStringList* outRootKeys,
                              uint32_t options, bool* outTooDeep, int* outReadError)
{
    if (outTooDeep)
        *outTooDeep = false;
    QByteArray bytes;
    const OSStatus err = ReadPropertyListBytes(path, maxFileSize, options, &bytes, outReadError);
    if (err)
        return err;
    if (PropertyListCheckNesting(bytes, kMaxDepth) != noErr) {
        if (outTooDeep)
            *outTooDeep = true;
        return kMalformedErr;
    }
    return ParseCheckedBytes(bytes, outValue, outRootKeys);
}

OSStatus PropertyListReadDictionaryFile(const QString& path, int64_t maxFileSize, QVariantMap* outValues,
                                        QStringList* outRootKeys, uint32_t options, bool* outTooDeep, int* outReadError)
{
    QVariant value;
    QStringList keys;
    OSStatus err = PropertyListReadFile(path, maxFileSize, &value, &keys, options, outTooDeep, outReadError);
    if (err)
        return err;
    if (value.metaType().id() != QMetaType::QVariantMap)
        return kMalformedErr;
    if (outValues)
        *outValues = value.toMap();
    if (outRootKeys)
        *outRootKeys = keys;
    return noErr;
}

namespace
{

// libplist's XML reader spends time on every value a container already holds for each value it
// adds to it, so a container of n values costs n * n. Containers of more values than this are
// handed to it in pieces of at most this many.
constexpr uint64_t kPieceValues = 256;

// Reads an XML property list (bytes that passed CheckXMLNesting) with libplist in pieces: each
// container of more than kPieceValues values is walked here, and its values go to libplist in
// runs of at most kPieceValues, so that the time grows with the size of the bytes alone.
class PiecewiseXMLReader
{
  public:
    PiecewiseXMLReader(const QByteArray& bytes, const std::function<bool()>& stopped)
        : p_(bytes.constData()), end_(bytes.constData() + bytes.size()), stopped_(stopped)
    {
    }

    OSStatus readDictionary(QVariantMap* out)
    {
        // The prolog, then the root value, inside <plist> or alone.
        if (!skipMisc())
            return kMalformedErr;
        const char* root = p_;
        Element element;
        if (!scanElement(root, &element))
            return kMalformedErr;
        if (element.name == "plist") {
            if (element.empty)
                return kMalformedErr;
            p_ = element.contentStart;
            if (!skipMisc())
                return kMalformedErr;
            root = p_;
            if (!scanElement(root, &element))
                return kMalformedErr;
        }
        if (element.name != "dict")
            return kMalformedErr;
        QVariant value;
        const OSStatus err = readValue(root, element, &value);
        if (err)
            return err;
        if (value.metaType().id() != QMetaType::QVariantMap)
            return kMalformedErr;
        *out = value.toMap();
        return noErr;
    }

    uint64_t steps() const { return steps_; }

  private:
    struct Element {
        QByteArrayView name;
        bool empty = false;          // <name/>
        const char* contentStart = nullptr;
        const char* end = nullptr;   // just past the element
        uint64_t mostValues = 0;     // the most values any container in the element holds
    };

    // From a "<" that opens markup: past the markup that is no element (a comment, a processing
    // instruction, a declaration, a CDATA section). Null when it is an element or has no end.
    const char* skipNonElement(const char* p) const
    {
        auto after = [&](const char* from, const char* marker) -> const char* {
            const size_t n = strlen(marker);
            const void* at = memmem(from, static_cast<size_t>(end_ - from), marker, n);
            return at ? static_cast<const char*>(at) + n : nullptr;
        };
        const qsizetype left = end_ - p;
        if (left >= 4 && memcmp(p, "<!--", 4) == 0)
            return after(p + 4, "-->");
        if (left >= 9 && memcmp(p, "<![CDATA[", 9) == 0)
            return after(p + 9, "]]>");
        if (left >= 2 && p[1] == '?')
            return after(p + 2, "?>");
        if (left >= 2 && p[1] == '!')
            return after(p + 2, ">");
        return nullptr;
    }

    // Passes blanks, comments, processing instructions and declarations; false at other text.
    bool skipMisc()
    {
        while (p_ < end_) {
            if (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r') {
                ++p_;
                continue;
            }
            if (*p_ != '<')
                return false;
            const char* next = skipNonElement(p_);
            if (!next)
                return true;
            p_ = next;
        }
        return true;
    }

    // The end of the tag whose "<" is at p ("<" and ">" in quoted values were refused by the
    // nesting scan); null when it has none.
    const char* tagEnd(const char* p) const
    {
        char quote = 0;
        for (const char* q = p + 1; q < end_; ++q) {
            if (quote) {
                if (*q == quote)
                    quote = 0;
            } else if (*q == '"' || *q == '\'') {
                quote = *q;
            } else if (*q == '>') {
                return q;
            }
        }
        return nullptr;
    }

    // The name of the element whose start tag runs from p to close.
    static QByteArrayView ElementName(const char* p, const char* close)
    {
        const char* nameEnd = p + 1;
        while (nameEnd < close && *nameEnd != ' ' && *nameEnd != '\t' && *nameEnd != '\n' && *nameEnd != '\r' &&
               *nameEnd != '/')
            ++nameEnd;
        return QByteArrayView(p + 1, nameEnd - (p + 1));
    }

    // The element whose start tag is at p: its name, extent and the most values any of its
    // containers holds. False when p holds no start tag or the element does not end. The big
    // containers found inside on the way are kept, so that a container nested in others is
    // scanned once, not once for each container around it.
    bool scanElement(const char* p, Element* out)
    {
        if (const auto known = bigContainers_.find(p); known != bigContainers_.end()) {
            *out = known->second;
            return true;
        }
        if (p >= end_ || *p != '<' || p + 1 >= end_ || p[1] == '/' || p[1] == '!' || p[1] == '?')
            return false;
        const char* close = tagEnd(p);
        if (!close)
            return false;
        *out = Element{};
        out->name = ElementName(p, close);
        out->empty = close[-1] == '/';
        out->contentStart = close + 1;
        if (out->empty) {
            out->end = close + 1;
            return true;
        }
        // The open elements, innermost last: where each starts, its values and the most values
        // of any container in it.
        struct Open {
            const char* start;
            const char* contentStart;
            uint64_t values = 0;
            uint64_t most = 0;
        };
        std::vector<Open> open{Open{p, close + 1}};
        const char* q = close + 1;
        while (q < end_) {
            q = static_cast<const char*>(memchr(q, '<', static_cast<size_t>(end_ - q)));
            if (!q)
                break;
            if (const char* next = skipNonElement(q)) {
                steps_ += static_cast<uint64_t>(next - q);
                q = next;
                continue;
            }
            const char* tagClose = tagEnd(q);
            if (!tagClose)
                return false;
            steps_ += static_cast<uint64_t>(tagClose + 1 - q);
            if (q[1] == '/') {
                const Open done = open.back();
                open.pop_back();
                const uint64_t most = std::max(done.most, done.values);
                if (open.empty()) {
                    out->mostValues = most;
                    out->end = tagClose + 1;
                    return true;
                }
                open.back().most = std::max(open.back().most, most);
                if (most > kPieceValues) {
                    const QByteArrayView name = ElementName(done.start, done.contentStart - 1);
                    if (name == "dict" || name == "array")
                        bigContainers_[done.start] = Element{name, false, done.contentStart, tagClose + 1, most};
                }
            } else {
                ++open.back().values;
                if (tagClose[-1] != '/')
                    open.push_back(Open{q, tagClose + 1});
            }
            q = tagClose + 1;
        }
        return false;
    }

    // libplist's value of the bytes from..to put between the texts before and after.
    OSStatus parsePiece(const char* from, const char* to, const char* before, const char* after, QVariant* out)
    {
        QByteArray piece;
        piece.reserve(static_cast<qsizetype>(to - from) + 48);
        piece.append(before).append(from, to - from).append(after);
        steps_ += static_cast<uint64_t>(piece.size());
        plist_t root = nullptr;
        plist_from_memory(piece.constData(), static_cast<uint32_t>(piece.size()), &root);
        if (!root)
            return kMalformedErr;
        *out = FromPlist(root, 0, nullptr);
        plist_free(root);
        return out->isValid() ? OSStatus(noErr) : OSStatus(kMalformedErr);
    }

    // The value of the element at `at`: whole by libplist when no container in it is too big
    // for that, else walked here.
    OSStatus readValue(const char* at, const Element& element, QVariant* out, int depth = 0)
    {
        const bool dict = element.name == "dict";
        if (element.empty || element.mostValues <= kPieceValues || (!dict && element.name != "array") ||
            depth >= kMaxDepth)
            return parsePiece(at, element.end, "<plist>", "</plist>", out);
        const char* const open = dict ? "<plist><dict>" : "<plist><array>";
        const char* const close = dict ? "</dict></plist>" : "</array></plist>";
        QVariantMap map;
        QVariantList list;
        // A run of values for libplist: from its first byte to its last, and how many.
        const char* runStart = nullptr;
        const char* runEnd = nullptr;
        uint64_t runValues = 0;
        auto flush = [&]() -> OSStatus {
            if (!runStart)
                return noErr;
            if (stopped_ && stopped_())
                return kCanceledErr;
            QVariant piece;
            const OSStatus err = parsePiece(runStart, runEnd, open, close, &piece);
            if (err)
                return err;
            if (dict) {
                // One by one: QMap's insert of a whole map copies the map it goes into.
                const QVariantMap values = piece.toMap();
                for (auto it = values.cbegin(); it != values.cend(); ++it)
                    map.insert(it.key(), it.value());
            } else {
                list.append(piece.toList());
            }
            runStart = runEnd = nullptr;
            runValues = 0;
            return noErr;
        };
        p_ = element.contentStart;
        for (;;) {
            if (!skipMisc())
                return kMalformedErr;
            if (end_ - p_ >= 2 && p_[0] == '<' && p_[1] == '/')
                break;
            // A value, after its key in a dictionary.
            const char* start = p_;
            Element key, value;
            if (dict) {
                if (!scanElement(p_, &key))
                    return kMalformedErr;
                p_ = key.end;
                if (!skipMisc())
                    return kMalformedErr;
                if (end_ - p_ >= 2 && p_[0] == '<' && p_[1] == '/') {
                    // A last key without a value: libplist takes it as it does in a whole file.
                    runStart = runStart ? runStart : start;
                    runEnd = key.end;
                    break;
                }
            }
            const char* valueStart = p_;
            if (!scanElement(valueStart, &value))
                return kMalformedErr;
            p_ = value.end;
            const bool big = !value.empty && value.mostValues > kPieceValues &&
                             (value.name == "dict" || value.name == "array");
            if (!big) {
                if (!runStart)
                    runStart = start;
                runEnd = value.end;
                if (++runValues == kPieceValues)
                    if (const OSStatus err = flush())
                        return err;
                continue;
            }
            if (const OSStatus err = flush())
                return err;
            QVariant inner;
            if (const OSStatus err = readValue(valueStart, value, &inner, depth + 1))
                return err;
            p_ = value.end;
            if (dict) {
                // The key as libplist reads it.
                QVariant named;
                if (const OSStatus err = parsePiece(start, key.end, open, "<true/></dict></plist>", &named))
                    return err;
                const QVariantMap one = named.toMap();
                if (one.size() != 1)
                    return kMalformedErr;
                map.insert(one.firstKey(), inner);
            } else {
                list.append(inner);
            }
        }
        if (const OSStatus err = flush())
            return err;
        *out = dict ? QVariant(map) : QVariant(list);
        return noErr;
    }

    const char* p_;
    const char* const end_;
    const std::function<bool()>& stopped_;
    uint64_t steps_ = 0;
    std::unordered_map<const char*, Element> bigContainers_; // by the "<" of their start tag
};

} // namespace

OSStatus PropertyListReadDictionaryFileInPieces(const QString& path, int64_t maxFileSize, QVariantMap* outValues,
                                                const std::function<bool()>& stopped, uint32_t options,
                                                bool* outTooDeep, uint64_t* outSteps, int* outReadError)
{
    if (outTooDeep)
        *outTooDeep = false;
    if (outSteps)
        *outSteps = 0;
    QByteArray bytes;
    OSStatus err = ReadPropertyListBytes(path, maxFileSize, options, &bytes, outReadError);
    if (err)
        return err;
    if (PropertyListCheckNesting(bytes, kMaxDepth) != noErr) {
        if (outTooDeep)
            *outTooDeep = true;
        return kMalformedErr;
    }
    if (stopped && stopped())
        return kCanceledErr;
    QVariantMap values;
    if (plist_is_binary(bytes.constData(), static_cast<uint32_t>(bytes.size()))) {
        // libplist reads the binary form in a time that grows with its size.
        QVariant value;
        err = ParseCheckedBytes(bytes, &value, nullptr);
        if (!err && value.metaType().id() != QMetaType::QVariantMap)
            err = kMalformedErr;
        values = value.toMap();
        if (outSteps)
            *outSteps = static_cast<uint64_t>(bytes.size());
    } else {
        PiecewiseXMLReader reader(bytes, stopped);
        err = reader.readDictionary(&values);
        if (outSteps)
            *outSteps = reader.steps();
    }
    if (err)
        return err;
    if (outValues)
        *outValues = values;
    return noErr;
}

OSStatus PropertyListWriteFile(const QString& path, const QVariant& value, const QStringList& keyOrder,
                               uint32_t options)
{
    if (path.isEmpty())
        return kPathErr;
    QByteArray xml;
    OSStatus err = PropertyListCopyXML(value, keyOrder, &xml);
    if (err)
        return err;

    const std::string target = NativePathBytes(path).toStdString();
    size_t slash = target.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash > 0 ? slash : 1);
    if (options & kPropertyListWriteCreateFolders) {
        if (slash != std::string::npos && slash > 0)
            err = MakeFolders(folder);
        if (err)
            return err;
    } else {
        struct stat st;
        if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return dirNFErr;
    }

    // The new file takes the mode of the one it replaces, else the usual mode of a new file.
    mode_t mode = 0600;
    if (!(options & kPropertyListWritePrivate)) {
        struct stat old;
        if (stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
            mode = old.st_mode & 07777;
        } else {
            mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
    }

    // The temporary name is the target's plus a suffix, or a short one when that would be too long.
    std::string temp = target + ".XXXXXX";
    if (target.size() - (slash == std::string::npos ? 0 : slash + 1) + 7 > NAME_MAX)
        temp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".plist-XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    if (fchmod(fd, mode) != 0)
        err = errno;
    if (!err)
        err = korvane::WriteAll(fd, xml.constData(), size_t(xml.size()));
    if (!err && fsync(fd) != 0)
        err = errno;
    if (close(fd) != 0 && !err)
        err = errno;
    if (!err && rename(temp.c_str(), target.c_str()) != 0)
        err = errno;
    if (err)
        unlink(temp.c_str());
    return err;
}

bool PropertyListIsIntegerType(int metaTypeId)
{
    switch (metaTypeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}
