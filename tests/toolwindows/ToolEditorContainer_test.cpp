// The settings editor base, its container dialog (sizing, OK, Cancel, closing, defaults) and the
// tools' default settings.
#include "app/toolwindows/ToolPreferencesDefaults.h"
#include "toolwindows/ToolEditorTestSupport.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>

namespace korvane::test
{
namespace
{

// An editor whose view is one text field of the given size, showing the naming expression.
class SizedEditor : public ToolPreferencesEditorViewController
{
  public:
    // Stores both sizes before any view exists, because makeView reads the size when the view is
    // first built.
    static std::shared_ptr<SizedEditor> make(QSize size, QSize maximum)
    {
        auto editor = std::shared_ptr<SizedEditor>(new SizedEditor);
        editor->size_ = size;
        editor->maximum_ = maximum;
        return editor;
    }
    QString className() const override { return QStringLiteral("SizedEditor"); }
    QString nibName() const override { return QStringLiteral("SizedEditor"); }
    QString toolIconName() const override { return QStringLiteral("Icon_Renamer"); }
    QString toolName() const override { return QStringLiteral("MediaFileToolRenamer"); }
    // The container takes its room to grow from this value; a maximum of zero stands for an editor
    // that cannot grow.
    QSize getFullViewMaximumSize() const override { return maximum_; }
    QSize getFullViewMinimumSize() const override { return viewSize(); }
    void loadMediaFileToolPreferencesIntoUI(const std::shared_ptr<MediaFileToolPreferences>& preferences) override
    {
        field->setText(preferences->searchExpressionString());
    }
    std::shared_ptr<MediaFileToolPreferences> getMediaFileToolPreferencesObjectForUI() override
    {
        // Each call fills a new object, so collecting the field's text never writes into the
        // settings that were loaded.
        auto preferences = MediaFileToolPreferences::mediaFileToolPreferences();
        preferences->setSearchExpressionString(field->text());
        return preferences;
    }
    // Null until makeView has run. The view is its parent and owns it, so the pointer is good only
    // as long as the view exists.
    QLineEdit* field = nullptr;

  protected:
    QWidget* makeView() override
    {
        auto* view = new QWidget;
        field = new QLineEdit(view);
        // Gives the view the exact size that the sizing test adds up from; the text field inside
        // has no influence on it.
        view->resize(size_);
        return view;
    }

  private:
    QSize size_, maximum_;
};

// A container made without the factory, so that it can be placed before the editor goes in.
class BareContainer : public ToolEditorContainerWindowController
{
  public:
    // The container is not on screen yet, so its layout is run by hand; without this the
    // placeholder could still have a size from before the layout.
    QSize placeholderSize()
    {
        layout()->activate();
        layout()->setGeometry(rect());
        return toolView()->size();
    }
};

using ToolEditorContainerTest = ToolWindowTest;

// Each case makes a new container and an editor that differs from the placeholder by a known
// amount, then expects the window to change by just that amount.
TEST_F(ToolEditorContainerTest, SizesItselfToTheEditorWithTheTopLeftCornerFixed)
{
    struct Case {
        const char* what;
        QSize delta;   // the editor's size minus the placeholder's
        QSize maximum; // the editor's maximum size
    } cases[] = {
        {"same size", QSize(0, 0), QSize(1000, 400)},
        {"smaller", QSize(-120, -60), QSize(1000, 400)},
        {"larger", QSize(150, 90), QSize(1000, 400)},
        {"cannot grow", QSize(40, 20), QSize(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BareContainer container;
        // Moves the window away from the origin, so that a corner reset to 0, 0 would be noticed.
        container.move(200, 150);
        const QRect before = container.geometry();
        // The editor's size is worked out from this measured size and not from a fixed number, so
        // the cases do not depend on fonts or style.
        const QSize placeholder = container.placeholderSize();
        auto editor = SizedEditor::make(placeholder + c.delta, c.maximum);
        ASSERT_TRUE(container.addToolPreferencesView(editor));
        EXPECT_EQ(before.topLeft(), container.geometry().topLeft());
        // What surrounds the editor keeps its size: an editor 150 wider and 90 higher makes the
        // window 150 wider and 90 higher.
        EXPECT_EQ(before.size() + c.delta, container.size());
        EXPECT_EQ(placeholder + c.delta, container.toolView()->size());
        EXPECT_EQ(placeholder + c.delta, editor->view()->size());
        // The size reached with the editor in place is also the smallest one allowed.
        EXPECT_EQ(container.size(), container.minimumSize());
        // Two conditions are compared with each other: the window is fixed in size exactly when
        // the editor's maximum is zero, and the other three cases must leave it room to grow.
        EXPECT_EQ(c.maximum.width() == 0, container.maximumSize() == container.minimumSize());
        EXPECT_EQ(editor.get(), container.toolPreferencesEditorViewController());
    }
}

// The three ways out of the dialog share one body; the table gives the action and the code that
// runModal should return, 1 for OK and -1 for the other two.
TEST_F(ToolEditorContainerTest, ShowsTheEditorAndGivesBackItsSettingsOnlyAfterOK)
{
    auto given = MediaFileToolPreferences::mediaFileToolPreferences();
    given->setSearchExpressionString(QStringLiteral("%a"));
    struct Case {
        const char* what;
        void (*press)(ToolEditorContainerWindowController&);
        int code;
    } cases[] = {
        {"OK", &ScopedModalRunner::PressOK, 1},
        {"Cancel", &ScopedModalRunner::PressCancel, -1},
        {"close box", &ScopedModalRunner::CloseWindow, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto editor = SizedEditor::make(QSize(300, 80), QSize(1000, 80));
        auto container =
            ToolEditorContainerWindowController::toolEditorContainerWindowControllerWithToolView(editor, given);
        ASSERT_TRUE(container);
        // The field shows the text from the editor's toolName as it stands.
        EXPECT_EQ(QStringLiteral("MediaFileToolRenamer"), container->toolNameField()->text());
        EXPECT_FALSE(container->toolIconView()->pixmap().isNull());
        EXPECT_EQ(QStringLiteral("%a"), editor->field->text());
        // runModal does not return until the dialog closes, so the typing and the button press are
        // set up beforehand.
        ScopedModalRunner runner([&](ToolEditorContainerWindowController& dialog) {
            editor->field->setText(QStringLiteral("%t"));
            c.press(dialog);
        });
        EXPECT_EQ(c.code, container->runModal());
        EXPECT_FALSE(container->isVisible());
        // The settings handed in keep "%a" in all three cases, even after OK; the edited values
        // are found only in the container's own object.
        EXPECT_EQ(QStringLiteral("%a"), given->searchExpressionString());
        if (c.code == 1) {
            EXPECT_EQ(QStringLiteral("%t"), container->mediaFileToolPreferences()->searchExpressionString());
        }
        // The case is recognised by its action, since the close box and Cancel return the same
        // code.
        if (c.press == &ScopedModalRunner::CloseWindow) { // closing lets the editor go
            EXPECT_EQ(nullptr, container->toolPreferencesEditorViewController());
        }
    }

    // Without settings the editor shows the defaults.
    auto editor = SizedEditor::make(QSize(300, 80), QSize(1000, 80));
    // Loads the view early, so that there is a field to type into before the container fills it.
    editor->loadNib();
    // This text has to be replaced by the defaults; an editor that was simply left alone would
    // still show it.
    editor->field->setText(QStringLiteral("typed"));
    // Nothing keeps the returned container, so the field is read afterwards through the editor
    // that the test still holds.
    ASSERT_TRUE(ToolEditorContainerWindowController::toolEditorContainerWindowControllerWithToolView(editor, nullptr));
    EXPECT_EQ(MediaFileToolPreferences::mediaFileToolPreferences()->searchExpressionString(), editor->field->text());
}

TEST_F(ToolEditorContainerTest, TheBareBaseSaysWhatItLacksAndGivesNoContainer)
{
    // The recorder must exist before the editor and container are made, because their log lines
    // are checked below.
    SystemLogRecorder log;
    auto bare = ToolPreferencesEditorViewController::make();
    EXPECT_EQ(nullptr,
              ToolEditorContainerWindowController::toolEditorContainerWindowControllerWithToolView(bare, nullptr));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("nibName not implemented")));
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("addToolPreferencesView failed to load tool view: ToolPreferencesEditorViewController")));
    EXPECT_EQ(nullptr, bare->view());
    // No editor at all also gives no container.
    EXPECT_EQ(nullptr, ToolEditorContainerWindowController::toolEditorContainerWindowControllerWithToolView(
                           nullptr, nullptr));

    // The base's other answers: log lines, nothing, zero sizes.
    EXPECT_TRUE(bare->toolName().isNull());
    EXPECT_TRUE(bare->toolIconName().isNull());
    EXPECT_EQ(nullptr, bare->preferences());
    // Even with nothing to load, this call and the others here must come before the loop below,
    // which looks for the lines they log.
    bare->setPreferences(nullptr);
    EXPECT_EQ(QSize(0, 0), bare->getFullViewMaximumSize());
    EXPECT_EQ(QSize(0, 0), bare->getFullViewMinimumSize());
    // These two answers have no matching line in the list below: a bare editor counts as set up
    // and may not be resized.
    EXPECT_TRUE(bare->isToolSetupValid());
    EXPECT_FALSE(bare->allowResize());
    for (const char* line : {"toolName not implemented", "toolIconName not implemented",
                             "getPreferencesForUI not implemented", "loadPreferencesIntoUI not implemented",
                             "getFullViewMaximumSize not implemented", "getFullViewMinimumSize not implemented"})
        EXPECT_TRUE(log.lines().contains(QString::fromLatin1(line))) << line;
}

TEST_F(ToolEditorContainerTest, DefaultSettingsFollowTheToolClass)
{
    // The defaults are chosen by the class name given as text, so no tool object is needed.
    auto renamer = mediaFileToolPreferencesWithSmartDefaultsForToolOfClass(QStringLiteral("MediaFileToolRenamer"));
    EXPECT_EQ(QStringLiteral("%#. %t"), renamer->searchExpressionString());
    EXPECT_EQ(255, renamer->maxFileNameLength());
    EXPECT_FALSE(renamer->renameAliasesNotOriginals());
    EXPECT_TRUE(renamer->parentFolderExpression().isNull());
    EXPECT_EQ(0x400u, renamer->options());
    EXPECT_EQ(1u, renamer->leadingZeroType());
    EXPECT_EQ(0u, renamer->filenameCompatibilityType());
    EXPECT_EQ(2u, renamer->extensionHandlingType());
    EXPECT_TRUE(renamer->ignoreNonMediaFiles());
    // A File Renamer gets a naming expression but no catalog expression; the Catalog Creator below
    // gets the opposite.
    EXPECT_TRUE(renamer->catalogExpressionString().isNull());
    EXPECT_FALSE(renamer->getRenamedFileSample().isNull());

    auto catalog = mediaFileToolPreferencesWithSmartDefaultsForToolOfClass(QStringLiteral("MediaFileToolCatalogCreator"));
    EXPECT_EQ(QStringLiteral("%g\\t%a\\t%l\\t%t\\t%p"), catalog->catalogExpressionString());
    // Five codes of two characters and four separators of two make 18; with real tabs it would be
    // 14.
    EXPECT_EQ(18, catalog->catalogExpressionString().size()); // backslash and "t", not a tab
    EXPECT_TRUE(catalog->searchExpressionString().isNull());

    // Other tools, subclasses and unknown names get the general defaults, neither expression.
    const QVariantMap general = MediaFileToolPreferences::mediaFileToolPreferences()->getDictionaryRepresentation();
    // The names test an exact match: one only begins with a known name, one differs in case, and
    // one is empty.
    for (const char* name : {"MediaFileToolOrganizer", "MediaFileToolFoldersAndIcons", "MediaFileToolRenamerSubclass",
                             "mediafiletoolrenamer", ""}) {
        SCOPED_TRACE(name);
        auto p = mediaFileToolPreferencesWithSmartDefaultsForToolOfClass(QString::fromUtf8(name));
        EXPECT_TRUE(p->searchExpressionString().isNull());
        EXPECT_TRUE(p->catalogExpressionString().isNull());
        // Comparing whole dictionaries catches a difference in any exported setting, not just in
        // the two expressions.
        EXPECT_EQ(general, p->getDictionaryRepresentation());
    }
}

} // namespace
} // namespace korvane::test
