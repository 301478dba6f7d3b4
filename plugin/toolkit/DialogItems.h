// Dialog-item functions, each addressed as (dialog, item number): the item's record, titles and
// numeric values, the controls behind items (values, limits, highlighting, control data, check
// boxes, radio groups, pop-ups), edit-text items as Pascal strings, handles and password text,
// the walk between enabled edit-text items, item lists added and removed, frames and borders
// drawn around items, a movable-modal loop, and the checks that keep an edit-text item within a
// length and a numeric range while the user types or pastes.
#pragma once

#include "plugin/toolkit/Managers.h"

typedef void (*UserItemProcPtr)(DialogRef dialog, DialogItemIndex item);
typedef UserItemProcPtr UserItemUPP;

// Fixed values of the drawings and checks.
inline constexpr int16_t kFocusBorderWidth = 2;
inline constexpr int16_t kFocusBorderEditTextOutset = 6;
inline constexpr int16_t kFocusBorderOutset = 4;
inline constexpr int16_t kControlBorderWidth = 3;
inline constexpr int16_t kControlBorderOutset = 4;
inline constexpr int16_t kControlBorderMinimumCorner = 16;
inline constexpr uint32_t kFlashDialogItemTicks = 8;
inline constexpr int16_t kSelectAllEnd = 32767;
inline constexpr size_t kMaxNumericEntryDigits = 10;
inline constexpr uint16_t kPasteFunctionKeyCode = 0x76;

// Item record.
void GetDialogItemBounds(DialogRef dialog, DialogItemIndex item, Rect* bounds);
void SetDialogItemBounds(DialogRef dialog, DialogItemIndex item, const Rect* bounds);
void GetDialogItemHandle(DialogRef dialog, DialogItemIndex item, Handle* handle);
void SetDialogItemHandle(DialogRef dialog, DialogItemIndex item, Handle handle);
DialogItemType GetDialogItemType(DialogRef dialog, DialogItemIndex item);
void SetDialogItemType(DialogRef dialog, DialogItemIndex item, DialogItemType type);
void GetDialogItemUserProc(DialogRef dialog, DialogItemIndex item, UserItemUPP* proc);
void SetDialogItemUserProc(DialogRef dialog, DialogItemIndex item, UserItemUPP proc);
Boolean GetDialogItemState(DialogRef dialog, DialogItemIndex item);
void SetDialogItemState(DialogRef dialog, DialogItemIndex item, Boolean enabled);
Point GetDialogItemLocation(DialogRef dialog, DialogItemIndex item);
void SetDialogItemLocation(DialogRef dialog, DialogItemIndex item, int16_t left, int16_t top);
void MoveDialogItemBy(DialogRef dialog, DialogItemIndex item, int16_t dh, int16_t dv);
void InvalidateDialogItem(DialogRef dialog, DialogItemIndex item);
Boolean IsDialogItemVisible(DialogRef dialog, DialogItemIndex item);

// Titles: the text of static and edit-text items, the control's title of the others.
void SetDialogItemTitle(DialogRef dialog, DialogItemIndex item, const unsigned char* title);
void GetDialogItemTitle(DialogRef dialog, DialogItemIndex item, unsigned char* title);
void SetDialogItemNumericTitle(DialogRef dialog, DialogItemIndex item, int32_t number);
void GetDialogItemNumericTitle(DialogRef dialog, DialogItemIndex item, int32_t* number);
OSStatus SetDialogItemFloatingPointValue(DialogRef dialog, DialogItemIndex item, double value);
OSStatus GetDialogItemFloatingPointValue(DialogRef dialog, DialogItemIndex item, double* value);
void SetDialogItemCharacter(DialogRef dialog, DialogItemIndex item, uint8_t character);
void GetDialogItemCharacter(DialogRef dialog, DialogItemIndex item, uint16_t* character);

// Controls behind items.
int16_t GetDialogItemControlValue(DialogRef dialog, DialogItemIndex item);
void SetDialogItemControlValue(DialogRef dialog, DialogItemIndex item, int16_t value);
int16_t GetDialogItemControlMinimum(DialogRef dialog, DialogItemIndex item);
void SetDialogItemControlMinimum(DialogRef dialog, DialogItemIndex item, int16_t value);
int16_t GetDialogItemControlMaximum(DialogRef dialog, DialogItemIndex item);
void SetDialogItemControlMaximum(DialogRef dialog, DialogItemIndex item, int16_t value);
Boolean GetDialogItemControlHilite(DialogRef dialog, DialogItemIndex item);
void SetDialogItemControlHilite(DialogRef dialog, DialogItemIndex item, Boolean active);
void SetDialogItemEnableState(DialogRef dialog, DialogItemIndex item, Boolean enabled);
OSErr GetDialogItemControlData(DialogRef dialog, DialogItemIndex item, ControlPartCode part, uint32_t tag,
                               Size bufferSize, void* buffer, Size* actualSize);
OSErr SetDialogItemControlData(DialogRef dialog, DialogItemIndex item, ControlPartCode part, uint32_t tag, Size size,
                               const void* data);
OSErr GetDialogItemControlFontStyle(DialogRef dialog, DialogItemIndex item, ControlFontStyleRec* style);
OSErr SetDialogItemControlFontStyle(DialogRef dialog, DialogItemIndex item, const ControlFontStyleRec* style);
OSErr SetDialogItemKeyboardFocusItem(DialogRef dialog, DialogItemIndex item, ControlPartCode part);
OSErr GetDialogItemListBoxControlListHandle(DialogRef dialog, DialogItemIndex item, Handle* list);
// The pop-up's value (its menu item number); -1 when the item has no control.
int16_t GetDialogPopupControlValue(DialogRef dialog, DialogItemIndex item);
void SetDialogPopupControlValue(DialogRef dialog, DialogItemIndex item, int16_t value);
void FlashDialogItem(DialogRef dialog, DialogItemIndex item);

// Check boxes and radio buttons.
Boolean GetDialogItemCheckBox(DialogRef dialog, DialogItemIndex item);
void SetDialogItemCheckBox(DialogRef dialog, DialogItemIndex item, Boolean checked);
int16_t ToggleDialogCheckBox(DialogRef dialog, DialogItemIndex item);
int16_t GetDialogItemTriStateCheckBox(DialogRef dialog, DialogItemIndex item);
void SetDialogItemTriStateCheckBox(DialogRef dialog, DialogItemIndex item, int16_t value);
int16_t ToggleDialogTriStateCheckBox(DialogRef dialog, DialogItemIndex item);
DialogItemIndex GetSelectedRadioButton(DialogRef dialog, DialogItemIndex first, DialogItemIndex last);
void SetSelectedRadioButton(DialogRef dialog, DialogItemIndex chosen, DialogItemIndex first, DialogItemIndex last);
void ToggleDialogRadioButton(DialogRef dialog, DialogItemIndex newItem, DialogItemIndex oldItem);

// Edit text. The Pascal forms hold at most 255 bytes (UTF-8 text is never cut inside a
// character); the handle forms move whole texts.
OSErr GetDialogItemEditTextControlTextString(DialogRef dialog, DialogItemIndex item, unsigned char* text);
OSErr SetDialogItemEditTextControlTextString(DialogRef dialog, DialogItemIndex item, const unsigned char* text);
OSErr GetDialogItemEditTextControlPasswordText(DialogRef dialog, DialogItemIndex item, unsigned char* text);
OSErr SetDialogItemEditTextControlPasswordText(DialogRef dialog, DialogItemIndex item, const unsigned char* text);
// A new locked handle in temporary memory with the text cut to limit bytes (0: all).
OSErr GetDialogItemEditTextControlText(DialogRef dialog, DialogItemIndex item, Size limit, Handle* text);
OSErr SetDialogItemEditTextControlText(DialogRef dialog, DialogItemIndex item, Size count, const void* bytes);
int16_t GetDialogSelectionLength(DialogRef dialog);
void SetDialogFontAndSize(DialogRef dialog, int16_t font, int16_t size);
Boolean IsOverEditText(DialogRef dialog);
DialogItemIndex FindNextTextEditItem(DialogRef dialog, DialogItemIndex start);
DialogItemIndex FindPreviousTextEditItem(DialogRef dialog, DialogItemIndex start);
Boolean HasEnabledTextEditItem(DialogRef dialog);
void SetDialogTextItemState(DialogRef dialog, DialogItemIndex item, Boolean enabled);

// Item lists.
OSErr InstallDITL(DialogRef dialog, int16_t itemListID, int16_t method);
void RemoveDITL(DialogRef dialog, int16_t itemsToKeep);
OSErr ChangeDITL(DialogRef dialog, int16_t itemListID, int16_t method, int16_t itemsToKeep);

// Drawing (the current port, pen and foreground colour are restored).
void DrawDialogKeyboardFocusBorder(DialogRef dialog, DialogItemIndex item, Boolean draw);
void DrawDialogItemControlBorder(DialogRef dialog, DialogItemIndex item, Boolean draw);
// The corner diameter of the control border around an item's rectangle.
int16_t DialogItemControlBorderCorner(const Rect& itemRect);
void DrawDialogUserItemFrame(DialogRef dialog, DialogItemIndex item);
void DrawDialogUserItemDivider(DialogRef dialog, DialogItemIndex item);
Boolean GetDialogItemBestGray(DialogRef dialog, DialogItemIndex item, RGBColor* gray);

// Events.
void MovableModalDialog(DialogRef dialog, ModalFilterUPP filter, DialogItemIndex* itemHit);
Boolean HandleMovableModalMouseDown(EventRecord* event);

// Input checks on the keyboard-focus item; they never change the field.
Boolean ExceedsMaxCharacters(DialogRef dialog, int16_t maxLength, const EventRecord* event);
Boolean IsValidNumericEntry(DialogRef dialog, int16_t maxLength, int32_t maxValue, const EventRecord* event);
Boolean CanDialogAcceptPaste(DialogRef dialog, int16_t maxLength, int32_t maxValue);
