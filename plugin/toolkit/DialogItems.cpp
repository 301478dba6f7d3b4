/*
 * Reads, changes, draws and runs the items of a dialog, addressed by dialog and item number.
 * Item-record calls go through GetDialogItem and SetDialogItem or the record itself; titles,
 * values and edit text go through the control that Control looks up. The record also holds the
 * selection, which the input checks combine with the focus item's text and the scrap to work out
 * what an edit would leave before it happens. MovableModalDialog hands the dialog to the presenter
 * when there is one and otherwise pumps events itself. Drawing goes to the dialog's port, with the
 * caller's port put back afterwards.
 */
#include "plugin/toolkit/DialogItems.h"

#include "plugin/toolkit/QuickDrawGeometry.h"
#include "plugin/toolkit/Scrap.h"
#include "utility/Keyboard.h"
#include "utility/Memory.h"
#include "utility/NumberText.h"

#include <algorithm>
#include <cstring>

namespace
{

// The lookup's error is dropped here and only the pointer comes back, null when the item has no
// control. Functions that report an OSErr call GetDialogItemAsControl themselves to keep the code.
ControlRef Control(DialogRef dialog, DialogItemIndex item)
{
    ControlRef c = nullptr;
    GetDialogItemAsControl(dialog, item, &c);
    return c;
}

bool IsTextItem(DialogRef dialog, DialogItemIndex item)
{
    // The mask drops the disable bit, so a disabled text item still counts as text and its text,
    // not its title, is used.
    DialogItemType type = DialogItemType(GetDialogItemType(dialog, item) & 0x7F);
    return type == kStaticTextDialogItem || type == kEditTextDialogItem;
}

bool IsRadioButton(DialogRef dialog, DialogItemIndex item)
{
    // Both bits of 6 must be set and the others are ignored: types 6 and 7 pass, 5 does not (5 & 6
    // is 4), and a disabled radio button still counts.
    return (GetDialogItemType(dialog, item) & 6) == 6;
}

// The text an item shows: its text for static and edit text, else its control's title.
std::string ItemTitle(DialogRef dialog, DialogItemIndex item)
{
    ControlRef c = Control(dialog, item);
    if (!c)
        return {};
    return IsTextItem(dialog, item) ? c->text : c->title;
}

// At most max bytes; UTF-8 text is cut before a character, never inside it.
std::string CutBytes(const std::string& bytes, size_t max)
{
    if (bytes.size() <= max)
        return bytes;
    QString asText = PascalBytesToQString(bytes.data(), bytes.size());
    // If decoding as UTF-8 gives the same string, the bytes are treated as UTF-8 and cut through
    // the QString; otherwise a plain byte cut is used.
    if (QString::fromUtf8(bytes.data(), qsizetype(bytes.size())) == asText)
        return QStringToBytes(asText, max);
    return bytes.substr(0, max);
}

// What the input checks need to know about one key event, worked out once by FactsOf.
struct KeyFacts {
    uint8_t character;
    // Still in bits 8 to 15, as it came in the message; shift it down by 8 before comparing it
    // with a key code.
    uint16_t keyCodePart;
    bool command;
    // The command key was held, whatever the character.
    bool paste;
    bool edit;
    bool digit;
};

KeyFacts FactsOf(const EventRecord* event)
{
    KeyFacts k{};
    k.character = uint8_t(event->message & 0xFF);
    k.keyCodePart = uint16_t(event->message & 0xFF00);
    k.command = event->modifiers & cmdKey;
    // Two ways to paste: Command-V in either case, or the paste function key, which is known by
    // its key code and needs no modifier.
    k.paste =
        (k.command && (k.character == 'V' || k.character == 'v')) || (k.keyCodePart >> 8) == kPasteFunctionKeyCode;
    k.edit = IsEditKey(k.character, k.keyCodePart, event->modifiers);
    k.digit = IsDecimalDigitByte(k.character);
    return k;
}

// The scrap's text (at most maxBytes); false when there is none; memFullErr in *err when no
// memory could be had to read it.
bool ScrapText(std::string* text, size_t maxBytes, OSStatus* err)
{
    *err = noErr;
    // With no handle, GetScrap copies nothing and only tells the length.
    int32_t size = GetScrap(nullptr, kScrapFlavorTypeText, nullptr);
    if (size <= 0)
        return false;
    // A temporary handle owned by this function; once it has been allocated, the one way out leads
    // through DisposeHandle.
    Handle h = nullptr;
    if (NewHandleTemp(size, &h) != noErr || !h) {
        *err = memFullErr;
        return false;
    }
    size = GetScrap(h, kScrapFlavorTypeText, nullptr);
    // The second call's size is the one that counts: if it reports no text, *text stays as it was
    // and the result is false with *err still noErr.
    if (size > 0)
        text->assign(*h, std::min<size_t>(size_t(size), maxBytes));
    DisposeHandle(h);
    return size > 0;
}

// The whole length of the scrap's text in bytes, with errors and an empty scrap both counted as 0,
// so that it can go straight into a sum.
int32_t ScrapTextLength()
{
    int32_t size = GetScrap(nullptr, kScrapFlavorTypeText, nullptr);
    return size > 0 ? size : 0;
}

// True for empty text as well, so callers must rule out an empty paste first; ScrapText does that
// by returning false.
bool AllDigits(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return IsDecimalDigitByte(uint8_t(c)); });
}

// Goes through a Pascal string because StringToNum takes one; callers check beforehand that what
// is typed or pasted is digits.
int32_t ValueOf(const std::string& text)
{
    Str255 p;
    SetPascal(p, text);
    int32_t value = 0;
    StringToNum(p, &value);
    return value;
}

// The focus item's text with the selection (or the insertion point) replaced.
std::string Candidate(DialogRef dialog, const std::string& text, const std::string& insert)
{
    // The clamps allow for a selection that runs past the text, such as one set with
    // kSelectAllEnd, or that ends before it starts. With "1234", a selection from 1 to 3 and "9"
    // to insert, the result is "194"; with start and end equal, nothing is removed.
    size_t start = size_t(std::clamp<int>(dialog->selStart, 0, int(text.size())));
    size_t end = size_t(std::clamp<int>(dialog->selEnd, int(start), int(text.size())));
    std::string out = text;
    out.replace(start, end - start, insert);
    return out;
}

int SelectionLength(DialogRef dialog)
{
    // Taken from the record without looking at the text; an end before the start counts as no
    // selection.
    return std::max(0, dialog->selEnd - dialog->selStart);
}

// Draws in the best gray of the item's screen, or with the gray pattern where there is none.
void UseBestGray(DialogRef dialog, const Rect& r)
{
    RGBColor gray;
    // The fallback changes the pen's pattern, so a caller's PenNormal has to come before this
    // function, or it would wipe the gray out again.
    if (GetRectBestGray(dialog, &r, &gray))
        RGBForeColor(&gray);
    else
        PenPat(&kQDGrayPattern);
}

// Saves and restores the port, the pen and the foreground colour around a drawing.
class DrawingState
{
  public:
    // saver_ is built before this body runs, so the pen and colour are read after the port has
    // been dealt with. The destructor mirrors that: its body puts pen and colour back first, and
    // saver_ is destroyed after it.
    explicit DrawingState(GrafPtr port) : saver_(port)
    {
        GetPenState(&pen_);
        GetForeColor(&fore_);
    }
    ~DrawingState()
    {
        SetPenState(&pen_);
        RGBForeColor(&fore_);
    }

  private:
    PortSaver saver_;
    PenState pen_{};
    RGBColor fore_{};
};

} // namespace

// ---------------------------------------------------------------------------------------
// Item record

void GetDialogItemBounds(DialogRef dialog, DialogItemIndex item, Rect* bounds)
{
    GetDialogItem(dialog, item, nullptr, nullptr, bounds);
}
void SetDialogItemBounds(DialogRef dialog, DialogItemIndex item, const Rect* bounds)
{
    // SetDialogItem writes type, handle and bounds together, so the two that must not change are
    // read first and passed back.
    DialogItemType type;
    Handle handle;
    GetDialogItem(dialog, item, &type, &handle, nullptr);
    SetDialogItem(dialog, item, type, handle, bounds);
}
void GetDialogItemHandle(DialogRef dialog, DialogItemIndex item, Handle* handle)
{
    GetDialogItem(dialog, item, nullptr, handle, nullptr);
}
void SetDialogItemHandle(DialogRef dialog, DialogItemIndex item, Handle handle)
{
    // The same read and write back as in SetDialogItemBounds, here keeping type and bounds.
    DialogItemType type;
    Rect box;
    GetDialogItem(dialog, item, &type, nullptr, &box);
    SetDialogItem(dialog, item, type, handle, &box);
}
DialogItemType GetDialogItemType(DialogRef dialog, DialogItemIndex item)
{
    DialogItemType type = 0;
    GetDialogItem(dialog, item, &type, nullptr, nullptr);
    return type;
}
void SetDialogItemType(DialogRef dialog, DialogItemIndex item, DialogItemType type)
{
    // An item number without a record is ignored silently.
    if (DialogItemRecord* rec = DialogItemAt(dialog, item))
        rec->type = type;
}
void GetDialogItemUserProc(DialogRef dialog, DialogItemIndex item, UserItemUPP* proc)
{
    DialogItemRecord* rec = DialogItemAt(dialog, item);
    *proc = rec ? reinterpret_cast<UserItemUPP>(rec->userProc) : nullptr;
}
void SetDialogItemUserProc(DialogRef dialog, DialogItemIndex item, UserItemUPP proc)
{
    if (DialogItemRecord* rec = DialogItemAt(dialog, item))
        rec->userProc = reinterpret_cast<void*>(proc);
}
Boolean GetDialogItemState(DialogRef dialog, DialogItemIndex item)
{
    // Enabled means that the disable bit is clear. This is the bit in the item's type, apart from
    // the control's own active state, which SetDialogItemEnableState changes.
    return !(GetDialogItemType(dialog, item) & kItemDisableBit);
}
void SetDialogItemState(DialogRef dialog, DialogItemIndex item, Boolean enabled)
{
    DialogItemType type = GetDialogItemType(dialog, item);
    // Only the disable bit changes; the rest of the type is written back as it was.
    SetDialogItemType(dialog, item,
                      enabled ? DialogItemType(type & ~kItemDisableBit) : DialogItemType(type | kItemDisableBit));
}
Point GetDialogItemLocation(DialogRef dialog, DialogItemIndex item)
{
    Rect r{};
    GetDialogItemBounds(dialog, item, &r);
    return MakePoint(r.left, r.top);
}
void SetDialogItemLocation(DialogRef dialog, DialogItemIndex item, int16_t left, int16_t top)
{
    DialogItemRecord* rec = DialogItemAt(dialog, item);
    if (!rec)
        return;
    Rect old = rec->rect;
    // Buttons are moved by MoveDialogItem. For other items only the record's rectangle moves,
    // after the old place has been erased and marked for redrawing.
    if ((rec->type & 0x7F) == kButtonDialogItem) {
        MoveDialogItem(dialog, item, left, top);
        return;
    }
    PortSaver saver(dialog);
    // Erasing draws in the current port, so this has to stay under the PortSaver.
    EraseRect(&old);
    InvalWindowRect(dialog, &old);
    MoveRect(&rec->rect, left, top);
}
void MoveDialogItemBy(DialogRef dialog, DialogItemIndex item, int16_t dh, int16_t dv)
{
    // Turns the offset into an absolute place: an item at 20, 30 moved by 5, -10 goes to 25, 20.
    Point at = GetDialogItemLocation(dialog, item);
    MoveDialogItem(dialog, item, int16_t(at.h + dh), int16_t(at.v + dv));
}
void InvalidateDialogItem(DialogRef dialog, DialogItemIndex item)
{
    Rect r{};
    GetDialogItemBounds(dialog, item, &r);
    InvalWindowRect(dialog, &r);
}
Boolean IsDialogItemVisible(DialogRef dialog, DialogItemIndex item)
{
    Rect r{}, port{}, meet{};
    GetDialogItemBounds(dialog, item, &r);
    GetPortBounds(dialog, &port);
    // Any overlap with the port is enough, so an item half outside still counts as visible, while
    // one moved wholly outside does not. Items in front and the window's own visibility are not
    // looked at.
    return SectRect(&r, &port, &meet);
}

// ---------------------------------------------------------------------------------------
// Titles

void SetDialogItemTitle(DialogRef dialog, DialogItemIndex item, const unsigned char* title)
{
    ControlRef c = Control(dialog, item);
    if (!c)
        return;
    PortSaver saver(dialog);
    Rect r{};
    GetDialogItemBounds(dialog, item, &r);
    if (IsTextItem(dialog, item)) {
        // Changing the text draws nothing by itself, so the item's rectangle is invalidated and
        // shows the new text at the next update.
        c->text = PascalToStd(title);
        InvalWindowRect(dialog, &r);
    } else {
        SetControlTitle(c, title);
        // For a control the rectangle is instead taken out of the area waiting to be redrawn.
        ValidWindowRect(dialog, &r);
    }
}
void GetDialogItemTitle(DialogRef dialog, DialogItemIndex item, unsigned char* title)
{
    // An item without a control gives an empty string, not an error.
    SetPascal(title, ItemTitle(dialog, item));
}
void SetDialogItemNumericTitle(DialogRef dialog, DialogItemIndex item, int32_t number)
{
    Str255 text;
    NumToString(number, text);
    SetDialogItemTitle(dialog, item, text);
}
void GetDialogItemNumericTitle(DialogRef dialog, DialogItemIndex item, int32_t* number)
{
    Str255 text;
    GetDialogItemTitle(dialog, item, text);
    StringToNum(text, number);
}
OSStatus SetDialogItemFloatingPointValue(DialogRef dialog, DialogItemIndex item, double value)
{
    Str255 text;
    OSStatus err = FloatingPointValueToString(value, text, nullptr);
    // If the number cannot be converted, the old title stays and the error goes to the caller.
    if (err == noErr)
        SetDialogItemTitle(dialog, item, text);
    return err;
}
OSStatus GetDialogItemFloatingPointValue(DialogRef dialog, DialogItemIndex item, double* value)
{
    Str255 text;
    GetDialogItemTitle(dialog, item, text);
    return StringToFloatingPointValue(text, value, nullptr);
}
void SetDialogItemCharacter(DialogRef dialog, DialogItemIndex item, uint8_t character)
{
    // A Pascal string built by hand: the length byte 1, then the character.
    unsigned char text[2] = {1, character};
    SetDialogItemTitle(dialog, item, text);
}
void GetDialogItemCharacter(DialogRef dialog, DialogItemIndex item, uint16_t* character)
{
    // An empty title gives 0. The cast to uint8_t keeps bytes from 128 up positive: byte 0xE9
    // comes out as 233, where a signed char would widen to 65513.
    std::string title = ItemTitle(dialog, item);
    *character = title.empty() ? 0 : uint8_t(title[0]);
}

// ---------------------------------------------------------------------------------------
// Controls

int16_t GetDialogItemControlValue(DialogRef d, DialogItemIndex i)
{
    return GetControlValue(Control(d, i));
}
void SetDialogItemControlValue(DialogRef d, DialogItemIndex i, int16_t v)
{
    SetControlValue(Control(d, i), v);
}
int16_t GetDialogItemControlMinimum(DialogRef d, DialogItemIndex i)
{
    return GetControlMinimum(Control(d, i));
}
void SetDialogItemControlMinimum(DialogRef d, DialogItemIndex i, int16_t v)
{
    SetControlMinimum(Control(d, i), v);
}
int16_t GetDialogItemControlMaximum(DialogRef d, DialogItemIndex i)
{
    return GetControlMaximum(Control(d, i));
}
void SetDialogItemControlMaximum(DialogRef d, DialogItemIndex i, int16_t v)
{
    SetControlMaximum(Control(d, i), v);
}
Boolean GetDialogItemControlHilite(DialogRef d, DialogItemIndex i)
{
    // Here true means that some highlight is set, while the setter's flag means active: after
    // SetDialogItemControlHilite with false (255), this returns true.
    return GetControlHilite(Control(d, i)) != 0;
}
void SetDialogItemControlHilite(DialogRef d, DialogItemIndex i, Boolean active)
{
    HiliteControl(Control(d, i), active ? 0 : 255);
}
void SetDialogItemEnableState(DialogRef d, DialogItemIndex i, Boolean enabled)
{
    if (enabled)
        EnableControl(Control(d, i));
    else
        DisableControl(Control(d, i));
}
OSErr GetDialogItemControlData(DialogRef d, DialogItemIndex i, ControlPartCode part, uint32_t tag, Size bufferSize,
                               void* buffer, Size* actualSize)
{
    ControlRef c = nullptr;
    // A failed lookup returns its own error before the control is touched; the setter below works
    // the same way.
    if (OSErr err = GetDialogItemAsControl(d, i, &c))
        return err;
    return GetControlData(c, part, tag, bufferSize, buffer, actualSize);
}
OSErr SetDialogItemControlData(DialogRef d, DialogItemIndex i, ControlPartCode part, uint32_t tag, Size size,
                               const void* data)
{
    ControlRef c = nullptr;
    if (OSErr err = GetDialogItemAsControl(d, i, &c))
        return err;
    return SetControlData(c, part, tag, size, data);
}
OSErr GetDialogItemControlFontStyle(DialogRef d, DialogItemIndex i, ControlFontStyleRec* style)
{
    // The size is needed only to satisfy the call; how much was filled in is not passed on.
    Size actual = 0;
    return GetDialogItemControlData(d, i, 0, kControlFontStyleTag, sizeof *style, style, &actual);
}
OSErr SetDialogItemControlFontStyle(DialogRef d, DialogItemIndex i, const ControlFontStyleRec* style)
{
    return SetDialogItemControlData(d, i, 0, kControlFontStyleTag, sizeof *style, style);
}
OSErr SetDialogItemKeyboardFocusItem(DialogRef d, DialogItemIndex i, ControlPartCode part)
{
    ControlRef c = nullptr;
    if (OSErr err = GetDialogItemAsControl(d, i, &c))
        return err;
    return OSErr(SetKeyboardFocus(GetDialogWindow(d), c, part));
}
OSErr GetDialogItemListBoxControlListHandle(DialogRef d, DialogItemIndex i, Handle* list)
{
    Size actual = 0;
    return GetDialogItemControlData(d, i, 0, kControlListBoxListHandleTag, sizeof *list, list, &actual);
}
int16_t GetDialogPopupControlValue(DialogRef d, DialogItemIndex i)
{
    ControlRef c = Control(d, i);
    // Since -1 stands for an item without a control, callers can tell that apart from a pop-up
    // whose value is 0.
    return c ? GetControlValue(c) : int16_t(-1);
}
void SetDialogPopupControlValue(DialogRef d, DialogItemIndex i, int16_t value)
{
    if (ControlRef c = Control(d, i))
        SetControlValue(c, value);
}
void FlashDialogItem(DialogRef d, DialogItemIndex i)
{
    ControlRef c = Control(d, i);
    if (!c)
        return;
    HiliteControl(c, kControlLabelPart);
    // Each DrawDialog brings the state just set to the screen; without the first, the delay would
    // pass with nothing to see. The call blocks for the whole delay.
    DrawDialog(d);
    Delay(kFlashDialogItemTicks, nullptr);
    HiliteControl(c, kControlNoPart);
    DrawDialog(d);
}

// ---------------------------------------------------------------------------------------
// Check boxes and radio buttons

Boolean GetDialogItemCheckBox(DialogRef d, DialogItemIndex i)
{
    return GetDialogItemControlValue(d, i) != 0;
}
void SetDialogItemCheckBox(DialogRef d, DialogItemIndex i, Boolean checked)
{
    SetDialogItemControlValue(d, i, checked ? 1 : 0);
}
int16_t ToggleDialogCheckBox(DialogRef d, DialogItemIndex i)
{
    // Any value other than 0 counts as checked, so a mixed box (2) goes to 0 here, not to 1.
    int16_t value = GetDialogItemControlValue(d, i) == 0 ? 1 : 0;
    SetDialogItemControlValue(d, i, value);
    return value;
}
int16_t GetDialogItemTriStateCheckBox(DialogRef d, DialogItemIndex i)
{
    return GetDialogItemControlValue(d, i);
}
void SetDialogItemTriStateCheckBox(DialogRef d, DialogItemIndex i, int16_t v)
{
    SetDialogItemControlValue(d, i, v);
}
int16_t ToggleDialogTriStateCheckBox(DialogRef d, DialogItemIndex i)
{
    int16_t old = GetDialogItemControlValue(d, i);
    // The cycle is 0, 1, 2 and back to 0; any other value also goes to 0.
    int16_t value = old == 0 ? 1 : old == 1 ? 2 : 0;
    SetDialogItemControlValue(d, i, value);
    return value;
}
DialogItemIndex GetSelectedRadioButton(DialogRef d, DialogItemIndex first, DialogItemIndex last)
{
    if (last < first)
        return 0;
    // Items in the range that are not radio buttons are skipped, so a group may have labels among
    // its buttons. The lowest selected button wins, and 0 means none, since items count from 1.
    for (DialogItemIndex i = first; i <= last; ++i)
        if (IsRadioButton(d, i) && GetDialogItemControlValue(d, i) != 0)
            return i;
    return 0;
}
void SetSelectedRadioButton(DialogRef d, DialogItemIndex chosen, DialogItemIndex first, DialogItemIndex last)
{
    // Passing a chosen item outside the range, such as 0, clears the whole group. Other kinds of
    // item in the range keep their values.
    for (DialogItemIndex i = first; i <= last; ++i)
        if (IsRadioButton(d, i))
            SetDialogItemControlValue(d, i, i == chosen ? 1 : 0);
}
void ToggleDialogRadioButton(DialogRef d, DialogItemIndex newItem, DialogItemIndex oldItem)
{
    // Clearing comes before setting, so when both arguments name the same button it ends up
    // selected. An item of 0 skips its step.
    if (oldItem)
        SetDialogItemControlValue(d, oldItem, 0);
    if (newItem)
        SetDialogItemControlValue(d, newItem, 1);
}

// ---------------------------------------------------------------------------------------
// Edit text

namespace
{

// Asks for the size first, reads the whole text into a buffer of that size and only then cuts it
// to the 255 bytes a Pascal string can hold, so that longer text is shortened between characters.
// On an error the caller's string is left alone.
OSErr GetTextTag(DialogRef d, DialogItemIndex i, uint32_t tag, unsigned char* text)
{
    ControlRef c = nullptr;
    if (OSErr err = GetDialogItemAsControl(d, i, &c))
        return err;
    Size size = 0;
    if (OSErr err = GetControlDataSize(c, 0, tag, &size))
        return err;
    std::string bytes(size_t(size), '\0');
    if (OSErr err = GetControlData(c, 0, tag, size, bytes.data(), &size))
        return err;
    SetPascal(text, CutBytes(bytes, 255));
    return noErr;
}

OSErr SetTextTag(DialogRef d, DialogItemIndex i, uint32_t tag, const unsigned char* text)
{
    ControlRef c = nullptr;
    if (OSErr err = GetDialogItemAsControl(d, i, &c))
        return err;
    // The first byte of a Pascal string is its length and the text starts after it, so the control
    // gets the bytes alone.
    return SetControlData(c, 0, tag, text[0], text + 1);
}

} // namespace

OSErr GetDialogItemEditTextControlTextString(DialogRef d, DialogItemIndex i, unsigned char* text)
{
    return GetTextTag(d, i, kControlEditTextTextTag, text);
}
OSErr SetDialogItemEditTextControlTextString(DialogRef d, DialogItemIndex i, const unsigned char* text)
{
    return SetTextTag(d, i, kControlEditTextTextTag, text);
}
OSErr GetDialogItemEditTextControlPasswordText(DialogRef d, DialogItemIndex i, unsigned char* text)
{
    return GetTextTag(d, i, kControlEditTextPasswordTag, text);
}
OSErr SetDialogItemEditTextControlPasswordText(DialogRef d, DialogItemIndex i, const unsigned char* text)
{
    return SetTextTag(d, i, kControlEditTextPasswordTag, text);
}
OSErr GetDialogItemEditTextControlText(DialogRef d, DialogItemIndex i, Size limit, Handle* text)
{
    *text = nullptr;
    ControlRef c = nullptr;
    if (OSErr err = GetDialogItemAsControl(d, i, &c))
        return err;
    Size size = 0;
    if (OSErr err = GetControlDataSize(c, 0, kControlEditTextTextTag, &size))
        return err;
    // A limit of 0 or less means the whole text. The cut is by bytes and, unlike the one in
    // GetTextTag, may fall inside a UTF-8 character.
    if (limit > 0 && size > limit)
        size = limit;
    Handle h = nullptr;
    if (NewHandleTemp(size, &h) != noErr || !h)
        return memFullErr;
    // The handle goes to the caller still locked, and the caller then owns it; on the error path
    // below it is disposed of here and *text stays null.
    HLock(h);
    // The whole text is read into a buffer of its own and only the first size bytes go into the
    // handle, which may be smaller.
    std::string bytes;
    Size whole = 0;
    GetControlDataSize(c, 0, kControlEditTextTextTag, &whole);
    bytes.resize(size_t(whole));
    if (OSErr err = GetControlData(c, 0, kControlEditTextTextTag, whole, bytes.data(), &whole)) {
        DisposeHandle(h);
        return err;
    }
    std::memcpy(*h, bytes.data(), size_t(size));
    *text = h;
    return noErr;
}
OSErr SetDialogItemEditTextControlText(DialogRef d, DialogItemIndex i, Size count, const void* bytes)
{
    return SetDialogItemControlData(d, i, 0, kControlEditTextTextTag, count, bytes);
}
int16_t GetDialogSelectionLength(DialogRef d)
{
    return d ? int16_t(SelectionLength(d)) : 0;
}
void SetDialogFontAndSize(DialogRef d, int16_t font, int16_t size)
{
    if (!d)
        return;
    // GetFontInfo measures the font of the current port, so the font and size have to be set in
    // the dialog's port before it is called.
    PortSaver saver(d);
    TextFont(font);
    TextSize(size);
    FontInfo info;
    GetFontInfo(&info);
    d->teFont = font;
    d->teSize = size;
    // With an ascent of 12, a descent of 3 and a leading of 1, lines are 16 apart.
    d->teLineHeight = int16_t(info.ascent + info.descent + info.leading);
    d->teAscent = info.ascent;
}
Boolean IsOverEditText(DialogRef d)
{
    DialogItemIndex focus = GetDialogKeyboardFocusItem(d);
    if (!focus)
        return false;
    // GetMouse answers in the current port's coordinates; they match the item's bounds only while
    // the dialog's port is current.
    PortSaver saver(d);
    Point mouse;
    GetMouse(&mouse);
    Rect r{};
    GetDialogItemBounds(d, focus, &r);
    return PtInRect(mouse, &r);
}

namespace
{

// The type is compared whole, without masking, so an edit item with the disable bit set does not
// take the focus. One lying wholly outside the port does not either.
bool TakesFocus(DialogRef d, DialogItemIndex i)
{
    Rect r{}, port{}, meet{};
    GetDialogItemBounds(d, i, &r);
    GetPortBounds(d, &port);
    return GetDialogItemType(d, i) == kEditTextDialogItem && SectRect(&r, &port, &meet);
}

// Steps round the items in a circle from start and returns the first that takes the focus, or -1;
// start itself is never the answer. Going forward from 4 among 5 items it tries 5, 1, 2 and 3.
DialogItemIndex WalkTextEditItems(DialogRef d, DialogItemIndex start, int step)
{
    int count = CountDITL(d);
    if (start < 1 || count == 0)
        return -1;
    int i = start;
    // From a start inside the list that makes count - 1 tries, all the other items; a start beyond
    // the end gets one more try, since none of the items is the start then.
    for (int n = 1; n < count + (start > count ? 1 : 0); ++n) {
        // Works on a zero-based index. Adding count before the second remainder is needed for
        // backward steps, as -1 % 5 is -1 in C++: from item 1 of 5 that gives 4, so item 5.
        i = ((i - 1 + step) % count + count) % count + 1;
        if (i == start)
            break;
        if (TakesFocus(d, DialogItemIndex(i)))
            return DialogItemIndex(i);
    }
    return -1;
}

} // namespace

// No match is -1 here, not the 0 that GetDialogKeyboardFocusItem uses for no focus, so the result
// must not be tested as a boolean.
DialogItemIndex FindNextTextEditItem(DialogRef d, DialogItemIndex start)
{
    return WalkTextEditItems(d, start, 1);
}
DialogItemIndex FindPreviousTextEditItem(DialogRef d, DialogItemIndex start)
{
    return WalkTextEditItems(d, start, -1);
}
Boolean HasEnabledTextEditItem(DialogRef d)
{
    return FindNextTextEditItem(d, 1) != -1;
}
void SetDialogTextItemState(DialogRef d, DialogItemIndex item, Boolean enabled)
{
    DialogItemType type = GetDialogItemType(d, item);
    bool wasEnabled = !(type & kItemDisableBit);
    // An item about to be disabled must give up the focus first: it goes to the next edit item
    // with all its text selected, or, when there is none, the selection is collapsed and text
    // editing switched off.
    if (!enabled && wasEnabled && GetDialogKeyboardFocusItem(d) == item) {
        DialogItemIndex next = FindNextTextEditItem(d, item);
        if (next != -1) {
            SelectDialogItemText(d, next, 0, kSelectAllEnd);
        } else {
            SelectDialogItemText(d, item, 0, 0);
            TEDeactivate(d);
        }
    }
    Rect r{};
    GetDialogItemBounds(d, item, &r);
    // Negative insets enlarge the rectangle, here by 6 on each side, because the focus border is
    // drawn outside the item.
    InsetRect(&r, -6, -6);
    InvalWindowRect(d, &r);
    SetDialogItemState(d, item, enabled);
    // When no other edit item can take the focus, editing may have been switched off by the branch
    // above, so it is switched on again and this item takes the focus.
    if (enabled && !wasEnabled && FindNextTextEditItem(d, item) == -1) {
        TEActivate(d);
        SelectDialogItemText(d, item, 0, kSelectAllEnd);
    }
}

// ---------------------------------------------------------------------------------------
// Item lists

OSErr InstallDITL(DialogRef dialog, int16_t itemListID, int16_t method)
{
    return OSErr(AppendDITLFromForm(dialog, itemListID, method));
}
void RemoveDITL(DialogRef dialog, int16_t itemsToKeep)
{
    int16_t count = int16_t(CountDITL(dialog));
    // ShortenDITL wants the number to remove from the end: with 8 items and 5 to keep, that is 3.
    // A list already short enough is left alone.
    if (count > itemsToKeep)
        ShortenDITL(dialog, int16_t(count - itemsToKeep));
}
OSErr ChangeDITL(DialogRef dialog, int16_t itemListID, int16_t method, int16_t itemsToKeep)
{
    // Here 0 means that nothing is removed and the new items join all the old ones, whereas
    // RemoveDITL called with 0 removes every item.
    if (itemsToKeep != 0)
        RemoveDITL(dialog, itemsToKeep);
    return InstallDITL(dialog, itemListID, method);
}

// ---------------------------------------------------------------------------------------
// Drawing

void DrawDialogKeyboardFocusBorder(DialogRef dialog, DialogItemIndex item, Boolean draw)
{
    if (!dialog)
        return;
    DrawingState state(dialog);
    Rect r{};
    GetDialogItemBounds(dialog, item, &r);
    int16_t outset =
        GetDialogItemType(dialog, item) == kEditTextDialogItem ? kFocusBorderEditTextOutset : kFocusBorderOutset;
    InsetRect(&r, int16_t(-outset), int16_t(-outset));
    // Resets size and pattern, so it has to come before PenSize and before UseBestGray, which may
    // set a pattern.
    PenNormal();
    PenSize(kFocusBorderWidth, kFocusBorderWidth);
    // Not drawing means painting the same frame in white, which erases the border on a white
    // background only.
    if (!draw)
        ForeColor(whiteColor);
    else if (IsWindowHilited(GetDialogWindow(dialog)))
        ForeColor(blackColor);
    else
        UseBestGray(dialog, r);
    FrameRect(&r);
}

int16_t DialogItemControlBorderCorner(const Rect& itemRect)
{
    int16_t height = int16_t(RectHeight(itemRect) + 2 * kControlBorderOutset);
    // Half the height of the bordered item plus 2, never under the minimum: a bordered height of
    // 28 gives 16, if the minimum is no larger.
    return std::max<int16_t>(int16_t(height / 2 + 2), kControlBorderMinimumCorner);
}

void DrawDialogItemControlBorder(DialogRef dialog, DialogItemIndex item, Boolean draw)
{
    if (!dialog)
        return;
    DrawingState state(dialog);
    Rect r{};
    GetDialogItemBounds(dialog, item, &r);
    // Taken from the item's own rectangle, before it is enlarged: DialogItemControlBorderCorner
    // adds the outset itself and would otherwise count it twice.
    int16_t corner = DialogItemControlBorderCorner(r);
    InsetRect(&r, -kControlBorderOutset, -kControlBorderOutset);
    PenNormal();
    PenSize(kControlBorderWidth, kControlBorderWidth);
    if (!draw)
        ForeColor(whiteColor);
    else if (IsControlHilited(Control(dialog, item)))
        ForeColor(blackColor);
    else
        UseBestGray(dialog, r);
    FrameRoundRect(&r, corner, corner);
}

namespace
{

// Draws a 1-pixel shape of the item's rectangle in the item's best gray.
template <typename Draw> void DrawInBestGray(DialogRef dialog, DialogItemIndex item, Draw draw)
{
    if (!dialog)
        return;
    DrawingState state(dialog);
    Rect r{};
    GetDialogItemBounds(dialog, item, &r);
    PenNormal();
    UseBestGray(dialog, r);
    draw(r);
}

} // namespace

void DrawDialogUserItemFrame(DialogRef dialog, DialogItemIndex item)
{
    DrawInBestGray(dialog, item, [](const Rect& r) { FrameRect(&r); });
}

void DrawDialogUserItemDivider(DialogRef dialog, DialogItemIndex item)
{
    DrawInBestGray(dialog, item, [](const Rect& r) {
        MoveTo(r.left, r.top);
        // A rectangle wider than high gets a line along its top; any other, a square included,
        // gets one along its left side.
        if (RectWidth(r) > RectHeight(r))
            LineTo(int16_t(r.right - 1), r.top);
        else
            LineTo(r.left, int16_t(r.bottom - 1));
    });
}

Boolean GetDialogItemBestGray(DialogRef dialog, DialogItemIndex item, RGBColor* gray)
{
    if (!dialog)
        return false;
    Rect r{};
    GetDialogItemBounds(dialog, item, &r);
    return GetRectBestGray(GetDialogPort(dialog), &r, gray);
}

// ---------------------------------------------------------------------------------------
// Events

void MovableModalDialog(DialogRef dialog, ModalFilterUPP filter, DialogItemIndex* itemHit)
{
    *itemHit = 0;
    if (!dialog)
        return;
    PortSaver saver(dialog);
    // The presenter runs its own loop, so neither the filter nor WaitNextEvent is used on this
    // path. update comes first so that the widgets show the records as they are now.
    if (DialogPresenter* presenter = ToolboxGetDialogPresenter()) {
        presenter->update(dialog);
        *itemHit = presenter->runModal(dialog);
        return;
    }
    for (;;) {
        EventRecord event;
        if (!WaitNextEvent(uint16_t(everyEvent & ~highLevelEventMask), &event, 0, nullptr)) {
            // A script that runs dry cancels, so that nothing waits for events that never come.
            *itemHit = dialog->cancelItem;
            return;
        }
        // The filter sees each event before the dialog does. When it returns true the loop ends
        // with whatever it put in *itemHit, so it has to set that itself.
        if (filter && filter(dialog, &event, itemHit))
            return;
        DialogRef hit = nullptr;
        // Events that are not the dialog's are dropped, and DialogSelect ends the loop only when
        // an item was hit.
        if (IsDialogEvent(&event) && DialogSelect(&event, &hit, itemHit))
            return;
    }
}

// Returns true when the click is dealt with and false when the caller should carry on with the
// event, which may have been changed.
Boolean HandleMovableModalMouseDown(EventRecord* event)
{
    WindowRef window = nullptr;
    int16_t part = FindWindow(event->where, &window);
    // A click outside the front window is turned into a null event, so that passing it on does
    // nothing. With the command key down it goes through, which lets a window behind be dragged.
    if (window != FrontWindow() && !(event->modifiers & cmdKey)) {
        event->what = nullEvent;
        return false;
    }
    if (part == inContent)
        return false;
    if (part == inDrag) {
        Rect gray;
        GetGrayRect(&gray);
        DragWindow(window, event->where, &gray);
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Input checks

Boolean ExceedsMaxCharacters(DialogRef dialog, int16_t maxLength, const EventRecord* event)
{
    // True means refuse, and the user has then heard a beep. Lengths are in bytes, not characters.
    DialogItemIndex focus = GetDialogKeyboardFocusItem(dialog);
    if (!focus || !event)
        return false;
    KeyFacts key = FactsOf(event);
    int length = int(ItemTitle(dialog, focus).size());
    int selection = SelectionLength(dialog);
    // The selection is replaced by the paste, so it is taken off first: a length of 10 with 4
    // selected and 5 in the scrap makes 11, refused when the maximum is 10.
    int afterPaste = length - selection + ScrapTextLength();
    bool refuse;
    // In a full field, editing keys still work and a paste is judged by its result, while a typed
    // character is allowed only if it replaces a selection.
    if (length >= maxLength) {
        if (key.edit || key.paste)
            refuse = key.paste && afterPaste > maxLength;
        else
            refuse = selection == 0;
    } else {
        refuse = key.paste && afterPaste > maxLength;
    }
    if (refuse)
        SysBeep(1);
    return refuse;
}

// The sense is the reverse of ExceedsMaxCharacters: true lets the key through, and a refusal
// beeps. Editing keys pass, typed digits and pastes are judged by the number they would leave, and
// other keys are refused.
Boolean IsValidNumericEntry(DialogRef dialog, int16_t maxLength, int32_t maxValue, const EventRecord* event)
{
    if (!event)
        return false;
    KeyFacts key = FactsOf(event);
    auto refuse = [] {
        SysBeep(1);
        return Boolean(false);
    };
    if (key.edit && !key.paste)
        return true;
    if (!key.paste && !key.digit)
        return refuse();
    DialogItemIndex focus = GetDialogKeyboardFocusItem(dialog);
    std::string text = focus ? ItemTitle(dialog, focus) : std::string();
    int length = int(text.size()), selection = SelectionLength(dialog);
    if (!key.paste) {
        if (length - selection + 1 > maxLength)
            return refuse();
        std::string candidate = Candidate(dialog, text, std::string(1, char(key.character)));
        // The number is judged as it would read after the key: "25" with a 6 typed at the end is
        // 256, refused when maxValue is 255, while a 5 gives 255 and passes. The digit count is
        // tested first, so a longer candidate is never converted.
        if (candidate.size() > kMaxNumericEntryDigits || ValueOf(candidate) > maxValue)
            return refuse();
        return true;
    }
    std::string paste;
    OSStatus err = noErr;
    // A scrap without text is let through, as there is nothing to insert; only the lack of memory
    // to read it is refused.
    if (!ScrapText(&paste, 255, &err))
        return err == noErr ? Boolean(true) : refuse();
    if (length + int(paste.size()) - selection > maxLength || !AllDigits(paste))
        return refuse();
    std::string candidate = Candidate(dialog, text, paste).substr(0, kMaxNumericEntryDigits);
    if (ValueOf(candidate) > maxValue)
        return refuse();
    return true;
}

// Tells beforehand whether a paste would fit, without a beep and without a key event. Unlike in
// IsValidNumericEntry, a scrap without text gives false.
Boolean CanDialogAcceptPaste(DialogRef dialog, int16_t maxLength, int32_t maxValue)
{
    DialogItemIndex focus = GetDialogKeyboardFocusItem(dialog);
    if (!focus)
        return false;
    std::string text = ItemTitle(dialog, focus);
    int length = int(text.size()), selection = SelectionLength(dialog);
    // A maxValue of 0 means that the field is not numeric: any text will do and only the length
    // counts. A length of 6 with 2 selected and 4 in the scrap makes 8, which a maximum of 8 still
    // allows.
    if (maxValue == 0) {
        int32_t scrap = GetScrap(nullptr, kScrapFlavorTypeText, nullptr);
        return scrap > 0 && length - selection + scrap <= maxLength;
    }
    std::string paste;
    OSStatus err = noErr;
    // Reads one byte more than a Pascal string can hold, so a result of 256 bytes reveals a text
    // that is too long, which is refused rather than judged by its beginning.
    if (!ScrapText(&paste, 256, &err) || paste.size() >= 256)
        return false;
    if (length - selection + int(paste.size()) > maxLength || !AllDigits(paste))
        return false;
    return ValueOf(Candidate(dialog, text, paste)) <= maxValue;
}
