// Helpers of the plug-in tests: copies of the samples, the ID3 layers of an MP3 file as mutagen
// reads them, our own reading, and korvane-cm run in this process with a dialog driver.
#pragma once

#include "engine/CFStringBridge.h"
#include "plugin/KorvaneCMPlugIn.h"
#include "plugin/KorvaneCMProgram.h"
#include "plugin/QtDialogPresenter.h"
#include "support/Fixtures.h"
#include "support/GuiHarness.h"
#include "support/MediaMakers.h"
#include "tags/MediaFile.h"
#include "utility/plat/Files.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvane::test
{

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

// The decoded audio's MD5, which a tag edit must not change.
inline QString AudioMD5(const fs::path& path)
{
    return DecodedAudioMD5(QString::fromStdString(path.string()));
}

// What mutagen reads of a file (MediaMakers.h) and the first text of one of its keys.
inline QString MutagenValue(const fs::path& path, const QString& key)
{
    return MutagenText(ReadTagsWithMutagen(QString::fromStdString(path.string())), key);
}

// The frame IDs of an MP3 file's ID3v2 tag alone, and the fields of its ID3v1 block (empty
// without one), as mutagen and the block's bytes give them.
inline QJsonObject ID3Layers(const fs::path& path)
{
    static const char* kScript = R"(
import json, sys
from mutagen.id3 import ID3
out = {}
try:
    tag = ID3(sys.argv[1], load_v1=False)
    out['frames'] = sorted(set(k[:4] for k in tag.keys()))
except Exception:
    out['frames'] = []
with open(sys.argv[1], 'rb') as fh:
    fh.seek(-128, 2)
    block = fh.read(128)
if block[:3] == b'TAG':
    field = lambda a, b: block[a:b].split(b'\0')[0].decode('latin-1').strip()
    out['v1'] = {'title': field(3, 33), 'artist': field(33, 63), 'album': field(63, 93), 'year': field(93, 97),
                 'track': block[126] if block[125] == 0 else 0}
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

// The program's presenter with its standard alerts scripted: each alert is recorded and takes the
// next step's answer (the cancel button, else OK, when the script has run dry); a step's `then`
// acts on the tag dialog once its modal run goes on after the alert.
class ScriptedAlertPresenter : public QtDialogPresenter
{
  public:
    struct Step {
        DialogItemIndex answer = kAlertStdAlertOKButton;
        std::function<void(QDialog*)> then;
    };
    explicit ScriptedAlertPresenter(std::deque<Step> steps = {})
        : QtDialogPresenter({{kKorvaneCMDialogID, QStringLiteral("KorvaneCMDialog")}}), steps_(std::move(steps))
    {
        ToolboxSetDialogPresenter(this);
    }
    ~ScriptedAlertPresenter() override { ToolboxSetDialogPresenter(nullptr); }
    DialogItemIndex runAlert(AlertType, const StandardAlertTexts& texts) override
    {
        alerts.push_back(texts);
        if (steps_.empty())
            return texts.cancelText.empty() ? kAlertStdAlertOKButton : kAlertStdAlertCancelButton;
        Step step = std::move(steps_.front());
        steps_.pop_front();
        if (step.then) {
            QPointer<QDialog> dialog = WindowOf(GetDialogFromWindow(FrontWindow()));
            QTimer::singleShot(0, [dialog, then = step.then] {
                if (dialog)
                    then(dialog);
            });
        }
        return step.answer;
    }
    std::vector<StandardAlertTexts> alerts;

  private:
    std::deque<Step> steps_;
};

// The plug-in's text for a key (its string table, as the plug-in reads it).
inline QString PlugInText(const char* key)
{
    CFStringRef id = CFStringCreateWithCString(nullptr, kKorvaneCMBundleIdentifier, kCFStringEncodingASCII);
    CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingASCII);
    CFStringRef text = CFBundleCopyLocalizedString(CFBundleGetBundleWithIdentifier(id), k, nullptr, nullptr);
    QString result = text ? QStringFromCFString(text) : QString();
    for (CFStringRef s : {id, k, text})
        if (s)
            CFRelease(s);
    return result;
}

// Called once a pass-through is mounted: the file catalogue forgets the items it met before. A
// mount made after another one has gone gets the device number the earlier one had, and its files
// the inode numbers of files since removed; the catalogue, which knows items by those numbers,
// would take them for the earlier ones (and their volume).
inline void ForgetCataloguedItems()
{
    FSCatalogSetMountTableSourceForTesting(nullptr, nullptr);
}

// The result of one in-process run of korvane-cm.
struct CMRun {
    int exitCode = -1;
    QString errors;
    bool dialogShown = false;
    std::vector<StandardAlertTexts> alerts;
};

// Runs korvane-cm on the arguments; `act` gets the dialog once it shows and must end it (or
// leave that to the steps of `script`). Alerts go to `script`, else to a presenter that answers
// them with their cancel button (or OK).
// A case that runs korvane-cm: its resources from the source tree, the bundle read anew for the
// case, and a folder of the case's own.
class KorvaneCMTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        setenv("KORVANE_CM_RESOURCES", KORVANE_CM_RESOURCES_DIR, 1);
        PlugInBundleResetForTesting();
    }
    void TearDown() override
    {
        unsetenv("KORVANE_CM_RESOURCES");
        PlugInBundleResetForTesting();
    }
    TempDir dir;
};

inline CMRun RunKorvaneCM(const QStringList& arguments, const std::function<void(QDialog*)>& act = {},
                          ScriptedAlertPresenter* script = nullptr)
{
    std::unique_ptr<ScriptedAlertPresenter> unscripted;
    if (!script)
        script = (unscripted = std::make_unique<ScriptedAlertPresenter>()).get();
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
    run.alerts = script->alerts;
    return run;
}

} // namespace korvane::test
