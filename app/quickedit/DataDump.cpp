#include "app/quickedit/DataDump.h"

#include "tags/mp3/MP3Tag.h"
// The atom record has a member named like Qt's "slots" keyword macro.
#pragma push_macro("slots")
#undef slots
#include "tags/mp4/MP4File.h"
#include "utility/StdioFiles.h"
#pragma pop_macro("slots")

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <QByteArray>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr size_t kBytesPerLine = 16;
// The dump is bounded by a 512-byte text buffer, NUL included.
constexpr size_t kMaximumDumpCharacters = 511;

void Append(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& text, const char* format, ...)
{
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    const int length = vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length > 0)
        text.append(line, std::min<size_t>(static_cast<size_t>(length), sizeof line - 1));
}

// A fixed-width ID without terminator: its characters up to the first zero byte.
std::string FixedID(const char* id, size_t width)
{
    size_t length = 0;
    while (length < width && id[length] != '\0')
        ++length;
    return std::string(id, length);
}
} // namespace

QString HexDumpToString(const void* data, size_t size, int indent)
{
    if (!data || size == 0)
        return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::string text;
    for (size_t offset = 0; offset < size && text.size() < kMaximumDumpCharacters; offset += kBytesPerLine) {
        if (offset > 0)
            text.push_back('\n');
        text.append(static_cast<size_t>(std::max(indent, 0)) + (offset > 0 ? 1 : 0), ' ');
        Append(text, "%04X: ", static_cast<unsigned>(offset & 0xFFFF));
        for (size_t i = 0; i < kBytesPerLine; ++i) {
            if (i > 0 && i % 4 == 0)
                text.push_back(' ');
            if (offset + i < size)
                Append(text, "%02X", bytes[offset + i]);
            else
                text.append("  ");
        }
        text.append(" |");
        for (size_t i = 0; i < kBytesPerLine; ++i) {
            if (offset + i >= size)
                text.push_back('`');
            else {
                const uint8_t byte = bytes[offset + i];
                text.push_back(byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '^');
            }
        }
        text.push_back('|');
    }
    if (text.size() > kMaximumDumpCharacters)
        text.resize(kMaximumDumpCharacters);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString DumpMP3TagToString(const MP3Tag* tag)
{
    if (!tag)
        return {};
    std::string text = "-- MP3Tag --\n\n";
    Append(text, "    originalVersion   = 0x%02X\n", tag->id3v2MajorVersion);
    Append(text, "    originalRevision  = 0x%02X\n", tag->id3v2Revision);
    Append(text, "    originalFlags     = 0x%02X\n", tag->id3v2Flags);
    Append(text, "    v1Version         = 0x%02X\n", tag->id3v1Version);
    Append(text, "    originalSize      = %" PRIu64 "\n", tag->id3v2TagSize);
    Append(text, "    musicDataStart    = %" PRIu64 "\n", tag->audioOffset);
    Append(text, "    musicDataSize     = %" PRIu64 "\n", tag->audioSize);
    Append(text, "    frameCount        = %u\n\n", tag->frameCount);
    QString dump = QString::fromStdString(text);
    unsigned counter = 1;
    for (const ID3Frame* frame = tag->firstFrame; frame; frame = frame->next, ++counter) {
        std::string lines;
        Append(lines, "    -- frame %u --\n", counter);
        Append(lines, "        flags         = 0x%08X\n", frame->fromFile);
        Append(lines, "        category      = 0x%08X\n", frame->kind);
        Append(lines, "        kind          = 0x%08X\n", frame->code);
        Append(lines, "        v3ID          = %s\n", FixedID(frame->id4, 4).c_str());
        Append(lines, "        v2ID          = %s\n", FixedID(frame->id3, 3).c_str());
        Append(lines, "        originalFlags = 0x%08X\n", static_cast<unsigned>(frame->flags));
        Append(lines, "        dataSize      = %u\n", frame->size);
        lines.append("        dataPtr       =\n");
        dump += QString::fromStdString(lines);
        dump += QLatin1Char(' ') + HexDumpToString(frame->data, frame->size, 3) + QLatin1Char('\n');
    }
    dump += QStringLiteral("--\n");
    return dump;
}

namespace
{
// The length of an atom's own content: what it holds in memory (with what is still in the file),
// or for a leaf atom read by position only (the top-level atoms beside the movie) its payload.
uint64_t AtomContentLength(const MP4Atom* atom)
{
    if (atom->data)
        return atom->dataLength + atom->unreadLength;
    return atom->firstChild ? 0 : atom->payloadSize;
}

// The first `length` content bytes of the atom, from memory or from the file through `fd` (none
// where -1).
QByteArray AtomContentHead(int fd, const MP4Atom* atom, size_t length)
{
    if (atom->data && atom->dataLength >= length)
        return QByteArray(reinterpret_cast<const char*>(atom->data), static_cast<qsizetype>(length));
    QByteArray head(static_cast<qsizetype>(length), '\0');
    if (fd < 0)
        return {};
    const korvane::ReadResult read =
        korvane::ReadFully(fd, head.data(), length, int64_t(atom->fileOffset + atom->headerLength));
    return read ? head : QByteArray();
}

// The file's bytes beside the atoms in memory are read through the handle's descriptor where it
// keeps one, else through one opened for the dump where the file at the path is still the one the
// handle read (same file, size and modification time); another file's bytes are not shown.
class DumpDescriptor
{
  public:
    explicit DumpDescriptor(const MP4File* file) : fd_(file->fd)
    {
        struct stat st;
        if (fd_ >= 0 || !file->path || (fd_ = korvane::tags::OpenRegularFile(file->path, false, &st, nullptr)) < 0)
            return;
        opened_ = true;
        if (!korvane::tags::SameContentStamp(file->stamp, korvane::tags::FileStampFromStat(st))) {
            close(fd_);
            fd_ = -1;
            opened_ = false;
        }
    }
    ~DumpDescriptor()
    {
        if (opened_)
            close(fd_);
    }
    DumpDescriptor(const DumpDescriptor&) = delete;
    DumpDescriptor& operator=(const DumpDescriptor&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
    bool opened_ = false;
};
} // namespace

QString DumpMP4AtomsToString(const MP4File* file)
{
    if (!file)
        return {};
    constexpr uint64_t kLargestDump = 1024;
    QString dump = QStringLiteral("-- MP4 Atoms --\n\n");
    // Depth first, every atom before its children; the nesting is not shown.
    const DumpDescriptor input(file);
    std::vector<const MP4Atom*> pending;
    for (const MP4Atom* atom = file->firstAtom; atom; atom = atom->next)
        pending.push_back(atom);
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
        const MP4Atom* atom = pending.back();
        pending.pop_back();
        const uint64_t content = AtomContentLength(atom);
        std::string line;
        Append(line, "%c%c%c%c, +%d, %d/%d total/content bytes\n", static_cast<char>(atom->type >> 24),
               static_cast<char>(atom->type >> 16), static_cast<char>(atom->type >> 8), static_cast<char>(atom->type),
               static_cast<int32_t>(static_cast<uint32_t>(atom->fileOffset)),
               static_cast<int32_t>(static_cast<uint32_t>(atom->totalSize)),
               static_cast<int32_t>(static_cast<uint32_t>(content)));
        dump += QString::fromLatin1(line.c_str());
        if (content != 0) {
            const QByteArray head =
                AtomContentHead(input.fd(), atom, static_cast<size_t>(std::min(content, kLargestDump)));
            if (!head.isEmpty())
                dump += QLatin1Char(' ') + HexDumpToString(head.constData(), static_cast<size_t>(head.size()), 1) +
                        QLatin1Char('\n');
        }
        std::vector<const MP4Atom*> children;
        for (const MP4Atom* child = atom->firstChild; child; child = child->next)
            children.push_back(child);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return dump;
}
