// QuickEditDocumentSubView: the editing panel of a Quick Edit document, one class per file format.
// The document talks to its panel only through the messages below and four controls it finds by
// name: the two tag-version pop-ups ("popupButtonIDv1", "popupButtonIDv2") and the two boxes it
// retitles for Ogg Vorbis and FLAC files ("groupBoxComments", "groupBoxDetails"). A panel that
// lacks one of them is simply skipped.
//
// The base holds what every format shares: a control for every tag field any format offers, found
// by object name once the panel's form is set up (bindOutlets); a form that lacks a control leaves
// it null and every step skips it. It loads a file into the controls, remembers each control's
// loaded value, highlights and tracks the user's changes (only user edits reach the tracking,
// never filling from a file), writes the changed controls back, and runs the field tools, the
// import of a tag-data export and the artwork search.
//
// Panels are made by class name ("SubViewMP3File", ...) from the registry below; a panel's size
// when made (its .ui size) is the size the window gives it.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <vector>

#include "tags/MediaFile.h"
#include "tags/mp3/ID3Frames.h"

class MediaFileImageView;
class MediaFileWrapper;
class QAbstractButton;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QSlider;
class QTabWidget;
class QTableView;
class ObjectTableDataSource;
class QuickEditDocument;

// The text of the data-dump drawer for a format without a dump.
inline constexpr char kNoDataDumpForFileTypeKey[] = "kNoDataDumpForFileTypeKey";

class QuickEditDocumentSubView : public QWidget
{
    Q_OBJECT

  public:
    explicit QuickEditDocumentSubView(QWidget* parent = nullptr);
    ~QuickEditDocumentSubView() override;

    virtual QString className() const { return QStringLiteral("QuickEditDocumentSubView"); }

    // After the panel was made, before it is placed; when it is replaced or the window closes.
    virtual void panelWillLoad() {}
    virtual void panelWillUnload() {}
    // Whether the window may grow in height and in width.
    virtual bool allowHeightChange() const { return false; }
    virtual bool allowWidthChange() const { return false; }
    // The text of the data-dump drawer.
    virtual QString getStringRepresentationOfMediaFileData(MediaFileWrapper* wrapper);
    // The panel marks its document edited through it (updateChangeCount 0 when a field differs
    // from the file, 2 when none does).
    virtual void setDocument(QuickEditDocument* document);
    QuickEditDocument* document() const;

    // Fills the controls from the file; false fails the load.
    virtual bool loadFile(MediaFileWrapper* wrapper);
    // Whether any control differs from the file.
    virtual bool isFileDirty() const;
    // May ask the user; false stops or skips the write.
    virtual bool OKToSaveFile() { return true; }
    // Writes the changed controls into the file and updates it; true when the update succeeded.
    virtual bool saveFile(MediaFileWrapper* wrapper);
    virtual bool revertToOriginal() { return true; }
    // Takes the controls' present values as the values to compare against.
    virtual void getCurrentControlValues();

    // The tool pop-ups.
    virtual void changeCaseForAllFieldsWithType(int caseType);
    virtual void swapFieldsWithType(int swapType);
    virtual void rearrangeArticlesForAllFields();
    // Fills fields from a tag-data export dictionary.
    virtual void setDataFromDictionary(const QVariantMap& dictionary);
    // Change tracking of a pop-up, the slider, a check box or the genre box (the sender).
    virtual void miscControlChanged(QObject* sender);
    QWidget* getFirstResponder() const;

    // Change tracking of a text control, the lyrics view, the genre list and the artwork view.
    void textFieldDidChange(QObject* field);
    void textDidChange(QObject* textView);
    void comboBoxSelectionDidChange(QObject* comboBox);
    void imageChangedAction(QObject* sender);
    void searchForItemPopupChanged(QObject* sender);

    // The artwork search: the sheet with the artist and album as search words; its end calls
    // artworkSelectionDidEndSelector with the chosen image file (empty: nothing chosen).
    void findArtworkOnInternet(QObject* sender);
    Q_INVOKABLE void artworkSelectionDidEndSelector(QObject* sheet, const QString& imagePath);
    // The artwork actions of the panels that edit artwork: remove the cover; choose an image file.
    void deleteArtwork(QObject* sender);
    void changeImage(QObject* sender);
    // The chooser's end: a non-zero code with a file loads it as the cover; a file that is no
    // readable image beeps and changes nothing.
    void changePanelDidEnd(const QStringList& fileNames, int returnCode);

    bool isATextFieldDirty();
    void updateDocumentDirtyState();
    void clearAllControls();
    void enableAllControls();
    void clearLastContentStrings();

    // The four controls the document reaches; nullptr when the panel has none.
    QComboBox* popupButtonIDv1() const;
    QComboBox* popupButtonIDv2() const;
    QGroupBox* groupBoxComments() const;
    QGroupBox* groupBoxDetails() const;

    // The change flags and remembered values (tests and subclasses read them).
    bool lyricsDirty() const { return lyricsDirty_; }
    bool artwork1IsDirty() const { return artwork1IsDirty_; }
    bool miscControlDirty() const { return miscControlDirty_; }
    bool textFieldDirty() const { return textFieldDirty_; }
    // The remembered text of the control with this object name; null when there is none.
    QString lastContentsOf(const QString& objectName) const;
    QString lastContentsLyrics() const { return lastContentsLyrics_; }
    int lastContentsRelativeVolume() const { return lastContentsRelativeVolume_; }
    const MP3RelativeVolumeAdjustment& relativeVolume() const { return relativeVolume_; }
    MediaFileImageView* imageViewArtwork1() const;

  protected:
    // Finds the controls by object name and wires the user-edit signals; the subclasses call it
    // once their form is set up.
    void bindOutlets();
    // The relative-volume record of the file onto the slider (the MP3 and IFF panels).
    void loadRelativeVolume(MediaFileRef file);
    // Tab memory: the tab whose page has the stored object name is selected (false when the key
    // holds a name no page has); the selected page's name is stored.
    static bool restoreTabSelection(QTabWidget* tabs, const char* key);
    static void storeTabSelection(QTabWidget* tabs, const char* key);
    // The read-only tables of the panels that only show data: a two-column data source (column
    // identifiers and titles) set into the table, whose header clicks go to `clicked`.
    ObjectTableDataSource* attachReadOnlyTable(QTableView* table, const QStringList& columns, const QStringList& titles,
                                               std::function<void(int)> clicked);
    // Sorts the rows by the clicked column's identifier and shows them.
    static void sortTableByClickedColumn(ObjectTableDataSource* source, int column);

    MP3RelativeVolumeAdjustment relativeVolume_{};
    int lastContentsRelativeVolume_ = 0;

    // Programmatic changes (load, tools, import) do not count as user edits while one lives.
    class Quiet
    {
      public:
        explicit Quiet(QuickEditDocumentSubView* panel) : panel_(panel) { ++panel_->quiet_; }
        ~Quiet() { --panel_->quiet_; }
        Quiet(const Quiet&) = delete;
        Quiet& operator=(const Quiet&) = delete;

      private:
        QuickEditDocumentSubView* panel_;
    };

  private:
    struct TextControl {
        const char* outlet;
        MediaFileDataID dataID;
        int kind; // 0 string, 1 integer, 2 float
        QPointer<QWidget> control;
        QString lastContents;
    };
    TextControl* textControl(MediaFileDataID dataID);
    QWidget* textWidget(MediaFileDataID dataID) { return textControl(dataID) ? textControl(dataID)->control : nullptr; }
    void setText(MediaFileDataID dataID, const QString& text);
    QString text(MediaFileDataID dataID);
    void setImportedArtwork(const QByteArray& data);

    QPointer<QuickEditDocument> document_;
    std::vector<TextControl> textControls_;
    QPointer<QComboBox> comboBoxGenre_;
    QPointer<QAbstractButton> checkBoxCompilation_;
    QPointer<QAbstractButton> checkBoxPodcast_;
    QPointer<MediaFileImageView> imageViewArtwork1_;
    QPointer<MediaFileImageView> imageViewArtwork2_;
    QPointer<MediaFileImageView> imageViewArtwork3_;
    QPointer<QComboBox> popUpButtonVideoKind_;
    QPointer<QPlainTextEdit> textViewLyrics_;
    QPointer<QSlider> sliderRelativeVolume_;
    QPointer<QComboBox> popupButtonIDv2_;
    QPointer<QComboBox> popupButtonIDv1_;
    std::vector<QPointer<QWidget>> infoFields_;

    QString lastContentsLyrics_;
    int lastContentsVideoKind_ = 0;
    bool lastContentsIsPodcast_ = false;
    bool lastContentsIsCompilation_ = false;
    bool artwork1IsDirty_ = false;
    bool lyricsDirty_ = false;
    bool miscControlDirty_ = false;
    bool textFieldDirty_ = false;
    int originalVers1TagPopupIndex_ = 0;
    int originalVers2TagPopupIndex_ = 0;
    int quiet_ = 0;
};

// The panel classes by name. The panel classes register themselves at start-up; tests register
// their own.
class QuickEditPanelRegistry
{
  public:
    using Factory = std::function<QuickEditDocumentSubView*()>;
    // An empty factory removes the class.
    static void registerPanel(const QString& className, Factory factory);
    // A new panel of the class; nullptr for a class that is not registered or made none.
    static QuickEditDocumentSubView* makePanel(const QString& className);
    static void removeAllPanels();
};

// Registers the seven format panels (SubViewMP3File, ...).
void InstallQuickEditPanels();
