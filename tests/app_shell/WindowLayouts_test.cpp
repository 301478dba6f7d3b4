// Every Designer form of the application and the support library, laid out as it opens and at
// its smallest: no two sibling controls overlap and none reaches outside its parent. The child
// runs of WindowsOnScreen_test.cpp repeat this at scale 1 and 2, together with the real windows
// the Dashboard opens.
#include "ShellTestSupport.h"

#include "WindowLayoutChecks.h"
#include "desktop/Geometry.h"
#include "support/LayoutChecks.h"

#include "ui_AboutBoxWindowController.h"
#include "ui_AlbumRolodex.h"
#include "ui_ArtworkIconsAndMore.h"
#include "ui_ArtworkIconsAndMorePreferencesEditorViewController.h"
#include "ui_ArtworkSearchSheetWindowController.h"
#include "ui_ArtworkSearchWindowController.h"
#include "ui_AssistantWindowController.h"
#include "ui_CatalogCreatorPreferencesEditorViewController.h"
#include "ui_CatalogCreatorWindowController.h"
#include "ui_ConvertFilenamesToDataWindowController.h"
#include "ui_Dashboard.h"
#include "ui_DataChangerPreferencesEditorViewController.h"
#include "ui_DataChangerWindowController.h"
#include "ui_DataImportExportWindowController.h"
#include "ui_DataMoverWindowController.h"
#include "ui_DataRemoverWindowController.h"
#include "ui_DuplicateFinderWindowController.h"
#include "ui_ExpressionDesigner.h"
#include "ui_FileRenamerPreferencesViewController.h"
#include "ui_FileRenamerWindowController.h"
#include "ui_FindAndReplaceWindowController.h"
#include "ui_FinderWindowController.h"
#include "ui_FreeDBQueryWindowController.h"
#include "ui_MDIWindowController.h"
#include "ui_MediaFileToolSheetWindowController.h"
#include "ui_MediaListWindowController.h"
#include "ui_MediaListWindowControllerInspector.h"
#include "ui_MediaListWindowControllerQuickChange.h"
#include "ui_MultipleFileQuickEditWindowController.h"
#include "ui_MusicConverterPreferencesEditorViewController.h"
#include "ui_MusicConverterWindowController.h"
#include "ui_OrganizerWindowController.h"
#include "ui_PlayerWindowController.h"
#include "ui_PreferencesWindowController.h"
#include "ui_QuickEditDocument.h"
#include "ui_QuickTimeMovieViewWindowController.h"
#include "ui_QuickTourAssistant.h"
#include "ui_RegularExpressionEditorWindowController.h"
#include "ui_SubViewEXIFFile.h"
#include "ui_SubViewFLACArtworkFile.h"
#include "ui_SubViewIFFFile.h"
#include "ui_SubViewMP3File.h"
#include "ui_SubViewMP4File.h"
#include "ui_SubViewOggVorbisFile.h"
#include "ui_SubViewQuickTimeFile.h"
#include "ui_ToolChainWindowController.h"
#include "ui_ToolEditorContainerWindowController.h"
#include "ui_Toolbar.h"
#include "ui_TrackNumbererWindowController.h"
#include "ui_iTunesActionWindowController.h"

#include "app/toolwindows/ArtworkIconsAndMorePreferencesEditorViewController.h"
#include "app/toolwindows/CatalogCreatorPreferencesEditorViewController.h"
#include "app/toolwindows/DataChangerPreferencesEditorViewController.h"
#include "app/toolwindows/FileRenamerPreferencesViewController.h"
#include "app/toolwindows/MusicConverterPreferencesEditorViewController.h"
#include "app/toolwindows/ToolEditorContainerWindowController.h"

#include <QDialog>
#include <QDirIterator>
#include <QMainWindow>

#include <set>

namespace korvane::test
{

namespace
{

// Expands to one FormMaker: #Name becomes its name string and the lambda builds the form. For
// example, KORVANE_FORM(Toolbar, QWidget) gives the name "Toolbar" and a function that runs
// Ui::Toolbar::setupUi on a new QWidget. The Ui object may go out of scope at the return because
// it merely holds pointers; the controls are children of the widget and are deleted with it. The
// caller owns the widget. Base must be a type that the form's setupUi accepts.
#define KORVANE_FORM(Name, Base)                                                                                       \
    FormMaker                                                                                                          \
    {                                                                                                                  \
#Name, []() -> QWidget* {                                                                                      \
            auto* made = new Base;                                                                                     \
            Ui::Name form;                                                                                             \
            form.setupUi(made);                                                                                        \
            return made;                                                                                               \
        }       \
    }

} // namespace

// The table is built on the first call and the same one is returned afterwards; the widgets are
// made later, when a row's make is called. A new form needs its ui_ header included above and a
// row here, under the exact base name of its .ui file, because EveryFormOfTheApplicationIsChecked
// compares those names.
const std::vector<FormMaker>& ApplicationForms()
{
    static const std::vector<FormMaker> forms = {
        KORVANE_FORM(AlbumRolodex, QWidget),
        KORVANE_FORM(MDIWindowController, QMainWindow),
        KORVANE_FORM(MediaListWindowController, QWidget),
        KORVANE_FORM(MediaListWindowControllerInspector, QWidget),
        KORVANE_FORM(MediaListWindowControllerQuickChange, QDialog),
        KORVANE_FORM(MultipleFileQuickEditWindowController, QWidget),
        KORVANE_FORM(PlayerWindowController, QWidget),
        KORVANE_FORM(iTunesActionWindowController, QWidget),
        KORVANE_FORM(QuickEditDocument, QWidget),
        KORVANE_FORM(SubViewEXIFFile, QWidget),
        KORVANE_FORM(SubViewFLACArtworkFile, QWidget),
        KORVANE_FORM(SubViewIFFFile, QWidget),
        KORVANE_FORM(SubViewMP3File, QWidget),
        KORVANE_FORM(SubViewMP4File, QWidget),
        KORVANE_FORM(SubViewOggVorbisFile, QWidget),
        KORVANE_FORM(SubViewQuickTimeFile, QWidget),
        KORVANE_FORM(AssistantWindowController, QWidget),
        KORVANE_FORM(Dashboard, QWidget),
        KORVANE_FORM(MediaFileToolSheetWindowController, QDialog),
        KORVANE_FORM(PreferencesWindowController, QWidget),
        KORVANE_FORM(QuickTourAssistant, QWidget),
        KORVANE_FORM(Toolbar, QWidget),
        KORVANE_FORM(ArtworkIconsAndMore, QWidget),
        KORVANE_FORM(ArtworkIconsAndMorePreferencesEditorViewController, QWidget),
        KORVANE_FORM(ArtworkSearchSheetWindowController, QDialog),
        KORVANE_FORM(ArtworkSearchWindowController, QMainWindow),
        KORVANE_FORM(CatalogCreatorPreferencesEditorViewController, QWidget),
        KORVANE_FORM(CatalogCreatorWindowController, QWidget),
        KORVANE_FORM(ConvertFilenamesToDataWindowController, QWidget),
        KORVANE_FORM(DataChangerPreferencesEditorViewController, QWidget),
        KORVANE_FORM(DataChangerWindowController, QWidget),
        KORVANE_FORM(DataImportExportWindowController, QWidget),
        KORVANE_FORM(DataMoverWindowController, QWidget),
        KORVANE_FORM(DataRemoverWindowController, QWidget),
        KORVANE_FORM(DuplicateFinderWindowController, QWidget),
        KORVANE_FORM(ExpressionDesigner, QDialog),
        KORVANE_FORM(FileRenamerPreferencesViewController, QWidget),
        KORVANE_FORM(FileRenamerWindowController, QWidget),
        KORVANE_FORM(FindAndReplaceWindowController, QWidget),
        KORVANE_FORM(FinderWindowController, QWidget),
        KORVANE_FORM(FreeDBQueryWindowController, QWidget),
        KORVANE_FORM(MusicConverterPreferencesEditorViewController, QWidget),
        KORVANE_FORM(MusicConverterWindowController, QWidget),
        KORVANE_FORM(OrganizerWindowController, QWidget),
        KORVANE_FORM(RegularExpressionEditorWindowController, QDialog),
        KORVANE_FORM(ToolChainWindowController, QWidget),
        KORVANE_FORM(ToolEditorContainerWindowController, QDialog),
        KORVANE_FORM(TrackNumbererWindowController, QWidget),
        KORVANE_FORM(AboutBoxWindowController, QWidget),
        KORVANE_FORM(QuickTimeMovieViewWindowController, QWidget)};
    return forms;
}

namespace
{

// What a form's window does before it is seen: the tool bar shows one of its four shapes.
void PrepareAsItsWindowDoes(const QString& name, QWidget* form)
{
    // Three shapes are hidden by name, which leaves the fourth on view; with all of them visible
    // the check would see a state the tool bar does not show. This has to run before the form is
    // shown: a child hidden explicitly stays hidden when its parent appears. A name that is not
    // found is skipped, and forms other than the tool bar pass through unchanged.
    if (name == QLatin1String("Toolbar"))
        for (const char* shape : {"viewBigTall", "viewSmallWide", "viewSmallTall"})
            if (auto* view = form->findChild<QWidget*>(QLatin1String(shape)))
                view->hide();
}

// Problems that are the design: the quick tour's side picture starts below its area and slides in.
bool IsByDesign(const QString& name, const QString& problem)
{
    // Matches the wording of the messages from LayoutProblems, so a change there has to be
    // repeated here. The colon and the bracket around the object name keep longer names that
    // contain it from matching. Both parts must be present: an overlap involving the same picture
    // is still reported, and so is any other control of the tour that leaves its parent.
    return name == QLatin1String("QuickTourAssistant") && problem.contains(QLatin1String(": imageViewSideGraphic (")) &&
           problem.contains(QLatin1String("reaches outside"));
}

// Checks one window in up to two passes, first at the size it opens with and then at its minimum,
// and returns the problems that are not by design. The window is left shown, at the last size
// checked; the caller hides or deletes it.
QStringList ProblemsAsOpenedAndAtItsSmallest(QWidget* window, const QString& name)
{
    QStringList problems;
    window->show();
    // Geometry is settled only once the show and layout events have been handled, so they are
    // processed before anything is measured. The same holds after the resize below.
    QCoreApplication::processEvents();
    problems << LayoutProblems(window, name);
    const QSize least = WindowMinimumSize(window);
    // The second pass is skipped when there is no usable minimum, meaning an invalid size or one
    // with a zero side, and when the window already has that size, since the same problems would
    // be listed twice. A window that opens at 640 by 480 with a minimum of 400 by 300 is checked
    // at both sizes.
    if (least.isValid() && !least.isEmpty() && least != window->size()) {
        window->resize(least);
        QCoreApplication::processEvents();
        // The suffix tells the two passes apart in the report, as in "Dashboard (smallest)".
        problems << LayoutProblems(window, name + QStringLiteral(" (smallest)"));
    }
    QStringList kept;
    // The filter runs over both passes and is given the plain name, not the one with the suffix,
    // because IsByDesign compares it for equality.
    for (const QString& problem : problems)
        if (!IsByDesign(name, problem))
            kept << problem;
    return kept;
}

} // namespace

QStringList FormLayoutProblems()
{
    QStringList problems;
    for (const FormMaker& maker : ApplicationForms()) {
        // The unique_ptr deletes each form at the end of its turn, so no more than one form from
        // the table exists at a time.
        std::unique_ptr<QWidget> form(maker.make());
        PrepareAsItsWindowDoes(maker.name, form.get());
        problems << ProblemsAsOpenedAndAtItsSmallest(form.get(), maker.name);
    }
    // The settings editors of the tool chain, each in the dialog that hosts it.
    const std::vector<std::pair<QString, std::shared_ptr<ToolPreferencesEditorViewController>>> editors = {
        {QStringLiteral("DataChangerPreferencesEditor"), DataChangerPreferencesEditorViewController::make()},
        {QStringLiteral("MusicConverterPreferencesEditor"), MusicConverterPreferencesEditorViewController::make()},
        {QStringLiteral("CatalogCreatorPreferencesEditor"), CatalogCreatorPreferencesEditorViewController::make()},
        {QStringLiteral("ArtworkIconsAndMorePreferencesEditor"),
         ArtworkIconsAndMorePreferencesEditorViewController::make()},
        {QStringLiteral("FileRenamerPreferencesEditor"), FileRenamerPreferencesViewController::make()},
    };
    for (const auto& [name, editor] : editors) {
        auto container =
            ToolEditorContainerWindowController::toolEditorContainerWindowControllerWithToolView(editor, nullptr);
        // A missing container is reported as a problem of its own, so an editor that cannot be
        // hosted fails the test instead of dropping out of the check. The continue keeps the null
        // pointer from being used below.
        if (!container) {
            problems << name + QStringLiteral(": no editor");
            continue;
        }
        problems << ProblemsAsOpenedAndAtItsSmallest(container.get(), name);
        // Takes the dialog off the screen before the next editor's dialog is shown.
        container->hide();
    }
    return problems;
}

} // namespace korvane::test

using namespace korvane::test;

namespace
{

// Guards the table itself: a .ui file added under app/ or desktop/ without a row in
// ApplicationForms() fails here by name, so it cannot stay out of the layout check unnoticed.
TEST(WindowLayouts, EveryFormOfTheApplicationIsChecked)
{
    std::set<QString> checked;
    for (const FormMaker& maker : ApplicationForms())
        checked.insert(maker.name);
    for (const char* folder : {"app", "desktop"}) {
        // The source folder is a string literal joined to the slash at compile time. The search
        // goes down through all subfolders, so a form is found wherever it lies beneath the two.
        QDirIterator it(QStringLiteral(KORVANE_SOURCE_DIR "/") + QLatin1String(folder), {QStringLiteral("*.ui")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            // Takes the file name up to its last dot, so "Dashboard.ui" gives "Dashboard", the
            // string that the macro makes from its first argument. EXPECT lets the search go on,
            // so one run lists every form that is missing.
            const QString name = QFileInfo(it.next()).completeBaseName();
            EXPECT_TRUE(checked.count(name)) << name.toStdString() << " has no entry in the table of forms";
        }
    }
}

TEST(WindowLayouts, NoFormHasOverlappingOrCutControls)
{
    const QStringList problems = FormLayoutProblems();
    // The whole list is joined into the failure message, one problem to a line, so a single run
    // shows the problems of all forms.
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n'));
}

} // namespace
