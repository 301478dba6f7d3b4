#include "desktop/FileChooser.h"

#include <QDir>
#include <QFileDialog>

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
