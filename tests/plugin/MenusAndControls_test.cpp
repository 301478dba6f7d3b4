/*
 * Checks the toolkit's menus, pop-up controls and thumb tracking on menus and controls built in
 * memory. One fixture creates menus and disposes them after the test; a second builds on it with a
 * pop-up control whose value is the number of the chosen item. Choices and mouse movements come
 * from scripted choosers and event sources. Item numbers start at 1, and 0 stands for no item.
 */
#include "ToolkitTestSupport.h"

namespace korvane::test
{
namespace
{

class MenusTest : public ToolkitTest
{
  protected:
    // Each menu made here has ID 200, the ID that the AdjustOneMenu test passes to reach it. Texts
    // are appended with meta characters off, and the menu is remembered for disposal.
    MenuRef MakeMenu(std::initializer_list<const char*> items)
    {
        MenuRef m = NewMenu(200, PStr("Test"));
        InsertMenu(m, 0);
        for (const char* item : items)
            AppendMenuItem(m, PStr(item), false);
        menus.push_back(m);
        return m;
    }
    std::string ItemText(MenuRef m, int16_t i)
    {
        Str255 t;
        GetMenuItemText(m, i, t);
        return Pascal(t);
    }
    void TearDown() override
    {
        for (MenuRef m : menus)
            DisposeMenu(m);
        ToolkitTest::TearDown();
    }
    std::vector<MenuRef> menus;
};

TEST_F(MenusTest, AlphabeticalPlaces)
{
    Boolean found = true;
    MenuRef empty = MakeMenu({});
    EXPECT_EQ(FindNextAlphabeticalMenuItem(empty, PStr("b"), &found), 0);
    EXPECT_FALSE(found);
    MenuRef m = MakeMenu({"Blues", "Jazz", "Rock"});
    struct Case {
        const char* text;
        int16_t item;
        bool found;
    };
    // A text that is absent gives the item it would follow: 0 puts Ambient before Blues, 1 puts
    // Funk after it, and 3 puts Zydeco last.
    for (Case c :
         {Case{"Ambient", 0, false}, Case{"Zydeco", 3, false}, Case{"Funk", 1, false}, Case{"Jazz", 2, true}}) {
        EXPECT_EQ(FindNextAlphabeticalMenuItem(m, PStr(c.text), &found), c.item) << c.text;
        EXPECT_EQ(bool(found), c.found) << c.text;
    }
    EXPECT_EQ(InsertSortedMenuItem(m, PStr("Jazz")), -1);
    EXPECT_EQ(CountMenuItems(m), 3u);
    // The result is again the item before the new one, so Funk becomes item 2 and Rock moves from
    // 3 to 4.
    EXPECT_EQ(InsertSortedMenuItem(m, PStr("Funk")), 1);
    EXPECT_EQ(ItemText(m, 2), "Funk");
    EXPECT_EQ(FindMenuItem(m, PStr("rock")), 4) << "found ignoring case";
    EXPECT_EQ(FindMenuItem(m, PStr("Polka")), 0);
    EXPECT_EQ(FindMenuItem(empty, PStr("Polka")), 0);
}

TEST_F(MenusTest, MetaCharacters)
{
    MenuRef m = MakeMenu({});
    AppendMenuItem(m, PStr("Save; Load"), false);
    ASSERT_EQ(CountMenuItems(m), 1u);
    EXPECT_EQ(ItemText(m, 1), "Save; Load");
    // With meta characters on, semicolons split the text into three items: the parenthesis
    // disables the first, the slash gives the second its command key O, and the style code B makes
    // the third bold.
    AppendMenuItem(m, PStr("(Gone;Open/O;Bold<B"), true);
    ASSERT_EQ(CountMenuItems(m), 4u);
    EXPECT_EQ(ItemText(m, 2), "Gone");
    EXPECT_FALSE(IsMenuItemEnabled(m, 2));
    EXPECT_EQ(ItemText(m, 3), "Open");
    EXPECT_EQ(m->items[2].commandKey, 'O');
    Style style;
    GetItemStyle(m, 4, &style);
    EXPECT_EQ(style, bold);
    AppendMenuItem(nullptr, PStr("x"), false);
    CheckMenuItemCompat(m, 1, true);
    uint16_t mark;
    GetItemMark(m, 1, &mark);
    EXPECT_EQ(mark, checkMark);
}

// Bit 0 of the state stands for the menu title and bit n for item n; the result tells whether the
// title changed between enabled and disabled.
TEST_F(MenusTest, AdjustOneMenu)
{
    MenuRef m = MakeMenu({"a", "b", "c"});
    uint32_t state = 0xF; // menu and items 1 to 3 enabled
    EXPECT_FALSE(AdjustOneMenu(200, 3, &state, 0xF));
    EXPECT_TRUE(AdjustOneMenu(200, 3, &state, 1)) << "no item enabled: the menu goes";
    EXPECT_FALSE(m->enabled);
    EXPECT_EQ(state, 0xEu) << "the item bits stay";
    EXPECT_FALSE(AdjustOneMenu(200, 3, &state, 0));
    // 0x4 asks for item 2 alone. The title comes back on because an item is enabled, so the state
    // becomes 0x4 + 0x1 = 0x5.
    EXPECT_TRUE(AdjustOneMenu(200, 3, &state, 0x4));
    EXPECT_TRUE(m->enabled);
    EXPECT_EQ(state, 0x5u);
    EXPECT_FALSE(IsMenuItemEnabled(m, 1));
    EXPECT_TRUE(IsMenuItemEnabled(m, 2));
    EXPECT_FALSE(IsMenuItemEnabled(m, 3));
    EXPECT_FALSE(AdjustOneMenu(200, 3, &state, 0xC)) << "the title was already enabled";
    EXPECT_TRUE(IsMenuItemEnabled(m, 3));
}

TEST_F(MenusTest, HelpMenu)
{
    MenuRef help = nullptr;
    MenuItemIndex first = 0;
    ASSERT_EQ(HMGetHelpMenuCompat(&help, &first), noErr);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(AppendHelpMenuItem(PStr("Korvane Help;x"), false), noErr);
    // The index is where the next help item would go, so one append moves it from 1 to 2.
    ASSERT_EQ(HMGetHelpMenuCompat(nullptr, &first), noErr);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(ItemText(help, 1), "Korvane Help;x");
}

class PopupTest : public MenusTest
{
  protected:
    void SetUp() override
    {
        MenusTest::SetUp();
        Rect bounds = MakeRect(0, 0, 100, 20);
        popup = NewControlRecord(nullptr, ControlKind::popup, bounds, "", 1, 1, 3);
        popup->menu = NewMenu(300, PStr(""));
        for (const char* size : {"9", "10", "12"})
            AppendMenuItem(popup->menu, PStr(size), false);
    }
    void TearDown() override
    {
        DisposeControl(popup);
        MenusTest::TearDown();
    }
    ControlRef popup = nullptr;
};

// The value is an item number, so it must shift when items come or go before the chosen one:
// choosing "10" gives 2, adding "8" in front makes it 3, and removing "8" brings it back to 2.
TEST_F(PopupTest, ItemsComeAndGoKeepingTheChoice)
{
    MenuRef menu = nullptr;
    EXPECT_EQ(GetPopupMenuHandle(popup, &menu), popup->menu);
    SetControlValue(popup, 2);
    AddPopupMenuItem(popup, PStr("8"), 0);
    EXPECT_EQ(GetControlValue(popup), 3);
    EXPECT_EQ(GetControlMaximum(popup), 4);
    AddPopupMenuItem(popup, PStr("14"), 4);
    EXPECT_EQ(GetControlValue(popup), 3);
    RemovePopupMenuItem(popup, 1);
    EXPECT_EQ(GetControlValue(popup), 2);
    EXPECT_EQ(ItemText(popup->menu, 2), "10");
    // Item -1 means the chosen one, here and in the style call below.
    RemovePopupMenuItem(popup, -1);
    EXPECT_EQ(GetControlValue(popup), 2) << "the chosen item goes, the number stays";
    EXPECT_EQ(ItemText(popup->menu, 2), "12");
    // The texts are compared as numbers here, so 014 finds 14 at item 3.
    EXPECT_EQ(SetPopupMenuValue(popup, PStr("014"), true), 3);
    EXPECT_EQ(SetPopupMenuValue(popup, PStr("Nine"), false), 0);
    EXPECT_EQ(GetControlValue(popup), 3);
    SetPopupMenuItemStyle(popup, -1, italic);
    Style style;
    GetItemStyle(popup->menu, 3, &style);
    EXPECT_EQ(style, italic);
    RemoveAllPopupMenuItems(popup);
    EXPECT_EQ(CountMenuItems(popup->menu), 0u);
    EXPECT_EQ(GetControlValue(popup), 0);
    EXPECT_EQ(GetControlMaximum(popup), 0);
}

TEST_F(PopupTest, TrackPopupMenuWithATypedValue)
{
    std::vector<std::string> shown;
    ToolboxSetPopupChooser([&](ControlRef c) {
        shown.clear();
        for (auto& item : c->menu->items)
            shown.push_back(item.text);
        return int16_t(3);
    });
    // The typed 11 and a separator come before the real items, so the chooser's 3 is item 1 of the
    // permanent menu: 3 - 2 = 1.
    EXPECT_EQ(TrackPopupMenu(popup, MakePoint(5, 5), PStr("11"), true, true, kFontIDGeneva), 1);
    EXPECT_EQ((std::vector<std::string>{"11", "-", "9", "10", "12"}), shown);
    EXPECT_EQ(CountMenuItems(popup->menu), 3u) << "the temporary items are gone";
    EXPECT_EQ(GetControlValue(popup), 1);

    // A typed size that is a real font size is shown in outline.
    Style style = normal;
    ToolboxSetPopupChooser([&](ControlRef c) {
        style = c->menu->items[0].style;
        return int16_t(0);
    });
    EXPECT_EQ(TrackPopupMenu(popup, MakePoint(5, 5), PStr("14"), true, true, kFontIDGeneva), 0);
    EXPECT_EQ(style, outline);
    EXPECT_EQ(GetControlValue(popup), 0) << "nothing chosen: value 0";

    // Choosing the current item again gives 0; a match needs no temporary items.
    ToolboxSetPopupChooser([&](ControlRef c) {
        shown.assign(c->menu->items.size(), "");
        return int16_t(2);
    });
    EXPECT_EQ(TrackPopupMenu(popup, MakePoint(5, 5), PStr("10"), true, false, 0), 0);
    EXPECT_EQ(shown.size(), 3u);
    EXPECT_EQ(TrackPopupMenu(popup, MakePoint(5, 5), nullptr, false, false, 0), 2);
    ToolboxSetPopupChooser([](ControlRef) { return int16_t(2); });
    EXPECT_EQ(TrackPopupMenu(popup, MakePoint(5, 5), PStr("Big;Bold"), false, false, 0), 0)
        << "the separator is not a choice of the permanent items";
}

TEST_F(PopupTest, SmartTrackControlFollowsTheThumb)
{
    Rect bounds = MakeRect(0, 0, 200, 16);
    ControlRef bar = NewControlRecord(nullptr, ControlKind::scrollBar, bounds, "", 0, 0, 100);
    std::vector<int32_t> values;
    // The action is a plain function pointer, so its lambda cannot capture; a static pointer
    // reaches the vector instead, and is set anew on each run.
    static std::vector<int32_t>* seen;
    seen = &values;
    ControlActionUPP action = [](ControlRef c, ControlPartCode part) {
        EXPECT_EQ(part, kControlIndicatorPart);
        seen->push_back(c->value);
    };
    ScriptedEventSource script;
    // The bar is 200 wide for values 0 to 100: -50 is held at 0, 100 gives 50 and 500 is held at
    // 100. The release at the end adds no call.
    script.addMouse(-50, 5, true);
    script.addMouse(100, 5, true);
    script.addMouse(500, 5, true);
    script.addMouse(500, 5, false);
    ToolboxSetEventSource(&script);
    EXPECT_EQ(SmartTrackControl(bar, MakePoint(20, 5), action), kControlIndicatorPart);
    EXPECT_EQ(values, (std::vector<int32_t>{0, 50, 100}));
    // With no scripted mouse events the tracking ends without another call to the action.
    ScriptedEventSource released;
    ToolboxSetEventSource(&released);
    SetControl32BitValue(bar, 0);
    EXPECT_EQ(SmartTrackControl(bar, MakePoint(20, 5), action), kControlIndicatorPart);
    EXPECT_EQ(values.size(), 3u);
    Handle list = nullptr;
    EXPECT_EQ(GetControlListHandle(nullptr, &list), paramErr);
    EXPECT_EQ(GetControlListHandle(bar, nullptr), paramErr);
    DisposeControl(bar);
}

} // namespace
} // namespace korvane::test
