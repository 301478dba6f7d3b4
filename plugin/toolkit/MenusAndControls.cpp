/*
 * Edits menus and pop-up menu controls and tracks the mouse in controls. Items are numbered from
 * 1, so 0 serves as "no item" in search results and as "before the first item" in insert
 * positions. The pop-up functions fetch the menu from its control, and those that add or remove
 * items keep the control's range and value in step with it. TrackPopupMenu relies on
 * SetPopupMenuValue to find its starting item. The Help menu functions share gHelpMenu, which is
 * built on first use.
 */
#include "plugin/toolkit/MenusAndControls.h"

#include "utility/Buffers.h"
#include "utility/PascalStrings.h"
#include "utility/ResourceUtilities.h"

#include <algorithm>

const unsigned char kFakeMenuItemText[] = "\x04"
                                          "Fake";
const unsigned char kSeparatorMenuItemText[] = "\x02"
                                               "(-";

namespace
{

// Null until HMGetHelpMenuCompat first builds the menu, and null again after a reset.
MenuRef gHelpMenu = nullptr;

} // namespace

int16_t FindMenuItem(MenuRef menu, const unsigned char* text)
{
    uint16_t count = CountMenuItems(menu);
    for (int16_t i = 1; i <= count; ++i) {
        Str255 itemText;
        GetMenuItemText(menu, i, itemText);
        if (PascalStringCompare(itemText, text, false) == 0)
            return i;
    }
    return 0;
}

// The menu must already be in ascending order: the search stops at the first item greater than the
// text, so an equal item further down would go unnoticed. With items A, C and E, the text D gives
// 2, and the text C gives 2 with *found set.
int16_t FindNextAlphabeticalMenuItem(MenuRef menu, const unsigned char* text, Boolean* found)
{
    *found = false;
    uint16_t count = CountMenuItems(menu);
    int16_t lastSmaller = 0;
    for (int16_t i = 1; i <= count; ++i) {
        Str255 itemText;
        GetMenuItemText(menu, i, itemText);
        int16_t order = CompareString(itemText, text, nullptr);
        if (order == 0) {
            *found = true;
            return i;
        }
        if (order < 0)
            lastSmaller = i;
        else if (lastSmaller == i - 1)
            return lastSmaller;
    }
    return lastSmaller;
}

// Returns -1 for a duplicate, otherwise the number of the item before the new one, which is 0 when
// the text goes first. The new item's own number is one higher.
int16_t InsertSortedMenuItem(MenuRef menu, const unsigned char* text)
{
    Boolean found = false;
    int16_t after = FindNextAlphabeticalMenuItem(menu, text, &found);
    if (found)
        return -1;
    InsertMenuItem(menu, text, after);
    return after;
}

void SetMenuItemState(MenuRef menu, int16_t item, Boolean enabled)
{
    if (enabled)
        EnableMenuItem(menu, item);
    else
        DisableMenuItem(menu, item);
}

void CheckMenuItemCompat(MenuRef menu, int16_t item, Boolean mark)
{
    CheckMenuItem(menu, item, mark);
}

void AppendMenuItem(MenuRef menu, const unsigned char* text, Boolean interpretMetaCharacters)
{
    if (!menu)
        return;
    if (interpretMetaCharacters) {
        // AppendMenu parses the text, so one string can carry command keys, styles or several
        // items.
        AppendMenu(menu, text);
        return;
    }
    AppendMenu(menu, kFakeMenuItemText);
    // The placeholder has just been added at the end, so the count read now is its item number.
    SetMenuItemText(menu, int16_t(CountMenuItems(menu)), text);
}

// Applies only the differences between *state and the new set, so *state must describe the menu as
// it really is before the first call.
Boolean AdjustOneMenu(int16_t menuID, int16_t lastItem, uint32_t* state, uint32_t newState)
{
    // A set without item bits turns the whole menu off; one with item bits gets bit 0 added, so 6
    // (items 1 and 2) becomes 7.
    uint32_t target = newState <= 1 ? 0 : (newState | 1u);
    if (target == *state)
        return false;
    MenuRef menu = GetMenuHandle(menuID);
    if (target == 0) {
        if (!(*state & 1u))
            return false;
        // The item bits stay in *state because disabling the title leaves the items' own states
        // alone. From 7, a newState of 0 leaves 6; a later 2 gives target 3, and the loop then
        // disables item 2 alone.
        DisableMenuItem(menu, 0);
        *state &= ~1u;
        return true;
    }
    Boolean titleChanged = false;
    if (!(*state & 1u)) {
        EnableMenuItem(menu, 0);
        titleChanged = true;
    }
    // Bit 31 is the last in the word; a shift by 32 would be undefined.
    for (int16_t item = 1; item <= std::min<int16_t>(lastItem, 31); ++item) {
        uint32_t bit = 1u << item;
        if ((*state ^ target) & bit)
            SetMenuItemState(menu, item, (target & bit) != 0);
    }
    *state = target;
    return titleChanged;
}

OSStatus HMGetHelpMenuCompat(MenuRef* menu, MenuItemIndex* firstCustomItem)
{
    if (!gHelpMenu) {
        gHelpMenu = NewMenu(kHMHelpMenuID, reinterpret_cast<const unsigned char*>("\x04Help"));
        // A before-ID of 0 puts the menu after those already in the bar.
        InsertMenu(gHelpMenu, 0);
    }
    if (menu)
        *menu = gHelpMenu;
    // Items appended earlier are counted, so this is the number the next one will get.
    if (firstCustomItem)
        *firstCustomItem = MenuItemIndex(CountMenuItems(gHelpMenu) + 1);
    return noErr;
}

OSStatus AppendHelpMenuItem(const unsigned char* text, Boolean interpretMetaCharacters)
{
    MenuRef help = nullptr;
    OSStatus err = HMGetHelpMenuCompat(&help, nullptr);
    if (err == noErr && help)
        AppendMenuItem(help, text, interpretMetaCharacters);
    return err;
}

OSStatus AppendHelpMenuItemStringResource(int16_t stringListID, int16_t index, Boolean interpretMetaCharacters)
{
    Str255 text;
    GetIndString(text, stringListID, index);
    return AppendHelpMenuItem(text, interpretMetaCharacters);
}

MenuRef GetPopupMenuHandle(ControlRef control, MenuRef* menu)
{
    MenuRef m = GetControlPopupMenuHandle(control);
    if (menu)
        *menu = m;
    return m;
}

void AddPopupMenuItem(ControlRef control, const unsigned char* text, int16_t afterItem)
{
    MenuRef menu = GetPopupMenuHandle(control, nullptr);
    if (!menu)
        return;
    InsertMenuItem(menu, text, afterItem);
    // The maximum is raised first because the Control Manager limits a value to the control's
    // range. With three items and the third chosen, inserting after item 1 gives maximum 4, then
    // value 4.
    SetControl32BitMaximum(control, GetControl32BitMaximum(control) + 1);
    if (afterItem < GetControl32BitValue(control))
        SetControl32BitValue(control, GetControl32BitValue(control) + 1);
}

void RemovePopupMenuItem(ControlRef control, int16_t item)
{
    MenuRef menu = GetPopupMenuHandle(control, nullptr);
    if (!menu)
        return;
    int32_t value = GetControl32BitValue(control);
    // A negative number stands for the chosen item.
    if (item < 0)
        item = int16_t(value);
    DeleteMenuItem(menu, item);
    // The value keeps naming the same item: it moves down when an item before it goes.
    if (item < value)
        --value;
    control->maximum = std::max(0, control->maximum - 1);
    // Removing the chosen item keeps the number, which then names the item that followed it. If it
    // was the last, the number is cut to the new maximum: 4 of 4 becomes 3 of 3.
    control->value = std::min(value, control->maximum);
}

void RemoveAllPopupMenuItems(ControlRef control)
{
    MenuRef menu = GetPopupMenuHandle(control, nullptr);
    if (!menu)
        return;
    // Going backwards keeps the numbers of the items still to be deleted unchanged.
    for (int16_t i = int16_t(CountMenuItems(menu)); i >= 1; --i)
        DeleteMenuItem(menu, i);
    control->minimum = 0;
    control->maximum = 0;
    control->value = 0;
}

// Chooses the first matching item and returns its number; without a match it returns 0 and leaves
// the control's value alone.
int16_t SetPopupMenuValue(ControlRef control, const unsigned char* text, Boolean numeric)
{
    MenuRef menu = GetPopupMenuHandle(control, nullptr);
    uint16_t count = CountMenuItems(menu);
    int32_t wanted = 0;
    if (numeric)
        StringToNum(text, &wanted);
    for (int16_t i = 1; i <= count; ++i) {
        Str255 itemText;
        GetMenuItemText(menu, i, itemText);
        bool match;
        if (numeric) {
            int32_t value = 0;
            StringToNum(itemText, &value);
            // Comparing parsed numbers lets 012 match 12.
            match = value == wanted;
        } else {
            // Case is ignored here, but accents count.
            match = EqualString(itemText, text, false, true);
        }
        if (match) {
            SetControl32BitValue(control, i);
            return i;
        }
    }
    return 0;
}

void SetPopupMenuItemStyle(ControlRef control, int16_t item, Style style)
{
    MenuRef menu = GetPopupMenuHandle(control, nullptr);
    if (item < 0)
        item = int16_t(GetControl32BitValue(control));
    SetItemStyle(menu, item, style);
}

// Returns the chosen item's number among the permanent items, or 0 when the user cancels or picks
// the starting item again.
int16_t TrackPopupMenu(ControlRef control, Point startPoint, const unsigned char* currentText, Boolean numeric,
                       Boolean outlineRealFonts, int16_t fontFamily)
{
    MenuRef menu = GetPopupMenuHandle(control, nullptr);
    if (!menu)
        return 0;
    int16_t startValue = 0, temporary = 0;
    if (currentText && currentText[0]) {
        int16_t match = SetPopupMenuValue(control, currentText, numeric);
        if (match) {
            startValue = match;
        } else {
            if (numeric) {
                InsertMenuItem(menu, currentText, 0);
                int32_t size = 0;
                StringToNum(currentText, &size);
                if (outlineRealFonts && RealFont(fontFamily, int16_t(size)))
                    SetItemStyle(menu, 1, outline);
            } else {
                InsertMenuItem(menu, kFakeMenuItemText, 0);
                SetMenuItemText(menu, 1, currentText);
            }
            InsertMenuItem(menu, kSeparatorMenuItemText, 1);
            temporary = 2;
            // The range has to include the temporary items before item 1 is set; with an empty
            // menu, a maximum of 0 would hold the value down.
            control->maximum += temporary;
            SetControl32BitValue(control, 1);
            startValue = 1;
        }
    }
    ControlPartCode part = TrackControl(control, startPoint, kControlAutoTrackAction);
    int32_t chosen = GetControl32BitValue(control);
    // With 9, 10 and 12 in the menu and 11 typed, the list shows 11, a separator, 9, 10 and 12.
    // Picking 10 is item 4, less 2 gives 2; picking 11 is the start value 1 and gives 0.
    int16_t result = part != kControlNoPart && chosen != startValue ? int16_t(chosen - temporary) : 0;
    if (temporary) {
        DeleteMenuItem(menu, 1);
        // The separator has moved up to number 1.
        DeleteMenuItem(menu, 1);
        control->maximum -= temporary;
    }
    // The value is set as it is, 0 included: nothing newly chosen.
    control->value = result;
    return result;
}

OSStatus GetControlListHandle(ControlRef control, Handle* list)
{
    if (!control || !list)
        return paramErr;
    Size actual = 0;
    return GetControlData(control, 0, kControlListBoxListHandleTag, sizeof(Handle), list, &actual);
}

// Dragging the thumb sets the value and calls the action on every pass while the button is down,
// even if the value stayed the same. The control's port must be current, because GetMouse reports
// in that port's local coordinates.
ControlPartCode SmartTrackControl(ControlRef control, Point startPoint, ControlActionUPP action)
{
    ControlPartCode part = TestControl(control, startPoint);
    if (part != kControlIndicatorPart || !action)
        return TrackControl(control, startPoint, part == kControlIndicatorPart ? nullptr : action);
    Rect bounds;
    GetControlBounds(control, &bounds);
    bool horizontal = RectHeight(bounds) <= RectWidth(bounds);
    int32_t start = (horizontal ? bounds.left : bounds.top) + kSmartTrackMargin;
    int32_t end = (horizontal ? bounds.right : bounds.bottom) - kSmartTrackMargin;
    while (StillDown()) {
        Point pt;
        GetMouse(&pt);
        // In a bar from 0 to 200 the range is 24 to 176, so a mouse at 190 counts as 176. A bar
        // shorter than 48 has its end before its start, which std::clamp does not allow; the max
        // then holds the position at start.
        int32_t pos = std::clamp<int32_t>(horizontal ? pt.h : pt.v, start, std::max(start, end));
        SetControl32BitValue(
            control, TranslateValue(start, end, pos, GetControl32BitMinimum(control), GetControl32BitMaximum(control)));
        action(control, kControlIndicatorPart);
    }
    return kControlIndicatorPart;
}

// Menu handles obtained earlier must not be used after this; the next request builds a new, empty
// Help menu.
void HelpMenuResetForTesting()
{
    if (gHelpMenu)
        DisposeMenu(gHelpMenu);
    gHelpMenu = nullptr;
}
