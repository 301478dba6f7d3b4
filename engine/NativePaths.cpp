/*
 * Converts file names between raw bytes and QString without loss, and builds path tests, URLs,
 * escaped output and folder listings on that conversion. PathFromNativeBytes and NativePathBytes
 * are its two directions: a function that touches the disk turns its QString path back into bytes
 * for the system call, and paths that come back are decoded the same way. Text for people goes
 * through PathDisplayText, which drops the original bytes, so its result must not be used to open
 * a file. No state is kept between calls.
 */
#include "engine/NativePaths.h"

#include "engine/SmallFiles.h"

#include "tags/FileReplace.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The length of the valid UTF-8 sequence at p (at most `left` bytes), 0 when there is none.
int ValidSequenceLength(const unsigned char* p, qsizetype left)
{
    const unsigned char c = p[0];
    int length;
    uint32_t min;
    uint32_t value;
    if (c < 0x80)
        return 1;
    // C0 and C1 could only start overlong forms, and F5 upwards would pass U+10FFFF, so none of
    // them is taken as a lead byte.
    if (c >= 0xC2 && c <= 0xDF)
        length = 2, min = 0x80, value = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
        length = 3, min = 0x800, value = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
        length = 4, min = 0x10000, value = c & 0x07;
    else
        return 0;
    if (left < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (p[i] & 0x3F);
    }
    // Well-formed continuation bytes can still spell a forbidden value: E0 80 80 gives 0, below
    // the minimum 0x800. Refusing surrogates (ED B2 80 would be U+DC80) keeps those units free to
    // stand for raw bytes.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QString PathFromNativeBytes(const char* bytes, qsizetype length)
{
    // Most paths are ASCII, which every step below would keep as it is.
    qsizetype ascii = 0;
    while (ascii < length && static_cast<unsigned char>(bytes[ascii]) < 0x80)
        ++ascii;
    if (length > 0 && ascii == length)
        return QString::fromLatin1(bytes, length);
    QString path;
    path.reserve(length);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    qsizetype i = 0;
    while (i < length) {
        const int n = ValidSequenceLength(p + i, length - i);
        if (n == 0) {
            // Only one byte is used up, so decoding starts again at the next one. Bytes below 0x80
            // are valid by themselves, so the unit lies in U+DC80..U+DCFF; the byte FF becomes
            // U+DCFF.
            path.append(QChar(char16_t(0xDC00 + p[i])));
            ++i;
        } else {
            path.append(QString::fromUtf8(bytes + i, n));
            i += n;
        }
    }
    return path;
}

QString PathFromNativeBytes(const QByteArray& bytes)
{
    return PathFromNativeBytes(bytes.constData(), bytes.size());
}

QByteArray NativePathBytes(const QString& path)
{
    // Most paths are ASCII, which every step below would keep as it is.
    const qsizetype count = path.size();
    qsizetype ascii = 0;
    while (ascii < count && path.at(ascii).unicode() < 0x80)
        ++ascii;
    if (count > 0 && ascii == count)
        return path.toLatin1();
    QByteArray bytes;
    // One UTF-16 unit needs at most three bytes; a surrogate pair takes four for its two units.
    bytes.reserve(path.size() * 3);
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t u = path.at(i).unicode();
        const bool pairStart = u >= 0xD800 && u <= 0xDBFF && i + 1 < count && path.at(i + 1).unicode() >= 0xDC00 &&
                               path.at(i + 1).unicode() <= 0xDFFF;
        // A real pair is tested first, because its second half may lie in U+DC80..U+DCFF and would
        // otherwise be written as a raw byte.
        if (pairStart) {
            bytes.append(path.mid(i, 2).toUtf8());
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            bytes.append(char(u - 0xDC00));
        } else {
            bytes.append(QString(QChar(u)).toUtf8());
        }
    }
    return bytes;
}

// The bytes are percent-encoded before QUrl sees them: the byte FF is written %FF and a '%' in a
// name %25, and a '?' or '#' cannot be taken for the start of a query or fragment.
QUrl UrlFromNativePath(const QString& path)
{
    // What a path may hold as it is stays so (as QUrl::fromLocalFile leaves it).
    return QUrl::fromEncoded("file://" + NativePathBytes(path).toPercentEncoding("/!$&'()*+,;=:@"), QUrl::StrictMode);
}

QString PathFromFileUrl(const QUrl& url)
{
    if (!url.isLocalFile())
        return QString();
    // The fully encoded path is plain ASCII, so toLatin1 loses nothing, and undoing the escapes
    // gives back the raw bytes.
    return PathFromNativeBytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QString PathDisplayText(const QString& path)
{
    QString text = path;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i; // a character beyond U+FFFF, whose second half may lie in the byte range
        else if (text.at(i).unicode() >= 0xDC80 && text.at(i).unicode() <= 0xDCFF)
            text[i] = QChar(QChar::ReplacementCharacter);
    }
    return text;
}

QByteArray EscapedName(const QString& path)
{
    const QByteArray bytes = NativePathBytes(path);
    QByteArray out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        switch (b) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // The test is made on the unsigned value, so bytes from 0x80 up are not taken for
            // control characters; ESC is written as \x1B.
            if (b < 0x20 || b == 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", b);
                out += hex;
            } else {
                out += c;
            }
        }
    }
    return out;
}

QString SentenceNaming(const QString& sentence, const std::string& subject)
{
    if (!sentence.contains(QLatin1String("%1")))
        return sentence;
    if (subject.empty())
        return QString();
    return sentence.arg(PathDisplayText(PathFromNativeBytes(QByteArray::fromStdString(subject))));
}

QString RealPathOf(const QString& path)
{
    // Given a null buffer, realpath allocates the result, which is freed below once it has been
    // copied.
    char* real = realpath(NativePathBytes(path).constData(), nullptr);
    if (!real)
        return QString();
    const QString resolved = PathFromNativeBytes(real, qsizetype(strlen(real)));
    free(real);
    return resolved;
}

bool PathExists(const QString& path)
{
    struct stat st;
    return !path.isEmpty() && stat(NativePathBytes(path).constData(), &st) == 0;
}

bool PathIsFolder(const QString& path)
{
    struct stat st;
    return !path.isEmpty() && stat(NativePathBytes(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool OpenRegularFileForReading(const QString& path, QFile* file)
{
    const RegularFileOpen opened = OpenRegularFile(path);
    if (opened.outcome != RegularFileOpen::Outcome::kOpened)
        return false;
    if (!file->open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        // After a successful open the QFile closes the descriptor; after a failed one it still
        // belongs to this function.
        close(opened.fd);
        return false;
    }
    return true;
}

std::vector<QByteArray> FolderNameBytes(const QString& folder, int* outError)
{
    std::vector<QByteArray> names;
    if (outError)
        *outError = 0;
    DIR* dir = opendir(NativePathBytes(folder).constData());
    if (!dir) {
        // The code is never 0 on failure, since that is how a caller tells an unreadable folder
        // from an empty one.
        if (outError)
            *outError = errno ? errno : EIO;
        return names;
    }
    const QByteArray prefix = NativePathBytes(folder) + '/';
    while (const struct dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        // The shape of the name is tested first, so the full path is built and checked only for
        // names that look like a temporary.
        if (korvane::tags::HasUpdateTempNameShape(entry->d_name) &&
            korvane::tags::IsUpdateTemporary((prefix + entry->d_name).toStdString()))
            continue;
        // The name is copied, because the next readdir may overwrite the entry.
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    // The order is by byte value and not by language, so "B" comes before "a".
    std::sort(names.begin(), names.end());
    return names;
}
