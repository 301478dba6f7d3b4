// Helpers of the plug-in tests: copies of the samples, independent readings through mutagen and
// ffmpeg, our own reading, and korvane-cm run in this process with a dialog driver.
#pragma once

#include "plugin/KorvaneCMProgram.h"
#include "support/Fixtures.h"
#include "tags/MediaFile.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace korvane::test {

inline fs::path CopySample(const std::string& name, const fs::path& dir)
{
    fs::path dst = dir / name;
    fs::copy_file(fs::path(KORVANE_SAMPLES_DIR) / name, dst, fs::copy_options::overwrite_existing);
    fs::permissions(dst, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    return dst;
}

inline QByteArray FileBytes(const fs::path& path)
{
    QFile f(QString::fromStdString(path.string()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QByteArray RunProgram(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    if (exitCode)
        *exitCode = p.exitCode();
    return p.readAllStandardOutput();
}

// The decoded audio's MD5 (ffmpeg), which a tag edit must not change.
inline QByteArray AudioMD5(const fs::path& path)
{
    return RunProgram("/usr/bin/ffmpeg", {"-v", "error", "-i", QString::fromStdString(path.string()), "-map", "0:a",
                                          "-f", "md5", "-"})
        .trimmed();
}

// What mutagen reads: the common fields by their easy names ('year': the Vorbis comment YEAR,
// where the tag library keeps the year of FLAC and Ogg files), and for MP3 files the ID3v2
// version, its frame IDs and the ID3v1 block's fields.
inline QJsonObject Mutagen(const fs::path& path)
{
    static const char* kScript = R"(
import json, sys, mutagen
from mutagen.id3 import ID3
path = sys.argv[1]
out = {}
f = mutagen.File(path, easy=True)
for key in ('title', 'artist', 'album', 'genre', 'date', 'tracknumber'):
    if f.tags is not None and key in f.tags:
        out[key] = f.tags[key][0]
raw = mutagen.File(path)
if hasattr(raw.tags, 'get') and not path.endswith(('.mp3', '.m4a')) and 'year' in raw.tags:
    out['year'] = raw.tags['year'][0]
if path.endswith('.mp3'):
    try:
        tag = ID3(path, load_v1=False)
        out['id3v2'] = '%d.%d' % tag.version[:2]
        out['frames'] = sorted(set(k[:4] for k in tag.keys()))
    except Exception:
        pass
    with open(path, 'rb') as fh:
        fh.seek(-128, 2)
        block = fh.read(128)
    if block[:3] == b'TAG':
        field = lambda a, b: block[a:b].split(b'\0')[0].decode('latin-1').strip()
        out['v1'] = {'title': field(3, 33), 'artist': field(33, 63), 'album': field(63, 93), 'year': field(93, 97),
                     'track': block[126] if block[125] == 0 else 0, 'genre': block[127]}
print(json.dumps(out))
)";
    QByteArray json = RunProgram("/usr/bin/python3", {"-c", kScript, QString::fromStdString(path.string())});
    return QJsonDocument::fromJson(json).object();
}

// The tag library for one call (korvane-cm finalises it at the end of each command).
struct TagLibrary {
    TagLibrary() { MediaFileUtilitiesInitialize(); }
    ~TagLibrary() { MediaFileUtilitiesFinalize(); }
};

// Our own reading of one text field ("" when absent) and one number (0 when absent).
inline std::string OurText(const fs::path& path, MediaFileDataID id)
{
    TagLibrary library;
    MediaFileRef ref = nullptr;
    if (MediaFileOpen(path.c_str(), &ref) != noErr)
        return "<unreadable>";
    char* text = nullptr;
    std::string out;
    if (MediaFileCopyString(ref, id, &text) == noErr && text)
        out = text;
    free(text);
    MediaFileClose(ref);
    return out;
}
inline int32_t OurNumber(const fs::path& path, MediaFileDataID id)
{
    TagLibrary library;
    MediaFileRef ref = nullptr;
    int32_t value = 0;
    if (MediaFileOpen(path.c_str(), &ref) == noErr) {
        MediaFileGetInteger(ref, id, &value);
        MediaFileClose(ref);
    }
    return value;
}
inline void SetOurText(const fs::path& path, MediaFileDataID id, const std::string& text)
{
    TagLibrary library;
    MediaFileRef ref = nullptr;
    ASSERT_EQ(MediaFileOpen(path.c_str(), &ref), noErr);
    ASSERT_EQ(MediaFileSetString(ref, id, text.c_str()), noErr);
    ASSERT_EQ(MediaFileUpdate(ref, 10), noErr);
    MediaFileClose(ref);
}

// The result of one in-process run of korvane-cm.
struct CMRun {
    int exitCode = -1;
    QString errors;
    bool dialogShown = false;
};

// Runs korvane-cm on the arguments; `act` gets the dialog once it shows and must end it.
inline CMRun RunKorvaneCM(const QStringList& arguments, const std::function<void(QDialog*)>& act = {})
{
    CMRun run;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(w);
            if (!dialog || w->objectName() != "KorvaneCMDialog" || !w->isVisible() || run.dialogShown)
                continue;
            run.dialogShown = true;
            poll.stop();
            if (act)
                act(dialog);
            else
                dialog->reject();
            return;
        }
    });
    poll.start();
    // A dialog left open by a failing test is cancelled rather than waited for.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        ADD_FAILURE() << "the dialog was left open";
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(w); dialog && w->objectName() == "KorvaneCMDialog")
                dialog->reject();
    });
    watchdog.start(20000);
    QTextStream errors(&run.errors);
    run.exitCode = KorvaneCMRun(arguments, errors);
    errors.flush();
    poll.stop();
    return run;
}

} // namespace korvane::test
