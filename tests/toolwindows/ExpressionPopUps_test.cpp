// Both expression pop-up classes on the shared "Expressions" default.
#include "app/toolwindows/ExpressionPopUpButton.h"
#include "app/toolwindows/RegularExpressionPopUpButton.h"

#include "app_shell/ShellTestSupport.h"
#include "desktop/LocalizedStrings.h"
#include "desktop/NotificationCenter.h"

#include <QLineEdit>

namespace korvane::test
{
namespace
{

// The test parameter: it selects which of the two classes a test starts from, so both must pass
// the same checks.
enum class PopUpKind { Expression, RegularExpression };

// Returns the common base type, so the tests use only what both classes share. The group is set
// after construction, and that call is what fills the list the tests compare.
std::unique_ptr<StoredExpressionPopUp> MakePopUp(PopUpKind kind, unsigned type)
{
    std::unique_ptr<StoredExpressionPopUp> made;
    if (kind == PopUpKind::Expression)
        made = std::make_unique<ExpressionPopUpButton>();
    else
        made = std::make_unique<RegularExpressionPopUpButton>();
    made->setDefaultsForExpressionType(type, true);
    return made;
}

// A separator is recognised by its empty record and not by its text, and is written as "---" so
// that its position can be compared too.
QStringList Titles(const StoredExpressionPopUp& popUp)
{
    QStringList titles;
    for (int index = 0; index < popUp.count(); ++index)
        titles += popUp.recordAtIndex(index).isEmpty() ? QStringLiteral("---") : popUp.itemText(index);
    return titles;
}

// Both ends are included: 8 and 9 give the localized titles of presets 8 and 9, in that order.
QStringList PresetTitles(int first, int last)
{
    QStringList titles;
    for (int number = first; number <= last; ++number)
        titles += LocalizedString(QStringLiteral("kExpressionPopupDefaultString%1").arg(number));
    return titles;
}

// The separator exists only together with user items, so a list without any is compared with the
// preset titles alone.
QStringList WithUserItems(const QStringList& titles)
{
    return QStringList{QStringLiteral("---")} + titles;
}

class ExpressionPopUpTest : public ShellTest, public ::testing::WithParamInterface<PopUpKind>
{
  protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The observer is registered without a name, so the handler filters by prefix itself;
        // notifications on other subjects stay out of the list and cannot upset the exact
        // comparisons.
        NotificationCenter::defaultCenter()->addObserver(
            &observer, QString(), nullptr, [this](const QString& name, QObject*, const QVariantMap&) {
                if (name.startsWith(QLatin1String("kNotification_Expression")))
                    posted += name;
            });
    }
    QObject observer;
    QStringList posted;
};

TEST_P(ExpressionPopUpTest, ListsItsGroupsAndEverySavedItem)
{
    auto naming = MakePopUp(GetParam(), kExpressionGroupFileNames);
    auto pairs = MakePopUp(GetParam(), kExpressionGroupRegularExpressionPairs);
    EXPECT_EQ(PresetTitles(8, 9), Titles(*naming));
    EXPECT_EQ(PresetTitles(10, 17), Titles(*pairs));
    // The pop-up of the other class shows that the saved list is shared between the classes and
    // not kept for each one.
    auto other = MakePopUp(GetParam() == PopUpKind::Expression ? PopUpKind::RegularExpression : PopUpKind::Expression,
                           kExpressionGroupCatalogLines);

    // Only this pop-up is told to add the item. The others pick it up without a further call, each
    // behind its own presets, while a single notification is posted.
    pairs->addNewItemWithTitle(QStringLiteral("Mine"), QStringLiteral("(.+)"), QStringLiteral("%t=$1"), true);
    EXPECT_EQ(QStringList{QLatin1String(kNotificationExpressionAdded)}, posted);
    EXPECT_EQ(PresetTitles(8, 9) + WithUserItems({"Mine"}), Titles(*naming));
    EXPECT_EQ(PresetTitles(10, 17) + WithUserItems({"Mine"}), Titles(*pairs));
    EXPECT_EQ(PresetTitles(1, 7) + WithUserItems({"Mine"}), Titles(*other));
    // This one is made after the addition, so its user item can only come from the saved list.
    auto later = MakePopUp(GetParam(), kExpressionGroupFileNames);
    EXPECT_EQ(Titles(*naming), Titles(*later));
    EXPECT_EQ(QStringLiteral("%t=$1"),
              later->getMetaDataStringForTitle(QStringLiteral("Mine"), QLatin1String(kExpressionMetaDataString2Key)));

    // Rebuilding twice gives what rebuilding once gives.
    later->restoreItemsFromPreferences();
    later->restoreItemsFromPreferences();
    EXPECT_EQ(Titles(*naming), Titles(*later));

    // A title already listed adds nothing, but the list is saved and the addition posted.
    posted.clear();
    // The stored count stays at one even though the second "Mine" carries a different expression,
    // because the title alone decides what counts as a duplicate.
    naming->addNewItemWithTitle(QStringLiteral("Mine"), QStringLiteral("other"), QString(), true);
    EXPECT_EQ(QStringList{QLatin1String(kNotificationExpressionAdded)}, posted);
    EXPECT_EQ(1, StoredUserDefinedExpressionCount());

    // Removing an unknown title or the first item posts nothing; a user item goes everywhere.
    posted.clear();
    naming->removeExpressionWithTitle(QStringLiteral("Unknown"));
    // Item 0 is a preset, and presets cannot be removed. The null title after it must be ignored
    // in the same way.
    naming->removeExpressionWithTitle(naming->itemText(0));
    naming->removeExpressionWithTitle(QString());
    EXPECT_TRUE(posted.isEmpty());
    // Removal through one pop-up empties the user part of all three, and their separators
    // disappear with it.
    naming->removeExpressionWithTitle(QStringLiteral("Mine"));
    EXPECT_EQ(PresetTitles(8, 9), Titles(*naming));
    EXPECT_EQ(PresetTitles(10, 17), Titles(*pairs));
    EXPECT_EQ(PresetTitles(1, 7), Titles(*other));
    EXPECT_EQ(0, StoredUserDefinedExpressionCount());
}

TEST_P(ExpressionPopUpTest, ASavedItemNamedLikeAPresetIsNotListedButKept)
{
    const QString preset = LocalizedString("kExpressionPopupDefaultString8");
    // The records are stored before the pop-up is made, because it reads them while it is being
    // filled. The first has the title of preset 8 but the expression "%t", so the value returned
    // below tells which of the two won.
    NSUserDefaultsExtensions::setObject(
        QVariantList{MakeExpressionRecord(preset, QStringLiteral("%t"), QString(), true),
                     MakeExpressionRecord(QStringLiteral("Other"), QStringLiteral("%a"), QString(), true)},
        QLatin1String(kExpressionsDefaultsKey));
    auto naming = MakePopUp(GetParam(), kExpressionGroupFileNames);
    EXPECT_EQ(PresetTitles(8, 9) + WithUserItems({"Other"}), Titles(*naming));
    EXPECT_EQ(QStringLiteral("%#. %t"),
              naming->getMetaDataStringForTitle(preset, QLatin1String(kExpressionMetaDataString1Key)));
    naming->addNewItemWithTitle(QStringLiteral("New"), QStringLiteral("%l"), QString(), true);
    // Three are the unlisted record named like the preset, "Other" and "New". Saving after an
    // addition must therefore write back records that the pop-up does not show, or the user would
    // lose them.
    EXPECT_EQ(3, StoredUserDefinedExpressionCount());
}

INSTANTIATE_TEST_SUITE_P(BothClasses, ExpressionPopUpTest,
                         ::testing::Values(PopUpKind::Expression, PopUpKind::RegularExpression),
                         [](const auto& info) {
                             // This becomes the last part of each test name, so it has to be
                             // unique and made of letters, digits or underscores.
                             return std::string(info.param == PopUpKind::Expression ? "Expression"
                                                                                     : "RegularExpression");
                         });

// This pop-up works like a menu of actions: it has no current item before a choice or after it, so
// its effect shows only in the fields and the delegate.
TEST_F(ShellTest, RegularExpressionPopUpFillsItsFieldsAndShowsNoSelection)
{
    RegularExpressionPopUpButton popUp;
    EXPECT_EQ(-1, popUp.currentIndex());
    QLineEdit search, replace;
    popUp.setTextFieldForMetaData1OnChange(&search);
    popUp.setTextFieldForMetaData2OnChange(&replace);
    QString toldTitle;
    popUp.setDelegate([&](const QString& title, const QVariantMap&) { toldTitle = title; });

    popUp.menuItemSelected(popUp.indexOfTitle(LocalizedString("kExpressionPopupDefaultString10")));
    EXPECT_EQ(QStringLiteral("(.+)\\s*-\\s*(.+)"), search.text());
    EXPECT_EQ(QStringLiteral("%a=$1 %t=$2"), replace.text());
    EXPECT_EQ(LocalizedString("kExpressionPopupDefaultString10"), toldTitle);
    EXPECT_EQ(-1, popUp.currentIndex());

    // A file-naming preset has one string only. The search field changes and the replace field
    // keeps the text of the pair chosen before.
    popUp.setDefaultsForExpressionType(kExpressionGroupFileNames, true);
    popUp.menuItemSelected(popUp.indexOfTitle(LocalizedString("kExpressionPopupDefaultString8")));
    EXPECT_EQ(QStringLiteral("%#. %t"), search.text());
    EXPECT_EQ(QStringLiteral("%a=$1 %t=$2"), replace.text());
}

TEST_F(ShellTest, ExpressionPopUpStoresItsWholeListAndAnswersForTheSelection)
{
    ExpressionPopUpButton popUp;
    popUp.setDefaultsForExpressionType(kExpressionGroupFileNames, true);
    // The answer for the item at index 1 is 2, so it is not an index that can be passed to
    // setCurrentIndex; -1 means that the title is not listed.
    EXPECT_EQ(2, popUp.itemExists(LocalizedString("kExpressionPopupDefaultString9")));
    EXPECT_EQ(-1, popUp.itemExists(QStringLiteral("none")));
    popUp.setCurrentIndex(1);
    EXPECT_EQ(QStringLiteral("%#/%$ - %t"), popUp.getMetaDataStringForCurrentItem());
    EXPECT_TRUE(popUp.getSecondMetaDataStringForCurrentItem().isNull());
    popUp.addNewItemWithTitle(QStringLiteral("Mine"), QStringLiteral("%t"), QString(), true);
    // The stored array holds the two presets as well as "Mine" but no separator, which makes
    // three. The count of user items on the next line leaves the presets out.
    EXPECT_EQ(3, NSUserDefaultsExtensions::arrayForKey(QLatin1String(kExpressionsDefaultsKey)).size());
    EXPECT_EQ(1, popUp.totalNumberOfuserDefinedExpressions());
}

} // namespace
} // namespace korvane::test
