/*
 * Gives the tour's pages their behaviour: wiring their buttons to the windows they present, and
 * steering the assistant as pages come and go. Each awakeFromNib connects the page's controls by
 * object name, and a click passes the button on as sender to a window opener. The introduction can
 * end the tour when it is left, and the conclusion when it is left forwards; both do so by closing
 * the assistant. The introduction, Quick Edit and artwork pages also set whether the restart
 * button shows.
 */
#include "app/shell/QuickTourSubViews.h"

#include "app/shell/QuickTourAssistant.h"
#include "app/shell/WindowFactories.h"
#include "app/shell/WindowOpeners.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/Workspace.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QUrl>

namespace
{

// Calls `clicked` with the button when the page's button of that name is clicked.
template <class Page>
void ConnectButton(Page* page, const char* name, void (Page::*clicked)(QObject*))
{
    // A name with no matching button is passed over silently, so renaming one in the form leaves
    // it dead without an error. The page is the connection's context, which ends the connection
    // when the page is destroyed. Page is deduced from both the page and the method pointer, so
    // the handler has to be declared in the page's own class, not inherited.
    if (auto* button = page->template findChild<QAbstractButton*>(QLatin1String(name)))
        QObject::connect(button, &QAbstractButton::clicked, page, [page, button, clicked] { (page->*clicked)(button); });
}

void ShowRestartButton(SetupAssistant* assistant, bool show)
{
    // Does nothing for a null assistant or one of another kind, so the pages need no check of
    // their own.
    if (auto* tour = dynamic_cast<QuickTourAssistant*>(assistant))
        tour->showRestartButton(show);
}

} // namespace

// ---- introduction ----

QString QuickTourSubViewIntroduction::getName() const { return LocalizedString("kQuickTourPanel_IntroductionKey"); }

bool QuickTourSubViewIntroduction::subViewWillBeAdded(SetupAssistant* assistant)
{
    // The restart button leads back to the first page, so it has no use while that page is
    // showing.
    ShowRestartButton(assistant, false);
    return true;
}

void QuickTourSubViewIntroduction::awakeFromNib()
{
    // The group is searched for in the whole window, whereas the option buttons below are searched
    // for within this page only.
    _optionsMatrix = window()->findChild<QButtonGroup*>(QStringLiteral("optionsMatrix"));
    if (!_optionsMatrix)
        return;
    // The rows in their order on the page.
    const char* rows[] = {"optionTakeTour", "optionSkipTour"};
    // Buttons added to a group without an id get negative ones, so the rows are numbered here: 0
    // for optionTakeTour, 1 for optionSkipTour. subViewRemoved compares against these numbers, so
    // the order of the array matters.
    for (int row = 0; row < 2; ++row) {
        if (auto* button = findChild<QAbstractButton*>(QLatin1String(rows[row])))
            _optionsMatrix->setId(button, row);
    }
}

void QuickTourSubViewIntroduction::subViewRemoved(SetupAssistant* assistant)
{
    // checkedId is -1 when no option is chosen, so only an explicit choice of row 1 closes the
    // tour. The choice is read each time the page is removed, including after a return to it.
    if (_optionsMatrix && _optionsMatrix->checkedId() == 1 && assistant)
        assistant->close();
}

// ---- Quick Edit ----

QString QuickTourSubViewQuickEdit::getName() const { return LocalizedString("kQuickTourPanel_QuickEditKey"); }

bool QuickTourSubViewQuickEdit::subViewWillBeAdded(SetupAssistant* assistant)
{
    ShowRestartButton(assistant, true);
    return true;
}

void QuickTourSubViewQuickEdit::awakeFromNib()
{
    ConnectButton(this, "openQuickEditWindowButton", &QuickTourSubViewQuickEdit::openQuickEditWindowButtonClicked);
}

void QuickTourSubViewQuickEdit::openQuickEditWindowButtonClicked(QObject* sender)
{
    OpenFilesInQuickEdit(sender, QString());
}

// ---- artwork ----

QString QuickTourSubViewArtwork::getName() const { return LocalizedString("kQuickTourPanel_ArtworkKey"); }

bool QuickTourSubViewArtwork::subViewWillBeAdded(SetupAssistant* assistant)
{
    ShowRestartButton(assistant, true);
    return true;
}

void QuickTourSubViewArtwork::awakeFromNib()
{
    ConnectButton(this, "openArtworkSearchWindowButton", &QuickTourSubViewArtwork::openArtworkSearchWindowButtonClicked);
    ConnectButton(this, "openArtworkFoldersAndMoreWindowButton",
                  &QuickTourSubViewArtwork::openArtworkFoldersAndMoreWindowButtonClicked);
}

void QuickTourSubViewArtwork::openArtworkSearchWindowButtonClicked(QObject* sender)
{
    // The returned pointer is held until the search has been started. If the opener gives back
    // nothing, or a controller of another class, the cast yields null and no search starts. The
    // page, not the button, is the sender of the start.
    WindowControllerPtr made =
        OpenArtworkSearchWindow(sender, QString(), QString::fromUtf8(kQuickTourSampleArtist), 1);
    if (auto* search = dynamic_cast<ArtworkSearchWindow*>(made.get()))
        search->startButtonClicked(this);
}

void QuickTourSubViewArtwork::openArtworkFoldersAndMoreWindowButtonClicked(QObject* sender)
{
    OpenArtworkFoldersIconsAndMoreWindow(sender, QString());
}

// ---- the tool pages ----

QString QuickTourSubViewCataloging::getName() const { return LocalizedString("kQuickTourPanel_CatalogCreatorKey"); }

void QuickTourSubViewCataloging::awakeFromNib()
{
    ConnectButton(this, "openCatalogCreatorButton", &QuickTourSubViewCataloging::openToolWindowButtonClicked);
}

void QuickTourSubViewCataloging::openToolWindowButtonClicked(QObject* sender)
{
    OpenCatalogCreatorWindow(sender, QString());
}

QString QuickTourSubViewFilenames::getName() const { return LocalizedString("kQuickTourPanel_FilenamesKey"); }

void QuickTourSubViewFilenames::awakeFromNib()
{
    ConnectButton(this, "openFileRenamerToolWindowButton",
                  &QuickTourSubViewFilenames::openFileRenamerToolWindowButtonClicked);
    ConnectButton(this, "openConvertFilenamesToolWindowButton",
                  &QuickTourSubViewFilenames::openConvertFilenamesToolWindowButtonClicked);
}

void QuickTourSubViewFilenames::openFileRenamerToolWindowButtonClicked(QObject* sender)
{
    OpenFileRenamerWindow(sender, QString());
}

void QuickTourSubViewFilenames::openConvertFilenamesToolWindowButtonClicked(QObject* sender)
{
    OpenConvertFilenamesToDataWindow(sender, QString());
}

QString QuickTourSubViewOrganizer::getName() const { return LocalizedString("kQuickTourPanel_OrganizerKey"); }

void QuickTourSubViewOrganizer::awakeFromNib()
{
    ConnectButton(this, "openOrganizerButton", &QuickTourSubViewOrganizer::openToolWindowButtonClicked);
}

void QuickTourSubViewOrganizer::openToolWindowButtonClicked(QObject* sender) { OpenOrganizerWindow(sender, QString()); }

QString QuickTourSubViewScrubber::getName() const { return LocalizedString("kQuickTourPanel_ScrubberKey"); }

void QuickTourSubViewScrubber::awakeFromNib()
{
    ConnectButton(this, "openMediaListButton", &QuickTourSubViewScrubber::openToolWindowButtonClicked);
}

void QuickTourSubViewScrubber::openToolWindowButtonClicked(QObject* sender)
{
    // This opener takes an optional, and nullopt passes no value at all, which differs from an
    // optional holding an empty string.
    OpenMediaListWindow(sender, std::nullopt);
}

// ---- conclusion ----

QString QuickTourSubViewConclusion::getName() const { return LocalizedString("kQuickTourPanel_ConclusionKey"); }

bool QuickTourSubViewConclusion::subViewWillBeAdded(SetupAssistant* assistant)
{
    // Unlike the pages that go through ShowRestartButton, this one needs a non-null assistant.
    assistant->setAllowQuitWithoutIntervention(true);
    return true;
}

// Asking this question has an effect: a call with direction 1 closes the assistant before it
// returns, so it must not be used merely to test whether the page can go. Any other direction
// leaves the tour open, and the answer is true in every case.
bool QuickTourSubViewConclusion::canRemoveSubView(SetupAssistant* assistant, int direction)
{
    // Continue here ends the tour; the page after this one is never seen.
    if (direction == 1 && assistant)
        assistant->close();
    return true;
}

void QuickTourSubViewConclusion::awakeFromNib()
{
    auto* button = findChild<QAbstractButton*>(QStringLiteral("goToURLButton"));
    if (!button)
        return;
    // The address is read once, when the page loads, and kept on the button; a later
    // setHomepageURLForTesting does not reach this page.
    const QString url = QuickTourAssistant::homepageURL();
    button->setProperty("alternateTitle", url);
    button->setVisible(!url.isEmpty());
    QObject::connect(button, &QAbstractButton::clicked, this, [this, button] { goToURLButtonClicked(button); });
}

void QuickTourSubViewConclusion::goToURLButtonClicked(QObject* sender)
{
    // The address comes from the sender's property, not from homepageURL, so the click opens what
    // was stored at loading. A null sender or one without the property gives an empty string, and
    // nothing is opened.
    const QString url = sender ? sender->property("alternateTitle").toString() : QString();
    if (!url.isEmpty())
        Workspace::sharedWorkspace()->openURL(QUrl(url));
}
