/*
 * Carries a file from opening to closing as one document with one window, and keeps the list of
 * such documents. Opening reads the file first, then sets name and type, lists the document and
 * builds its window, so a refused read leaves neither a window nor a list entry. The window's
 * close button goes through closeEvent and may ask about unsaved changes, while close() asks
 * nothing. Both end in windowClosing, which marks the document closed and takes it off the list
 * one event loop turn later.
 */
#include "app/shell/Document.h"
#include "app/shell/MainMenu.h"

#include "desktop/Geometry.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/Prompter.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QTimer>

DocumentWindow::DocumentWindow(Document* document) : QWidget(nullptr), document_(document) {}

void DocumentWindow::closeEvent(QCloseEvent* event)
{
    // A document already closed through close() must not be asked again, so its window just goes.
    if (!document_ || document_->isClosed()) {
        event->accept();
        return;
    }
    if (!document_->canCloseDocument()) {
        event->ignore();
        return;
    }
    event->accept();
    document_->windowClosing();
}

Document::Document() = default;

Document::~Document()
{
    // The window has no parent to free it. The QPointer is null if the window was destroyed
    // earlier, and deleting null does nothing.
    delete window_.data();
}

QString Document::displayName() const
{
    // A path ending in a slash has no last component: "/music/a.mp3" gives "a.mp3", but "/music/"
    // gives the whole "/music/".
    const QString name = QFileInfo(fileName_).fileName();
    return name.isEmpty() ? fileName_ : name;
}

void Document::setFileName(const QString& fileName)
{
    fileName_ = fileName;
    if (window_)
        window_->setWindowTitle(displayName());
}

void Document::updateChangeCount(ChangeType change)
{
    // The count is signed, and anything but 0 means edited. Two edits and a save give 0; undoing
    // one edit then gives -1, which counts as edited because the file still holds both.
    switch (change) {
    case kChangeDone:
        ++changeCount_;
        break;
    case kChangeUndone:
        --changeCount_;
        break;
    case kChangeCleared:
        changeCount_ = 0;
        break;
    }
}

void Document::saveDocument(QObject*)
{
    if (writeToFile(fileName_, fileType_))
        updateChangeCount(kChangeCleared);
}

void Document::revertDocumentToSaved(QObject*)
{
    // An unedited document is read again without a question. Only the first button, answer 1, goes
    // on.
    if (isDocumentEdited()) {
        const int answer = Prompter::sharedPrompter()->runAlert(
            window_, LocalizedString("kRevertChangesTitleKey"), LocalizedString("kRevertChangesExplanationKey"),
            LocalizedString("kRevertKey"), LocalizedString("kCancelKey"), QString());
        if (answer != 1)
            return;
    }
    revertToSavedFromFile(fileName_, fileType_);
}

bool Document::revertToSavedFromFile(const QString& path, const QString& type)
{
    // A failed read leaves the change count alone, so an edited document still counts as edited.
    if (!readFromFile(path, type))
        return false;
    updateChangeCount(kChangeCleared);
    return true;
}

void Document::makeWindowControllers()
{
    if (window_)
        return;
    window_ = makeWindow();
    if (!window_)
        return;
    // The main menu, as every window of the program has it (its Save, Revert and Play items act
    // on this document).
    MainMenu::installMenuBar(window_);
    // When a file is opened, setFileName runs before there is a window, so the title is set here.
    // The hook comes last and finds the window with its menu and title.
    window_->setWindowTitle(displayName());
    windowControllerDidLoadNib();
}

void Document::showWindows()
{
    if (!window_ || closed_)
        return;
    // A window already visible keeps its place; only a hidden one is placed anew.
    if (!window_->isVisible()) {
        // One step past the last shown window of another document; the first at the screen's top
        // left.
        QList<QWidget*> others;
        for (const auto& document : DocumentController::sharedDocumentController()->documents())
            if (document.get() != this && !document->isClosed())
                others << document->window();
        CascadeWindowForShowing(window_, others, true);
        PlaceWindowOnScreenForShowing(window_);
    }
    BringWindowToFront(window_);
}

void Document::close()
{
    if (closed_)
        return;
    // hide() sends no close event, so closeEvent and its question are never reached this way.
    windowClosing();
    if (window_)
        window_->hide();
}

bool Document::canCloseDocument()
{
    if (!isDocumentEdited())
        return true;
    // The question stands over its own document, which comes forward first: at quit the documents
    // are asked one after another, whichever window was in front.
    showWindows();
    const int answer = Prompter::sharedPrompter()->runAlert(
        window_, LocalizedString("kSaveChangesTitleKey"), LocalizedString("kSaveChangesExplanationKey"),
        LocalizedString("kSaveKey"), LocalizedString("kDontSaveKey"), LocalizedString("kCancelKey"));
    if (answer == 1) {
        // The document architecture's own save: the write methods, without the save command's
        // questions. A save that did not happen keeps the window (the document has said why),
        // also when the user chose to read the file again instead.
        if (!writeToFile(fileName_, fileType_))
            return false;
        updateChangeCount(kChangeCleared);
        return true;
    }
    // Answer 0 is Don't Save: the window may close and the edits are dropped. Any other answer
    // keeps it open.
    return answer == 0;
}

void Document::windowClosing()
{
    if (closed_)
        return;
    // Set before the hook runs, so a hook that calls close() returns at once instead of closing
    // twice.
    closed_ = true;
    windowWillClose();
    // The document leaves the list (and may be freed) once the closing event has ended.
    DocumentController* controller = DocumentController::sharedDocumentController();
    // Removal can delete the window while its closeEvent is still on the stack, hence the zero
    // timer. The captured pointer is only compared with the list's entries, so a list emptied in
    // the meantime simply gives no match.
    QTimer::singleShot(0, controller, [controller, self = this]() { controller->removeDocument(self); });
}

DocumentController* DocumentController::sharedDocumentController()
{
    static DocumentController* controller = new DocumentController;
    return controller;
}

std::shared_ptr<Document> DocumentController::documentForFileName(const QString& path) const
{
    // Both sides are made absolute, so a relative path finds a document opened by its full path.
    // Links are not resolved, and documents with an empty or blank file name never match.
    const QString wanted = QFileInfo(path).absoluteFilePath();
    for (const auto& document : documents_)
        if (!document->isClosed() && !document->fileName().trimmed().isEmpty() &&
            QFileInfo(document->fileName()).absoluteFilePath() == wanted)
            return document;
    return nullptr;
}

std::shared_ptr<Document> DocumentController::openDocumentWithContentsOfFile(const QString& path, bool display)
{
    if (auto open = documentForFileName(path)) {
        if (display)
            open->showWindows();
        return open;
    }
    if (!factory_)
        return nullptr;
    std::shared_ptr<Document> document = factory_();
    if (!document)
        return nullptr;
    // The type is what follows the last dot: "mp3" for "song.mp3", empty for "README". The name
    // and type are set only after the read, so readFromFile has to work from its arguments.
    const QString type = QFileInfo(path).suffix();
    if (!document->readFromFile(path, type)) {
        Prompter::sharedPrompter()->runAlert(nullptr, LocalizedString("kOpeningFileErrorTitleKey"),
                                             LocalizedString("kOpeningFileErrorExplanationKey"),
                                             LocalizedString("kOKKey"), QString(), QString());
        return nullptr;
    }
    document->setFileName(path);
    document->setFileType(type);
    addDocument(document);
    document->makeWindowControllers();
    if (display)
        document->showWindows();
    return document;
}

std::shared_ptr<Document> DocumentController::openUntitledDocument(bool display)
{
    if (!factory_)
        return nullptr;
    std::shared_ptr<Document> document = factory_();
    if (!document)
        return nullptr;
    addDocument(document);
    document->makeWindowControllers();
    if (display)
        document->showWindows();
    return document;
}

void DocumentController::addDocument(const std::shared_ptr<Document>& document)
{
    if (document && !documents_.contains(document))
        documents_.append(document);
}

void DocumentController::removeDocument(Document* document)
{
    for (qsizetype i = 0; i < documents_.size(); ++i)
        if (documents_[i].get() == document) {
            // Freed after the list no longer holds it, so that its destructor sees a sound list.
            std::shared_ptr<Document> keep = documents_.takeAt(i);
            keep.reset();
            return;
        }
}

bool DocumentController::reviewUnsavedDocumentsBeforeQuit()
{
    // The copy keeps the documents alive and the loop steady if the list changes during a
    // question. The first refusal ends the review, but documents saved before it stay saved.
    const auto documents = documents_;
    for (const auto& document : documents)
        if (!document->isClosed() && !document->canCloseDocument())
            return false;
    return true;
}

bool DocumentController::hasVisibleDocuments() const
{
    for (const auto& document : documents_)
        if (!document->isClosed() && document->window() && document->window()->isVisible())
            return true;
    return false;
}

void DocumentController::closeAllDocuments()
{
    // close() only schedules the removal, so the list is cleared here without waiting for the
    // event loop. The documents are freed when this copy goes, unless held elsewhere.
    const auto documents = documents_;
    for (const auto& document : documents)
        document->close();
    documents_.clear();
}
