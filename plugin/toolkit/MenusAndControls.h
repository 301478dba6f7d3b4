// Menu and control functions: finding menu items by text, keeping a menu sorted, switching a
// whole menu's enable state from a bit set, appending items whose text is taken literally, the
// Help menu, pop-up menu controls whose items change at run time (also one that shows a typed
// value that is not among its items), list-box handles and live tracking of a scroll thumb.
#pragma once

#include "plugin/toolkit/Managers.h"

// The placeholder an item is appended with before it gets its real text, so that
// meta-characters in that text are shown as they stand; and the disabled separator.
extern const unsigned char kFakeMenuItemText[];
extern const unsigned char kSeparatorMenuItemText[];
// The margin at each end of a scroll bar's track.
inline constexpr int16_t kSmartTrackMargin = 24;
// The Help menu's ID.
enum : int16_t { kHMHelpMenuID = -16490 };

int16_t FindMenuItem(MenuRef menu, const unsigned char* text);
int16_t FindNextAlphabeticalMenuItem(MenuRef menu, const unsigned char* text, Boolean* found);
int16_t InsertSortedMenuItem(MenuRef menu, const unsigned char* text);
void SetMenuItemState(MenuRef menu, int16_t item, Boolean enabled);
void CheckMenuItemCompat(MenuRef menu, int16_t item, Boolean mark);
void AppendMenuItem(MenuRef menu, const unsigned char* text, Boolean interpretMetaCharacters);
// Bit 0 of the state word: the menu as a whole; bit n: item n. True when the menu's title
// changed between enabled and disabled.
Boolean AdjustOneMenu(int16_t menuID, int16_t lastItem, uint32_t* state, uint32_t newState);
OSStatus HMGetHelpMenuCompat(MenuRef* menu, MenuItemIndex* firstCustomItem);
OSStatus AppendHelpMenuItem(const unsigned char* text, Boolean interpretMetaCharacters);
OSStatus AppendHelpMenuItemStringResource(int16_t stringListID, int16_t index, Boolean interpretMetaCharacters);

MenuRef GetPopupMenuHandle(ControlRef control, MenuRef* menu);
void AddPopupMenuItem(ControlRef control, const unsigned char* text, int16_t afterItem);
void RemovePopupMenuItem(ControlRef control, int16_t item);
void RemoveAllPopupMenuItems(ControlRef control);
int16_t SetPopupMenuValue(ControlRef control, const unsigned char* text, Boolean numeric);
void SetPopupMenuItemStyle(ControlRef control, int16_t item, Style style);
int16_t TrackPopupMenu(ControlRef control, Point startPoint, const unsigned char* currentText, Boolean numeric,
                       Boolean outlineRealFonts, int16_t fontFamily);

OSStatus GetControlListHandle(ControlRef control, Handle* list);
ControlPartCode SmartTrackControl(ControlRef control, Point startPoint, ControlActionUPP action);

// Forgets the Help menu.
void HelpMenuResetForTesting();
