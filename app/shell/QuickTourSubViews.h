// The pages of the quick tour: one per main window of the application, most with a button that
// opens the window described. Each page's title is the localized text of its key.
#pragma once

#include "app/shell/SetupAssistant.h"

#include <QButtonGroup>
#include <QPointer>

// The introduction: its options (row 0 takes the tour, row 1 skips it) decide, when the page is
// left, whether the tour goes on.
class QuickTourSubViewIntroduction : public SetupAssistantSubView
{
    Q_OBJECT
  public:
    using SetupAssistantSubView::SetupAssistantSubView;
    QString getName() const override;
    bool subViewWillBeAdded(SetupAssistant* assistant) override;
    void subViewRemoved(SetupAssistant* assistant) override;
    void awakeFromNib() override;
    QButtonGroup* optionsMatrix() const { return _optionsMatrix; }

  private:
    QPointer<QButtonGroup> _optionsMatrix;
};

class QuickTourSubViewQuickEdit : public SetupAssistantSubView
{
    Q_OBJECT
  public:
    using SetupAssistantSubView::SetupAssistantSubView;
    QString getName() const override;
    bool subViewWillBeAdded(SetupAssistant* assistant) override;
    void awakeFromNib() override;
    void openQuickEditWindowButtonClicked(QObject* sender);
};

class QuickTourSubViewArtwork : public SetupAssistantSubView
{
    Q_OBJECT
  public:
    using SetupAssistantSubView::SetupAssistantSubView;
    QString getName() const override;
    bool subViewWillBeAdded(SetupAssistant* assistant) override;
    void awakeFromNib() override;
    // Opens the artwork search on the sample artist and starts the search at once.
    void openArtworkSearchWindowButtonClicked(QObject* sender);
    void openArtworkFoldersAndMoreWindowButtonClicked(QObject* sender);
};

class QuickTourSubViewCataloging : public SetupAssistantSubView
{
    Q_OBJECT
  public:
    using SetupAssistantSubView::SetupAssistantSubView;
    QString getName() const override;
    void awakeFromNib() override;
    void openToolWindowButtonClicked(QObject* sender);
};

class QuickTourSubViewFilenames : public SetupAssistantSubView
{
    Q_OBJECT
  public:
    using SetupAssistantSubView::SetupAssistantSubView;
    QString getName() const override;
    void awakeFromNib() override;
    void openFileRenamerToolWindowButtonClicked(QObject* sender);
    void openConvertFilenamesToolWindowButtonClicked(QObject* sender);
};

class QuickTourSubViewOrganizer : public SetupAssistantSubView
{
    Q_OBJECT
  public:
    using SetupAssistantSubView::SetupAssistantSubView;
    QString getName() const override;
    void awakeFromNib() override;
    void openToolWindowButtonClicked(QObject* sender);
};

class QuickTourSubViewScrubber : public SetupAssistantSubView
{
    Q_OBJECT
  public:
    using SetupAssistantSubView::SetupAssistantSubView;
    QString getName() const override;
    void awakeFromNib() override;
    void openToolWindowButtonClicked(QObject* sender);
};

// The conclusion: a move forward from it closes the tour; its link button opens the project's
// home page (the button's "alternateTitle" property; the button is hidden without one).
class QuickTourSubViewConclusion : public SetupAssistantSubView
{
    Q_OBJECT
  public:
    using SetupAssistantSubView::SetupAssistantSubView;
    QString getName() const override;
    bool subViewWillBeAdded(SetupAssistant* assistant) override;
    bool canRemoveSubView(SetupAssistant* assistant, int direction) override;
    void awakeFromNib() override;
    void goToURLButtonClicked(QObject* sender);
};

// The artist whose covers the artwork page's demonstration searches for.
inline constexpr char kQuickTourSampleArtist[] = "Miles Davis";
