// The favourite-folders manager on its own.
#include "app/toolwindows/PopUpButtonItemManager.h"

#include "app_shell/ShellTestSupport.h"

#include <QComboBox>

namespace korvane::test
{
namespace
{

TEST_F(ShellTest, FavoritesFindTheirRecordsByPosition)
{
    QTemporaryDir folders;
    // Both folders end in "Music", so their titles are equal and only the position can tell the
    // records apart.
    const QString first = folders.filePath(QStringLiteral("a/Music")), second = folders.filePath(QStringLiteral("b/Music"));
    QDir().mkpath(first);
    QDir().mkpath(second);

    QComboBox popUp;
    popUp.addItem(QStringLiteral("from the layout"));
    QStringList chosen;
    // The callback refers to manager while it is still being constructed; that works because it is
    // called only later, from the event loop.
    PopUpButtonItemManager manager(&popUp, [&](QComboBox* sender) {
        EXPECT_EQ(&popUp, sender);
        chosen += manager.getFullpathForSelectedItem();
    });
    // The manager replaces the item from the layout with a blank one at row 0.
    EXPECT_EQ(1, popUp.count());
    EXPECT_EQ(QString(), popUp.itemText(0));

    manager.addPathItem(first);
    manager.addPathItem(second);
    manager.addPathItem(first);
    manager.addPathItem(QStringLiteral("/"));
    // The blank row plus three paths: the second adding of first makes no new row.
    ASSERT_EQ(4, popUp.count());
    EXPECT_EQ(QStringLiteral("Music"), popUp.itemText(1));
    EXPECT_EQ(QStringLiteral("Music"), popUp.itemText(2));
    // The root has no last part to show, so its title is the whole path.
    EXPECT_EQ(QStringLiteral("/"), popUp.itemText(3));
    EXPECT_EQ(second, popUp.itemData(2, Qt::ToolTipRole).toString());
    EXPECT_FALSE(popUp.itemIcon(1).isNull());

    for (int index : {2, 1})
    {
        popUp.setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), so the user's choice is imitated by hand.
        emit popUp.activated(index);
    }
    EXPECT_TRUE(chosen.isEmpty()); // not before the event loop has run
    EXPECT_TRUE(WaitUntil([&] { return chosen.size() == 2; }));
    // Each choice reads the selection when it arrives (the first item by then).
    EXPECT_EQ((QStringList{first, first}), chosen);
    popUp.setCurrentIndex(2);
    EXPECT_EQ(second, manager.getFullpathForSelectedItem());
    // Looking up by title returns the first match, here a/Music.
    EXPECT_EQ(first, manager.getItemDictionaryWithTitle(QStringLiteral("Music")).value(kMetaData1Key).toString());
    popUp.setCurrentIndex(0);
    EXPECT_TRUE(manager.getFullpathForSelectedItem().isNull());

    manager.addItemWithTitle(QStringLiteral("Plain"), QString(), QStringLiteral("two"));
    // The empty second argument leaves no entry in the record.
    EXPECT_EQ((QVariantMap{{"kTitleDataKey", "Plain"}, {"kMetaData2Key", "two"}}), manager.records().last());
    manager.removeAllItems();
    // The blank row survives the clearing.
    EXPECT_EQ(1, popUp.count());
    EXPECT_TRUE(manager.records().isEmpty());
}

} // namespace
} // namespace korvane::test
