// The Quick Edit document on real files: panel choice by kind, opening errors, drops, saves (what
// is written, the questions, the busy dialog, the notification), revert, import and export, the
// drawers and the extended-attribute table. A test panel stands in for the format panels: it edits
// the title and the tag-version pop-ups through the wrapper.
#include "app/common/ControlFunctions.h"
#include "app/common/MediaFileImageView.h"
#include "app/common/TextArtworkFileFunctions.h"
#include "app/quickedit/DataDump.h"
#include "app/quickedit/QuickEditDocument.h"
#include "app/quickedit/QuickEditDocumentSubView.h"
#include "app/shell/MainMenu.h"
#include "app/shell/WindowFactories.h"
#include "app/shell/WindowOpeners.h"
#include "engine/NativePaths.h"

#include "desktop/Beep.h"
#include "desktop/Geometry.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/MovieView.h"
#include "desktop/NotificationCenter.h"
#include "desktop/ObjectTableDataSource.h"
#include "engine/EventLog.h"
#include "engine/ExtendedAttributes.h"
#include "engine/MediaFileWrapper.h"
#include "engine/PropertyList.h"
#include "engine/UserDefaults.h"
#include "support/FakePlayerBackend.h"
#include "support/GuiHarness.h"
#include "support/MediaMakers.h"
#include "support/NestedPropertyLists.h"
#include "support/SaveRefusals.h"
#include "support/UnfinishedSaves.h"
#include "app_quickedit/QuickEditTestSupport.h"
#include "tags/mp3/MP3Tag.h"

#include "ui_QuickEditDocument.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

#include <sys/stat.h>
#include <sys/xattr.h>

using namespace korvane::test;

namespace
{

// A tag alone does not identify an item, so the "createWindow:" items are passed over and the
// first other item with the tag is taken. Without a match the result is a default-made item.
MainMenuItem MenuItemWithTag(int tag)
{
    for (const MainMenuItem& item : MainMenu::items())
        if (item.tag == tag && item.action != QLatin1String("createWindow:"))
            return item;
    return {};
}

// ---- the test panel ----

class TestPanel : public QuickEditDocumentSubView
{
  public:
    TestPanel(const QString& name, QSize size) : name_(name)
    {
        auto* layout = new QVBoxLayout(this);
        title = new QLineEdit(this);
        title->setObjectName(QStringLiteral("textFieldTitle"));
        artwork = new MediaFileImageView(this);
        artwork->setMinimumSize(80, 80);
        v1 = new QComboBox(this);
        v1->setObjectName(QStringLiteral("popupButtonIDv1"));
        // The order of the entries is part of the contract with loadFile, which turns the versions
        // of a tag into these positions: 0 none, 1 for 1.0, 2 for 1.1.
        v1->addItems({"None", "ID3v1.0", "ID3v1.1"});
        v2 = new QComboBox(this);
        v2->setObjectName(QStringLiteral("popupButtonIDv2"));
        // Position 0 is no tag; the others are the major version less one, so 2.3 is at 2.
        v2->addItems({"None", "ID3v2.2", "ID3v2.3", "ID3v2.4"});
        auto* comments = new QGroupBox(QStringLiteral("Comments"), this);
        comments->setObjectName(QStringLiteral("groupBoxComments"));
        auto* details = new QGroupBox(QStringLiteral("Details"), this);
        details->setObjectName(QStringLiteral("groupBoxDetails"));
        for (QWidget* widget :
             {static_cast<QWidget*>(title), static_cast<QWidget*>(artwork), static_cast<QWidget*>(v1),
              static_cast<QWidget*>(v2), static_cast<QWidget*>(comments), static_cast<QWidget*>(details)})
            layout->addWidget(widget);
        resize(size);
        // textEdited is sent for typing and not for setText(), so a test that wants the document
        // marked as edited calls setText() and then emits the signal itself. Going through
        // isFileDirty() also clears the mark when the loaded title is typed back.
        connect(title, &QLineEdit::textEdited, this, [this]() {
            if (document())
                document()->updateChangeCount(isFileDirty() ? Document::kChangeDone : Document::kChangeCleared);
        });
        last = this;
    }
    QString className() const override { return name_; }
    bool allowHeightChange() const override { return true; }
    QString getStringRepresentationOfMediaFileData(MediaFileWrapper* wrapper) override
    {
        // The real dump is used for MP3 files, so the dump drawer shows the same text the DataDump
        // tests check; other kinds get a short line that names the type.
        if (wrapper->type() == kMediaFileTypeMP3)
            return DumpMP3TagToString(wrapper->mediaFileRef()->mp3);
        return QStringLiteral("dump of ") + QString::fromLatin1(MediaFileGetTypeShortString(wrapper->mediaFileRef()));
    }
    bool loadFile(MediaFileWrapper* wrapper) override
    {
        ++loads;
        LoadControlFromMediaFileString(kMediaFileDataIDTitle, wrapper->mediaFileRef(), title, &loadedTitle);
        artwork->setImageForMediaFile(wrapper);
        if (wrapper->type() == kMediaFileTypeMP3) {
            const MP3Tag* tag = wrapper->mediaFileRef()->mp3;
            // 0x10 selects ID3v1.0, 0x11 selects ID3v1.1, and any other value is shown as None.
            v1->setCurrentIndex(tag->id3v1Version == 0x10 ? 1 : tag->id3v1Version == 0x11 ? 2 : 0);
            // Major version 2 gives position 1, 3 gives 2 and 4 gives 3; a version below 2 means
            // no ID3v2 tag and gives 0.
            v2->setCurrentIndex(tag->id3v2MajorVersion >= 2 ? tag->id3v2MajorVersion - 1 : 0);
        }
        // Has to follow the loading of the controls: it takes their present values as the unedited
        // state, and taken earlier it would leave a freshly loaded file looking edited.
        getCurrentControlValues();
        return loadAnswer;
    }
    bool isFileDirty() const override
    {
        // Compares the controls with the values taken at the last load, not with a flag, so a
        // title set by setText() without the signal still counts as a change when the file is
        // saved.
        return title->text() != loadedTitle || v1->currentIndex() != loadedV1 || v2->currentIndex() != loadedV2;
    }
    bool OKToSaveFile() override
    {
        // Counts the questions so that tests can tell how often a save asks; okAnswer set to false
        // makes the panel refuse the save.
        ++okQuestions;
        return okAnswer;
    }
    bool saveFile(MediaFileWrapper* wrapper) override
    {
        ++saves;
        SaveControlStringToMediaFile(kMediaFileDataIDTitle, wrapper->mediaFileRef(), title, loadedTitle);
        // The tag pop-ups mean something for MP3 files alone; for the other kinds null pointers
        // and no removal flag go into the options, whatever the two pop-ups show.
        const bool mp3 = wrapper->type() == kMediaFileTypeMP3;
        // As the MP3 panel does, tag kinds that are not chosen are removed.
        return wrapper->update(GetMediaFileUpdateOptions(mp3 ? v1 : nullptr, mp3 ? v2 : nullptr,
                                                         mp3 ? kMediaFileUpdateRemoveUnwritten : 0)) == noErr;
    }
    void getCurrentControlValues() override
    {
        // These values are what isFileDirty() compares against, and loadedTitle is also handed to
        // the title's save.
        loadedTitle = title->text();
        loadedV1 = v1->currentIndex();
        loadedV2 = v2->currentIndex();
    }
    // From here on the panel just records what the document passes to it, so the tests can check
    // the forwarded arguments without any field changing.
    void setDataFromDictionary(const QVariantMap& dictionary) override { imported.append(dictionary); }
    void miscControlChanged(QObject* control) override { miscChanged.append(control); }
    void swapFieldsWithType(int type) override { swaps.append(type); }
    void changeCaseForAllFieldsWithType(int type) override { caseChanges.append(type); }

    static inline QPointer<TestPanel> last;
    QLineEdit* title;
    MediaFileImageView* artwork;
    QComboBox *v1, *v2;
    QString loadedTitle;
    int loadedV1 = 0, loadedV2 = 0;
    // Tests compare these counters with a value read just before the step, since opening a
    // document has already raised loads.
    int loads = 0, saves = 0, okQuestions = 0;
    bool okAnswer = true, loadAnswer = true;
    QList<QVariantMap> imported;
    QList<QObject*> miscChanged;
    QList<int> swaps, caseChanges;

  private:
    QString name_;
};

const QStringList kPanelNames{"SubViewMP3File", "SubViewMP4File",  "SubViewOggVorbisFile", "SubViewFLACArtworkFile",
                              "SubViewIFFFile", "SubViewEXIFFile", "SubViewQuickTimeFile"};

// Every format panel is replaced by a TestPanel and the hooks by recorders, so a test can see
// which panel the document chose and what it handed on to the multi-file window, the player and
// the busy dialog.
class QuickEditDocumentTest : public QuickEditTestBase
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        MediaFileUtilitiesInitialize();
        MetaDataInitialize();
        InstallQuickEditDocuments();
        for (const QString& name : kPanelNames) {
            // The artwork panel is given another size than the rest, so that a switch to it shows
            // in the size of the window; the revert test depends on that.
            const QSize size = name == QLatin1String("SubViewFLACArtworkFile") ? QSize(520, 360) : QSize(420, 300);
            // Name and size are captured by value: the panel is made long after the loop variables
            // are gone.
            QuickEditPanelRegistry::registerPanel(name, [name, size]() { return new TestPanel(name, size); });
        }
        // Starts from the shared test hooks and replaces three of them. The lambdas write into
        // members of the fixture, so they are valid for the length of one test.
        QuickEditDocumentHooks hooks = TestHooks();
        hooks.openMultipleFileQuickEditWindow = [this](const QStringList& paths) { multiFileOpens_.append(paths); };
        hooks.playFileInPlayerWindow = [this](const QString& path) { played_.append(path); };
        hooks.busyDialogShown = [this](bool shown) { busyDialogs_.append(shown); };
        QuickEditDocument::setHooks(hooks);
        // Closing a window stores its drawer states, and some tests set these keys themselves.
        // Removing them gives each test the same start whatever ran before it.
        for (const char* key : {kQuickEditQuickToolsDrawerStateKey, kQuickEditDataDumpDrawerStateKey,
                                kQuickEditQuickMetaDataDrawerStateKey, kRefreshiTunesKey})
            NSUserDefaultsExtensions::removeObjectForKey(QString::fromLatin1(key));
    }

    // Writes a plain green picture into the file through a wrapper of its own, behind the back of
    // any document that has the file open. The chain stops at the first failure, a missing wrapper
    // included, and gives false.
    static bool SetCover(const QString& path, QSize size = QSize(40, 40))
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        OSStatus status = 0;
        auto wrapper = MediaFileWrapper::mediaFileWithFileAtPath(path, false, &status);
        return wrapper && wrapper->setMediaFileArtworkImage(image, kMediaFileDataIDArtwork, false) == noErr &&
               wrapper->update(0) == noErr;
    }

    void Drop(QuickEditDocument* document, const QStringList& paths)
    {
        // Both events carry a bare pointer to this data, so it has to live until the drop has been
        // delivered.
        std::unique_ptr<QMimeData> data(FileUrlMimeData(paths));
        // A drop reaches the window only after its drag entered.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(document->window(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(document->window(), &drop);
        // The window takes a drop at once but loads the file after a delay, so the deferred work
        // is run here and callers see the finished state.
        RunDeferred();
    }

    // The cast is valid because SetUp registers a TestPanel factory under the panel names; without
    // a panel it gives a null pointer.
    static TestPanel* Panel(QuickEditDocument* document) { return static_cast<TestPanel*>(document->currentSubView()); }

    QList<QStringList> multiFileOpens_;
    QStringList played_;
    QList<bool> busyDialogs_;
};

TEST_F(QuickEditDocumentTest, ChoosesThePanelByKind)
{
    if (!HaveMediaTools())
        GTEST_SKIP() << "ffmpeg missing";
    const QString flacCover = Make(MediaKind::FLAC, "cover.flac");
    // The picture is what separates the two FLAC cases below: with one the artwork panel is
    // chosen, without one the Ogg Vorbis panel.
    ASSERT_TRUE(SetCover(flacCover));
    const QString jpeg = dir_.filePath("photo.jpg");
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(Qt::gray);
    ASSERT_TRUE(photo.save(jpeg, "JPEG"));
    int status = -1;
    RunProgram("/usr/bin/exiftool", {"-q", "-overwrite_original", "-Artist=Someone", jpeg}, &status);
    const QString movie = dir_.filePath("clip.mov");
    RunProgram("/usr/bin/ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=32x32:d=0.2", movie},
               &status);
    // What one file should lead to. readOnly covers several checks at once: the disabled controls,
    // the missing sound preview and the lower tools drawer.
    struct Case {
        QString path;
        int code;
        QString panel, comments;
        bool readOnly;
    };
    const Case cases[] = {
        {Make(MediaKind::MP3v23, "a.mp3"), kQuickEditPanelMP3, "SubViewMP3File", "Comments", false},
        {Make(MediaKind::M4A, "a.m4a"), kQuickEditPanelMP4, "SubViewMP4File", "Comments", false},
        {flacCover, kQuickEditPanelFLACArtwork, "SubViewFLACArtworkFile", LocalizedString("kFLACComments"), false},
        {Make(MediaKind::FLAC, "plain.flac"), kQuickEditPanelOggVorbis, "SubViewOggVorbisFile",
         LocalizedString("kFLACComments"), false},
        {Make(MediaKind::Ogg, "a.ogg"), kQuickEditPanelOggVorbis, "SubViewOggVorbisFile",
         LocalizedString("kOggVorbisComments"), false},
        {Make(MediaKind::AIFF, "a.aif"), kQuickEditPanelIFF, "SubViewIFFFile", "Comments", false},
        {Make(MediaKind::WAV, "a.wav"), kQuickEditPanelIFF, "SubViewIFFFile", "Comments", false},
        {jpeg, kQuickEditPanelEXIF, "SubViewEXIFFile", "Comments", true},
        {movie, kQuickEditPanelQuickTime, "SubViewQuickTimeFile", "Comments", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // A file that could not be made has an empty path; stopping here keeps that from looking
        // like a wrong panel.
        ASSERT_FALSE(c.path.isEmpty());
        auto document = Open(c.path);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->currentSubViewType(), c.code);
        ASSERT_TRUE(document->currentSubView());
        EXPECT_EQ(document->currentSubView()->className(), c.panel);
        // The Ogg Vorbis panel serves two formats, so the title of its comments box has to follow
        // the file and not the panel.
        EXPECT_EQ(document->currentSubView()->groupBoxComments()->title(), c.comments);
        EXPECT_EQ(document->fileName(), c.path);
        EXPECT_EQ(document->window()->windowTitle(), QFileInfo(c.path).fileName());
        EXPECT_FALSE(document->isDocumentEdited());
        Ui::QuickEditDocument* ui = document->ui();
        // The six controls go together: they change the file or work on its sound, and for a photo
        // or a movie they are all switched off.
        for (QWidget* control :
             {static_cast<QWidget*>(ui->buttonSave), static_cast<QWidget*>(ui->buttonPlay),
              static_cast<QWidget*>(ui->buttonRevert), static_cast<QWidget*>(ui->popUpButtonChangeCase),
              static_cast<QWidget*>(ui->popUpButtonSwapFields), static_cast<QWidget*>(ui->popUpButtonMiscTools)})
            EXPECT_EQ(control->isEnabled(), !c.readOnly) << control->objectName().toStdString();
        EXPECT_TRUE(ui->infoText->isHidden());
        // Tools drawer: a preview at volume 0.2 and 150 high for sound, none and 115 for pictures.
        EXPECT_EQ(ui->drawer->height(), c.readOnly ? 115 : 150);
        EXPECT_EQ(ui->movieView->isHidden(), c.readOnly);
        EXPECT_EQ(ui->movieView->movie(), c.readOnly ? QString() : c.path);
        // Checked for sound files alone, since the other kinds load nothing into the preview.
        if (!c.readOnly) {
            EXPECT_FLOAT_EQ(ui->movieView->volume(), 0.2f);
        }
        document->close();
    }
}

TEST_F(QuickEditDocumentTest, FilesThatCannotBeOpenedLeaveAnEmptyWindow)
{
    ScriptedPrompter prompter;
    const QString text = dir_.filePath("notes.txt");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plain text, not media\n");
    file.close();
    auto document = Open(text);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->currentSubView(), nullptr);
    // With nothing loaded the name and the window title are a single space, not an empty string.
    EXPECT_EQ(document->fileName(), QStringLiteral(" "));
    EXPECT_EQ(document->window()->windowTitle(), QStringLiteral(" "));
    ASSERT_EQ(prompter.questions().size(), 1);
    EXPECT_EQ(prompter.questions()[0].title, LocalizedString("kOpeningFileErrorTitleKey"));
    // The alert belongs to no window. A failed drop on an open document, in another test, is
    // attached to that document's window instead.
    EXPECT_EQ(prompter.questions()[0].window, nullptr);
    EXPECT_TRUE(log_->text().contains(
        QStringLiteral("[QuickEditDocument] An error (kUnsupportedErr) occurred opening file named 'notes.txt'")))
        << log_->text();
    // Equal limits mean that the empty window cannot be resized.
    EXPECT_EQ(document->window()->minimumSize(), document->window()->maximumSize());
    // True goes in and false comes back: without a file the document switches Save, tag 101, off
    // against the answer it was handed. Tag 103 stays on.
    EXPECT_FALSE(document->validateMenuItem(101, true));
    EXPECT_TRUE(document->validateMenuItem(103, true));

    // A FLAC file without its signature.
    const QString broken = dir_.filePath("broken.flac");
    QFile flac(broken);
    ASSERT_TRUE(flac.open(QIODevice::WriteOnly));
    // A FLAC stream has to begin with the letters fLaC. The file keeps its extension but starts
    // with x, so the error names the signature instead of an unsupported kind.
    flac.write(QByteArray(4096, 'x'));
    flac.close();
    Open(broken);
    EXPECT_TRUE(log_->text().contains(QStringLiteral(
        "[QuickEditDocument] An error (Missing FLAC file signature) occurred opening file named 'broken.flac'")))
        << log_->text();

    // A missing file is refused before a window is made.
    EXPECT_EQ(DocumentController::sharedDocumentController()->openDocumentWithContentsOfFile(
                  dir_.filePath("missing.mp3"), false),
              nullptr);

    // A FLAC file cut short after its first metadata block is damaged (the disk read it well).
    const QString cut = Make(MediaKind::FLAC, "cut.flac");
    // The skip comes this late because the checks above make their files by hand and also run
    // without ffmpeg.
    if (cut.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    // Keeps the valid signature and the start of the metadata, so the error is kMalformedErr and
    // not the missing signature of the file before.
    ASSERT_TRUE(QFile::resize(cut, qint64(korvane::test::kFLACCutLength)));
    Open(cut);
    EXPECT_TRUE(log_->text().contains(
        QStringLiteral("[QuickEditDocument] An error (kMalformedErr) occurred opening file named 'cut.flac'")))
        << log_->text();
}

TEST_F(QuickEditDocumentTest, FoldersAndSeveralFilesGoToTheMultiFileEditor)
{
    const QString mp3 = Make(MediaKind::MP3v23, "a.mp3");
    if (mp3.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    const QString folder = dir_.filePath("folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    auto folderDocument = Open(folder);
    ASSERT_TRUE(folderDocument);
    // The document made for a folder is only a way in: it passes the folder to the hook and closes
    // itself.
    EXPECT_TRUE(folderDocument->isClosed());
    ASSERT_EQ(multiFileOpens_.size(), 1);
    EXPECT_EQ(multiFileOpens_[0], QStringList{folder});

    auto document = Open(mp3);
    ASSERT_TRUE(document);
    const QString other = Make(MediaKind::MP3v23, "b.mp3");
    // The open file is among the dropped ones, yet both go to the multi-file editor, in the order
    // they were dropped.
    Drop(document.get(), {other, mp3});
    Drop(document.get(), {folder});
    // One call from opening the folder and one from each of the two drops.
    ASSERT_EQ(multiFileOpens_.size(), 3);
    EXPECT_EQ(multiFileOpens_[1], (QStringList{other, mp3}));
    EXPECT_EQ(multiFileOpens_[2], QStringList{folder});
    // The document hands the files on and keeps its own, neither replaced nor reloaded with a
    // dropped one.
    EXPECT_EQ(document->currentFilePath(), mp3);
    // Drops load after 0.15 s.
    EXPECT_TRUE(gDelays.contains(150));
}

TEST_F(QuickEditDocumentTest, DropsImportPropertyListsAndRefuseOwnDrags)
{
    ScriptedPrompter prompter;
    const QString mp3 = Make(MediaKind::MP3v23, "a.mp3");
    if (mp3.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    auto document = Open(mp3);
    ASSERT_TRUE(document);
    TestPanel* panel = Panel(document.get());

    const QString plist = dir_.filePath("tags.plist");
    OSStatus status = 0;
    auto wrapper = MediaFileWrapper::mediaFileWithFileAtPath(mp3, true, &status);
    // The property list comes from the program's own export of the same file, so the import should
    // bring back the title the file was made with.
    ASSERT_EQ(wrapper->saveDictionaryRepresentationToFile(plist, true, false), noErr);
    Drop(document.get(), {plist});
    ASSERT_EQ(panel->imported.size(), 1);
    EXPECT_EQ(panel->imported[0].value("kMediaFileDataIDTitle").toString(), QStringLiteral("Test Title"));
    // An import fills the panel from the dictionary; the property list does not become the
    // document's file.
    EXPECT_EQ(document->currentFilePath(), mp3);
    EXPECT_TRUE(prompter.questions().isEmpty());

    // The extension is compared with its case: tags.PLIST is not taken as a property list but
    // opened as a media file, which fails with the opening error and imports nothing.
    const QString upper = dir_.filePath("tags.PLIST");
    ASSERT_TRUE(QFile::copy(plist, upper));
    Drop(document.get(), {upper});
    EXPECT_EQ(panel->imported.size(), 1);
    ASSERT_EQ(prompter.questions().size(), 1);
    EXPECT_EQ(prompter.questions()[0].title, LocalizedString("kOpeningFileErrorTitleKey"));
    EXPECT_EQ(prompter.questions()[0].window, document->window());

    // A drag out of this window's artwork view is refused; one from another window is taken.
    QImage picture(20, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    panel->artwork->setImage(picture);
    std::unique_ptr<QMimeData> own(panel->artwork->dragMimeData());
    ASSERT_TRUE(own);
    // Both checks pass null as the second argument, so the difference between the two answers
    // comes from the drag data itself.
    EXPECT_EQ(document->draggingUpdated(own.get(), nullptr), Qt::IgnoreAction);
    MediaFileImageView elsewhere;
    elsewhere.setImage(picture);
    std::unique_ptr<QMimeData> foreign(elsewhere.dragMimeData());
    EXPECT_EQ(document->draggingUpdated(foreign.get(), nullptr), Qt::CopyAction);
    // The same refusal through a real drag event, which reaches the document by way of its window.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, own.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(document->window(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST_F(QuickEditDocumentTest, DropOnAnEditedDocumentAsksFirst)
{
    const QString first = Make(MediaKind::MP3v23, "first.mp3");
    const QString second = Make(MediaKind::MP3v23, "second.mp3");
    if (first.isEmpty() || second.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    struct Case {
        int answer;
        QString loadedAfter;
        QString titleOnDisk;
    };
    // The answers of the question: 1 saves the edits and then loads the dropped file, 0 loads it
    // and drops the edits, -1 cancels and leaves everything as it was.
    const Case cases[] = {
        {1, second, QStringLiteral("Edited")},
        {0, second, QStringLiteral("Test Title")},
        {-1, first, QStringLiteral("Test Title")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Adding one keeps a minus sign out of the name: the answers 1, 0 and -1 give edited2,
        // edited1 and edited0.
        const QString path = dir_.filePath(QStringLiteral("edited%1.mp3").arg(c.answer + 1));
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(first, path));
        ScriptedPrompter prompter({c.answer});
        auto document = Open(path);
        ASSERT_TRUE(document);
        TestPanel* panel = Panel(document.get());
        panel->title->setText(QStringLiteral("Edited"));
        // setText() does not send this signal, and without it the document would not be marked as
        // edited and would have nothing to ask about.
        emit panel->title->textEdited(QStringLiteral("Edited"));
        ASSERT_TRUE(document->isDocumentEdited());
        Drop(document.get(), {second});
        ASSERT_EQ(prompter.questions().size(), 1);
        EXPECT_EQ(prompter.questions()[0].title, LocalizedString("kSaveChangesTitleKey"));
        EXPECT_EQ(document->currentFilePath(), c.answer == -1 ? path : second);
        // Read by mutagen from the file that was open before the drop, so that the result does not
        // rest on the program's own reader: a save reaches that file and not the dropped one.
        EXPECT_EQ(MutagenText(ReadTagsWithMutagen(path), "TIT2"), c.titleOnDisk);
        document->close();
        // Lets the work that closing leaves to the event loop finish before the next round opens
        // its copy.
        QApplication::processEvents();
    }
}

// The real question, answered by the Escape key or by closing it, is Cancel: the window (Ctrl+W)
// or the dropped file (a drop of another file) leaves the edited file loaded with its edits.
TEST_F(QuickEditDocumentTest, EscapeOrClosingTheSaveQuestionKeepsTheEdits)
{
    const QString original = Make(MediaKind::MP3v23, "kept.mp3");
    const QString other = Make(MediaKind::MP3v23, "other.mp3");
    if (original.isEmpty() || other.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    MainMenuItem closeItem;
    for (const MainMenuItem& item : MainMenu::items())
        if (item.action == QLatin1String("performClose:"))
            closeItem = item;
    // Makes sure that the item found is the one behind Ctrl+W, since performing it below replaces
    // the key press.
    ASSERT_EQ(closeItem.shortcut, QStringLiteral("Ctrl+W"));
    int round = 0;
    for (auto action : {MessageBoxAnswerer::kPressEscape, MessageBoxAnswerer::kCloseWindow}) {
        for (bool byDrop : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1, %2")
                             .arg(action == MessageBoxAnswerer::kPressEscape ? "Escape" : "closed")
                             .arg(byDrop ? "drop" : "Ctrl+W")
                             .toStdString());
            const QString path = dir_.filePath(QStringLiteral("kept%1.mp3").arg(++round));
            ASSERT_TRUE(QFile::copy(original, path));
            // The bytes of the whole file are kept, because a cancelled question must write
            // nothing at all, not just leave the title alone.
            const QByteArray bytes = ReadBytes(path);
            auto document = Open(path);
            ASSERT_TRUE(document);
            // The window has to be on screen: the checks below expect it to be still visible after
            // the question is cancelled.
            document->showWindows();
            TestPanel* panel = Panel(document.get());
            panel->title->setText(QStringLiteral("Edited"));
            emit panel->title->textEdited(QStringLiteral("Edited"));
            ASSERT_TRUE(document->isDocumentEdited());
            {
                // Has to exist before the question is raised, because a modal box holds up the
                // code that opened it until it is answered. The block limits it to this one
                // question.
                MessageBoxAnswerer answerer(action);
                if (byDrop)
                    Drop(document.get(), {other});
                else
                    MainMenu::performItem(document->window(), closeItem);
                QApplication::processEvents();
                ASSERT_EQ(answerer.questions().size(), 1);
                EXPECT_TRUE(answerer.questions()[0].startsWith(LocalizedString("kSaveChangesTitleKey")));
            }
            if (!byDrop)
                SaveScreenshot(document->window(), QStringLiteral("QuickEditDocumentKeptEdits"));
            EXPECT_FALSE(document->isClosed());
            EXPECT_TRUE(document->window()->isVisible());
            EXPECT_EQ(document->currentFilePath(), path);
            EXPECT_TRUE(document->isDocumentEdited());
            // The panel is fetched again instead of using the earlier pointer, so a reload that
            // replaced the panel would be noticed too.
            EXPECT_EQ(Panel(document.get())->title->text(), QStringLiteral("Edited"));
            EXPECT_EQ(ReadBytes(path), bytes);
            // The edits are still there, and this call is relied on to close without a question;
            // closing the window itself is what asks.
            document->close();
            QApplication::processEvents();
        }
    }
}

TEST_F(QuickEditDocumentTest, SavesWriteOnlyChangesAndTellTheOtherWindows)
{
    const QString mp3 = Make(MediaKind::MP3v23, "save.mp3");
    if (mp3.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    // A checksum of the decoded sound, not of the file: saving tags changes the file's bytes but
    // must leave the audio as it was.
    const QString audio = DecodedAudioMD5(mp3);
    QStringList posted;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QString::fromLatin1(kNotification_FileAtPathUpdatedKey), nullptr,
        [&posted](const QString&, QObject*, const QVariantMap& info) {
            posted.append(info.value(QString::fromLatin1(kNotificationPathKey)).toString());
        });
    auto document = Open(mp3);
    ASSERT_TRUE(document);
    TestPanel* panel = Panel(document.get());

    // Unchanged: nothing is written.
    struct stat before {
    };
    // The time of the last change is compared as well as the bytes, because a save that rewrote
    // the same content would pass a comparison of bytes alone.
    ASSERT_EQ(stat(NativePathBytes(mp3).constData(), &before), 0);
    const QByteArray bytes = ReadBytes(mp3);
    document->saveButtonClicked();
    RunDeferred();
    EXPECT_EQ(ReadBytes(mp3), bytes);
    struct stat after {
    };
    ASSERT_EQ(stat(NativePathBytes(mp3).constData(), &after), 0);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_TRUE(posted.isEmpty());
    // The panel is not even asked to save: the document finds out first that nothing has changed.
    EXPECT_EQ(panel->saves, 0);

    // An edited title is written, reloaded and announced; the panel is asked twice.
    for (int refresh : {1, 0}) {
        SCOPED_TRACE(refresh);
        // The announcement is expected with this setting on and off, so it must not depend on it.
        NSUserDefaultsExtensions::setObject(refresh, QString::fromLatin1(kRefreshiTunesKey));
        const QString title = refresh ? QStringLiteral("Nouveau titre") : QStringLiteral("Second");
        panel->title->setText(title);
        emit panel->title->textEdited(title);
        // False goes in and true comes back: an edit switches the Save item on whatever answer was
        // handed in.
        EXPECT_TRUE(document->validateMenuItem(101, false));
        const int questions = panel->okQuestions;
        const int loads = panel->loads;
        if (refresh) {
            document->saveButtonClicked();
        } else {
            // The main menu's Save item of the document's window does the same.
            const MainMenuItem save = MenuItemWithTag(101);
            EXPECT_TRUE(MainMenu::isItemEnabled(document->window(), save));
            MainMenu::performItem(document->window(), save);
        }
        RunDeferred();
        // One save asks the panel twice and loads the file once more afterwards, so the panel ends
        // up showing what was written and its unedited state is taken anew.
        EXPECT_EQ(panel->okQuestions, questions + 2);
        EXPECT_EQ(panel->loads, loads + 1);
        EXPECT_FALSE(document->isDocumentEdited());
        // With the edits saved, the item with tag 102 is off again, both in the document's own
        // answer and in the main menu.
        EXPECT_FALSE(document->validateMenuItem(102, true));
        EXPECT_FALSE(MainMenu::isItemEnabled(document->window(), MenuItemWithTag(102)));
        EXPECT_EQ(MutagenText(ReadTagsWithMutagen(mp3), "TIT2"), title);
        // The title is checked in the file and in the document's wrapper, since a save without the
        // reload could leave the two apart.
        EXPECT_EQ(document->mediaFileWrapper()->mediaFileStringForID(kMediaFileDataIDTitle), title);
        EXPECT_EQ(posted.last(), mp3);
    }
    // Two saves, two announcements: one for each round, and still none for the unchanged save
    // before them.
    EXPECT_EQ(posted.size(), 2);
    EXPECT_EQ(DecodedAudioMD5(mp3), audio);

    // A refused save writes nothing and reloads the file.
    panel->title->setText(QStringLiteral("Refused"));
    panel->okAnswer = false;
    // The result is true although nothing was written: a refusal by the panel is not reported as a
    // failed save. The reload then brings back the last saved title.
    EXPECT_TRUE(document->saveChangesToCurrentDocument());
    EXPECT_EQ(panel->title->text(), QStringLiteral("Second"));
    EXPECT_EQ(MutagenText(ReadTagsWithMutagen(mp3), "TIT2"), QStringLiteral("Second"));
}

// A save the disk does not finish (the close fails, or a write fails midway with the disk then
// gone): Save says the save did not finish, and so does Save again while the disk still fails,
// never that another program changed the file nor that it was left as it was; Save once the disk
// is back writes the change whole, as a sound disk's copy has it.
TEST_F(QuickEditDocumentTest, ASaveTheDiskDidNotFinishIsToldAndSaveAgainWritesTheChange)
{
    const struct {
        MediaKind kind;
        const char* name;
        const char* titleKey; // mutagen's
    } songs[] = {{MediaKind::MP3v23, "song.mp3", "TIT2"}, {MediaKind::FLAC, "song.flac", "TITLE"}};
    const QString typed = QStringLiteral("Done Title"); // as long as the made title: written in place
    int n = 0;
    for (const auto& s : songs)
        for (const UnfinishedSaveCase& c : kUnfinishedSaveCases) {
            SCOPED_TRACE(testing::Message() << s.name << ", " << c.what);
            // A folder for each combination keeps its files and its mount apart from the others. n
            // is already one higher after this line, so the test for n == 1 further down means the
            // first combination.
            const QString caseFolder = QStringLiteral("case%1").arg(n++);
            const std::filesystem::path folder = NativePathBytes(dir_.filePath(caseFolder)).toStdString();
            std::filesystem::create_directories(folder / "sound");
            // Has to come before the song is made: the song goes into the root folder, which is
            // later shown through the mount point.
            const std::filesystem::path mountPoint = passthroughfs::MakeMountFolders(folder);
            const QString song = Make(s.kind, caseFolder + QStringLiteral("/root/") + QLatin1String(s.name));
            if (song.isEmpty())
                GTEST_SKIP() << "ffmpeg missing";
            // The first save may lay the file out anew. Doing that beforehand leaves the later
            // title change as the one difference, small enough to be written in place.
            ASSERT_TRUE(WrittenOnceInOurLayout(NativePathBytes(song).toStdString(),
                                               kMediaFileUpdateID3v23 | kMediaFileUpdateRemoveUnwritten));
            const QByteArray before = ReadBytes(song);
            const auto save = [&](QuickEditDocument* document) {
                document->saveButtonClicked();
                RunDeferred();
            };

            // The same save on a sound disk: the bytes the change gives, and where they begin.
            const QString sound = QString::fromStdString((folder / "sound" / s.name).string());
            // The rehearsal on a sound disk yields the expected bytes. The copy is taken from the
            // same song, so any difference from the original comes from the change of title.
            ASSERT_TRUE(QFile::copy(song, sound));
            {
                ScriptedPrompter none;
                auto document = Open(sound);
                ASSERT_TRUE(document && Panel(document.get()));
                Panel(document.get())->title->setText(typed);
                save(document.get());
                document->close();
                // The rehearsal must succeed silently, or its result could not serve as the
                // measure for the other saves.
                ASSERT_EQ(none.questions().size(), 0);
            }
            const QByteArray written = ReadBytes(sound);
            // The typed title is as long as the one it replaces, ten characters each. With an
            // equal size the first differing byte is also where the save on the mount begins to
            // write.
            ASSERT_EQ(written.size(), before.size()) << "the change is written in place";

            const std::filesystem::path marker = folder / "disk-failing";
            // Opening creates the empty file and the temporary object closes it at once. The disk
            // fails while this file exists, so removing it repairs the disk without a new mount
            // and with the document still open.
            QFile(QString::fromStdString(marker.string())).open(QIODevice::WriteOnly);
            passthroughfs::PassThroughMount mount(
                folder / "root", mountPoint,
                FailingWhileMarked(c, s.name, marker, FirstChangedByte(before.toStdString(), written.toStdString())));
            if (!mount.mounted())
                GTEST_SKIP() << "no FUSE mount here (libfuse 3 and a usable /dev/fuse are needed)";
            ScriptedPrompter prompter;
            // The document works through the mount and meets its failures, while the bytes are
            // read from the root folder behind it and show what really arrived.
            auto document = Open(QString::fromStdString((mountPoint / s.name).string()));
            ASSERT_TRUE(document && Panel(document.get()));
            Panel(document.get())->title->setText(typed);
            emit Panel(document.get())->title->textEdited(typed);
            save(document.get());
            // Taken between the two saves, because the second attempt may write to the file again.
            const QByteArray heldAfterFirst = ReadBytes(song);
            if (n == 1)
                SaveScreenshot(document->window(), QStringLiteral("QuickEditSaveDidNotFinish"));
            save(document.get());
            // One question for each attempt: the second save must neither pass silently nor end in
            // another kind of message.
            ASSERT_EQ(prompter.questions().size(), 2);
            for (const ScriptedPrompter::Question& shown : prompter.questions()) {
                EXPECT_EQ(shown.title, LocalizedString("kSavingFileChangesUnfinishedErrorTitleKey"));
                EXPECT_TRUE(shown.text.startsWith(LocalizedString("kSavingFileChangesUnfinishedErrorExplanationKey")))
                    << shown.text;
                EXPECT_FALSE(shown.text.contains(LocalizedString("kStatusCauseChangedByAnotherProgramKey")))
                    << shown.text;
                EXPECT_FALSE(shown.text.contains(LocalizedString("kSavingFileChangesErrorExplanationKey")))
                    << shown.text;
            }
            // Only the first message is held to the cause of the case; the second attempt may fail
            // at another step.
            EXPECT_TRUE(prompter.questions()[0].text.endsWith(LocalizedString(c.causeKey)))
                << prompter.questions()[0].text;
            EXPECT_TRUE(document->isDocumentEdited());
            // A write that fails midway leaves bytes that are neither the old file nor the new
            // one. When it is the close that fails, the whole change has already arrived, though
            // the save still counts as unfinished.
            if (c.partWritten)
                EXPECT_TRUE(heldAfterFirst != before && heldAfterFirst != written) << "the save left it part-written";
            else
                EXPECT_EQ(heldAfterFirst, written) << "the change is in the file";

            std::filesystem::remove(marker);
            save(document.get());
            // Still the two questions of the failed attempts, so the third save asked nothing.
            EXPECT_EQ(prompter.questions().size(), 2) << "the last save is not told as failed";
            EXPECT_FALSE(document->isDocumentEdited());
            EXPECT_EQ(ReadBytes(song), written) << "the last save wrote the change whole";
            EXPECT_EQ(MutagenText(ReadTagsWithMutagen(song), QLatin1String(s.titleKey)), typed);
            document->close();
            // The document is let go while its file system is still mounted; the mount is taken
            // down after this, at the end of the round.
            document.reset();
            QApplication::processEvents();
        }
}

// A file whose name is not UTF-8, in a folder whose name is not UTF-8, beside the files a wrong
// conversion of the name would reach: the save and the attribute drawer write the file itself.
TEST_F(QuickEditDocumentTest, ANameThatIsNotUtf8IsSavedInItsOwnFile)
{
    const QString made = Make(MediaKind::MP3v24, "made.mp3", {{"title", "BAD-BYTES"}});
    if (made.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    // The byte e9 alone is not valid UTF-8, so the folder is made by a native call with the bytes
    // as they are.
    const QByteArray folder = NativePathBytes(dir_.path()) + "/d\xe9";
    ASSERT_EQ(mkdir(folder.constData(), 0755), 0);
    // The first name holds a byte that UTF-8 does not allow. The others hold what a lossy
    // conversion commonly puts in its place, a question mark and U+FFFD, so a save that went
    // through such a conversion would land in one of them.
    const QByteArray names[] = {"f\xff.mp3", "f?.mp3", "f\xef\xbf\xbd.mp3"};
    for (const QByteArray& name : names) {
        const QString copy = dir_.filePath(QStringLiteral("copy.mp3"));
        ASSERT_TRUE(QFile::copy(made, copy));
        // The copy is made under a plain name and then renamed by its bytes, so that the odd names
        // do not depend on how Qt would encode them.
        ASSERT_EQ(rename(NativePathBytes(copy).constData(), (folder + '/' + name).constData()), 0);
    }
    const QByteArray native = folder + '/' + names[0];
    const QString mp3 = PathFromNativeBytes(native);
    players_.addMedia(mp3, {.durationMs = 1000, .size = QSize()});
    auto decoys = [&] {
        return QList<QByteArray>{ReadBytes(PathFromNativeBytes(folder + '/' + names[1])),
                                 ReadBytes(PathFromNativeBytes(folder + '/' + names[2]))};
    };
    const QList<QByteArray> before = decoys();
    // If the neighbours could not be read, both lists would hold empty arrays and the last
    // comparison would pass without checking anything.
    ASSERT_FALSE(before.contains(QByteArray()));

    auto document = Open(mp3);
    ASSERT_TRUE(document);
    TestPanel* panel = Panel(document.get());
    panel->title->setText(QStringLiteral("SAVED"));
    emit panel->title->textEdited(QStringLiteral("SAVED"));
    document->saveButtonClicked();
    RunDeferred();
    EXPECT_EQ(MutagenText(ReadTagsWithMutagen(mp3), "TIT2"), QStringLiteral("SAVED"));
    // Writing a probe attribute tells whether this file system takes user attributes; where it
    // does not, only the drawer part is left out.
    if (MetaDataAPIsAvailable() && setxattr(native.constData(), "user.probe", "1", 1, 0) == 0) {
        document->addMetaDataItemButtonClicked();
        document->saveDocument(document.get());
        char value[64];
        // The added row is saved unedited, so the attribute carries the placeholder name. It is
        // looked for by the native bytes of the path, which shows that the file itself got it.
        EXPECT_GT(getxattr(native.constData(), "user.< Item Name >", value, sizeof value), 0);
    }
    // The comparison comes after both kinds of writing, so it covers the save of the tags and that
    // of the attributes.
    EXPECT_EQ(decoys(), before);
    document->window()->close();
    std::error_code ignored;
    // Removed by its native bytes; with an error code a failure here does not throw.
    std::filesystem::remove_all(folder.toStdString(), ignored);
}

TEST_F(QuickEditDocumentTest, LargeFilesShowTheBusyDialogWhileSaving)
{
    const QString mp3 = Make(MediaKind::MP3v23, "small.mp3");
    if (mp3.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    // One byte below the limit and exactly at it: the dialog belongs to files of at least this
    // size.
    for (qint64 size : {kQuickEditBusyDialogFileSize - 1, kQuickEditBusyDialogFileSize}) {
        SCOPED_TRACE(size);
        const QString path = dir_.filePath(QStringLiteral("large%1.mp3").arg(size));
        ASSERT_TRUE(QFile::copy(mp3, path));
        // A copy takes over the permissions of its source, and the file has to be writable for the
        // change of its size and for the save.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_EQ(truncate(NativePathBytes(path).constData(), size), 0); // sparse padding after the audio
        busyDialogs_.clear();
        auto document = Open(path);
        ASSERT_TRUE(document);
        TestPanel* panel = Panel(document.get());
        panel->title->setText(QStringLiteral("Large"));
        // Called directly and not by the button, so the save has ended when it returns and no
        // deferred work needs to be run.
        EXPECT_TRUE(document->saveChangesToCurrentDocument());
        if (size >= kQuickEditBusyDialogFileSize)
            EXPECT_EQ(busyDialogs_, (QList<bool>{true, false}));
        else
            EXPECT_TRUE(busyDialogs_.isEmpty());
        document->close();
        QApplication::processEvents();
        QFile::remove(path);
    }
}

TEST_F(QuickEditDocumentTest, DeleteTagsSavesTheFileWithoutThem)
{
    // The answer 1 agrees to the deletion; the list holds one answer because one question is
    // expected.
    ScriptedPrompter prompter({1});
    const QString mp3 = Make(MediaKind::MP3v23, "tagged.mp3");
    if (mp3.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    // The file must have tags to begin with, or finding none at the end would prove nothing.
    ASSERT_FALSE(ReadTagsWithMutagen(mp3).value("tags").toMap().isEmpty());
    auto document = Open(mp3);
    ASSERT_TRUE(document);
    TestPanel* panel = Panel(document.get());
    // Position 2 is ID3v2.3, the version the file was made with, so both pop-ups have been loaded
    // from the file.
    EXPECT_EQ(panel->v2->currentIndex(), 2);
    const int questions = panel->okQuestions;
    document->miscPopupChanged(1);
    RunDeferred();
    ASSERT_EQ(prompter.questions().size(), 1);
    EXPECT_EQ(prompter.questions()[0].title, LocalizedString("kDeletingTagsTitleKey"));
    // The document changes the pop-ups itself and then tells the panel about each of them, as it
    // would hear of a choice by the user, first the ID3v1 one and then the ID3v2 one.
    EXPECT_EQ(panel->miscChanged, (QList<QObject*>{panel->v1, panel->v2}));
    EXPECT_EQ(panel->okQuestions, questions + 1); // the first question is skipped
    // The tools pop-up serves as a menu of actions, so it goes back to its first entry and the
    // same action can be chosen again.
    EXPECT_EQ(document->ui()->popUpButtonMiscTools->currentIndex(), 0);
    const QVariantMap read = ReadTagsWithMutagen(mp3);
    // Without the version entry there is no ID3v2 tag left at all, which is more than a tag
    // without frames.
    EXPECT_FALSE(read.contains("id3version")) << read.value("id3version").toString().toStdString();
    EXPECT_TRUE(read.value("tags").toMap().isEmpty());
}

TEST_F(QuickEditDocumentTest, RevertReloadsAndSwitchesToTheArtworkPanel)
{
    const QString flac = Make(MediaKind::FLAC, "revert.flac");
    if (flac.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    auto document = Open(flac);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->currentSubViewType(), kQuickEditPanelOggVorbis);
    const QSize before = document->window()->size();
    // The cover is added on disk while the document still shows the file without one, so the
    // revert has to choose the panel again and not just refill the old one.
    ASSERT_TRUE(SetCover(flac));
    // Forgets the delays of the opening, so that the list compared below holds those of the revert
    // alone.
    gDelays.clear();
    document->revertButtonClicked();
    RunDeferred();
    // Two steps one after the other: the revert itself without a delay, then the load after the
    // same 150 ms that a drop waits.
    EXPECT_EQ(gDelays, (QList<int>{0, 150}));
    EXPECT_EQ(document->currentSubViewType(), kQuickEditPanelFLACArtwork);
    EXPECT_EQ(document->currentSubView()->groupBoxDetails()->title(), LocalizedString("kFLACFileDetails"));
    EXPECT_NE(document->window()->size(), before);
    // The size registered for the artwork panel in SetUp, so the content area has taken on the
    // size of the new panel.
    EXPECT_EQ(document->ui()->subPanelContent->minimumSize(), QSize(520, 360));
    EXPECT_TRUE(Panel(document.get())->artwork->hasImage());
}

TEST_F(QuickEditDocumentTest, ExportHoldsTheFileOnDiskAndImportTakesDictionariesOnly)
{
    ScriptedFileChooser chooser;
    const QString mp3 = Make(MediaKind::MP3v23, "export.mp3");
    if (mp3.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    auto document = Open(mp3);
    ASSERT_TRUE(document);
    TestPanel* panel = Panel(document.get());
    // Changes the field but not the file. The export must still hold the title on disk.
    panel->title->setText(QStringLiteral("Unsaved"));
    const QString exported = dir_.filePath("out.plist");
    chooser.addSaveAnswer(exported);
    document->exportDataButtonClicked();
    // Read back with Python's plistlib, so the export is judged by another implementation and not
    // by the program's own parser.
    const QByteArray json =
        RunProgram("/usr/bin/python3", {"-c",
                                        "import plistlib,sys;print(plistlib.load(open(sys.argv[1],'rb'))"
                                        "['kMediaFileDataIDTitle'])",
                                        exported});
    EXPECT_EQ(json.trimmed(), QByteArray("Test Title"));

    const QString array = dir_.filePath("array.plist");
    QFile file(array);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A valid property list whose root is an array: it can be parsed, but there is no dictionary
    // to hand to the panel, so nothing is imported.
    file.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>");
    file.close();
    chooser.addFilesAnswer({array});
    document->importDataButtonClicked();
    EXPECT_TRUE(panel->imported.isEmpty());
    chooser.addFilesAnswer({exported});
    document->importDataButtonClicked();
    ASSERT_EQ(panel->imported.size(), 1);
    EXPECT_EQ(panel->imported[0].value("kMediaFileDataIDTitle").toString(), QStringLiteral("Test Title"));

    // Dictionaries nested far past the reading limit are refused before they are parsed, by the
    // import button and by a drop, each with one error entry; one at the limit is imported.
    const struct {
        const char* name;
        QByteArray bytes;
        bool imported;
    } nested[] = {
        {"binary.plist", NestedBinaryPropertyList(100000, {{"kMediaFileDataIDTitle", "Deep"}}), false},
        {"xml.plist", NestedXMLPropertyList(1000000, {{"kMediaFileDataIDTitle", "Deep"}}, false), false},
        {"limit.plist", NestedXMLPropertyList(kPropertyListMaxDepth, {{"kMediaFileDataIDTitle", "Deep"}}), true},
    };
    for (const auto& c : nested) {
        SCOPED_TRACE(c.name);
        const QString path = dir_.filePath(QString::fromLatin1(c.name));
        QFile deep(path);
        ASSERT_TRUE(deep.open(QIODevice::WriteOnly));
        deep.write(c.bytes);
        deep.close();
        for (bool drop : {false, true}) {
            // The imports and the log grow through the whole test, so each round measures the
            // difference from its own start.
            const qsizetype importedBefore = panel->imported.size();
            const qsizetype entriesBefore = log_->text().count(QStringLiteral("occurred importing file named"));
            if (drop) {
                Drop(document.get(), {path});
            } else {
                chooser.addFilesAnswer({path});
                document->importDataButtonClicked();
            }
            // Imports and error entries exclude each other: the list at the depth limit adds one
            // import and no entry, the two deeper ones add one entry and no import.
            EXPECT_EQ(panel->imported.size(), importedBefore + (c.imported ? 1 : 0));
            EXPECT_EQ(log_->text().count(QStringLiteral("occurred importing file named")),
                      entriesBefore + (c.imported ? 0 : 1))
                << log_->text();
            if (c.imported) {
                EXPECT_EQ(panel->imported.last().value("kMediaFileDataIDTitle").toString(), QStringLiteral("Deep"));
            }
        }
    }

    document->swapFieldsPopupChanged(3);
    // The position of the swap pop-up is passed on unchanged, 3 as 3, while the change-case pop-up
    // below passes its position less one, 2 as 1.
    EXPECT_EQ(panel->swaps, QList<int>{3});
    EXPECT_EQ(document->ui()->popUpButtonSwapFields->currentIndex(), 0);
    document->changeCasePopupChanged(2);
    EXPECT_EQ(panel->caseChanges, QList<int>{1});
    document->playButtonClicked();
    EXPECT_EQ(played_, QStringList{mp3});
}

TEST_F(QuickEditDocumentTest, AttributeDrawerListsAndWritesExtendedAttributes)
{
    const QString mp3 = Make(MediaKind::MP3v23, "attributes.mp3");
    if (mp3.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    const QByteArray native = NativePathBytes(mp3);
    auto set = [&native](const char* name, const QByteArray& value) {
        return setxattr(native.constData(), name, value.constData(), static_cast<size_t>(value.size()), 0) == 0;
    };
    // Setting the first attribute doubles as the test whether the file system takes user
    // attributes at all.
    if (!MetaDataAPIsAvailable() || !set("user.color", "blue"))
        GTEST_SKIP() << "no user extended attributes here";
    ASSERT_TRUE(set("user.com.apple.FinderInfo", QByteArray(32, '\0')));
    // In capitals, so leaving it out of the list must not depend on the case of the name.
    ASSERT_TRUE(set("user.COM.APPLE.RESOURCEFORK", "fork"));
    // ff fe is not valid UTF-8, so this value cannot be shown as text and must not be listed.
    ASSERT_TRUE(set("user.binary", QByteArray("\xff\xfe", 2)));
    ASSERT_TRUE(set("user.note", "caf\xc3\xa9"));

    auto document = Open(mp3);
    ASSERT_TRUE(document);
    ObjectTableDataSource* rows = document->metaDataSource();
    QStringList names;
    for (const QVariantMap& row : rows->data())
        names.append(row.value("name").toString());
    // Sorted because the order in which a file system lists attributes is not fixed. Of the five
    // attributes just the two with a readable text and an ordinary name remain.
    names.sort();
    EXPECT_EQ(names, (QStringList{"color", "note"}));
    EXPECT_EQ(rows->itemObject(rows->findItemObjectRow(QStringLiteral("note"), "name"), "data").toString(),
              QStringLiteral("café"));

    // Sorting by a column header.
    document->tableViewDidClickTableColumn(0);
    EXPECT_EQ(rows->itemObject(0, "name").toString(), QStringLiteral("color"));

    // An added row saved unedited; a removed row leaves the file at once.
    document->addMetaDataItemButtonClicked();
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_TRUE(document->validateMenuItem(101, false));
    // The row is looked up by name, because sorting and adding may have moved it since it was
    // listed.
    document->ui()->tableViewFileSystemMetaData->selectRow(rows->findItemObjectRow(QStringLiteral("color"), "name"));
    document->removeMetaDataItemButtonClicked();
    char value[64];
    // Gone before the document is saved, although the added row is still waiting for the save.
    EXPECT_LT(getxattr(native.constData(), "user.color", value, sizeof value), 0);
    document->saveDocument(document.get());
    const ssize_t length = getxattr(native.constData(), "user.< Item Name >", value, sizeof value);
    ASSERT_GT(length, 0);
    // getxattr gives the number of bytes and no terminator, so the length is needed to build the
    // value.
    EXPECT_EQ(QByteArray(value, static_cast<int>(length)), QByteArray("< Item Value >"));
    // The save leaves alone what the list did not show: the two bytes of the unlisted attribute
    // are still there.
    EXPECT_EQ(getxattr(native.constData(), "user.binary", value, sizeof value), 2);

    // Removing without saving, then closing without saving: the attribute is gone all the same.
    ScriptedPrompter prompter({0});
    document->ui()->tableViewFileSystemMetaData->selectRow(rows->findItemObjectRow(QStringLiteral("note"), "name"));
    document->removeMetaDataItemButtonClicked();
    document->window()->close();
    // The removal marks the document as edited even though the file has already changed, so
    // closing still asks once, and the answer 0 closes without saving.
    EXPECT_EQ(prompter.questions().size(), 1);
    EXPECT_LT(getxattr(native.constData(), "user.note", value, sizeof value), 0);
}

TEST_F(QuickEditDocumentTest, DrawerStatesAreKeptAndAppliedOncePerWindow)
{
    const QString mp3 = Make(MediaKind::MP3v23, "drawers.mp3");
    if (mp3.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    // A screen with room for the dump drawer beside the panel.
    NSScreenExtensions::setScreenFramesForTesting(QList<QRectF>{QRectF(0, 0, 1600, 1000)});
    // Gives the real screens back on any way out, also when a failed assertion leaves the test
    // early.
    const auto screens = qScopeGuard([] { NSScreenExtensions::setScreenFramesForTesting(std::nullopt); });
    // In the drawer settings 2 stands for open and 0 for closed, the same values that the
    // document's state methods return.
    NSUserDefaultsExtensions::setObject(2, QString::fromLatin1(kQuickEditQuickToolsDrawerStateKey));
    NSUserDefaultsExtensions::setObject(2, QString::fromLatin1(kQuickEditDataDumpDrawerStateKey));
    auto document = Open(mp3);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->toolsDrawerState(), 2);
    EXPECT_TRUE(document->ui()->disclosureTriangle->disclosed());
    EXPECT_EQ(document->dataDumpDrawerState(), 2);
    EXPECT_TRUE(document->ui()->buttonShowDataDump->isChecked());
    // Noted now, to compare with after the second load, which must not size the drawer again.
    const int dumpWidth = document->ui()->drawerDataDump->maximumWidth();

    // Opening the attribute drawer closes the dump drawer and turns its button off.
    document->ui()->buttonEditMetaData->click();
    RunDeferred();
    EXPECT_EQ(document->metaDataDrawerState(), 2);
    EXPECT_EQ(document->dataDumpDrawerState(), 0);
    EXPECT_FALSE(document->ui()->buttonShowDataDump->isChecked());

    // A second load in the same window leaves the drawers as the user left them.
    document->ui()->disclosureTriangle->setAction(nullptr);
    // The triangle's action was taken off first, so hiding the drawer is the one thing that
    // changes its state.
    document->ui()->drawer->hide();
    ASSERT_TRUE(document->loadMediaFileForDocument(mp3));
    RunDeferred();
    // The stored setting is still 2, so a load that applied it again would open the drawer the
    // user has closed.
    EXPECT_EQ(document->toolsDrawerState(), 0);
    EXPECT_EQ(document->ui()->drawerDataDump->maximumWidth(), dumpWidth);

    // Closing stores the states for the next window.
    document->window()->close();
    QApplication::processEvents();
    // The stored values are the last states of the window and not the ones it was opened with:
    // tools closed, attributes open, dump closed.
    EXPECT_EQ(NSUserDefaultsExtensions::integerForKey(QString::fromLatin1(kQuickEditQuickToolsDrawerStateKey)), 0);
    EXPECT_EQ(NSUserDefaultsExtensions::integerForKey(QString::fromLatin1(kQuickEditQuickMetaDataDrawerStateKey)), 2);
    EXPECT_EQ(NSUserDefaultsExtensions::integerForKey(QString::fromLatin1(kQuickEditDataDumpDrawerStateKey)), 0);
    EXPECT_TRUE(DocumentController::sharedDocumentController()->documents().isEmpty());
}

// On a screen too small for the panel whole (the test panel is 420x300, the screen 620x300) the
// window fits the screen with its buttons and the panel scrolls; a dump drawer remembered open
// stays closed (the screen has no room for its 380 points beside the panel); opened by its
// button, it takes the width left beside the panel.
TEST_F(QuickEditDocumentTest, OnASmallScreenThePanelScrollsAndARememberedDumpStaysClosed)
{
    const QString mp3 = Make(MediaKind::MP3v23, "small screen.mp3");
    if (mp3.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    // 620 less the panel's 420 leaves 200, well short of the 380 the dump drawer asks for. The
    // height equals that of the panel alone, so nothing is left for the title bar and the buttons.
    const QRect screen(0, 0, 620, 300);
    NSScreenExtensions::setScreenFramesForTesting(QList<QRectF>{QRectF(screen)});
    const auto screens = qScopeGuard([] { NSScreenExtensions::setScreenFramesForTesting(std::nullopt); });
    NSUserDefaultsExtensions::setObject(2, QString::fromLatin1(kQuickEditDataDumpDrawerStateKey));
    auto document = Open(mp3);
    ASSERT_TRUE(document);
    document->showWindows();
    RunDeferred();
    QCoreApplication::processEvents();
    QWidget* window = document->window();
    EXPECT_EQ(document->dataDumpDrawerState(), 0);
    EXPECT_FALSE(document->ui()->buttonShowDataDump->isChecked());
    // The window with its frame lies on the screen, its smallest size would fit too, and the dump
    // button lies inside the window. The title bar counts as at least 22 high: with a frame of no
    // width the smallest height may be 300 - 22 = 278.
    auto fits = [&] {
        const QMargins margins = WindowFrameMargins(window);
        return screen.contains(window->geometry().marginsAdded(margins)) &&
               window->minimumHeight() + std::max(margins.top(), 22) + margins.bottom() <= screen.height() &&
               window->minimumWidth() + margins.left() + margins.right() <= screen.width() &&
               window->rect().contains(QRect(document->ui()->buttonShowDataDump->mapTo(window, QPoint(0, 0)),
                                             document->ui()->buttonShowDataDump->size()));
    };
    EXPECT_TRUE(fits());
    QScrollArea* scroll = document->ui()->subPanelScrollArea;
    // The height is what is missing, so the panel scrolls up and down; its 420 fit into 620, so no
    // bar is needed across.
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());

    document->ui()->buttonShowDataDump->click();
    RunDeferred();
    QCoreApplication::processEvents();
    EXPECT_EQ(document->dataDumpDrawerState(), 2);
    EXPECT_TRUE(fits());
    // The drawer takes the room beside the panel and not part of it, so the panel is still shown
    // in its full width.
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_GE(document->ui()->drawerDataDump->width(), document->ui()->drawerDataDump->minimumWidth());
}

// Takes the place of the multi-file window: it is a real window controller that the shell can
// show, and it notes which files it was given and how often it was shown.
class RecordingMultiFileWindow : public WindowController, public MultipleFileQuickEditWindow
{
  public:
    QString windowNibName() const override { return QStringLiteral("MultipleFileQuickEditWindowController"); }
    void addFilesArray(const QStringList& paths) override { added.append(paths); }
    void openLyricsDrawer(bool, bool) override {}
    void showWindow(QObject* sender) override
    {
        ++shown;
        // Still passes the call on, so the window really opens as it would in the program.
        WindowController::showWindow(sender);
    }
    QStringList added;
    int shown = 0;
};

TEST_F(QuickEditDocumentTest, TheShellOpensDocumentsThroughTheController)
{
    const QString mp3 = Make(MediaKind::MP3v23, "shell.mp3");
    if (mp3.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    std::shared_ptr<RecordingMultiFileWindow> multi;
    // The factory runs when the shell first needs the window, so multi stays null until then. It
    // is captured by reference, which is why the factories are reset before the test ends.
    WindowFactories::setFactory(QStringLiteral("MultipleFileQuickEditWindowController"), [&multi]() {
        multi = std::make_shared<RecordingMultiFileWindow>();
        return multi;
    });
    // Called again after SetUp put its recorders in place: in this test the folder has to reach
    // the window made by the factory above and not the fixture's list.
    InstallQuickEditDocuments();
    DocumentOpener* opener = DocumentOpener::sharedDocumentOpener();
    ASSERT_TRUE(opener);
    auto* document = qobject_cast<QuickEditDocument*>(OpenFilesInQuickEdit(nullptr, mp3));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->currentFilePath(), mp3);
    EXPECT_TRUE(opener->hasVisibleDocuments());
    // The same file again brings the open document forward.
    EXPECT_EQ(OpenFilesInQuickEdit(nullptr, mp3), document);

    const QString folder = dir_.filePath("albums");
    ASSERT_TRUE(QDir().mkpath(folder));
    // For a folder there is no document to return, as the one made for it closes itself; the
    // folder arrives in the multi-file window instead.
    EXPECT_EQ(OpenFilesInQuickEdit(nullptr, folder), nullptr);
    ASSERT_TRUE(multi);
    EXPECT_EQ(multi->added, QStringList{folder});
    // The files are there as soon as the call returns, but the window is shown later, from the
    // event loop.
    EXPECT_TRUE(WaitUntil([&multi] { return multi->shown > 0; }));

    // An empty path opens a new document without a file.
    OpenFilesInQuickEdit(nullptr, QString());
    // The folder's document left the list once its closing ended: the file's and the new one stay.
    EXPECT_TRUE(WaitUntil([] { return DocumentController::sharedDocumentController()->documents().size() == 2; }));
    // No open document has edits, so the review has nothing to ask and lets the program quit.
    EXPECT_TRUE(opener->reviewUnsavedDocumentsBeforeQuit());
    multi->close();
    WindowFactories::resetToStubs();
}

TEST_F(QuickEditDocumentTest, Screenshot)
{
    // Starts from the usual tags and replaces two of them with text that needs a font and an
    // encoding beyond Latin.
    QMap<QString, QString> tags = DefaultMediaTags();
    tags["title"] = QStringLiteral("夜に駆ける");
    tags["artist"] = QStringLiteral("YOASOBI");
    const QString mp3 = Make(MediaKind::MP3v23, "japanese.mp3", tags);
    if (mp3.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    // Both drawers are remembered as open, so the picture shows the dump and the tools beside the
    // panel.
    NSUserDefaultsExtensions::setObject(2, QString::fromLatin1(kQuickEditDataDumpDrawerStateKey));
    NSUserDefaultsExtensions::setObject(2, QString::fromLatin1(kQuickEditQuickToolsDrawerStateKey));
    auto document = Open(mp3);
    ASSERT_TRUE(document);
    EXPECT_EQ(Panel(document.get())->title->text(), QStringLiteral("夜に駆ける"));
    EXPECT_TRUE(document->ui()->textViewDataDump->toPlainText().startsWith(QStringLiteral("-- MP3Tag --")));
    document->showWindows();
    QApplication::processEvents();
    // An empty result means that no picture was saved.
    EXPECT_FALSE(SaveScreenshot(document->window(), QStringLiteral("QuickEditDocument")).isEmpty());
}

} // namespace
