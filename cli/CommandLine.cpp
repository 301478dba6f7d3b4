#include "cli/CommandLine.h"

#include "engine/MediaFileToolDataChanger.h"
#include "engine/MediaFileToolFinder.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/NativePaths.h"
#include "engine/StringRules.h"
#include "tags/MediaFile.h"
#include "utility/plat/Files.h"

#include <QFileInfo>
#include <QMap>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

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

// The options without a value; "-h" is looked for anywhere, the source included.
const char* const kFlagOptions[] = {"-h", "-changer", "-finder", "-rearrange", "-moveArticlesToFront", "-ignore"};
// The options that take the element after them as their value, whatever it is, besides those of
// the table: the ID3 versions and the Finder's match mode.
const char* const kValueOptions[] = {"-v", "-m"};

// The command line as one walk over it reads it: element 1 is the source, whatever it looks
// like; each later element is an option, the value of the option before it, or a word that
// is passed over. An option given twice counts the first time; one that needs a value but is
// the last element is passed over.
struct CommandLine {
    bool help = false;
    QStringList flags;             // the options without a value that were given
    QMap<QString, QString> values; // option -> its value
    QString unknown;               // the first element that begins with "-" and is none of these
};

bool IsValueOption(const QString& element)
{
    for (const char* option : kValueOptions)
        if (element == QLatin1String(option))
            return true;
    for (const OptionRow& row : kOptionTable)
        if (element == QLatin1String(row.option))
            return true;
    return false;
}

bool IsFlagOption(const QString& element)
{
    for (const char* option : kFlagOptions)
        if (element == QLatin1String(option))
            return true;
    return false;
}

CommandLine ReadCommandLine(const QStringList& arguments)
{
    CommandLine line;
    line.help = arguments.indexOf(QStringLiteral("-h"), 1) >= 1;
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        const QString& element = arguments[i];
        if (IsFlagOption(element)) {
            if (!line.flags.contains(element))
                line.flags << element;
        } else if (IsValueOption(element)) {
            if (i + 1 < arguments.size() && !line.values.contains(element))
                line.values.insert(element, arguments[i + 1]);
            ++i; // the value, whatever it looks like
        } else if (element.startsWith(QLatin1Char('-')) && line.unknown.isNull()) {
            line.unknown = element;
        }
    }
    return line;
}

bool HasOption(const CommandLine& line, const char* option)
{
    return line.flags.contains(QLatin1String(option));
}

// The value of the option; false when the option is absent or last.
bool OptionValue(const CommandLine& line, const char* option, QString* value)
{
    const auto it = line.values.constFind(QLatin1String(option));
    if (it == line.values.constEnd())
        return false;
    *value = it.value();
    return true;
}

// Whether a Data Changer run of this command line would change anything: a field to write, ID3
// versions to write, or an article to move.
bool HasSomethingToChange(const CommandLine& line)
{
    for (const OptionRow& row : kOptionTable)
        if (line.values.contains(QLatin1String(row.option)))
            return true;
    return line.values.contains(QStringLiteral("-v")) || HasOption(line, "-rearrange") ||
           HasOption(line, "-moveArticlesToFront");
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

QString FileNameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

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

volatile sig_atomic_t gInterruptSignal = 0;

extern "C" void NoteInterrupt(int signal)
{
    if (gInterruptSignal == 0)
        gInterruptSignal = signal;
}

// Why the source at `path` cannot be used, in words, from a look at it: it is not there, it is a
// link that leads nowhere or into a loop of links, or it (or a folder on its way) cannot be
// reached, entered or listed. Empty when none of these is so.
std::string SourceCauseInWords(const QString& path)
{
    const QByteArray bytes = NativePathBytes(path);
    if (bytes.isEmpty())
        return "no source was given";
    struct stat own;
    if (lstat(bytes.constData(), &own) != 0)
        return errno == ENOENT || errno == ENOTDIR ? std::string("there is no such file or folder")
                                                   : std::string("it cannot be reached (") + strerror(errno) + ")";
    struct stat st;
    if (stat(bytes.constData(), &st) != 0) {
        const int err = errno;
        if (err == ELOOP)
            return "it is a link in a loop of links, which leads nowhere";
        std::string target;
        if (S_ISLNK(own.st_mode)) {
            std::vector<char> text(size_t(own.st_size > 0 ? own.st_size : PATH_MAX) + 1, '\0');
            const ssize_t n = readlink(bytes.constData(), text.data(), text.size() - 1);
            if (n > 0)
                target = EscapedName(PathFromNativeBytes(QByteArray(text.data(), int(n)))).toStdString();
        }
        if (err == ENOENT || err == ENOTDIR)
            return target.empty() ? std::string("it is a link that leads nowhere")
                                  : "it is a link to " + target + ", which is not there";
        return std::string("what the link leads to cannot be reached (") + strerror(err) + ")";
    }
    if (S_ISDIR(st.st_mode)) {
        DIR* dir = opendir(bytes.constData());
        if (!dir)
            return std::string("the folder cannot be entered or listed (") + strerror(errno) + ")";
        errno = 0;
        while (readdir(dir)) {
        }
        const int err = errno;
        closedir(dir);
        if (err != 0)
            return std::string("the folder cannot be listed (") + strerror(err) + ")";
    }
    return {};
}

// One line on standard error, behind the program's name; the path is written with its own bytes
// (escaped where they would break the line).
void SayOnStandardError(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace

void InstallInterruptHandlers()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // a read or write under way goes on: the file in hand is finished
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr); // a closed terminal
}

int InterruptSignal()
{
    return gInterruptSignal;
}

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

int MediaFileToolDelegate::exitStatus() const
{
    if (const int signal = InterruptSignal(); signal != 0)
        return 128 + signal;
    return errorCount_ > 0 ? kExitRunFailed : 0;
}

int MediaFileToolDelegate::stopIfInterrupted(MediaFileTool* tool)
{
    // The processor stops before its next file (or the next item of its walk).
    if (InterruptSignal() != 0 && tool && !tool->stopOrAbortAsked())
        tool->abort();
    return 0;
}

int MediaFileToolDelegate::toolProcessFile(MediaFileTool* tool)
{
    stopIfInterrupted(tool);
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

void MediaFileToolDelegate::countSourceFailure(MediaFileTool* tool)
{
    const QByteArray listFailure = tool->listFailureEntry();
    if (tool->sourceFailure() == noErr && listFailure.isEmpty())
        return;
    ++errorCount_;
    const QString path = tool->sourceFailure() != noErr ? tool->missingSourcePath() : source_;
    std::string cause = SourceCauseInWords(path);
    if (cause.empty())
        cause = listFailure.isEmpty() ? std::string("it is not there") : listFailure.toStdString();
    SayOnStandardError("korvane: the source " + EscapedName(path) +
                       " cannot be used: " + QByteArray::fromStdString(cause) + '.');
}

void MediaFileToolDelegate::toolProcessListEnded(MediaFileTool* tool)
{
    if (ended_)
        return;
    ended_ = true;
    countSourceFailure(tool);
    if (const int signal = InterruptSignal(); signal != 0)
        SayOnStandardError("korvane: stopped by " +
                           QByteArray(signal == SIGINT   ? "SIGINT"
                                      : signal == SIGHUP ? "SIGHUP"
                                                         : "SIGTERM") +
                           " after the file in hand; the files after it were not processed.");
    std::fprintf(out_, "[%s] done. total errors = %lu\n", tool->className().toUtf8().constData(), errorCount_);
    std::fflush(out_);
    if (endProcess_)
        endProcess_(exitStatus());
}

void MediaFileToolDelegate::toolEnded(MediaFileTool* tool)
{
    // The list's end never came: the list could not be built (a source that cannot be entered),
    // or the run was interrupted while it was built.
    if (!ended_ && tool)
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
    const CommandLine line = ReadCommandLine(arguments);
    auto preferences = MediaFileToolPreferences::mediaFileToolPreferences();
    preferences->setSourceFolderPath(arguments.value(1));
    if (HasOption(line, "-rearrange"))
        preferences->setArtistArticlesAction(2);
    if (HasOption(line, "-moveArticlesToFront"))
        preferences->setArtistArticlesAction(1);
    if (HasOption(line, "-ignore"))
        preferences->setIgnoreNonMediaFiles(true);
    QString version;
    if (OptionValue(line, "-v", &version)) {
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
        if (!OptionValue(line, row.option, &value))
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
    const CommandLine line = ReadCommandLine(arguments);
    std::shared_ptr<MediaFileToolFinder> tool =
        std::make_shared<ContainedTool<MediaFileToolFinder>>(ContainingFolder(arguments.value(1)));
    tool->setDelegate(delegate);
    tool->setSourcePath(arguments.value(1)); // a path that cannot be added is ignored
    QString match;
    if (OptionValue(line, "-m", &match))
        tool->setSearchType(match.contains(QLatin1String("all")) ? 0 : 1, match.contains(QLatin1String("exact")));
    QString version;
    if (OptionValue(line, "-v", &version)) {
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
        if (!OptionValue(line, row.option, &value))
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
    const CommandLine line = ReadCommandLine(arguments);
    delegate->setSource(arguments.value(1));
    if (HasOption(line, "-changer"))
        DoDataChanger(arguments, delegate);
    // The first tool's list end ends the process, so with both options only the Data Changer runs.
    if (HasOption(line, "-finder") && !delegate->ended())
        DoFinder(arguments, delegate, out);
}

int KorvaneMain(const QStringList& arguments, FILE* out, const std::function<void(MediaFileToolDelegate*)>& setup)
{
    std::fprintf(out, "[Korvane]\n");
    const CommandLine line = ReadCommandLine(arguments);
    if (line.help) {
        usage(out);
        std::fflush(out);
        return 0;
    }
    // A mistyped option would otherwise be passed over, and the run would change or find what
    // nobody asked for: nothing is opened.
    if (!line.unknown.isNull()) {
        std::fflush(out);
        SayOnStandardError("korvane: " + EscapedName(line.unknown) +
                           " is not an option (a value that begins with \"-\" goes right after its option); "
                           "nothing was done.");
        usage(stderr);
        return kExitUsage;
    }
    if (HasOption(line, "-changer") && !HasSomethingToChange(line)) {
        std::fflush(out);
        SayOnStandardError("korvane: -changer was given nothing to change (a field option such as -t or -#, -v, "
                           "-rearrange or -moveArticlesToFront); no file was opened.");
        return kExitUsage;
    }
    MediaFileUtilitiesInitialize();
    CFStringUtilitiesInitialize();
    MediaFileToolDelegate delegate(out);
    if (setup)
        setup(&delegate);
    ArgumentDispatcher(arguments, &delegate, out);
    std::fflush(out);
    MediaFileUtilitiesFinalize();
    if (delegate.ended())
        return delegate.exitStatus();
    return InterruptSignal() != 0 ? 128 + InterruptSignal() : 0;
}
