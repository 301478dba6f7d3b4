#include "desktop/FileChooser.h"

#include "engine/NativePaths.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <atomic>

namespace
{

std::atomic<FileChooser*> gChooser{nullptr};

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
    // The dialog's selection holds the selected rows, folders included (its own Open would
    // enter a folder instead of taking it); with none selected, the typed names.
    QStringList paths;
    for (const QString& path : selectedFiles())
        if (PathExists(path))
            paths.append(path);
    if (paths.isEmpty()) {
        QFileDialog::accept();
        return;
    }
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
