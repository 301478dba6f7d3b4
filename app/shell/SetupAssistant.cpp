/*
 * Runs a multi-page assistant window and works out the Tab order of each page. Loading the window
 * resolves the pages' links by object name, then shows the first page. Page changes from the
 * buttons, Ctrl+arrows or direct calls all meet in switchToSubView, which asks the outgoing and
 * the incoming page, moves the widgets, refreshes the buttons and rebuilds the key loop. The back
 * stack, the current page and the flag that allows active buttons are the state these paths share.
 * Switching pages uses shared_from_this, so the assistant has to be owned by a shared_ptr, as
 * make() arranges.
 */
#include "app/shell/SetupAssistant.h"

#include "app/shell/MainMenu.h"
#include "app/shell/ModifierKeys.h"
#include "desktop/Geometry.h"
#include "desktop/PowerEvents.h"
#include "desktop/Prompter.h"
#include "ui_AssistantWindowController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

// ---- pages ----

SetupAssistantSubView::SetupAssistantSubView(QWidget* parent) : QWidget(parent) {}

QString SetupAssistantSubView::getName() const { return QStringLiteral("Unnamed view"); }
bool SetupAssistantSubView::canRemoveSubView(SetupAssistant*, int) { return true; }
bool SetupAssistantSubView::subViewWillBeAdded(SetupAssistant*) { return true; }
void SetupAssistantSubView::subViewAdded(SetupAssistant*) {}
void SetupAssistantSubView::subViewRemoved(SetupAssistant*) {}
void SetupAssistantSubView::keyDownOccurred(QKeyEvent*) {}
void SetupAssistantSubView::mouseDownOccurred(QMouseEvent*) {}
void SetupAssistantSubView::setArgument(const char*) {}

// ---- reading order and the key-view loop ----

namespace
{

// Gives a larger key to a view that is read earlier. In a parent 400 wide and 300 high, a view at
// (20, 10) gets 290 * 400 - 20 = 115980, one at (200, 10) gets 115800 and one at (0, 40) gets
// 104000, so they are read in that order. One pixel of height outweighs any horizontal offset
// smaller than the parent's width.
uint32_t ReadingKey(const QWidget* view)
{
    const QWidget* parent = view->parentWidget();
    // The top edge measured upwards from the bottom of the parent, times the parent's width,
    // less the left edge: rows from the top down, then from left to right.
    const int64_t top = int64_t(parent->height()) - view->y();
    return static_cast<uint32_t>(top * parent->width() - view->x());
}

// A control that takes Tab itself counts as one stop even when it is built from inner widgets,
// such as a spin box with its line edit. A widget without children is a leaf too, so labels enter
// the chain; focusNextPrev passes over them later.
bool IsLeafControl(const QWidget* view)
{
    return (view->focusPolicy() & Qt::TabFocus) != 0 || view->findChildren<QWidget*>().isEmpty();
}

void AppendChain(QWidget* view, QList<QWidget*>* chain)
{
    QList<QWidget*> children = view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Dialogs and other windows can be children of a widget without lying inside it, so their
    // positions mean nothing for the reading order.
    children.erase(std::remove_if(children.begin(), children.end(), [](QWidget* w) { return w->isWindow(); }),
                   children.end());
    // The stable sort leaves views with equal keys in child order, so the chain is the same on
    // each rebuild.
    std::stable_sort(children.begin(), children.end(),
                     [](const QWidget* a, const QWidget* b) { return CompareViews(a, b) < 0; });
    for (QWidget* child : children) {
        if (IsLeafControl(child))
            chain->append(child);
        else
            AppendChain(child, chain);
    }
}

} // namespace

int CompareViews(const QWidget* a, const QWidget* b)
{
    if (!a || !b || a->parentWidget() != b->parentWidget() || !a->parentWidget())
        throw std::logic_error("Comparing views with different superviews.");
    // The keys are unsigned, so they are compared rather than subtracted: a difference could not
    // come out negative.
    const uint32_t keyA = ReadingKey(a), keyB = ReadingKey(b);
    if (keyA == keyB)
        return 0;
    return keyA > keyB ? -1 : 1;
}

QList<QWidget*> MakeKeyViewChain(QWidget* view)
{
    QList<QWidget*> chain;
    if (view)
        AppendChain(view, &chain);
    return chain;
}

// ---- the assistant ----

std::shared_ptr<SetupAssistant> SetupAssistant::make() { return std::shared_ptr<SetupAssistant>(new SetupAssistant); }

SetupAssistant::SetupAssistant() = default;

SetupAssistant::~SetupAssistant()
{
    // Also reached when the window never loaded; the registration flag then makes this do nothing.
    // The application object may already be gone at exit, hence the test before the filter is
    // removed.
    unregisterForSleepNotification();
    if (qApp)
        qApp->removeEventFilter(this);
}

namespace
{

// The assistant's window: keys and clicks that no control took reach the assistant.
class AssistantWindow : public QWidget
{
  public:
    std::function<void(QKeyEvent*)> keyDown;
    std::function<void(QMouseEvent*)> mouseDown;

  protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (keyDown)
            keyDown(event);
        QWidget::keyPressEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (mouseDown)
            mouseDown(event);
        QWidget::mousePressEvent(event);
    }
};

} // namespace

QWidget* SetupAssistant::makeWindow()
{
    auto* window = new AssistantWindow;
    setupForm(window);
    window->keyDown = [this](QKeyEvent* event) { keyDown(event); };
    window->mouseDown = [this](QMouseEvent* event) { mouseDown(event); };
    return window;
}

void SetupAssistant::setupForm(QWidget* window)
{
    // The form object is only a local helper: setupUi makes the widgets children of the window, so
    // they outlive it and are looked up by object name afterwards.
    Ui::AssistantWindowController form;
    form.setupUi(window);
}

SetupAssistantSubView* SetupAssistant::subViewNamed(const QString& name)
{
    // A page property that is not set yields a null string, and findChild with a null name matches
    // any page. Without this test a missing link would lead to an arbitrary page.
    if (name.isEmpty())
        return nullptr;
    return window()->findChild<SetupAssistantSubView*>(name);
}

void SetupAssistant::awakeFromNib()
{
    // No saved frame and no menu bar: the assistant is centred each time it opens.
    mContinueButton = outlet<QAbstractButton>("mContinueButton");
    mGoBackButton = outlet<QAbstractButton>("mGoBackButton");
    mSubViewContainerView = outlet<QWidget>("mSubViewContainerView");
    mSubViewNameTextField = outlet<QLabel>("mSubViewNameTextField");
    _pageStore = outlet<QWidget>("pageStore");
    if (_pageStore)
        _pageStore->hide();
    // switchToSubView relies on this layout to stretch the page over the area; a layout that comes
    // with the form is kept.
    if (mSubViewContainerView && !mSubViewContainerView->layout()) {
        auto* layout = new QVBoxLayout(mSubViewContainerView);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    const QList<SetupAssistantSubView*> pages = window()->findChildren<SetupAssistantSubView*>();
    for (SetupAssistantSubView* page : pages) {
        auto resolve = [&](const char* property) {
            return subViewNamed(page->property(property).toString());
        };
        page->mNextSubView = resolve("nextSubView");
        page->mPreviousSubView = resolve("previousSubView");
        // The array counts from 0 but the properties from 1: element 0 comes from
        // "nextSubViewAlt1", element 4 from "nextSubViewAlt5".
        for (int i = 0; i < 5; ++i) {
            page->mNextSubViewAlt[i] = resolve(QStringLiteral("nextSubViewAlt%1").arg(i + 1).toLatin1().constData());
            page->mPreviousSubViewAlt[i] =
                resolve(QStringLiteral("previousSubViewAlt%1").arg(i + 1).toLatin1().constData());
        }
        // The page's own links are set by now, but pages later in the list still have unresolved
        // ones, so a page must not follow links across other pages here.
        page->awakeFromNib();
    }
    mInitialSubView = subViewNamed(window()->property("initialSubView").toString());

    if (mContinueButton)
        QObject::connect(mContinueButton, &QAbstractButton::clicked, this, [this] { continueButtonClicked(); });
    if (mGoBackButton)
        QObject::connect(mGoBackButton, &QAbstractButton::clicked, this, [this] { goBackButtonClicked(); });
    // The application-wide filter sees the window's own events as well: the window's filter goes,
    // or its close would be handled twice.
    qApp->installEventFilter(this);
    window()->removeEventFilter(this);

    center();
    // With no initial page this returns without showing anything, because there is no current page
    // to move on from.
    switchToSubView(mInitialSubView, 1);
    registerForSleepNotification();
}

SetupAssistantSubView* SetupAssistant::getPreviousSubViewForCurrentView() const
{
    // Reads the top of the back stack without removing it, and ignores the page's own previous
    // link. The entries are guarded pointers, so a page destroyed meanwhile reads as null.
    return mVisitedSubViews.isEmpty() ? nullptr : mVisitedSubViews.last().data();
}

QList<SetupAssistantSubView*> SetupAssistant::visitedSubViews() const
{
    QList<SetupAssistantSubView*> pages;
    for (const auto& page : mVisitedSubViews)
        pages += page.data();
    return pages;
}

bool SetupAssistant::addItemToSharedData(const QVariant& object, const QString& key)
{
    // Only a null key is refused; an empty string that is not null is accepted as a key.
    if (key.isNull())
        return false;
    if (object.isValid())
        mGlobalSharedData.insert(key, object);
    else
        mGlobalSharedData.remove(key);
    return true;
}

bool SetupAssistant::removeItemFromSharedDataForKey(const QString& key) { return addItemToSharedData(QVariant(), key); }

QVariant SetupAssistant::getItemFromSharedDataForKey(const QString& key) const { return mGlobalSharedData.value(key); }

// Order matters: the current page may refuse first, then the target is settled, and the target may
// refuse before any widget moves. Only after that is the old page removed and the new one shown,
// made current and told so.
void SetupAssistant::switchToSubView(SetupAssistantSubView* page, int direction)
{
    // Held across the page calls: a page may close the window, which lets go of the assistant.
    const auto self = shared_from_this();
    SetupAssistantSubView* current = mCurrentSubView;
    if (current) {
        if (!current->canRemoveSubView(this, direction))
            return;
        _keyLoop.clear();
    }

    // A page passed in is shown as it is and leaves the back stack alone; only moves by direction
    // push or pop.
    SetupAssistantSubView* target = page;
    if (!target) {
        if (direction == -1) {
            // The page's own previous link wins over the stack, but one entry is popped either
            // way. After moving A, B, C the stack is A, B; going back from C without a link shows
            // B and leaves A.
            target = current ? current->getPreviousSubView() : nullptr;
            if (!target)
                target = getPreviousSubViewForCurrentView();
            if (!mVisitedSubViews.isEmpty())
                mVisitedSubViews.removeLast();
        } else {
            if (!current)
                return;
            mVisitedSubViews.append(current);
            target = current->getNextSubView();
        }
        if (!target)
            return;
    }

    // Set before the page is asked, so that it can already reach the assistant and its shared data
    // while deciding.
    target->setSetupAssistant(this);
    if (!target->subViewWillBeAdded(this))
        return;

    if (current) {
        current->subViewRemoved(this);
        if (QWidget* area = mSubViewContainerView) {
            if (area->layout())
                area->layout()->removeWidget(current);
        }
        current->hide();
        // The outgoing page goes back to the store rather than being deleted, so links and back
        // stack entries that point to it stay usable.
        current->setParent(_pageStore ? _pageStore.data() : window());
    }

    // Taken before the page enters the layout, which would resize it to the area and lose the size
    // it was designed with.
    const QSize targetSize = target->size();
    if (QWidget* area = mSubViewContainerView) {
        // Pending layout work is finished first, so that the area's size read next is the real
        // one.
        if (window()->layout())
            window()->layout()->activate();
        const QSize areaSize = area->contentsRect().size();
        target->setParent(area);
        if (area->layout())
            area->layout()->addWidget(target);
        target->show();
        // A page of 500 by 400 in an area of 480 by 350 makes the window 20 wider and 50 higher.
        if (_doLiveResizing && targetSize != areaSize) {
            // The window grows or shrinks by the difference, its top edge staying in place.
            const QSize delta = targetSize - areaSize;
            window()->resize(window()->size() + delta);
            // Never past the screen: on a small one the window keeps what fits.
            if (window()->isVisible())
                MoveWindowOntoScreen(window());
        }
    }

    if (mSubViewNameTextField)
        mSubViewNameTextField->setText(target->getName());
    // Set before subViewAdded, so a page that asks for the current page from there gets itself.
    mCurrentSubView = target;
    target->subViewAdded(this);

    // A page without a next page turns Continue into Done, which continueButtonClickedDelayed
    // reads to choose between moving on and quitting. A label that was never set is null and
    // leaves the button's text as it is.
    const bool hasNext = target->getNextSubView() != nullptr;
    enableContinueButton(target->continueButtonEnabled());
    if (hasNext) {
        if (mContinueButton && !_continueButtonString.isNull())
            mContinueButton->setText(_continueButtonString);
        mContinueButtonIsDone = false;
    } else {
        if (mContinueButton && !_doneButtonString.isNull())
            mContinueButton->setText(_doneButtonString);
        mContinueButtonIsDone = true;
    }
    // Evaluated after the push or pop above, so the button matches the new stack. The page can
    // still switch Go Back off.
    const bool wayBack = target->getPreviousSubView() || !mVisitedSubViews.isEmpty();
    enableGoBackButton(wayBack && target->goBackButtonEnabled());

    // The loop is a snapshot of the page at this moment; controls that a page adds later join it
    // only at the next rebuild.
    rebuildKeyViewLoop();
    target->update();
}

void SetupAssistant::goToNextSubView()
{
    if (mCurrentSubView)
        switchToSubView(nullptr, 1);
}

void SetupAssistant::goToPreviousSubView()
{
    if (mCurrentSubView)
        switchToSubView(nullptr, -1);
}

void SetupAssistant::goToInitialSubView() { switchToSubView(mInitialSubView, 1); }

void SetupAssistant::continueButtonClicked()
{
    // The timer holds only a weak reference, so a pending click does not keep a closed assistant
    // alive. Once it fires, the locked pointer keeps the assistant alive until the handler is
    // done.
    std::weak_ptr<WindowController> weak = weak_from_this();
    QTimer::singleShot(_continueDelayMs, this, [weak] {
        if (auto self = std::static_pointer_cast<SetupAssistant>(weak.lock()))
            self->continueButtonClickedDelayed();
    });
}

void SetupAssistant::continueButtonClickedDelayed()
{
    // Read when the delay is over, not at the click, so a page change in between decides what the
    // click does.
    if (mContinueButtonIsDone)
        terminateApplication();
    else
        goToNextSubView();
}

void SetupAssistant::goBackButtonClicked() { goToPreviousSubView(); }

void SetupAssistant::fakeClickOnContinueButton()
{
    // click() does nothing on a disabled button, so a page that blocks Continue blocks this call
    // as well.
    if (mContinueButton)
        mContinueButton->click();
}

void SetupAssistant::fakeClickOnGoBackButton()
{
    if (mGoBackButton)
        mGoBackButton->click();
}

void SetupAssistant::enableContinueButton(bool flag)
{
    // The page's wish and the assistant-wide permission must both hold; while
    // setAllowActiveButtons(false) is in force, no page can enable the button through here.
    if (mContinueButton)
        mContinueButton->setEnabled(flag && mAllowButtonsEnabled);
}

void SetupAssistant::enableGoBackButton(bool flag)
{
    if (mGoBackButton)
        mGoBackButton->setEnabled(flag && mAllowButtonsEnabled);
}

void SetupAssistant::setAllowActiveButtons(bool flag)
{
    // Stored as well as applied, so that later page changes respect it. Without a current page
    // Continue and Go Back are disabled whatever the flag says.
    mAllowButtonsEnabled = flag;
    SetupAssistantSubView* page = mCurrentSubView;
    if (mContinueButton)
        mContinueButton->setEnabled(flag && page && page->continueButtonEnabled());
    if (mGoBackButton)
        mGoBackButton->setEnabled(flag && page && page->goBackButtonEnabled());
}

void SetupAssistant::keyDown(QKeyEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->key() == Qt::Key_Right)
            goToNextSubView();
        else if (event->key() == Qt::Key_Left)
            goToPreviousSubView();
    }
    // The current page is read after a possible switch, so after Ctrl+Right it is the newly shown
    // page that receives the key.
    if (mCurrentSubView)
        mCurrentSubView->keyDownOccurred(event);
}

void SetupAssistant::mouseDown(QMouseEvent* event)
{
    if (mCurrentSubView)
        mCurrentSubView->mouseDownOccurred(event);
}

bool SetupAssistant::isOptionKeyDown() const { return IsOptionKeyDown(); }

void SetupAssistant::showInformationDialog(int, const QString& title, const QString& message, const QString& ok,
                                           const QString& cancel, const QString& other,
                                           const std::function<void(int)>& didEnd)
{
    const int answer = Prompter::sharedPrompter()->runAlert(window(), title, message, ok, cancel, other,
                                                            Prompter::kStyleInformational);
    // The callback runs before this function returns, and may be empty.
    if (didEnd)
        didEnd(answer);
}

void SetupAssistant::registerForSleepNotification()
{
    // Makes repeated calls harmless: a second handler would overwrite the stored number, and the
    // first could no longer be removed.
    if (_registeredForSleep)
        return;
    _registeredForSleep = true;
    std::weak_ptr<WindowController> weak = weak_from_this();
    _sleepRegistration = PowerEvents::sharedPowerEvents()->addHandler([weak](bool willSleep) {
        if (auto self = std::static_pointer_cast<SetupAssistant>(weak.lock()))
            self->powerNotice(willSleep);
    });
}

void SetupAssistant::unregisterForSleepNotification()
{
    if (!_registeredForSleep)
        return;
    PowerEvents::sharedPowerEvents()->removeHandler(_sleepRegistration);
    _sleepRegistration = 0;
    _registeredForSleep = false;
}

void SetupAssistant::powerNotice(bool willSleep)
{
    SetupAssistantSubView* page = mCurrentSubView;
    if (!page)
        return;
    if (willSleep) {
        page->systemWillSleep();
        return;
    }
    // The page shown at wake-up gets the notice, even if another page is current when the delay
    // ends; if it has been destroyed by then, nothing happens.
    QPointer<SetupAssistantSubView> later(page);
    QTimer::singleShot(_poweredOnDelayMs, this, [later] {
        if (later)
            later->systemHasPoweredOn();
    });
}

void SetupAssistant::windowWillClose() { KorvaneWindowController::windowWillClose(); }

void SetupAssistant::terminateApplication()
{
    if (MenuTarget* target = MainMenu::applicationTarget()) {
        if (target->respondsToMenuAction(QStringLiteral("terminate:"))) {
            target->performMenuAction(QStringLiteral("terminate:"), 0, nullptr);
            return;
        }
    }
    QCoreApplication::quit();
}

void SetupAssistant::rebuildKeyViewLoop()
{
    _keyLoop.clear();
    if (!mCurrentSubView)
        return;
    for (QWidget* view : MakeKeyViewChain(mCurrentSubView))
        _keyLoop.append(view);
}

// Moves the focus within the page's loop and returns whether it did; on false the key goes on to
// the normal handling. Visibility, enabled state and focus policy are checked at each press, so
// controls that a page switches on or off need no rebuild.
bool SetupAssistant::focusNextPrev(bool next)
{
    QList<QWidget*> takers;
    for (const auto& view : _keyLoop) {
        if (view && view->isVisible() && view->isEnabled() && (view->focusPolicy() & Qt::TabFocus))
            takers.append(view);
    }
    if (takers.isEmpty())
        return false;
    QWidget* focus = QApplication::focusWidget();
    const int at = takers.indexOf(focus);
    if (at < 0) {
        // Focus outside the page (the buttons): Tab enters the page's loop from its start.
        if (!next)
            return false;
        takers.first()->setFocus(Qt::TabFocusReason);
        return true;
    }
    const int count = int(takers.size());
    // Adding count - 1 is one step back without a negative index: with three controls and the
    // focus on index 0, back gives (0 + 2) % 3 = 2, the last one.
    QWidget* to = takers.at((at + (next ? 1 : count - 1)) % count);
    to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool SetupAssistant::eventFilter(QObject* watched, QEvent* event)
{
    // Tab and Ctrl+arrows are taken before the control that has the focus sees them.
    if (event->type() == QEvent::KeyPress && isWindowLoaded() && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        // A key that a control ignores is offered to its parents in turn and passes this filter
        // each time. Accepting only the focus widget, or the window when nothing has the focus,
        // handles it once.
        if (widget->window() == window() && (widget == focus || (!focus && widget == window()))) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Arrow keys can carry the keypad modifier, which would make the exact comparison with
            // Ctrl fail.
            const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
            if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
                (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier)) {
                // Shift+Tab usually arrives as Key_Backtab, so only a plain Tab moves forward and
                // the other accepted combinations move back.
                if (focusNextPrev(key->key() == Qt::Key_Tab && modifiers == Qt::NoModifier))
                    return true;
            } else if (modifiers == Qt::ControlModifier &&
                       (key->key() == Qt::Key_Right || key->key() == Qt::Key_Left)) {
                keyDown(key);
                return true;
            }
        }
    }
    return KorvaneWindowController::eventFilter(watched, event);
}
