#include "desktop/FileChooser.h"

#include "desktop/Prompter.h"
#include "engine/NativePaths.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>

#include <atomic>

namespace
{

std::atomic<FileChooser*> gChooser{nullptr};

// A name in the name field of an open panel: the name, the text as typed (for a message) and
// whether it is whole.
struct TypedName {
    QString text;
    QString shown;
    bool whole;
};

// The names in the name field as Qt's panel reads them: the whole text, or, when it holds quotes,
// each quoted name ("a.mp3" "b.mp3"). An empty quoted name (which Qt's panel reads as its own
// folder) and one whose quote is not closed are not whole, nor is text outside the quotes (which
// Qt's panel drops).
QList<TypedName> TypedNames(const QString& text)
{
    QList<TypedName> names;
    if (!text.contains(QLatin1Char('"'))) {
        if (!text.isEmpty())
            names.append({text, text, true});
        return names;
    }
    const QStringList tokens = text.split(QLatin1Char('"'));
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString& token = tokens[i];
        if (i % 2 == 0) {
            if (!token.trimmed().isEmpty())
                names.append({token, token.trimmed(), false});
            continue;
        }
        const bool closed = i + 1 < tokens.size();
        const bool whole = closed && !token.isEmpty();
        // A whole name is told as it is, another as it was typed, quotes and all.
        const QString typed = QLatin1Char('"') + token + (closed ? QStringLiteral("\"") : QString());
        names.append({token, whole ? token : typed, whole});
    }
    return names;
}

// The path a typed name stands for: an absolute name as it is, else below the shown folder; a
// leading "~" that names nothing there is the home folder, as in Qt's panel.
QString PathOfTypedName(const QString& folder, const QString& name)
{
    const QDir shown(folder);
    QString path = name;
    if ((path == QLatin1String("~") || path.startsWith(QLatin1String("~/"))) && !PathExists(shown.filePath(path)))
        path = QDir::homePath() + path.mid(1);
    return QDir::cleanPath(shown.absoluteFilePath(path));
}

} // namespace

FileChooser* FileChooser::sharedChooser()
{
    if (FileChooser* installed = gChooser.load())
        return installed;
    static DialogFileChooser standard;
    return &standard;
}

void FileChooser::setSharedChooser(FileChooser* chooser)
{
    gChooser = chooser;
}

QStringList DialogFileChooser::chooseFiles(QWidget* window, const QString& title, const QString& startFolder,
                                           const QStringList& nameFilters, bool multiple)
{
    QFileDialog dialog(window, title, startFolder);
    dialog.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!nameFilters.isEmpty())
        dialog.setNameFilters(nameFilters);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

QStringList FileChooser::chooseFilesAndFolders(QWidget* window, const QString& title, const QString& startFolder,
                                               bool files, bool folders, bool multiple)
{
    if (files)
        return chooseFiles(window, title, startFolder, {}, multiple);
    if (!folders)
        return {};
    const QString folder = chooseFolder(window, title, startFolder);
    return folder.isEmpty() ? QStringList() : QStringList{folder};
}

QStringList DialogFileChooser::chooseFilesAndFolders(QWidget* window, const QString& title, const QString& startFolder,
                                                     bool files, bool folders, bool multiple)
{
    if (!files || !folders)
        return FileChooser::chooseFilesAndFolders(window, title, startFolder, files, folders, multiple);
    FilesAndFoldersDialog dialog(window, title, startFolder, multiple);
    dialog.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.chosenPaths();
}

FilesAndFoldersDialog::FilesAndFoldersDialog(QWidget* parent, const QString& title, const QString& startFolder,
                                             bool multiple)
    : QFileDialog(parent, title, startFolder)
{
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
}

void FilesAndFoldersDialog::accept()
{
    // The selected rows of the shown folder, folders included (Qt's panel leaves folders out of
    // its name field, and its own Open would enter a folder instead of taking it). The panel also
    // marks its own folder selected for an empty name, which is not a row and is passed over.
    QStringList paths;
    const auto take = [&paths](const QString& path) {
        if (!paths.contains(path))
            paths.append(path);
    };
    const auto* view = findChild<QListView*>(QStringLiteral("listView"));
    if (view && view->selectionModel()) {
        for (const QModelIndex& index : view->selectionModel()->selectedRows())
            if (index.parent() == view->rootIndex())
                take(index.data(QFileSystemModel::FilePathRole).toString());
    }
    // Every name in the name field must name a file or folder that exists; else the panel says
    // which, as Qt's panel does, and takes nothing.
    const auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString folder = directory().absolutePath();
    for (const TypedName& name : TypedNames(field ? field->text() : QString())) {
        const QString path = name.whole ? PathOfTypedName(folder, name.text) : QString();
        if (path.isEmpty() || !PathExists(path)) {
            Prompter::sharedPrompter()->runAlert(
                this,
                QFileDialog::tr("%1\nFile not found.\nPlease verify the correct file name was given.").arg(name.shown),
                QString(), QString(), QString(), QString());
            return;
        }
        take(path);
    }
    if (paths.isEmpty())
        return;
    chosen_ = paths;
    QDialog::accept();
}

QString DialogFileChooser::chooseFolder(QWidget* window, const QString& title, const QString& startFolder)
{
    QFileDialog dialog(window, title, startFolder);
    dialog.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString DialogFileChooser::chooseSaveFile(QWidget* window, const QString& title, const QString& startFolder,
                                          const QString& suggestedName)
{
    QFileDialog dialog(window, title, startFolder.isEmpty() ? QDir::homePath() : startFolder);
    dialog.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!suggestedName.isEmpty())
        dialog.selectFile(suggestedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
