// Questions to the user: an alert shown on a window, whose answer the asking code reads at once.
// Answers: 1 the default button, 0 the alternate button, -1 the other button.
//
// The programs use MessageBoxPrompter (a window-modal QMessageBox); tests install a scripted one.
// Code asks through Prompter::sharedPrompter(), never through a QMessageBox of its own.
#pragma once

#include <QString>

class QWidget;

class Prompter
{
  public:
    enum Style { kStyleWarning = 0, kStyleInformational = 1, kStyleCritical = 2 };

    virtual ~Prompter() = default;

    // Shows `title` and `text` with up to three buttons (an empty button title leaves the button
    // out; with none at all there is one "OK" default button) and answers 1, 0 or -1.
    virtual int runAlert(QWidget* window, const QString& title, const QString& text, const QString& defaultButton,
                         const QString& alternateButton, const QString& otherButton, Style style = kStyleWarning) = 0;

    // The answer of the Escape key and of closing the question: the button titled Cancel (the
    // string table's text), else the alternate button, else the other, else the default. A save
    // question (Save, Don't Save, Cancel) so never ends in "Don't Save" by a key.
    static int cancelAnswer(const QString& defaultButton, const QString& alternateButton, const QString& otherButton);

    // The title of a question's own window: that of the window it stands over (a document's is
    // its file's name), so that questions asked one after another over several windows tell
    // which one each is about; the application's name for a question without a window.
    static QString questionWindowTitle(QWidget* window);

    // The process-wide prompter; a MessageBoxPrompter until another is installed. Not owned;
    // nullptr restores the default.
    static Prompter* sharedPrompter();
    static void setSharedPrompter(Prompter* prompter);
};

class MessageBoxPrompter : public Prompter
{
  public:
    int runAlert(QWidget* window, const QString& title, const QString& text, const QString& defaultButton,
                 const QString& alternateButton, const QString& otherButton, Style style) override;
};
