// Choosers of files and folders. The programs use DialogFileChooser (QFileDialog); tests install a
// scripted one. An empty answer means the user cancelled. Code asks through
// FileChooser::sharedChooser(), never through a QFileDialog of its own.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

class QWidget;

class FileChooser
{
  public:
    virtual ~FileChooser() = default;

    // Existing files to open; `nameFilters` as QFileDialog takes them ("Images (*.png *.jpg)");
    // with `multiple` more than one may be chosen.
    virtual QStringList chooseFiles(QWidget* window, const QString& title, const QString& startFolder,
                                    const QStringList& nameFilters, bool multiple) = 0;
    // An existing folder.
    virtual QString chooseFolder(QWidget* window, const QString& title, const QString& startFolder) = 0;
    // Existing files and folders in one panel, several at once when `multiple`: files can be
    // chosen when `files` is set, folders when `folders` is. A chooser that does not answer it
    // itself asks chooseFiles (files, with or without folders) or chooseFolder (folders only).
    virtual QStringList chooseFilesAndFolders(QWidget* window, const QString& title, const QString& startFolder,
                                              bool files, bool folders, bool multiple);
    // A file to write, starting in `startFolder` with `suggestedName`.
    virtual QString chooseSaveFile(QWidget* window, const QString& title, const QString& startFolder,
                                   const QString& suggestedName) = 0;

    // The process-wide chooser; a DialogFileChooser until another is installed. Not owned;
    // nullptr restores the default.
    static FileChooser* sharedChooser();
    static void setSharedChooser(FileChooser* chooser);
};

class DialogFileChooser : public FileChooser
{
  public:
    QStringList chooseFiles(QWidget* window, const QString& title, const QString& startFolder,
                            const QStringList& nameFilters, bool multiple) override;
    QString chooseFolder(QWidget* window, const QString& title, const QString& startFolder) override;
    QString chooseSaveFile(QWidget* window, const QString& title, const QString& startFolder,
                           const QString& suggestedName) override;
    // Both kinds at once in a FilesAndFoldersDialog; one kind in Qt's own dialog.
    QStringList chooseFilesAndFolders(QWidget* window, const QString& title, const QString& startFolder, bool files,
                                      bool folders, bool multiple) override;
};

// The open panel that takes files and folders together. Qt's standard dialog has a mode for
// files and one for a folder, not for both: this is its non-native dialog in the files mode,
// whose Open takes the selected rows as they are, folders too (a double click still enters a
// folder), and the names typed in its name field. A typed name that names nothing (an empty
// quoted name and an unclosed quote among them) is told with Qt's not-found message through the
// Prompter, and Open takes nothing. chosenPaths() holds what Open took.
class FilesAndFoldersDialog : public QFileDialog
{
  public:
    FilesAndFoldersDialog(QWidget* parent, const QString& title, const QString& startFolder, bool multiple);
    const QStringList& chosenPaths() const { return chosen_; }
    void accept() override;

  private:
    QStringList chosen_;
};
