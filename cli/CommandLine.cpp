#include "cli/CommandLine.h"

#include "engine/MediaFileToolDataChanger.h"
#include "engine/MediaFileToolFinder.h"
#include "engine/MediaFileToolPreferences.h"
#include "engine/NativePaths.h"
#include "engine/PropertyList.h"
#include "engine/StatusNames.h"
#include "engine/StringRules.h"
#include "tags/FileUpdate.h"
#include "tags/MediaFile.h"
#include "utility/StopRequests.h"
#include "utility/plat/Files.h"
#include "utility/plat/Processes.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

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

// What an option of the command line does.
enum class Does {
    Set, // an option without a value: sets its flag of the command line
    // The options that take the element after them as their value:
    Versions,
    Match,
    IntegerField,
    StringField,
};

struct Option {
    const char* name;
    Does does;
    MediaFileDataID dataID = kMediaFileDataIDNone; // a field's
    bool CommandLine::*flag = nullptr;             // what Set sets
    const char* words = nullptr;                   // an integer field's name in a message
};

// Every option of the command line. The fields come first, in the order their values are added:
// the integers, then the strings.
const Option kOptions[] = {
    {"-#", Does::IntegerField, kMediaFileDataIDTrackNumber, nullptr, "track number"},
    {"-$", Does::IntegerField, kMediaFileDataIDTotalTracks, nullptr, "total of tracks"},
    {"-y", Does::IntegerField, kMediaFileDataIDYear, nullptr, "year"},
    {"-d", Does::IntegerField, kMediaFileDataIDDiskNumber, nullptr, "disk number"},
    {"-D", Does::IntegerField, kMediaFileDataIDTotalDisks, nullptr, "total of disks"},
    {"-b", Does::IntegerField, kMediaFileDataIDBPM, nullptr, "BPM"},
    {"-t", Does::StringField, kMediaFileDataIDTitle},
    {"-a", Does::StringField, kMediaFileDataIDArtist},
    {"-l", Does::StringField, kMediaFileDataIDAlbum},
    {"-c", Does::StringField, kMediaFileDataIDComposer},
    {"-e", Does::StringField, kMediaFileDataIDEncodedBy},
    {"-g", Does::StringField, kMediaFileDataIDGenre},
    {"-v", Does::Versions},
    {"-m", Does::Match},
    {"-h", Does::Set, kMediaFileDataIDNone, &CommandLine::help},
    {"-changer", Does::Set, kMediaFileDataIDNone, &CommandLine::changer},
    {"-finder", Does::Set, kMediaFileDataIDNone, &CommandLine::finder},
    {"-rearrange", Does::Set, kMediaFileDataIDNone, &CommandLine::rearrange},
    {"-moveArticlesToFront", Does::Set, kMediaFileDataIDNone, &CommandLine::moveArticlesToFront},
    {"-ignore", Does::Set, kMediaFileDataIDNone, &CommandLine::ignore},
};
constexpr size_t kOptionCount = sizeof kOptions / sizeof kOptions[0];

const Option* FindOption(const QString& element)
{
    for (const Option& option : kOptions)
        if (element == QLatin1String(option.name))
            return &option;
    return nullptr;
}

// The leading decimal integer of the text (blanks, an optional sign, digits); false when no digit
// comes there.
bool LeadingInteger(const QString& text, int32_t* value)
{
    const QByteArray bytes = text.toUtf8();
    const char* p = bytes.constData();
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return false;
    int64_t number = 0;
    while (*p >= '0' && *p <= '9') {
        number = number * 10 + (*p++ - '0');
        if (number > int64_t(INT32_MAX) + 1)
            number = int64_t(INT32_MAX) + 1;
    }
    number = negative ? -number : number;
    *value = int32_t(number > INT32_MAX ? INT32_MAX : number);
    return true;
}

// The ID3 versions the Data Changer writes, as update option bits, from the versions the text
// names ("1.1+2.3"); 0 when it names none.
uint32_t ChangerVersionBits(const QString& text)
{
    const std::pair<const char*, uint32_t> versions[] = {
        {"1.0", kMediaFileUpdateID3v1},  {"1.1", kMediaFileUpdateID3v11}, {"2.2", kMediaFileUpdateID3v22},
        {"2.3", kMediaFileUpdateID3v23}, {"2.4", kMediaFileUpdateID3v24},
    };
    uint32_t bits = 0;
    for (const auto& [name, bit] : versions)
        if (text.contains(QLatin1String(name)))
            bits |= bit;
    return bits;
}

// The ID3v1 and ID3v2 versions the Finder compares, the first the text names of each (0 for
// none): ID3v1 "1.0" 2, "1.1" 3, "1.x" (any) 1; ID3v2 "2.2" 2, "2.3" 3, "2.4" 4, "2.x" (any) 1.
void FinderVersions(const QString& text, int32_t* v1, int32_t* v2)
{
    const auto firstNamed = [&text](std::initializer_list<std::pair<const char*, int32_t>> versions) {
        for (const auto& [name, version] : versions)
            if (text.contains(QLatin1String(name)))
                return version;
        return 0;
    };
    *v1 = firstNamed({{"1.0", 2}, {"1.1", 3}, {"1.x", 1}});
    *v2 = firstNamed({{"2.2", 2}, {"2.3", 3}, {"2.4", 4}, {"2.x", 1}});
}

// An element of the line as a message shows it: in double quotes, escaped where it would break
// the line.
QByteArray Quoted(const QString& element)
{
    return '"' + EscapedName(element) + '"';
}

constexpr char kSynopsis[] = "korvane SOURCE -changer|-finder [options]";

// Why the element at `i`, which is neither an option nor an option's value, refuses the line;
// `valueAt` is the index of the last element taken as an option's value.
QByteArray StrayElement(const QStringList& arguments, qsizetype i, qsizetype valueAt)
{
    const QString& element = arguments[i];
    if (element.startsWith(QLatin1Char('-')))
        return "korvane: " + EscapedName(element) +
               " is not an option (a value that begins with \"-\" goes right after its option)";
    // A value (or the source) of several words that the shell split: the words up to the next
    // option belong to it.
    qsizetype last = i;
    while (last + 1 < arguments.size() && !FindOption(arguments[last + 1]))
        ++last;
    QByteArray example;
    if (valueAt == i - 1)
        example = EscapedName(arguments[i - 2]) + ' ' + Quoted(arguments.mid(i - 1, last - i + 2).join(' '));
    else if (i == 2)
        example = "korvane " + Quoted(arguments.mid(1, last).join(' ')) + " -changer ...";
    else
        example = "-t \"My Song\"";
    return "korvane: " + Quoted(element) +
           " is neither an option nor an option's value: a value of several words goes in quotes, as in " + example;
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
    // A read or write that the system interrupts again and again (a share that hangs) gives up.
    korvane::AskProcessToStop();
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

// The sentence of `key` in the string table built into the program (the context-menu editor's
// English one); empty where it has none.
QString TableSentence(const char* key)
{
    static const QVariantMap table = [] {
        QFile file(QStringLiteral(":/korvane/cli/Localizable.plist"));
        QVariant value;
        if (!file.open(QIODevice::ReadOnly) || PropertyListFromBytes(file.readAll(), &value) != noErr)
            return QVariantMap();
        return value.toMap();
    }();
    return key ? table.value(QLatin1String(key)).toString() : QString();
}

// The fields of the file in hand whose numbers its tag could not hold, with the numbers asked
// for: "the track number -3 (-#)", joined by "and".
QByteArray NumbersNotHeldInWords(MediaFileTool* tool)
{
    const auto* changer = dynamic_cast<MediaFileToolDataChanger*>(tool);
    if (!changer)
        return {};
    const std::shared_ptr<MediaFileToolPreferences> preferences = changer->preferences();
    QByteArray words;
    for (const MediaFileDataID dataID : changer->numbersNotHeld()) {
        const auto option = std::find_if(std::begin(kOptions), std::end(kOptions),
                                         [dataID](const Option& each) { return each.dataID == dataID && each.words; });
        const bool named = option != std::end(kOptions);
        QByteArray field = named ? "the " + QByteArray(option->words) : "the field " + QByteArray::number(int(dataID));
        if (preferences)
            for (const QVariant& item : preferences->integerPropertiesArray())
                if (const QVariantMap property = item.toMap();
                    property.value(QLatin1String(kMediaFileToolPropertyDataIDKey)).toInt() == int(dataID))
                    field +=
                        ' ' + QByteArray::number(property.value(QLatin1String(kMediaFileToolPropertyValueKey)).toInt());
        if (named)
            field += " (" + QByteArray(option->name) + ')';
        words += (words.isEmpty() ? "" : " and ") + field;
    }
    return words;
}

// Why the file in hand failed with `status`, in words, from the string table: the cause the file
// shows or the tag library noted where the status does not say it (FileFailureWords), the folder or owner it names
// filled in; the fields a number asked for cannot go in; the status's name where the table has no words. A search (not
// `changer`) that may not read a file says so, not that it may not change it.
QByteArray FileFailureInWords(MediaFileTool* tool, int status, bool changer)
{
    if (status == kNumberNotHeldErr)
        if (const QByteArray fields = NumbersNotHeldInWords(tool); !fields.isEmpty())
            return "its tag cannot hold " + fields + ".";
    const QByteArray path = NativePathBytes(tool->currentFilepath());
    // What the tag library noted beside the failure, as the tool handed it on with its status.
    korvane::tags::FailureCause noted = tool->fileFailureCause();
    if (noted.status == noErr)
        noted = NotedFailureCause(status, path.constData());
    const FailureWords failure =
        FileFailureWords(status, path.constData(), noted, changer ? StatusCauseUse::kFile : StatusCauseUse::kRead);
    const QString sentence = TableSentence(failure.key);
    const std::string& subject = failure.subject;
    if (!SentenceNaming(sentence, subject).isEmpty()) {
        // The folder or name it holds is written as the path on the same line is.
        QByteArray words = sentence.toUtf8();
        if (sentence.contains(QLatin1String("%1")))
            words.replace("%1", EscapedName(PathFromNativeBytes(QByteArray::fromStdString(subject))));
        return words;
    }
    return "it failed with " + QByteArray::fromStdString(StatusNameForMessage(status)) + '.';
}

// What a file that failed with `status` holds now, as its line says it before the cause: a change
// written that the disk may not keep, and a write that could not be put back, leave the file
// changed; any other failure of a change leaves it as it was.
const char* WhatTheFileHolds(int status, bool changer)
{
    if (!changer)
        return " could not be read: ";
    switch (WhatFailedChangeLeft(status)) {
    case FailedChangeLeft::kChangeUnconfirmed:
        return " was written: ";
    case FailedChangeLeft::kPartWritten:
        return " is left damaged: ";
    case FailedChangeLeft::kFileAsItWas:
        break;
    }
    return " was not written: ";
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
    // SA_RESTART: a read or write under way goes on, so the file in hand is finished; one that the
    // file system fails as interrupted is asked again no more, and the file in hand is left as it
    // was. A signal the program was started with ignored (nohup, a script's `&`) stays ignored: the
    // run goes on.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        HandleSignalUnlessIgnored(signal, NoteInterrupt);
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
    if (status == kCanceledErr && InterruptSignal() != 0) {
        // A read or write of the file given up for the signal: the file is as it was, no failure.
        stoppedIn_ = tool->currentFilepath();
        return 0;
    }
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
        const bool changer = tool->className() == QLatin1String("MediaFileToolDataChanger");
        std::fflush(out_);
        SayOnStandardError("korvane: " + EscapedName(tool->currentFilepath()) + WhatTheFileHolds(status, changer) +
                           FileFailureInWords(tool, status, changer));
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
    if (const int signal = InterruptSignal(); signal != 0) {
        const QByteArray name = signal == SIGINT ? "SIGINT" : signal == SIGHUP ? "SIGHUP" : "SIGTERM";
        if (stoppedIn_.isEmpty())
            SayOnStandardError("korvane: stopped by " + name +
                               " after the file in hand; the files after it were not processed.");
        else
            SayOnStandardError("korvane: stopped by " + name + " in the middle of " + EscapedName(stoppedIn_) +
                               ", which is left as it was; the files after it were not processed.");
    }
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

CommandLine ReadCommandLine(const QStringList& arguments)
{
    CommandLine line;
    line.source = arguments.value(1);
    // "-h" anywhere, in the source's place and as an option's value too, asks for the usage text.
    for (qsizetype i = 1; i < arguments.size() && !line.help; ++i) {
        const Option* option = FindOption(arguments[i]);
        line.help = option && option->flag == &CommandLine::help;
    }
    if (line.help)
        return line;

    std::optional<QString> values[kOptionCount]; // each option's value
    // The first element that is neither an option nor a value, an option given twice, or a value
    // missing.
    QByteArray misfit;
    qsizetype valueAt = -1;
    for (qsizetype i = 2; i < arguments.size() && misfit.isEmpty(); ++i) {
        const Option* option = FindOption(arguments[i]);
        if (!option) {
            misfit = StrayElement(arguments, i, valueAt);
            break;
        }
        // A second value of one option (a correction appended to a recalled line, say) would
        // leave one of the two unused: the line is refused rather than either chosen.
        if (option->does == Does::Set ? line.*option->flag : values[option - kOptions].has_value()) {
            misfit = "korvane: " + QByteArray(option->name) + " is given twice (each option goes on the line once)";
            break;
        }
        if (option->does == Does::Set) {
            line.*option->flag = true;
            continue;
        }
        if (i + 1 >= arguments.size()) {
            misfit = "korvane: " + QByteArray(option->name) + " needs a value after it, and it ends the line";
            break;
        }
        values[option - kOptions] = arguments[i + 1];
        valueAt = ++i;
    }

    const Option* inSourcePlace = arguments.size() > 1 ? FindOption(arguments[1]) : nullptr;
    const bool tool = line.changer || line.finder;
    if (arguments.size() < 2)
        line.refusal = QByteArray("korvane: no source and no tool were given (") + kSynopsis + ")";
    else if (inSourcePlace && (!misfit.isEmpty() || !tool))
        line.refusal = "korvane: the source comes first (" + QByteArray(kSynopsis) + "), and the line begins with " +
                       EscapedName(arguments[1]);
    else if (!misfit.isEmpty())
        line.refusal = misfit;
    else if (!tool)
        line.refusal =
            "korvane: no tool was chosen: -changer or -finder goes after the source (" + QByteArray(kSynopsis) + ")";

    // The values, in the table's order: a value its option cannot take refuses the line.
    for (size_t k = 0; k < kOptionCount && line.refusal.isEmpty(); ++k) {
        if (!values[k])
            continue;
        const Option& option = kOptions[k];
        const QString& value = *values[k];
        const QByteArray named = "korvane: " + QByteArray(option.name) + ' ' + Quoted(value);
        switch (option.does) {
        case Does::IntegerField: {
            int32_t number = 0;
            if (!LeadingInteger(value, &number))
                line.refusal = named + " is no number (a whole number, as in " + option.name + " 5)";
            else
                line.fields.push_back({option.dataID, true, number, value});
            break;
        }
        case Does::StringField:
            line.fields.push_back({option.dataID, false, 0, value});
            break;
        case Does::Versions:
            line.versionsGiven = true;
            if (line.changer) {
                line.changerVersionBits = ChangerVersionBits(value);
                if (line.changerVersionBits == 0)
                    line.refusal = named + " names no ID3 version the Data Changer writes (1.0, 1.1, 2.2, 2.3 or 2.4, "
                                           "joined as in -v 1.1+2.3)";
            } else {
                FinderVersions(value, &line.finderV1, &line.finderV2);
                if (line.finderV1 == 0 && line.finderV2 == 0)
                    line.refusal = named + " names no ID3 version (1.0, 1.1, 1.x, 2.2, 2.3, 2.4 or 2.x, joined as in "
                                           "-v 1.x+2.3)";
            }
            break;
        case Does::Match:
            line.matchGiven = true;
            line.searchType = value.contains(QLatin1String("all")) ? 0 : 1;
            line.exactMatch = value.contains(QLatin1String("exact"));
            if (!value.contains(QLatin1String("all")) && !value.contains(QLatin1String("any")) && !line.exactMatch)
                line.refusal = named + " names no way to match (all or any, and exact, as in -m all+exact)";
            break;
        default:
            break;
        }
    }
    // A Data Changer run with nothing to write would rewrite every file for nothing.
    if (line.refusal.isEmpty() && line.changer && line.fields.empty() && !line.versionsGiven && !line.rearrange &&
        !line.moveArticlesToFront)
        line.refusal = "korvane: -changer was given nothing to change (a field option such as -t or -#, -v, "
                       "-rearrange or -moveArticlesToFront)";
    return line;
}

void DoDataChanger(const CommandLine& line, MediaFileToolDelegate* delegate)
{
    auto preferences = MediaFileToolPreferences::mediaFileToolPreferences();
    preferences->setSourceFolderPath(line.source);
    if (line.rearrange)
        preferences->setArtistArticlesAction(2);
    if (line.moveArticlesToFront)
        preferences->setArtistArticlesAction(1);
    preferences->setIgnoreNonMediaFiles(line.ignore);
    if (line.versionsGiven)
        preferences->setMP3TagVersion(true, line.changerVersionBits);
    for (const CommandLine::Field& field : line.fields) {
        if (field.integer)
            preferences->addIntegerPropertyToChange(field.number, field.dataID);
        else
            preferences->addStringPropertyToChange(field.text, field.dataID);
    }
    std::shared_ptr<MediaFileToolDataChanger> tool =
        std::make_shared<ContainedTool<MediaFileToolDataChanger>>(ContainingFolder(line.source));
    tool->setPreferences(preferences);
    tool->setDelegate(delegate);
    delegate->setTool(tool);
    tool->start(false);
}

void DoFinder(const CommandLine& line, MediaFileToolDelegate* delegate, FILE* out)
{
    std::shared_ptr<MediaFileToolFinder> tool =
        std::make_shared<ContainedTool<MediaFileToolFinder>>(ContainingFolder(line.source));
    tool->setDelegate(delegate);
    tool->setSourcePath(line.source); // a path that cannot be added is ignored
    // The Finder's settings say only whether non-media files are passed over.
    auto preferences = MediaFileToolPreferences::mediaFileToolPreferences();
    preferences->setIgnoreNonMediaFiles(line.ignore);
    tool->setPreferences(preferences);
    if (line.matchGiven)
        tool->setSearchType(line.searchType, line.exactMatch);
    if (line.versionsGiven)
        tool->setCompareMP3v1Tag(line.finderV1 != 0, line.finderV1, line.finderV2 != 0, line.finderV2);
    for (const CommandLine::Field& field : line.fields) {
        if (field.integer)
            tool->addIntegerPropertyToFind(field.number, field.dataID);
        else
            tool->addStringPropertyToFind(field.text, field.dataID);
    }
    Print(out, tool->description() + QLatin1Char('\n'));
    std::fflush(out);
    delegate->setTool(tool);
    tool->start(false);
}

void ArgumentDispatcher(const CommandLine& line, MediaFileToolDelegate* delegate, FILE* out)
{
    delegate->setSource(line.source);
    if (line.changer)
        DoDataChanger(line, delegate);
    // The first tool's list end ends the process, so with both options only the Data Changer runs.
    if (line.finder && !delegate->ended())
        DoFinder(line, delegate, out);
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
    // A line that would run nothing, or not what it asked for (a word of a value cut off, a
    // mistyped option, a value its option cannot take): nothing is opened.
    if (!line.refusal.isEmpty()) {
        std::fflush(out);
        SayOnStandardError(line.refusal + "; nothing was done.");
        usage(stderr);
        return kExitUsage;
    }
    MediaFileUtilitiesInitialize();
    CFStringUtilitiesInitialize();
    MediaFileToolDelegate delegate(out);
    if (setup)
        setup(&delegate);
    {
        // The whole run is one batch of updates: each folder is looked at once for what killed
        // updates left there.
        korvane::tags::UpdateBatch batch;
        ArgumentDispatcher(line, &delegate, out);
    }
    std::fflush(out);
    MediaFileUtilitiesFinalize();
    if (delegate.ended())
        return delegate.exitStatus();
    return InterruptSignal() != 0 ? 128 + InterruptSignal() : 0;
}
