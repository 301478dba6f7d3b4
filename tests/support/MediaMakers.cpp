/*
 * Builds small tagged audio files with ffmpeg and reads tags and audio checksums back through
 * outside programs, so that tests compare against a second implementation. The making, reading and
 * decoding functions all go through RunProgram, which feeds a child its input, collects its
 * standard output and reports its exit status. Tags travel as ffmpeg -metadata arguments on the
 * way in; on the way back an embedded Python script prints JSON, which becomes Qt variants. No
 * state is kept between calls, and each call waits for its child to end. Callers judge failure by
 * a false, empty or null result.
 */
#include "support/MediaMakers.h"

#include "engine/NativePaths.h"
#include "support/Peers.h"

#include <QFile>
#include <QJsonDocument>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvane::test
{

namespace
{

const char kFFmpeg[] = "/usr/bin/ffmpeg";
const char kPython[] = "/usr/bin/python3";

// Passed whole to python3 as the -c argument. Tags come in three shapes, tried in order: ID3,
// known by its version and getall attributes; MP4, known by class name; then key and value pairs,
// from a mapping or a plain list. Each key gathers a list, so repeated values survive. A file that
// cannot be parsed yields an empty object instead of ending the run, so results keep the order of
// the paths. MP4 covers are given picture type 3, and number pairs such as (3, 12) become "3/12".
const char kMutagenScript[] = R"PY(
import hashlib, json, sys
import mutagen
def read(path):
    try:
        f = mutagen.File(path)
    except Exception:
        f = None
    if f is None:
        return {}
    out = {"kind": type(f).__name__, "tags": {}, "pictures": [], "applications": []}
    out["length"] = getattr(f.info, "length", None)
    def md5(b):
        return hashlib.md5(bytes(b)).hexdigest()
    def add(key, value):
        out["tags"].setdefault(key, []).append(str(value))
    tags = f.tags
    if tags is not None and hasattr(tags, "version") and hasattr(tags, "getall"):
        out["id3version"] = list(tags.version)
        for frame in tags.values():
            if frame.FrameID == "APIC":
                out["pictures"].append({"type": int(frame.type), "mime": frame.mime, "size": len(frame.data), "md5": md5(frame.data)})
            elif frame.FrameID == "TXXX":
                for t in frame.text:
                    add("TXXX:" + frame.desc, t)
            elif hasattr(frame, "text"):
                for t in frame.text:
                    add(frame.FrameID, t)
    elif tags is not None and type(f).__name__ == "MP4":
        for key, values in tags.items():
            # Most items are lists; "cpil" and the like are single values.
            for v in (values if isinstance(values, list) else [values]):
                if key == "covr":
                    out["pictures"].append({"type": 3, "mime": "image/png" if v.imageformat == 14 else "image/jpeg", "size": len(v), "md5": md5(v)})
                elif isinstance(v, tuple):
                    add(key, "%d/%d" % v)
                else:
                    add(key, v)
    elif tags is not None:
        for key, value in tags.items() if hasattr(tags, "items") else tags:
            if isinstance(value, list):
                for v in value:
                    add(key.upper(), v)
            else:
                add(key.upper(), value)
    for p in getattr(f, "pictures", []) or []:
        out["pictures"].append({"type": int(p.type), "mime": p.mime, "size": len(p.data), "md5": md5(p.data)})
    for block in getattr(f, "metadata_blocks", []) or []:
        if getattr(block, "code", None) == 2:
            data = bytes(block.data) if hasattr(block, "data") else block.write()
            out["applications"].append({"id": data[:4].decode("latin-1"), "size": len(data) - 4, "md5": md5(data[4:]), "head": data[4:8].decode("latin-1")})
    return out
# The paths come as their bytes in hex, one a line, so that a name that is not UTF-8 is read as it is.
print(json.dumps([read(bytes.fromhex(line)) for line in sys.stdin.read().split()]))
)PY";

} // namespace

QString MediaKindExtension(MediaKind kind)
{
    // There is no default case, so that a compiler warning on unhandled enumerators can point here
    // when a kind is added; the empty return below serves only values outside the enumeration.
    switch (kind) {
    case MediaKind::MP3v23:
    case MediaKind::MP3v24:
        return QStringLiteral("mp3");
    case MediaKind::M4A:
        return QStringLiteral("m4a");
    case MediaKind::FLAC:
        return QStringLiteral("flac");
    case MediaKind::Ogg:
        return QStringLiteral("ogg");
    case MediaKind::AIFF:
        return QStringLiteral("aif");
    case MediaKind::WAV:
        return QStringLiteral("wav");
    }
    return {};
}

// The keys are ffmpeg's names, not the ones read back: "title" returns from mutagen as TIT2 in an
// MP3 and as TITLE in a FLAC. The track number and total share one value, "3/12".
QMap<QString, QString> DefaultMediaTags()
{
    return {{QStringLiteral("title"), QStringLiteral("Test Title")},
            {QStringLiteral("artist"), QStringLiteral("Test Artist")},
            {QStringLiteral("album"), QStringLiteral("Test Album")},
            {QStringLiteral("track"), QStringLiteral("3/12")},
            {QStringLiteral("date"), QStringLiteral("2001")},
            {QStringLiteral("genre"), QStringLiteral("Rock")}};
}

bool HaveMediaTools()
{
    // mutagen is asked first: where the peers are required its absence fails the test whatever
    // else is missing.
    const bool mutagen = HavePeers(kMutagen);
    return mutagen && QFile::exists(QString::fromLatin1(kFFmpeg));
}

// A failed pipe or spawn gives empty output and status -1. A program that ran but failed still has
// its output returned, so a caller that cares must look at the status. The child inherits this
// process's environment and working directory, and its standard error is discarded.
QByteArray RunProgram(const QString& program, const QStringList& arguments, int* outStatus, const QByteArray& input)
{
    // Started by posix_spawnp, not QProcess: QProcess starts its child with clone(CLONE_VM), whose
    // child runs the ThreadSanitizer runtime's fork handling in this process's memory and leaves
    // it with a wrong picture of the other threads; posix_spawn's child runs no intercepted code.
    if (outStatus)
        *outStatus = -1;
    int in[2];
    int out[2];
    // Close-on-exec keeps the pipe ends out of other programs started meanwhile by other threads;
    // a stray copy of a write end would hold off the end of file its reader waits for.
    if (pipe2(in, O_CLOEXEC) != 0)
        return {};
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return {};
    }
    std::vector<QByteArray> words{NativePathBytes(program)};
    for (const QString& argument : arguments)
        words.push_back(NativePathBytes(argument));
    // argv only borrows the buffers held in words, so words must stay alive and unchanged until
    // the spawn call returns.
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    // The exec family finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates made on 0 and 1 do not carry close-on-exec, so they survive into the program
    // while the original pipe ends close.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends must be closed here too. While this process held out[1], reading would
    // never reach end of file; while it held in[0], writing to a child that has gone would never
    // fail with EPIPE.
    close(in[0]);
    close(out[1]);
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        return {};
    }

    // The input is written while the output is read, so that neither pipe fills and stops the
    // child; a child that exits without reading its input raises no SIGPIPE here.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t before;
    // Blocked only after the spawn, since a child inherits the signal mask and would otherwise run
    // with SIGPIPE blocked. The mask is this thread's alone, so other threads are unaffected.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    qsizetype written = 0;
    int writeEnd = in[1];
    // With nothing to send, closing at once gives the child an immediate end of file on its
    // standard input.
    if (input.isEmpty()) {
        close(writeEnd);
        writeEnd = -1;
    } else {
        // POLLOUT promises only some room in the pipe. A blocking write of a larger input would
        // wait for the rest while the child might itself be waiting for its output to be read.
        fcntl(writeEnd, F_SETFL, O_NONBLOCK);
    }
    QByteArray output;
    bool reading = true;
    while (reading || writeEnd >= 0) {
        // poll ignores an entry whose descriptor is negative, so a finished direction drops out
        // without changing the indexes of the two entries.
        pollfd fds[2] = {{reading ? out[0] : -1, POLLIN, 0}, {writeEnd, POLLOUT, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // A hang-up can arrive with data still in the pipe, so it leads to a read as well; only a
        // read of 0 bytes or a real error ends this direction.
        if (reading && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buffer[65536];
            const ssize_t got = read(out[0], buffer, sizeof buffer);
            if (got > 0)
                output.append(buffer, qsizetype(got));
            else if (got == 0 || errno != EINTR)
                reading = false;
        }
        if (writeEnd >= 0 && (fds[1].revents & (POLLOUT | POLLHUP | POLLERR))) {
            // Writes may be partial. If the first write of a 100000-byte input takes 65536 bytes,
            // written becomes 65536 and the next one offers the remaining 34464.
            const ssize_t put = write(writeEnd, input.constData() + written, size_t(input.size() - written));
            if (put > 0)
                written += put;
            // EINTR and EAGAIN mean try again after the next poll. Any other error, such as EPIPE,
            // gives up on the rest of the input. Closing after the last byte matters as much: the
            // mutagen script reads its standard input to the end before it starts.
            if ((put < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) {
                close(writeEnd);
                writeEnd = -1;
            }
        }
    }
    // Still open only if poll failed. Both ends are closed before waitpid, so that a child blocked
    // on either pipe is released instead of being waited for forever.
    if (writeEnd >= 0)
        close(writeEnd);
    close(out[0]);
    // A write to a closed pipe leaves SIGPIPE pending on this thread. It is consumed before the
    // old mask returns, or it would be delivered then and by default end the test program. The
    // zero timeout makes the call return at once when none is pending.
    const timespec now = {0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);

    int status = 0;
    // The end of the output does not mean that the child has exited, so this waits for it, and
    // also reaps it so that no zombie remains.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal has no exit status and reports -1, the same as one that never
    // started.
    if (outStatus)
        *outStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

bool MakeTaggedMediaFile(MediaKind kind, const QString& path, const QMap<QString, QString>& tags, int channels,
                         double seconds, const QStringList& encoding)
{
    // -y replaces a file already at the path; with -nostdin ffmpeg cannot ask, and would fail. The
    // input is generated by lavfi, so no sample file is needed.
    QStringList args{QStringLiteral("-nostdin"),
                     QStringLiteral("-hide_banner"),
                     QStringLiteral("-loglevel"),
                     QStringLiteral("error"),
                     QStringLiteral("-y"),
                     QStringLiteral("-f"),
                     QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds)};
    args << QStringLiteral("-ac") << QString::number(channels);
    // Each tag is one argument, such as "track=3/12", and no shell splits it, so spaces and quotes
    // in a value need no escaping.
    for (auto it = tags.cbegin(); it != tags.cend(); ++it)
        args << QStringLiteral("-metadata") << it.key() + QLatin1Char('=') + it.value();
    QStringList codec;
    QString format;
    // The format is named for each kind because ffmpeg would otherwise choose the container from
    // the path's extension. The two MP3 kinds differ only in the ID3 version asked for, and the
    // AIFF muxer writes an ID3 tag only when told to.
    switch (kind) {
    case MediaKind::MP3v23:
        codec << QStringLiteral("-c:a") << QStringLiteral("libmp3lame") << QStringLiteral("-id3v2_version")
              << QStringLiteral("3");
        format = QStringLiteral("mp3");
        break;
    case MediaKind::MP3v24:
        codec << QStringLiteral("-c:a") << QStringLiteral("libmp3lame") << QStringLiteral("-id3v2_version")
              << QStringLiteral("4");
        format = QStringLiteral("mp3");
        break;
    case MediaKind::M4A:
        codec << QStringLiteral("-c:a") << QStringLiteral("aac");
        format = QStringLiteral("ipod");
        break;
    case MediaKind::FLAC:
        codec << QStringLiteral("-c:a") << QStringLiteral("flac");
        format = QStringLiteral("flac");
        break;
    case MediaKind::Ogg:
        codec << QStringLiteral("-c:a") << QStringLiteral("libvorbis");
        format = QStringLiteral("ogg");
        break;
    case MediaKind::AIFF:
        codec << QStringLiteral("-c:a") << QStringLiteral("pcm_s16be") << QStringLiteral("-write_id3v2")
              << QStringLiteral("1");
        format = QStringLiteral("aiff");
        break;
    case MediaKind::WAV:
        codec << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le");
        format = QStringLiteral("wav");
        break;
    }
    // A given encoding replaces all of codec, including tag options: for MP3v23 it must itself
    // carry -id3v2_version 3 to keep that version. These are output options, so they must come
    // after the input and before the path.
    args << (encoding.isEmpty() ? codec : encoding) << QStringLiteral("-f") << format;
    args << path;
    int status = 0;
    RunProgram(QString::fromLatin1(kFFmpeg), args, &status);
    return status == 0 && QFile::exists(path);
}

QVariantMap ReadTagsWithMutagen(const QString& path)
{
    // The explicit QStringList selects the overload that does the work. If its list comes back
    // empty, value(0) is an invalid variant and the result an empty map.
    return ReadTagsWithMutagen(QStringList{path}).value(0).toMap();
}

QVariantList ReadTagsWithMutagen(const QStringList& paths)
{
    QByteArray input;
    // Hex digits contain no whitespace, so the script can split on it whatever the name holds: "a
    // b.mp3" is sent as 6120622e6d7033. Paths must not be empty, since an empty line vanishes in
    // the split and the later results would move up by one.
    for (const QString& path : paths)
        input += NativePathBytes(path).toHex() + '\n';
    int status = 0;
    const QByteArray json = RunProgram(QString::fromLatin1(kPython),
                                       {QStringLiteral("-c"), QString::fromUtf8(kMutagenScript)}, &status, input);
    // The script handles unreadable files itself, so a non-zero status means that the run as a
    // whole failed. The list still has one invalid variant for each path, each turning into an
    // empty map, so callers can index it as usual.
    if (status != 0)
        return QVariantList(paths.size());
    return QJsonDocument::fromJson(json).toVariant().toList();
}

QString MutagenText(const QVariantMap& read, const QString& key)
{
    // A missing "tags" entry or key turns into an empty map or list at each step, so the empty map
    // of an unreadable file needs no check beforehand.
    const QVariantList values = read.value(QStringLiteral("tags")).toMap().value(key).toList();
    return values.isEmpty() ? QString() : values.constFirst().toString();
}

QString DecodedAudioMD5(const QString& path)
{
    int status = 0;
    // Mapping 0:a takes the audio streams alone, so embedded cover art, which ffmpeg presents as a
    // video stream, does not enter the sum. A file without audio makes ffmpeg fail.
    const QByteArray out = RunProgram(QString::fromLatin1(kFFmpeg),
                                      {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                       QStringLiteral("-i"), path, QStringLiteral("-map"), QStringLiteral("0:a"),
                                       QStringLiteral("-f"), QStringLiteral("md5"), QStringLiteral("-")},
                                      &status);
    if (status != 0)
        return {};
    // ffmpeg prints a line of the form "MD5=" and the digits. Only the newline is trimmed and the
    // prefix stays, so compare this result with others from this function, not with a bare digest.
    return QString::fromLatin1(out).trimmed();
}

} // namespace korvane::test
