// Property lists as Qt values, through libplist.
//
// Values map both ways: booleans <-> bool, integers <-> qlonglong (any Qt integer type is
// written), reals <-> double, strings <-> QString, data <-> QByteArray, dates <-> QDateTime (UTC),
// arrays <-> QVariantList (QStringList is written as an array), dictionaries <-> QVariantMap.
//
// QVariantMap sorts its keys, so writers take a key order: in every dictionary the keys named in
// `keyOrder` come first, in that order, then the remaining keys in sorted order. Files are written
// as XML, atomically (a temporary file in the same folder, flushed, then renamed over the target),
// so a reader always finds either the old or the new file.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <functional>

#include "utility/plat/Status.h"

// A libplist node (plist_t), kept opaque here.
typedef void* PropertyListNode;

// Largest file the untrusted-input readers accept (tag-data exports, archives, tool settings).
inline constexpr int64_t kPropertyListImportMaxFileSize = 8 * 1024 * 1024;

// The deepest nesting read: the root value is at depth 0, and a value deeper than this makes the
// bytes malformed.
inline constexpr int kPropertyListMaxDepth = 512;

// Options of PropertyListReadFile and PropertyListReadDictionaryFile.
enum : uint32_t {
    kPropertyListReadNoFollow = 0x01, // a path that is a symbolic link is refused (ELOOP), not followed
};

// Options of PropertyListWriteFile.
enum : uint32_t {
    kPropertyListWriteCreateFolders = 0x01, // make the missing folders of the path (mode 0700)
    kPropertyListWritePrivate = 0x02,       // the file gets mode 0600 whatever it had
};

// A new node for a value (free it with plist_free); NULL for a value no property list can hold
// (an invalid QVariant, a non-finite real, a date out of range, an unknown type, or a container
// holding any of these).
// True for the integer meta types of QVariant (int, long, short, char, signed and unsigned).
bool PropertyListIsIntegerType(int metaTypeId);

PropertyListNode PropertyListNodeCreate(const QVariant& value, const QStringList& keyOrder = {});
// The value of a node; an invalid QVariant for NULL or a node of no known type (such entries are
// left out of the arrays and dictionaries that hold them).
QVariant PropertyListNodeToVariant(PropertyListNode node);

// The stored form of a value: what writing it and reading it back gives; invalid when it cannot
// be stored.
QVariant PropertyListNormalized(const QVariant& value);

// The XML text of a value. kTypeErr when the value cannot be stored, kNoMemoryErr when libplist
// fails.
OSStatus PropertyListCopyXML(const QVariant& value, const QStringList& keyOrder, QByteArray* outXML);
// Measures how deep XML or binary property-list bytes nest, without parsing them into a tree
// and without recursion: kMalformedErr when a value lies deeper than maxDepth (or, for binary
// bytes, when their object table is broken, refers in a cycle, or would expand into a tree of more
// nodes than the bytes have), kParamErr for a negative depth, else 0. Bytes that pass may still
// fail to parse.
OSStatus PropertyListCheckNesting(const QByteArray& bytes, int maxDepth = kPropertyListMaxDepth);

// A value from XML or binary property-list bytes. kMalformedErr when they do not parse or nest
// deeper than kPropertyListMaxDepth (measured before they are parsed).
// outRootKeys (may be NULL) receives the root dictionary's keys in the order the bytes give.
OSStatus PropertyListFromBytes(const QByteArray& bytes, QVariant* outValue, QStringList* outRootKeys = nullptr);

// Reads a property-list file. fnfErr when it does not exist, kSizeErr when it is larger than
// maxFileSize (checked before anything is read), kMalformedErr when it is not a regular file, is
// empty, nests too deep or does not parse, a positive errno value when it cannot be read (ELOOP
// for a link with kPropertyListReadNoFollow). outTooDeep (may be NULL) is set when the file was
// refused by the nesting measure (PropertyListCheckNesting) before it was parsed. outReadError (may
// be NULL) takes the system's number where the file opened but a read of it failed, or ended before
// its size (EIO), and 0 otherwise: the positive status is then that number.
OSStatus PropertyListReadFile(const QString& path, int64_t maxFileSize, QVariant* outValue,
                              QStringList* outRootKeys = nullptr, uint32_t options = 0, bool* outTooDeep = nullptr,
                              int* outReadError = nullptr);
// The same for a file that must hold a dictionary at its root (kMalformedErr otherwise).
OSStatus PropertyListReadDictionaryFile(const QString& path, int64_t maxFileSize, QVariantMap* outValues,
                                        QStringList* outRootKeys = nullptr, uint32_t options = 0,
                                        bool* outTooDeep = nullptr, int* outReadError = nullptr);

// PropertyListReadDictionaryFile for files that may be large (it gives no root keys): the time
// grows with the file's size alone, where libplist's XML reader spends time on every value a
// container holds for each value it adds to it. An XML file's containers of many values are
// handed to libplist in pieces of a bounded number of values. `stopped`, when given, is asked
// between the pieces: when it answers true the reading ends with kCanceledErr. outSteps (may be
// NULL) receives the work done, in bytes scanned and parsed; outReadError as for
// PropertyListReadFile.
OSStatus PropertyListReadDictionaryFileInPieces(const QString& path, int64_t maxFileSize, QVariantMap* outValues,
                                                const std::function<bool()>& stopped = {}, uint32_t options = 0,
                                                bool* outTooDeep = nullptr, uint64_t* outSteps = nullptr,
                                                int* outReadError = nullptr);

// Writes a value as an XML property list, atomically. kTypeErr when it cannot be stored (nothing
// is written), kPathErr for an empty path, dirNFErr when the folder is missing (unless
// kPropertyListWriteCreateFolders), else 0 or a positive errno value. The file gets the mode of
// the file it replaces, else 0666 less the umask (0600 with kPropertyListWritePrivate).
OSStatus PropertyListWriteFile(const QString& path, const QVariant& value, const QStringList& keyOrder = {},
                               uint32_t options = 0);
