// Document and DocumentController: the document architecture of the desktop application. A
// document holds one file (its file name), one window, and a change count that says whether it
// has unsaved edits; the controller opens documents from files (one per file), keeps the list of
// open documents and asks about unsaved ones before the program quits.
//
// Subclasses build their window (makeWindow), read the file they are opened with (readFromFile)
// and write it back (writeToFile); the window's close button asks about unsaved changes.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class Document;

// The window of a document: its close button asks the document first.
class DocumentWindow : public QWidget
{
    Q_OBJECT
  public:
    explicit DocumentWindow(Document* document);
    Document* document() const { return document_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    Document* document_;
};

class Document : public QObject, public std::enable_shared_from_this<Document>
{
    Q_OBJECT

  public:
    // Change kinds of updateChangeCount.
    enum ChangeType { kChangeDone = 0, kChangeUndone = 1, kChangeCleared = 2 };

    Document();
    ~Document() override;
    virtual QString className() const { return QStringLiteral("Document"); }
    virtual QString windowNibName() const = 0;

    QString fileName() const { return fileName_; }
    // The window's title shows the file's name (" " shows a blank title).
    void setFileName(const QString& fileName);
    QString fileType() const { return fileType_; }
    void setFileType(const QString& type) { fileType_ = type; }

    // Reads the file the document is opened with; false refuses the open.
    virtual bool readFromFile(const QString& path, const QString& type) = 0;
    // Writes the document to the file; the save command's work.
    virtual bool writeToFile(const QString& path, const QString& type) = 0;

    void updateChangeCount(ChangeType change);
    bool isDocumentEdited() const { return changeCount_ != 0; }

    // The save command: writeToFile with the document's own file; on success the change count is
    // cleared.
    virtual void saveDocument(QObject* sender);
    // Reverts to the file on disk through revertToSavedFromFile. An edited document asks first
    // (Revert, Cancel), since its changes go; it never offers to save them.
    void revertDocumentToSaved(QObject* sender);
    // Reads the file again; the document is clean once it has been read.
    virtual bool revertToSavedFromFile(const QString& path, const QString& type);

    // The main menu's document items (tags 101 save, 102 revert, 103 play): whether the item is
    // enabled, `inherited` being what the document architecture alone would say, and the item's
    // work. A document without a player answers the play item with the inherited state and does
    // nothing.
    virtual bool validateMenuItem(int /*tag*/, bool inherited) const { return inherited; }
    virtual void play() {}

    // Builds the window (once) and tells windowControllerDidLoadNib.
    void makeWindowControllers();
    QWidget* window() const { return window_; }
    // Shows the window (placed on the screen the first time, brought back from the task bar),
    // raised and activated.
    void showWindows();
    // Closes the window (without a question) and leaves the controller's list.
    virtual void close();
    bool isClosed() const { return closed_; }
    // Asked when the user closes the window and at quit: an edited document brings its window
    // forward (shown, raised and activated) and asks to save (Save, Don't Save, Cancel) over it;
    // false keeps the window open.
    bool canCloseDocument();

  protected:
    // The document's window, parented to nothing; the document owns it.
    virtual DocumentWindow* makeWindow() = 0;
    virtual void windowControllerDidLoadNib() {}
    // The window is about to close.
    virtual void windowWillClose() {}
    // The title of a file name: its last path component.
    virtual QString displayName() const;

  private:
    friend class DocumentWindow;
    void windowClosing();

    QString fileName_;
    QString fileType_;
    int changeCount_ = 0;
    QPointer<DocumentWindow> window_;
    bool closed_ = false;
};

class DocumentController : public QObject
{
    Q_OBJECT

  public:
    static DocumentController* sharedDocumentController();

    using DocumentFactory = std::function<std::shared_ptr<Document>()>;
    // The document class the controller makes.
    void setDocumentFactory(DocumentFactory factory) { factory_ = std::move(factory); }

    // The open document of the file brought forward, else a new document read from it (a refused
    // read shows the opening error and gives null); with `display` its window shows.
    std::shared_ptr<Document> openDocumentWithContentsOfFile(const QString& path, bool display);
    // A new document without a file.
    std::shared_ptr<Document> openUntitledDocument(bool display);

    const QList<std::shared_ptr<Document>>& documents() const { return documents_; }
    std::shared_ptr<Document> documentForFileName(const QString& path) const;
    void addDocument(const std::shared_ptr<Document>& document);
    void removeDocument(Document* document);

    // Asks each edited document whether to save it; false when the user cancels.
    bool reviewUnsavedDocumentsBeforeQuit();
    bool hasVisibleDocuments() const;
    // Closes every document without questions (the program's end, tests).
    void closeAllDocuments();

  private:
    DocumentController() = default;
    DocumentFactory factory_;
    QList<std::shared_ptr<Document>> documents_;
};
