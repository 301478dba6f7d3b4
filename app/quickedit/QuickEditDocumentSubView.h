// QuickEditDocumentSubView: the editing panel of a Quick Edit document, one class per file format.
// The document talks to its panel only through the messages below and four controls it finds by
// name: the two tag-version pop-ups ("popupButtonIDv1", "popupButtonIDv2") and the two boxes it
// retitles for Ogg Vorbis and FLAC files ("groupBoxComments", "groupBoxDetails"). A panel that
// lacks one of them is simply skipped.
//
// Panels are made by class name ("SubViewMP3File", ...) from the registry below; a panel's size
// when made (its .ui size) is the size the window gives it.
#pragma once

#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class MediaFileWrapper;
class QComboBox;
class QGroupBox;
class QuickEditDocument;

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
    virtual void setDocument(QuickEditDocument* document) { document_ = document; }
    QuickEditDocument* document() const { return document_; }

    // Fills the controls from the file; false fails the load.
    virtual bool loadFile(MediaFileWrapper* wrapper) = 0;
    // Whether any control differs from the file.
    virtual bool isFileDirty() const = 0;
    // May ask the user; false stops or skips the write.
    virtual bool OKToSaveFile() { return true; }
    // Writes the changed controls into the file.
    virtual bool saveFile(MediaFileWrapper* wrapper) = 0;
    // Takes the reloaded values as the values to compare against.
    virtual void getCurrentControlValues() {}

    // The tool pop-ups.
    virtual void changeCaseForAllFieldsWithType(int) {}
    virtual void swapFieldsWithType(int) {}
    virtual void rearrangeArticlesForAllFields() {}
    // Fills fields from a tag-data export dictionary.
    virtual void setDataFromDictionary(const QVariantMap&) {}
    // Re-evaluates the state that depends on a pop-up or check box.
    virtual void miscControlChanged(QObject*) {}

    // The four controls the document reaches; nullptr when the panel has none.
    QComboBox* popupButtonIDv1() const;
    QComboBox* popupButtonIDv2() const;
    QGroupBox* groupBoxComments() const;
    QGroupBox* groupBoxDetails() const;

  private:
    QuickEditDocument* document_ = nullptr;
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
