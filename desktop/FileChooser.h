// Choosers of files and folders. The programs use DialogFileChooser (QFileDialog); tests install a
// scripted one. An empty answer means the user cancelled. Code asks through
// FileChooser::sharedChooser(), never through a QFileDialog of its own.
#pragma once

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
};
