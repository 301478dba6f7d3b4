// A multi-page assistant window: a page area, the page's name, Continue and Go Back. Each page is
// a SetupAssistantSubView that names its next and previous page, may refuse to be left, and is
// told when it is shown and removed. The assistant keeps a back stack of the pages left by moving
// forward, a dictionary the pages share, and passes key presses, mouse clicks and the system's
// sleep and wake on to the page shown.
//
// The pages are made with the window (widgets of its .ui file, kept in a hidden "pageStore"
// widget until shown); their next and previous pages are the object names in their dynamic
// properties "nextSubView" and "previousSubView" (and "nextSubViewAlt1".."5",
// "previousSubViewAlt1".."5"), resolved when the window loads. The assistant keeps itself alive
// while its window is open and lets go of itself when the window closes.
//
// GUI thread only.
#pragma once

#include "app/shell/KorvaneWindowController.h"

#include <QAbstractButton>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

class QKeyEvent;
class QMouseEvent;
class SetupAssistant;

class SetupAssistantSubView : public QWidget
{
    Q_OBJECT
  public:
    explicit SetupAssistantSubView(QWidget* parent = nullptr);

    virtual QString getName() const;
    virtual SetupAssistantSubView* getNextSubView() const { return mNextSubView; }
    virtual SetupAssistantSubView* getPreviousSubView() const { return mPreviousSubView; }
    virtual bool continueButtonEnabled() const { return true; }
    virtual bool goBackButtonEnabled() const { return true; }
    // direction: 1 forward, -1 back, 0 a jump to a given page.
    virtual bool canRemoveSubView(SetupAssistant* assistant, int direction);
    virtual bool subViewWillBeAdded(SetupAssistant* assistant);
    virtual void subViewAdded(SetupAssistant* assistant);
    virtual void subViewRemoved(SetupAssistant* assistant);
    void setSetupAssistant(SetupAssistant* assistant) { mAssistant = assistant; }
    SetupAssistant* getSetupAssistant() const { return mAssistant; }
    virtual void keyDownOccurred(QKeyEvent* event);
    virtual void mouseDownOccurred(QMouseEvent* event);
    virtual void setArgument(const char* argument);
    virtual void systemWillSleep() {}
    virtual void systemHasPoweredOn() {}

    // Called once the window that holds the page is made: finds the page's own controls.
    virtual void awakeFromNib() {}

    // The page outlets, resolved by the assistant from the page's properties.
    SetupAssistantSubView* mNextSubView = nullptr;
    SetupAssistantSubView* mPreviousSubView = nullptr;
    SetupAssistantSubView* mNextSubViewAlt[5] = {};
    SetupAssistantSubView* mPreviousSubViewAlt[5] = {};

  protected:
    SetupAssistant* mAssistant = nullptr;
};

class SetupAssistant : public KorvaneWindowController
{
  public:
    static std::shared_ptr<SetupAssistant> make();
    ~SetupAssistant() override;
    QString className() const override { return QStringLiteral("SetupAssistant"); }
    QString windowNibName() const override { return QStringLiteral("AssistantWindowController"); }
    bool wantsMenuBar() const override { return false; }

    SetupAssistantSubView* initialSubView() const { return mInitialSubView; }
    SetupAssistantSubView* getCurrentSubPanel() const { return mCurrentSubView; }
    SetupAssistantSubView* getPreviousSubViewForCurrentView() const;
    // The back stack, oldest first.
    QList<SetupAssistantSubView*> visitedSubViews() const;
    // A page of the window by object name (null when there is none).
    SetupAssistantSubView* subViewNamed(const QString& name);

    QVariantMap& getSharedGlobalData() { return mGlobalSharedData; }
    // False for a null key; an invalid value removes the key, any other is stored.
    bool addItemToSharedData(const QVariant& object, const QString& key);
    bool removeItemFromSharedDataForKey(const QString& key);
    QVariant getItemFromSharedDataForKey(const QString& key) const;

    // page: the target (null: the next or previous page by direction); direction 1 forward,
    // -1 back, 0 a jump.
    void switchToSubView(SetupAssistantSubView* page, int direction);
    void goToNextSubView();
    void goToPreviousSubView();
    void goToInitialSubView();

    // Continue acts 0.1 seconds later (continueDelayMilliseconds); Done runs the Quit path.
    void continueButtonClicked();
    void continueButtonClickedDelayed();
    void goBackButtonClicked();
    void fakeClickOnContinueButton();
    void fakeClickOnGoBackButton();
    void enableContinueButton(bool flag);
    void enableGoBackButton(bool flag);
    void setAllowActiveButtons(bool flag);
    void setDoLiveResizing(bool flag) { _doLiveResizing = flag; }
    void setAllowQuitWithoutIntervention(bool flag) { mAllowQuitWithoutIntervention = flag; }
    bool allowQuitWithoutIntervention() const { return mAllowQuitWithoutIntervention; }
    void setContinueButtonLabel(const QString& label) { _continueButtonString = label; }
    void setDoneButtonLabel(const QString& label) { _doneButtonString = label; }
    bool continueButtonIsDone() const { return mContinueButtonIsDone; }

    // Ctrl+Right: next page, Ctrl+Left: previous page; every key then goes to the page.
    void keyDown(QKeyEvent* event);
    void mouseDown(QMouseEvent* event);
    // Whether Alt (the old platform's Option key) is held down now.
    bool isOptionKeyDown() const;

    // An alert on the assistant's window through the Prompter; didEnd gets the answer (1 the OK
    // button, 0 cancel, -1 other) once the alert is dismissed. The leading number is not used.
    void showInformationDialog(int unused, const QString& title, const QString& message, const QString& ok,
                               const QString& cancel, const QString& other, const std::function<void(int)>& didEnd);

    void registerForSleepNotification();
    void unregisterForSleepNotification();

    // The delays of the delayed Continue (100 ms) and of the powered-on notice (2000 ms).
    void setContinueDelayMilliseconds(int ms) { _continueDelayMs = ms; }
    void setPoweredOnDelayMilliseconds(int ms) { _poweredOnDelayMs = ms; }

    void windowWillClose() override;

    // The Quit path Done takes: the application's "terminate:" command (the menu's Quit item),
    // else the event loop's quit.
    static void terminateApplication();

    QAbstractButton* continueButton() const { return mContinueButton; }
    QAbstractButton* goBackButton() const { return mGoBackButton; }
    QLabel* subViewNameTextField() const { return mSubViewNameTextField; }

  protected:
    SetupAssistant();
    QWidget* makeWindow() override;
    // Builds the controls of the window from the .ui file; subclasses with their own form
    // override it.
    virtual void setupForm(QWidget* window);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Resolves the outlets and pages, centres the window, shows the first page and registers for
    // the power notices (the old platform's windowDidLoad).
    void awakeFromNib() override;
    void powerNotice(bool willSleep);

    QPointer<QAbstractButton> mContinueButton;
    QPointer<QAbstractButton> mGoBackButton;
    QPointer<QWidget> mSubViewContainerView;
    QPointer<QLabel> mSubViewNameTextField;
    SetupAssistantSubView* mInitialSubView = nullptr;
    bool mContinueButtonIsDone = false;
    bool mAllowButtonsEnabled = true;
    bool mAllowQuitWithoutIntervention = true;
    bool _doLiveResizing = false;
    QString _continueButtonString;
    QString _doneButtonString;
    QPointer<SetupAssistantSubView> mCurrentSubView;
    QList<QPointer<SetupAssistantSubView>> mVisitedSubViews;
    QVariantMap mGlobalSharedData;
    int _sleepRegistration = 0;

  private:
    void rebuildKeyViewLoop();
    bool focusNextPrev(bool next);

    QPointer<QWidget> _pageStore;
    QList<QPointer<QWidget>> _keyLoop;
    int _continueDelayMs = 100;
    int _poweredOnDelayMs = 2000;
    bool _registeredForSleep = false;
};

// The key-view loop of a view: its focusable controls in reading order (top to bottom, then left
// to right), descending into containers.
QList<QWidget*> MakeKeyViewChain(QWidget* view);
// Reading order of two views with the same parent: negative when `a` comes first, positive when
// `b` does, 0 when they sit at the same place. Views with different parents throw
// std::logic_error ("Comparing views with different superviews.").
int CompareViews(const QWidget* a, const QWidget* b);
