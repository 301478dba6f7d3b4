#include "cli/CommandLine.h"

#include "engine/MediaFileToolDataChanger.h"
#include "engine/MediaFileToolFinder.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/NativePaths.h"
#include "engine/StringRules.h"
#include "tags/MediaFile.h"
#include "utility/plat/Files.h"

#include <QFileInfo>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace {

enum class Kind { Integer, String };

struct OptionRow {
    const char* option;
    MediaFileDataID dataID;
    Kind kind;
};

// Integers first, in this order, then strings.
const OptionRow kOptionTable[] = {
    {"-#", kMediaFileDataIDTrackNumber, Kind::Integer}, {"-$", kMediaFileDataIDTotalTracks, Kind::Integer},
    {"-y", kMediaFileDataIDYear, Kind::Integer},        {"-d", kMediaFileDataIDDiskNumber, Kind::Integer},
    {"-D", kMediaFileDataIDTotalDisks, Kind::Integer},  {"-b", kMediaFileDataIDBPM, Kind::Integer},
    {"-t", kMediaFileDataIDTitle, Kind::String},        {"-a", kMediaFileDataIDArtist, Kind::String},
    {"-l", kMediaFileDataIDAlbum, Kind::String},        {"-c", kMediaFileDataIDComposer, Kind::String},
    {"-e", kMediaFileDataIDEncodedBy, Kind::String},    {"-g", kMediaFileDataIDGenre, Kind::String},
};

bool HasOption(const QStringList& arguments, const char* option)
{
    return arguments.contains(QString::fromLatin1(option), Qt::CaseSensitive);
}

// The element after the first occurrence of the option; false when the option is absent or last.
bool OptionValue(const QStringList& arguments, const char* option, QString* value)
{
    int at = static_cast<int>(arguments.indexOf(QString::fromLatin1(option)));
    if (at < 0 || at + 1 >= arguments.size())
        return false;
    *value = arguments[at + 1];
    return true;
}

// The leading decimal integer of the text (optional sign), 0 when there is none.
int32_t LeadingInteger(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    const char* p = bytes.constData();
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        if (value > int64_t(INT32_MAX) + 1)
            value = int64_t(INT32_MAX) + 1;
    }
    value = negative ? -value : value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int32_t>(value);
}

QString FileNameOf(const QString& path) { return QFileInfo(path).fileName(); }

// A file name is printed as its own bytes, also when they are not valid UTF-8.
void Print(FILE* out, const QString& text)
{
    QByteArray bytes = NativePathBytes(text);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out);
}

// The name's bytes for one output line: a control character (a new-line above all, which
// would split the line) is written as its C escape, and so is the backslash, so that every
// name reads back as itself.
QByteArray EscapedName(const QString& name)
{
    const QByteArray bytes = NativePathBytes(name);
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

// One line of the run: the prefix, then the escaped name and the line's end.
void PrintLine(FILE* out, const QString& prefix, const QString& name)
{
    const QByteArray line = prefix.toUtf8() + EscapedName(name) + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), out);
}

// The resolved path of the bytes (every link followed); empty when it cannot be resolved.
QByteArray ResolvedPath(const QByteArray& path)
{
    char* real = realpath(path.constData(), nullptr);
    if (!real)
        return QByteArray();
    QByteArray resolved(real);
    std::free(real);
    return resolved;
}

// The folder a run stays inside: the source when it is a folder (resolved: the source the
// user named may itself be a link), else none.
QByteArray ContainingFolder(const QString& source)
{
    const QByteArray bytes = NativePathBytes(source);
    struct stat st;
    if (bytes.isEmpty() || stat(bytes.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return QByteArray();
    return ResolvedPath(bytes);
}

// Whether a resolved path lies outside the resolved `folder`.
bool LiesOutside(const QByteArray& folder, const QByteArray& resolved)
{
    const QByteArray inside = folder.endsWith('/') ? folder : folder + '/';
    return resolved != folder && !resolved.startsWith(inside);
}

// A tool of the command line that stays inside its source folder: a file reached through a
// link that leads out of the folder is neither changed nor read; it is reported as an error,
// as the walker reports its other links out of the tree.
template <class Tool> class ContainedTool final : public Tool
{
  public:
    explicit ContainedTool(QByteArray folder) : folder_(std::move(folder)) {}

    int processFile(QString* path) override
    {
        if (path && leadsOutOfFolder(*path))
            return kLinkLeadsOutErr;
        return Tool::processFile(path);
    }

  private:
    // Whether the file at `path` lies outside the folder once its links are followed (a link to
    // a file elsewhere). A path that cannot be resolved is left to the tool, which reports it.
    // A file that is itself no link lies where its folder does: the walk hands over a folder's
    // files one after the other, so the folder is resolved once for all of them.
    bool leadsOutOfFolder(const QString& path)
    {
        if (folder_.isEmpty())
            return false;
        const QByteArray bytes = NativePathBytes(path);
        const uint32_t mode = this->currentItemMode();
        const qsizetype slash = bytes.lastIndexOf('/');
        if (mode == 0 || S_ISLNK(mode) || slash <= 0 || slash + 1 >= bytes.size()) {
            const QByteArray resolved = ResolvedPath(bytes);
            return !resolved.isEmpty() && LiesOutside(folder_, resolved);
        }
        const QByteArray parent = bytes.left(slash);
        if (parent != lastParent_) {
            lastParent_ = parent;
            lastParentResolved_ = ResolvedPath(parent);
        }
        if (lastParentResolved_.isEmpty())
            return false;
        const QByteArray leaf = bytes.mid(slash);
        return LiesOutside(folder_, lastParentResolved_ == "/" ? leaf : lastParentResolved_ + leaf);
    }

    QByteArray folder_;
    QByteArray lastParent_;
    QByteArray lastParentResolved_;
};

}  // namespace

MediaFileToolDelegate::MediaFileToolDelegate(FILE* out) : out_(out)
{
    // Everything the run wrote is written and closed by now: the process ends without running
    // the destructors of its tables (the file catalogue's nodes, Qt's caches), which would only
    // give their memory back one block at a time.
    endProcess_ = [](int status) {
        std::fflush(nullptr); // every stream, the output included
        std::_Exit(status);
    };
}

int MediaFileToolDelegate::toolProcessFile(MediaFileTool* tool)
{
    const int status = tool->status();
    if (status == kSkipErr)
        return 0; // passed over or no match: nothing is printed
    const QString name = FileNameOf(tool->currentFilepath());
    const QString prefix = QStringLiteral("[%1] ").arg(tool->className());
    if (status == noErr) {
        QString verb;
        if (tool->className() == QLatin1String("MediaFileToolFinder"))
            verb = QStringLiteral("found: ");
        else if (tool->className() == QLatin1String("MediaFileToolDataChanger"))
            verb = QStringLiteral("changed: ");
        PrintLine(out_, prefix + verb, name);
    } else {
        ++errorCount_;
        PrintLine(out_, prefix + QStringLiteral("error: "), name);
    }
    return 0;
}

void MediaFileToolDelegate::toolProcessListEnded(MediaFileTool* tool)
{
    std::fprintf(out_, "[%s] done. total errors = %lu\n", tool->className().toUtf8().constData(), errorCount_);
    std::fflush(out_);
    ended_ = true;
    if (endProcess_)
        endProcess_(exitStatus());
}

void MediaFileToolDelegate::toolEnded(MediaFileTool* tool)
{
    if (ended_ || !tool)
        return;
    // The list's end never came: the list could not be built (a source that cannot be entered).
    // The run is told as one whose source could not be read, with the cause on standard error.
    if (const QByteArray why = tool->listFailureEntry(); !why.isEmpty()) {
        std::fprintf(stderr, "%s\n", why.constData());
        std::fflush(stderr);
    }
    sourceUsable_ = false;
    toolProcessListEnded(tool);
}

void usage(FILE* out)
{
    static const char* const kLines[] = {
        "\nkorvane command line tool\n",
        "   -changer\tInvokes Data Changer - alter the metadata (mp3 tags, mp4 atoms, etc.) in your files.",
        "   -finder\tInvokes the Finder - locate media files with provided metadata characteristics.",
        "",
        "\tData Changer:",
        "\t\tYou can change any/all metadata fields with this option, such as artist, title, genre.",
        "\t\tBe very careful with the arguments you pass to this tool - if you don't properly space your arguments,",
        "\t\tyou could easily end up writing the wrong data into the wrong field, and it is not undoable.",
        "\t\tExample usage: ",
        "\t\t\tkorvane /private/tmp/myfiles -changer -v 1.1+2.3 -t \"Sample Song\" -a \"Sample Artist\" -l \"Sample "
        "Album\" ",
        "\t\t\tkorvane /private/tmp/myfiles -finder -t \"Sample Song\"",
        "\t\tTool options:",
        "\t\t\t-rearrange\tRearrange artist articles. Example - \"The Samples\" becomes \"Samples, The\"",
        "\t\t\t-ignore\t\tIgnore any non-media file that is encountered.",
        "\t\t\t-v\t\tChange (mp3) tag version. Example: -v 1.1+2.3",
        "\t\t\t-t\t\tChange title string. Example: -t \"Sample Title\" ",
        "\t\t\t-a\t\tChange artist string. Example: -a \"Sample Artist\" ",
        "\t\t\t-l\t\tChange album. Example: -l \"Sample Album\" ",
        "\t\t\t-g\t\tChange genre. Example: -g \"Rock\" ",
        "\t\t\t-c\t\tChange composer. Example: -c \"Sample Composer\" ",
        "\t\t\t-e\t\tChange Encoder (only when relevant to the file type). Example: -e \"iTunes 6.0.4\"",
        "\t\t\t-#\t\tSet the Track Number value. Example: -# 5",
        "\t\t\t-$\t\tSet the Total Tracks. Example: -$ 12",
        "\t\t\t-y\t\tSet the Year. Example: -y 1999",
        "\t\t\t-d\t\tSet the Disk Number. Example: -d 1",
        "\t\t\t-D\t\tSet the Total Disks. Example: -D 2",
        "\t\t\t-b\t\tSet the BPM. Example: -b 88",
        "",
    };
    for (const char* line : kLines)
        std::fprintf(out, "%s\n", line);
}

void DoDataChanger(const QStringList& arguments, MediaFileToolDelegate* delegate)
{
    auto preferences = MediaFileToolPreferences::mediaFileToolPreferences();
    preferences->setSourceFolderPath(arguments.value(1));
    if (HasOption(arguments, "-rearrange"))
        preferences->setArtistArticlesAction(2);
    if (HasOption(arguments, "-moveArticlesToFront"))
        preferences->setArtistArticlesAction(1);
    if (HasOption(arguments, "-ignore"))
        preferences->setIgnoreNonMediaFiles(true);
    QString version;
    if (OptionValue(arguments, "-v", &version)) {
        uint32_t bits = 0;
        if (version.contains(QLatin1String("1.0")))
            bits |= kMediaFileUpdateID3v1;
        if (version.contains(QLatin1String("1.1")))
            bits |= kMediaFileUpdateID3v11;
        if (version.contains(QLatin1String("2.2")))
            bits |= kMediaFileUpdateID3v22;
        if (version.contains(QLatin1String("2.3")))
            bits |= kMediaFileUpdateID3v23;
        if (version.contains(QLatin1String("2.4")))
            bits |= kMediaFileUpdateID3v24;
        preferences->setMP3TagVersion(true, bits);
    }
    for (const OptionRow& row : kOptionTable) {
        QString value;
        if (!OptionValue(arguments, row.option, &value))
            continue;
        if (row.kind == Kind::Integer)
            preferences->addIntegerPropertyToChange(LeadingInteger(value), row.dataID);
        else
            preferences->addStringPropertyToChange(value, row.dataID);
    }
    std::shared_ptr<MediaFileToolDataChanger> tool =
        std::make_shared<ContainedTool<MediaFileToolDataChanger>>(ContainingFolder(arguments.value(1)));
    tool->setPreferences(preferences);
    tool->setDelegate(delegate);
    delegate->setTool(tool);
    tool->start(false);
}

void DoFinder(const QStringList& arguments, MediaFileToolDelegate* delegate, FILE* out)
{
    std::shared_ptr<MediaFileToolFinder> tool =
        std::make_shared<ContainedTool<MediaFileToolFinder>>(ContainingFolder(arguments.value(1)));
    tool->setDelegate(delegate);
    tool->setSourcePath(arguments.value(1)); // a path that cannot be added is ignored
    QString match;
    if (OptionValue(arguments, "-m", &match))
        tool->setSearchType(match.contains(QLatin1String("all")) ? 0 : 1, match.contains(QLatin1String("exact")));
    QString version;
    if (OptionValue(arguments, "-v", &version)) {
        int32_t v1 = 0, v2 = 0;
        if (version.contains(QLatin1String("1.0")))
            v1 = 2;
        else if (version.contains(QLatin1String("1.1")))
            v1 = 3;
        else if (version.contains(QLatin1String("1.x")))
            v1 = 1;
        if (version.contains(QLatin1String("2.2")))
            v2 = 2;
        else if (version.contains(QLatin1String("2.3")))
            v2 = 3;
        else if (version.contains(QLatin1String("2.4")))
            v2 = 4;
        else if (version.contains(QLatin1String("2.x")))
            v2 = 1;
        tool->setCompareMP3v1Tag(v1 != 0, v1, v2 != 0, v2);
    }
    for (const OptionRow& row : kOptionTable) {
        QString value;
        if (!OptionValue(arguments, row.option, &value))
            continue;
        if (row.kind == Kind::Integer)
            tool->addIntegerPropertyToFind(LeadingInteger(value), row.dataID);
        else
            tool->addStringPropertyToFind(value, row.dataID);
    }
    Print(out, tool->description() + QLatin1Char('\n'));
    std::fflush(out);
    delegate->setTool(tool);
    tool->start(false);
}

void ArgumentDispatcher(const QStringList& arguments, MediaFileToolDelegate* delegate, FILE* out)
{
    FSRef source;
    const QByteArray sourcePath = NativePathBytes(arguments.value(1));
    delegate->setSourceUsable(!sourcePath.isEmpty() &&
                              FSPathMakeRef(reinterpret_cast<const uint8_t*>(sourcePath.constData()), &source,
                                            nullptr) == noErr);
    if (HasOption(arguments, "-changer"))
        DoDataChanger(arguments, delegate);
    // The first tool's list end ends the process, so with both options only the Data Changer runs.
    if (HasOption(arguments, "-finder") && !delegate->ended())
        DoFinder(arguments, delegate, out);
}

int KorvaneMain(const QStringList& arguments, FILE* out, const std::function<void(MediaFileToolDelegate*)>& setup)
{
    std::fprintf(out, "[Korvane]\n");
    if (HasOption(arguments, "-h")) {
        usage(out);
        std::fflush(out);
        return 0;
    }
    MediaFileUtilitiesInitialize();
    CFStringUtilitiesInitialize();
    MediaFileToolDelegate delegate(out);
    if (setup)
        setup(&delegate);
    ArgumentDispatcher(arguments, &delegate, out);
    std::fflush(out);
    MediaFileUtilitiesFinalize();
    return delegate.ended() ? delegate.exitStatus() : 0;
}
