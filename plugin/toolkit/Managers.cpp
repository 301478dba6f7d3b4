/*
 * Keeps menus, controls, windows and dialogs as records in memory behind the classic Mac Toolbox
 * calls. A window owns its controls, and a dialog is a window whose items, numbered from 1, point
 * at some of them. Dialogs are built from Qt Designer form XML found by ID, so
 * ToolboxSetDialogForms has to run before GetNewDialog or AppendDITLFromForm. ModalDialog feeds
 * events to DialogSelect, which edits the focused text, moves the focus or tracks a control, and
 * reports the item hit. When a presenter is installed it shows dialogs, runs the modal loop and
 * answers alerts instead. The window list, menu list, pop-up chooser, presenter and form table are
 * file-wide state shared by these calls.
 */
#include "plugin/toolkit/Managers.h"

#include "engine/NativePaths.h"
#include "engine/SmallFiles.h"

#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>

namespace
{

// This order decides FrontWindow and the hit test in FindWindow, and through FrontWindow which
// dialog receives events.
std::vector<WindowRef> gWindows; // front to back
// The menus GetMenuHandle can find. NewMenu does not enter a menu here, InsertMenu does, so the
// menus of pop-up controls built from a form stay out of it.
std::vector<MenuRef> gMenus;
PopupChooser gPopupChooser;
// Borrowed, not owned: it is never deleted here. Null means that dialogs run from the event queue
// and alerts answer themselves.
DialogPresenter* gPresenter = nullptr;
std::string gFormFolder;
// Maps a dialog ID to a form's file name without folder or extension: the entry "about" is read
// from the form folder as "about.ui".
std::map<int16_t, std::string> gFormNames;

// Null stands both for an item number out of range and for an item without a control.
ControlRef ItemControl(DialogRef dialog, DialogItemIndex item)
{
    DialogItemRecord* rec = DialogItemAt(dialog, item);
    return rec ? rec->control : nullptr;
}

// Parses one piece and inserts it at index `at`. The character '(' disables the item, while '!',
// '/', '<' and '^' each consume the character after them and leave no text: "Save/S" becomes the
// text "Save" with command key 'S'. One of those four standing last in the piece has no argument
// and is kept as text.
void MenuItemFromText(MenuRecord& menu, const std::string& piece, size_t at)
{
    MenuItemRecord item;
    size_t i = 0;
    // Both spellings of a divider are stored the same way, disabled, so IsMenuItemEnabled reports
    // false for it.
    if (piece == "-" || piece == "(-") {
        item.text = "-";
        item.enabled = false;
        menu.items.insert(menu.items.begin() + long(at), item);
        return;
    }
    while (i < piece.size()) {
        char c = piece[i];
        if (c == '(') {
            item.enabled = false;
            ++i;
        } else if ((c == '^' || c == '!' || c == '<' || c == '/') && i + 1 < piece.size()) {
            char arg = piece[i + 1];
            if (c == '!')
                item.mark = uint8_t(arg);
            else if (c == '/')
                item.commandKey = uint8_t(arg);
            else if (c == '<') {
                static const char kStyles[] = "BIUOSCE";
                if (const char* s = std::strchr(kStyles, arg))
                    item.style = Style(item.style | (1 << (s - kStyles)));
            }
            i += 2;
        } else {
            item.text.push_back(c);
            ++i;
        }
    }
    menu.items.insert(menu.items.begin() + long(at), item);
}

// Inserts the pieces of a meta-character text after item `after`.
void InsertParsed(MenuRef menu, const unsigned char* data, int16_t after)
{
    if (!menu || !data)
        return;
    std::string text = PascalToStd(data);
    // An `after` of 0 inserts before the first item, and a number past the end appends.
    size_t at = size_t(std::clamp<int>(after, 0, int(menu->items.size())));
    std::string piece;
    // The loop runs one step past the last character so that the final piece, which has no
    // separator behind it, is inserted too. "Open;Close" gives two items in that order because
    // `at` advances with each insertion; an empty text gives one empty item.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ';' || text[i] == '\r') {
            MenuItemFromText(*menu, piece, at++);
            piece.clear();
        } else {
            piece.push_back(text[i]);
        }
    }
}

// Checks the range for the item calls below. The pointer leads into the menu's vector, so it must
// not be kept across an insertion or deletion of items.
MenuItemRecord* MenuItem(MenuRef menu, int16_t item)
{
    if (!menu || item < 1 || size_t(item) > menu->items.size())
        return nullptr;
    return &menu->items[size_t(item - 1)];
}

// Several kinds share the resource-control type, so the kind cannot be recovered from the type.
// Static text carries the disable bit, which makes DialogSelect pass over it when looking for the
// item under a click.
int16_t TypeOfKind(ControlKind kind)
{
    switch (kind) {
    case ControlKind::button:
        return kButtonDialogItem;
    case ControlKind::checkBox:
        return kCheckBoxDialogItem;
    case ControlKind::radioButton:
        return kRadioButtonDialogItem;
    case ControlKind::popup:
    case ControlKind::listBox:
    case ControlKind::scrollBar:
        return kResourceControlDialogItem;
    case ControlKind::editText:
        return kEditTextDialogItem;
    case ControlKind::staticText:
        return kStaticTextDialogItem | kItemDisableBit;
    case ControlKind::userPane:
        return kUserDialogItem;
    }
    return kUserDialogItem;
}

// Puts the window in front for kFirstWindowOfClass and directly behind `behind` when that is
// listed. A null or unlisted `behind` sends it to the back.
void InsertWindow(WindowRef window, WindowRef behind)
{
    if (behind == kFirstWindowOfClass) {
        gWindows.insert(gWindows.begin(), window);
        return;
    }
    auto it = std::find(gWindows.begin(), gWindows.end(), behind);
    if (!behind || it == gWindows.end())
        gWindows.push_back(window);
    else
        gWindows.insert(it + 1, window);
}

// `bounds` is in screen coordinates, while the port starts at 0,0: a window from 100,50 to 400,250
// gets a port 300 wide and 200 high with its origin at 100,50.
void InitWindow(WindowRef w, const Rect& bounds, const std::string& title, bool visible, WindowRef behind)
{
    w->title = title;
    w->portRect = MakeRect(0, 0, RectWidth(bounds), RectHeight(bounds));
    w->globalOrigin = MakePoint(bounds.left, bounds.top);
    w->pixelDepth = 32;
    w->window = w;
    ResizePortPixels(w);
    w->userState = bounds;
    w->visible = visible;
    InsertWindow(w, behind);
}

// The screen rectangle comes from the origin and the port's size, so MoveWindow needs to change
// nothing but the origin.
Rect ContentGlobal(WindowRef w)
{
    return MakeRect(w->globalOrigin.h, w->globalOrigin.v, int16_t(w->globalOrigin.h + RectWidth(w->portRect)),
                    int16_t(w->globalOrigin.v + RectHeight(w->portRect)));
}

// Widens the content by the window's borders: content starting at 60 under a top border of 20
// gives a structure starting at 40.
Rect StructureGlobal(WindowRef w)
{
    Rect c = ContentGlobal(w);
    return MakeRect(int16_t(c.left - w->borders.left), int16_t(c.top - w->borders.top),
                    int16_t(c.right + w->borders.right), int16_t(c.bottom + w->borders.bottom));
}

} // namespace

// ---------------------------------------------------------------------------------------
// Menus

MenuRef NewMenu(int16_t menuID, const unsigned char* title)
{
    // The new menu is not listed yet: the caller owns it and has to insert it before GetMenuHandle
    // can find it.
    auto* m = new MenuRecord;
    m->menuID = menuID;
    m->title = PascalToStd(title);
    return m;
}
void DisposeMenu(MenuRef menu)
{
    if (!menu)
        return;
    // Unlisted before it is freed, so GetMenuHandle cannot return the dead record.
    gMenus.erase(std::remove(gMenus.begin(), gMenus.end(), menu), gMenus.end());
    delete menu;
}
void InsertMenu(MenuRef menu, int16_t /*beforeID*/)
{
    // Inserting a listed menu again does nothing. Menus stay in the order of insertion, as the
    // requested position is not used.
    if (menu && std::find(gMenus.begin(), gMenus.end(), menu) == gMenus.end())
        gMenus.push_back(menu);
}
// Takes the menu out of the list without freeing it, so whoever holds the record still has to call
// DisposeMenu.
void DeleteMenu(int16_t menuID)
{
    gMenus.erase(std::remove_if(gMenus.begin(), gMenus.end(), [menuID](MenuRef m) { return m->menuID == menuID; }),
                 gMenus.end());
}
MenuRef GetMenuHandle(int16_t menuID)
{
    for (MenuRef m : gMenus)
        if (m->menuID == menuID)
            return m;
    return nullptr;
}
uint16_t CountMenuItems(MenuRef menu)
{
    return menu ? uint16_t(menu->items.size()) : 0;
}
void AppendMenu(MenuRef menu, const unsigned char* data)
{
    if (menu)
        InsertParsed(menu, data, int16_t(menu->items.size()));
}
void InsertMenuItem(MenuRef menu, const unsigned char* itemString, int16_t afterItem)
{
    InsertParsed(menu, itemString, afterItem);
}
void DeleteMenuItem(MenuRef menu, int16_t item)
{
    // Later items move up by one, so their numbers change.
    if (MenuItem(menu, item))
        menu->items.erase(menu->items.begin() + (item - 1));
}
void GetMenuItemText(MenuRef menu, int16_t item, unsigned char* itemString)
{
    MenuItemRecord* rec = MenuItem(menu, item);
    SetPascal(itemString, rec ? rec->text : std::string());
}
void SetMenuItemText(MenuRef menu, int16_t item, const unsigned char* itemString)
{
    if (MenuItemRecord* rec = MenuItem(menu, item))
        rec->text = PascalToStd(itemString);
}
void EnableMenuItem(MenuRef menu, int16_t item)
{
    // Item 0 means the menu as a whole. Its flag is separate from those of the items, so turning a
    // menu off and on again brings back the state each item had.
    if (menu && item == 0)
        menu->enabled = true;
    else if (MenuItemRecord* rec = MenuItem(menu, item))
        rec->enabled = true;
}
void DisableMenuItem(MenuRef menu, int16_t item)
{
    if (menu && item == 0)
        menu->enabled = false;
    else if (MenuItemRecord* rec = MenuItem(menu, item))
        rec->enabled = false;
}
Boolean IsMenuItemEnabled(MenuRef menu, int16_t item)
{
    if (menu && item == 0)
        return menu->enabled;
    MenuItemRecord* rec = MenuItem(menu, item);
    // An item counts as enabled when both its own flag and the menu's are set. A record found
    // proves that `menu` is not null, which is why the last test may read it.
    return rec && rec->enabled && menu->enabled;
}
void CheckMenuItem(MenuRef menu, int16_t item, Boolean checked)
{
    // Unchecking clears whatever mark the item had, including one set through '!' in its text.
    if (MenuItemRecord* rec = MenuItem(menu, item))
        rec->mark = checked ? checkMark : noMark;
}
void SetItemStyle(MenuRef menu, int16_t item, Style style)
{
    if (MenuItemRecord* rec = MenuItem(menu, item))
        rec->style = style;
}
void GetItemStyle(MenuRef menu, int16_t item, Style* style)
{
    MenuItemRecord* rec = MenuItem(menu, item);
    *style = rec ? rec->style : Style(normal);
}
void GetItemMark(MenuRef menu, int16_t item, uint16_t* mark)
{
    MenuItemRecord* rec = MenuItem(menu, item);
    *mark = rec ? rec->mark : uint16_t(noMark);
}

// ---------------------------------------------------------------------------------------
// Controls

ControlRef NewControlRecord(WindowRecord* owner, ControlKind kind, const Rect& bounds, const std::string& title,
                            int32_t value, int32_t minimum, int32_t maximum)
{
    auto* c = new ControlRecord;
    c->kind = kind;
    c->bounds = bounds;
    c->title = title;
    c->minimum = minimum;
    c->maximum = maximum;
    // The upper bound is raised to the minimum when the limits are reversed, because std::clamp
    // requires low not above high. With minimum 5 and maximum 0 the value becomes 5.
    c->value = std::clamp(value, minimum, std::max(minimum, maximum));
    c->owner = owner;
    // Being in the owner's list is what gets the control freed with its window. A control made
    // without an owner has to be disposed of by the caller.
    if (owner)
        owner->controls.push_back(c);
    return c;
}
// Unlinks the control from its window and frees its pop-up menu with it. A dialog item pointing at
// the control is not reset here, so the caller has to drop the item or its pointer, as ShortenDITL
// does.
void DisposeControl(ControlRef control)
{
    if (!control)
        return;
    if (control->owner) {
        auto& list = control->owner->controls;
        list.erase(std::remove(list.begin(), list.end(), control), list.end());
    }
    if (control->menu)
        DisposeMenu(control->menu);
    delete control;
}
int16_t GetControlValue(ControlRef c)
{
    // Narrows the stored 32-bit value; ranges past 32767 need GetControl32BitValue.
    return c ? int16_t(c->value) : 0;
}
void SetControlValue(ControlRef c, int16_t value)
{
    SetControl32BitValue(c, value);
}
int32_t GetControl32BitValue(ControlRef c)
{
    return c ? c->value : 0;
}
void SetControl32BitValue(ControlRef c, int32_t value)
{
    // A value out of range is moved to the nearer limit, not refused: with limits 0 and 2, setting
    // 5 stores 2. Limits therefore have to be set before the value; on a control limited to 0 and
    // 0, a value of 5 would be stored as 0.
    if (c)
        c->value = std::clamp(value, c->minimum, std::max(c->minimum, c->maximum));
}
int32_t GetControl32BitMinimum(ControlRef c)
{
    return c ? c->minimum : 0;
}
void SetControl32BitMinimum(ControlRef c, int32_t value)
{
    if (!c)
        return;
    c->minimum = value;
    // Storing the present value again applies the new limit to it: raising the minimum to 5 lifts
    // a value of 3 to 5.
    SetControl32BitValue(c, c->value);
}
int32_t GetControl32BitMaximum(ControlRef c)
{
    return c ? c->maximum : 0;
}
void SetControl32BitMaximum(ControlRef c, int32_t value)
{
    if (!c)
        return;
    c->maximum = value;
    // Lowering the maximum to 4 cuts a value of 7 to 4, and raising it again later does not bring
    // the 7 back.
    SetControl32BitValue(c, c->value);
}
int16_t GetControlMinimum(ControlRef c)
{
    return int16_t(GetControl32BitMinimum(c));
}
int16_t GetControlMaximum(ControlRef c)
{
    return int16_t(GetControl32BitMaximum(c));
}
void SetControlMinimum(ControlRef c, int16_t value)
{
    SetControl32BitMinimum(c, value);
}
void SetControlMaximum(ControlRef c, int16_t value)
{
    SetControl32BitMaximum(c, value);
}
void HiliteControl(ControlRef c, ControlPartCode part)
{
    if (c)
        c->hilite = uint8_t(part);
}
uint8_t GetControlHilite(ControlRef c)
{
    return c ? c->hilite : 0;
}
Boolean IsControlHilited(ControlRef c)
{
    // 0 means no highlight and 255 marks the control inactive, so just the part codes between them
    // count as highlighted.
    return c && c->hilite != 0 && c->hilite != 255;
}
// This flag is separate from the highlight value: TestControl wants the flag set and the highlight
// other than 255 before it reports a part.
OSErr EnableControl(ControlRef c)
{
    if (!c)
        return errItemNotControl;
    c->enabled = true;
    return noErr;
}
OSErr DisableControl(ControlRef c)
{
    if (!c)
        return errItemNotControl;
    c->enabled = false;
    return noErr;
}
Rect* GetControlBounds(ControlRef c, Rect* bounds)
{
    *bounds = c ? c->bounds : Rect{0, 0, 0, 0};
    // Returning the caller's own pointer lets the call stand as an argument of another.
    return bounds;
}
void MoveControl(ControlRef c, int16_t h, int16_t v)
{
    // Shifts by the distance to the new corner, which keeps the size. The rectangle in a dialog's
    // item record is not changed; MoveDialogItem updates both.
    if (c)
        OffsetRect(&c->bounds, int16_t(h - c->bounds.left), int16_t(v - c->bounds.top));
}
void SetControlTitle(ControlRef c, const unsigned char* title)
{
    if (c)
        c->title = PascalToStd(title);
}
void GetControlTitle(ControlRef c, unsigned char* title)
{
    SetPascal(title, c ? c->title : std::string());
}
MenuRef GetControlPopupMenuHandle(ControlRef c)
{
    // The menu still belongs to the control, whose disposal frees it.
    return c && c->kind == ControlKind::popup ? c->menu : nullptr;
}

OSErr GetControlDataSize(ControlRef c, ControlPartCode part, uint32_t tag, Size* size)
{
    // With no buffer GetControlData copies nothing but still reports the full length.
    return GetControlData(c, part, tag, 0, nullptr, size);
}
// Gathers the data as bytes first, then copies as much as fits. `actualSize` gets the full length
// even when the buffer is shorter: a text of 25 bytes read into a buffer of 10 copies 10, reports
// 25 and returns noErr. No terminator is added.
OSErr GetControlData(ControlRef c, ControlPartCode, uint32_t tag, Size bufferSize, void* buffer, Size* actualSize)
{
    if (!c)
        return errItemNotControl;
    std::vector<uint8_t> bytes;
    if (tag == kControlEditTextTextTag && (c->kind == ControlKind::editText || c->kind == ControlKind::staticText))
        bytes.assign(c->text.begin(), c->text.end());
    else if (tag == kControlEditTextPasswordTag && c->kind == ControlKind::editText)
        bytes.assign(c->password.begin(), c->password.end());
    else if (tag == kControlFontStyleTag) {
        auto* p = reinterpret_cast<const uint8_t*>(&c->fontStyle);
        bytes.assign(p, p + sizeof c->fontStyle);
    } else if (tag == kControlListBoxListHandleTag && c->kind == ControlKind::listBox) {
        // The bytes handed out are those of the handle itself, not of the list it leads to.
        auto* p = reinterpret_cast<const uint8_t*>(&c->listHandle);
        bytes.assign(p, p + sizeof c->listHandle);
    } else if (auto it = c->data.find(tag); it != c->data.end())
        bytes = it->second;
    else
        return errDataNotSupported;
    if (actualSize)
        *actualSize = Size(bytes.size());
    if (buffer && !bytes.empty())
        std::memcpy(buffer, bytes.data(), std::min<size_t>(bytes.size(), size_t(std::max<Size>(bufferSize, 0))));
    return noErr;
}
// Stores the data where GetControlData looks for it. The text, password, font-style and
// list-handle tags have fields of their own; with a control of the wrong kind, or too few bytes
// for the last two, they are refused and not put in the general map. Other tags go into the map
// unchecked, replacing what was there.
OSErr SetControlData(ControlRef c, ControlPartCode, uint32_t tag, Size size, const void* data)
{
    if (!c)
        return errItemNotControl;
    const char* p = static_cast<const char*>(data);
    if (tag == kControlEditTextTextTag && (c->kind == ControlKind::editText || c->kind == ControlKind::staticText))
        c->text.assign(p, p + size);
    else if (tag == kControlEditTextPasswordTag && c->kind == ControlKind::editText)
        c->password.assign(p, p + size);
    else if (tag == kControlFontStyleTag && size_t(size) >= sizeof c->fontStyle)
        std::memcpy(&c->fontStyle, data, sizeof c->fontStyle);
    else if (tag == kControlListBoxListHandleTag && c->kind == ControlKind::listBox && size_t(size) >= sizeof(void*))
        std::memcpy(&c->listHandle, data, sizeof(void*));
    else if (tag == kControlFontStyleTag || tag == kControlListBoxListHandleTag || tag == kControlEditTextTextTag ||
             tag == kControlEditTextPasswordTag)
        return errDataNotSupported;
    else
        c->data[tag].assign(p, p + size);
    return noErr;
}

ControlPartCode TestControl(ControlRef c, Point pt)
{
    if (!c || !c->visible || !PtInRect(pt, &c->bounds))
        return kControlNoPart;
    // Enablement and highlight are both checked, as a control can be switched off either way.
    if (!c->enabled || c->hilite == 255)
        return kControlNoPart;
    switch (c->kind) {
    case ControlKind::button:
        return kControlButtonPart;
    case ControlKind::checkBox:
    case ControlKind::radioButton:
        return kControlCheckBoxPart;
    case ControlKind::popup:
        return kControlMenuPart;
    case ControlKind::scrollBar: {
        // The thumb sits along the track by the value.
        bool horizontal = RectHeight(c->bounds) <= RectWidth(c->bounds);
        // From here on the bar is handled along one axis. A square bar counts as horizontal.
        int16_t start = horizontal ? c->bounds.left : c->bounds.top;
        int16_t end = horizontal ? c->bounds.right : c->bounds.bottom;
        int16_t pos = horizontal ? pt.h : pt.v;
        // The arrows, 16 pixels at either end, are tested before the thumb and the page areas, so
        // they win in a bar too short for everything.
        if (pos < start + 16)
            return kControlUpButtonPart;
        if (pos >= end - 16)
            return kControlDownButtonPart;
        // At least 1, so equal limits do not divide by zero.
        double range = std::max(1, c->maximum - c->minimum);
        // The 48 pixels taken off are the two arrows and the thumb, 16 each. In a bar from 0 to
        // 100 with limits 0 and 10, value 5 puts the thumb at 16 + 52 * 5 / 10 = 42; value 10 puts
        // it at 68, so that it ends at 84 where the down arrow begins.
        int16_t thumb = int16_t(start + 16 + (end - start - 48) * (c->value - c->minimum) / range);
        if (pos >= thumb && pos < thumb + 16)
            return kControlIndicatorPart;
        return pos < thumb ? kControlPageUpPart : kControlPageDownPart;
    }
    default:
        return kControlLabelPart;
    }
}

// The chooser is given the pop-up control and returns the chosen item number; 0 or less means that
// nothing was chosen.
void ToolboxSetPopupChooser(PopupChooser chooser)
{
    gPopupChooser = std::move(chooser);
}

// A pop-up asks the chooser and does not look at the point or the mouse button. Other controls fix
// the part at the start point, wait for the release and report that part when the pointer ends
// inside the control, else kControlNoPart. Their value is not changed here; that is left to the
// action procedure or the caller.
ControlPartCode TrackControl(ControlRef c, Point startPoint, ControlActionUPP action)
{
    if (!c)
        return kControlNoPart;
    if (c->kind == ControlKind::popup) {
        int16_t chosen = gPopupChooser ? gPopupChooser(c) : 0;
        if (chosen <= 0)
            return kControlNoPart;
        // Goes through the setter so that the choice is held within the pop-up's limits.
        SetControl32BitValue(c, chosen);
        return kControlMenuPart;
    }
    ControlPartCode part = TestControl(c, startPoint);
    if (part == kControlNoPart)
        return kControlNoPart;
    Point where = startPoint;
    while (StillDown()) {
        GetMouse(&where);
        // The procedure is called on each pass with the part first hit, wherever the pointer has
        // moved since. The auto-track constant is a marker, so it is compared and not called.
        if (action && action != kControlAutoTrackAction)
            action(c, part);
    }
    // If the button is up already, the loop body never runs and `where` would still be the start
    // point, so the position is read once more.
    if (ToolboxGetEventSource())
        GetMouse(&where);
    return PtInRect(where, &c->bounds) ? part : ControlPartCode(kControlNoPart);
}

// Finds the item that holds the control, makes it the focus and selects its whole text; anything
// but edit text is refused. The editActive flag is left as it was, yet DialogSelect takes typing
// only while that flag is set.
OSErr SetKeyboardFocus(WindowRecord* window, ControlRef control, ControlPartCode)
{
    auto* dialog = dynamic_cast<DialogRecord*>(window);
    if (!dialog || !control)
        return errControlDoesntSupportFocus;
    for (size_t i = 0; i < dialog->items.size(); ++i)
        if (dialog->items[i].control == control) {
            if (control->kind != ControlKind::editText)
                return errControlDoesntSupportFocus;
            dialog->focusItem = int16_t(i + 1);
            dialog->selStart = 0;
            // Selection ends are 16-bit, hence the cap at 32767.
            dialog->selEnd = int16_t(std::min<size_t>(control->text.size(), 32767));
            return noErr;
        }
    return errControlDoesntSupportFocus;
}

// ---------------------------------------------------------------------------------------
// Windows

WindowRef NewCWindow(void*, const Rect* bounds, const unsigned char* title, Boolean visible, int16_t, WindowRef behind,
                     Boolean, int32_t refCon)
{
    auto* w = new WindowRecord;
    InitWindow(w, *bounds, PascalToStd(title), visible, behind);
    w->refCon = refCon;
    return w;
}
// Takes the window out of the list, frees its controls and leaves the current port before the
// record is deleted, so that none of these keeps a pointer to it.
void DisposeWindow(WindowRef window)
{
    if (!window)
        return;
    gWindows.erase(std::remove(gWindows.begin(), gWindows.end(), window), gWindows.end());
    // Walks a copy, because DisposeControl erases from the window's own list while the loop runs.
    for (ControlRef c : std::vector<ControlRef>(window->controls))
        DisposeControl(c);
    if (GetQDGlobalsThePort() == window)
        SetPort(nullptr);
    delete window;
}
WindowRef GetWindowList()
{
    return gWindows.empty() ? nullptr : gWindows.front();
}
WindowRef FrontWindow()
{
    for (WindowRef w : gWindows)
        if (w->visible)
            return w;
    return nullptr;
}
WindowRef FrontNonFloatingWindow()
{
    return FrontWindow();
}
// Hidden windows are included. Null is returned both for the last window and for one that is not
// listed.
WindowRef GetNextWindow(WindowRef window)
{
    auto it = std::find(gWindows.begin(), gWindows.end(), window);
    if (it == gWindows.end() || it + 1 == gWindows.end())
        return nullptr;
    return *(it + 1);
}
void ShowWindow(WindowRef window)
{
    if (!window)
        return;
    // The flag is set before the presenter is called, which therefore sees the dialog as visible.
    // Plain windows have just the flag.
    window->visible = true;
    if (auto* d = dynamic_cast<DialogRecord*>(window); d && gPresenter)
        gPresenter->show(d);
}
void HideWindow(WindowRef window)
{
    if (!window)
        return;
    window->visible = false;
    if (auto* d = dynamic_cast<DialogRecord*>(window); d && gPresenter)
        gPresenter->hide(d);
}
void BringToFront(WindowRef window)
{
    auto it = std::find(gWindows.begin(), gWindows.end(), window);
    if (it == gWindows.end())
        return;
    gWindows.erase(it);
    gWindows.insert(gWindows.begin(), window);
}
void SelectWindow(WindowRef window)
{
    // Clears the highlight of the other windows in the same pass, so at most one stays
    // highlighted.
    for (WindowRef w : gWindows)
        w->hilited = w == window;
    BringToFront(window);
}
void SendBehind(WindowRef window, WindowRef behind)
{
    auto it = std::find(gWindows.begin(), gWindows.end(), window);
    if (it == gWindows.end())
        return;
    // Removed before it is put back, so it cannot be listed twice. If `behind` is the window
    // itself, it is no longer found and the window goes to the back.
    gWindows.erase(it);
    InsertWindow(window, behind);
}
Boolean IsWindowVisible(WindowRef w)
{
    return w && w->visible;
}
Boolean IsWindowHilited(WindowRef w)
{
    return w && w->hilited;
}
void HiliteWindow(WindowRef w, Boolean hilite)
{
    if (w)
        w->hilited = hilite;
}
int16_t GetWindowKind(WindowRef w)
{
    return w ? w->windowKind : 0;
}
void SetWindowKind(WindowRef w, int16_t kind)
{
    if (w)
        w->windowKind = kind;
}
int32_t GetWRefCon(WindowRef w)
{
    return w ? w->refCon : 0;
}
void SetWRefCon(WindowRef w, int32_t refCon)
{
    if (w)
        w->refCon = refCon;
}
void GetWTitle(WindowRef w, unsigned char* title)
{
    SetPascal(title, w ? w->title : std::string());
}
void SetWTitle(WindowRef w, const unsigned char* title)
{
    if (w)
        w->title = PascalToStd(title);
}
GrafPtr GetWindowPort(WindowRef w)
{
    // A window record is itself a port, so nothing has to be converted or looked up.
    return w;
}
WindowRef GetWindowFromPort(GrafPtr port)
{
    return port ? port->window : nullptr;
}
void SetPortWindowPort(WindowRef w)
{
    SetPort(w);
}
// `h` and `v` give the new screen position of the content's corner, not of the frame around it.
void MoveWindow(WindowRef w, int16_t h, int16_t v, Boolean front)
{
    if (!w)
        return;
    w->globalOrigin = MakePoint(h, v);
    if (front)
        SelectWindow(w);
}
void SizeWindow(WindowRef w, int16_t width, int16_t height, Boolean update)
{
    if (!w)
        return;
    w->portRect.right = int16_t(w->portRect.left + width);
    w->portRect.bottom = int16_t(w->portRect.top + height);
    ResizePortPixels(w);
    // Replaces the update region with the whole port, while InvalWindowRect adds to what is there.
    if (update)
        w->updateRgn = QRegion(QRectFromRect(w->portRect));
}
OSStatus GetWindowRegion(WindowRef w, uint16_t code, RgnHandle rgn)
{
    if (!w || !rgn)
        return paramErr;
    if (!w->visible) {
        SetEmptyRgn(rgn);
        return noErr;
    }
    // Codes other than the content code give the rectangle with the borders included.
    Rect r = code == kWindowContentRgn ? ContentGlobal(w) : StructureGlobal(w);
    RectRgn(rgn, &r);
    return noErr;
}
OSStatus GetWindowAttributes(WindowRef w, uint32_t* attributes)
{
    if (!w || !attributes)
        return paramErr;
    *attributes = w->attributes;
    return noErr;
}
Boolean GetWindowStandardState(WindowRef w, Rect* r)
{
    if (!w)
        return false;
    *r = w->standardState;
    return true;
}
Boolean SetWindowStandardState(WindowRef w, const Rect* r)
{
    if (!w)
        return false;
    w->standardState = *r;
    return true;
}
Boolean GetWindowUserState(WindowRef w, Rect* r)
{
    if (!w)
        return false;
    *r = w->userState;
    return true;
}
Boolean SetWindowUserState(WindowRef w, const Rect* r)
{
    if (!w)
        return false;
    w->userState = *r;
    return true;
}
// Zooming out stores the present position as the user state and goes to the standard state;
// another part code goes back to the user state. The standard state has to be set beforehand
// through SetWindowStandardState.
void ZoomWindow(WindowRef w, int16_t part, Boolean front)
{
    if (!w)
        return;
    Rect target;
    if (part == inZoomOut) {
        w->userState = ContentGlobal(w);
        target = w->standardState;
    } else {
        target = w->userState;
    }
    // An empty target would leave a window without any size, so the window stays where it is.
    if (EmptyRect(&target))
        return;
    MoveWindow(w, target.left, target.top, front);
    SizeWindow(w, RectWidth(target), RectHeight(target), true);
}
void InvalWindowRect(WindowRef w, const Rect* r)
{
    if (w && r)
        w->updateRgn += QRectFromRect(*r);
}
void ValidWindowRect(WindowRef w, const Rect* r)
{
    if (w && r)
        w->updateRgn -= QRectFromRect(*r);
}
void InvalWindowRgn(WindowRef w, RgnHandle rgn)
{
    if (w && rgn)
        w->updateRgn += RegionOf(rgn);
}
// Returns the part under a screen point and the window it belongs to; `window` stays null for the
// menu bar and the desktop. Windows are tried from front to back, so the first visible one holding
// the point hides those behind it.
int16_t FindWindow(Point pt, WindowRef* window)
{
    *window = nullptr;
    // The menu bar is the top strip of the main screen and is tested before the windows, so a
    // window reaching under it does not get the click.
    if (GDHandle main = GetMainDevice())
        if (PtInRect(pt, &main->gdRect) && pt.v < main->gdRect.top + GetMBarHeight())
            return inMenuBar;
    for (WindowRef w : gWindows) {
        if (!w->visible)
            continue;
        Rect s = StructureGlobal(w), c = ContentGlobal(w);
        if (!PtInRect(pt, &s))
            continue;
        *window = w;
        if (PtInRect(pt, &c)) {
            // The grow box is the lower right 15 by 15 pixels: for content ending at 300,200 it
            // starts at 285,185.
            Rect grow = MakeRect(int16_t(c.right - 15), int16_t(c.bottom - 15), c.right, c.bottom);
            return PtInRect(pt, &grow) ? inGrow : inContent;
        }
        // Above the content lies the title bar: its left 20 pixels close, its right 20 zoom if the
        // window has the full-zoom attribute, and the rest drags.
        if (pt.v < c.top) {
            if (pt.h < s.left + 20)
                return inGoAway;
            // Content that already equals the standard state is zoomed out, so the click is
            // reported as zooming back in.
            if (pt.h >= s.right - 20 && (w->attributes & kWindowFullZoomAttribute))
                return EqualRect(&c, &w->standardState) ? inZoomIn : inZoomOut;
            return inDrag;
        }
        // What remains are the side and bottom borders, reported as content.
        return inContent;
    }
    return inDesk;
}
void DragWindow(WindowRef w, Point start, const Rect* bounds)
{
    if (!w)
        return;
    Point where = start;
    while (StillDown())
        GetGlobalMouse(&where);
    if (ToolboxGetEventSource())
        GetGlobalMouse(&where);
    // Letting go outside `bounds` cancels the drag and leaves the window in place.
    if (bounds && !PtInRect(where, bounds))
        return;
    // Adds the pointer's travel to the origin: a window at 40 dragged from 100 to 130 ends at 70.
    // It does not come to the front.
    MoveWindow(w, int16_t(w->globalOrigin.h + where.h - start.h), int16_t(w->globalOrigin.v + where.v - start.v),
               false);
}
OSStatus SetWindowProxyFSSpec(WindowRef w, const FSSpec* spec)
{
    if (!w || !spec)
        return paramErr;
    w->proxy = *spec;
    return noErr;
}
OSStatus SetWindowModified(WindowRef w, Boolean modified)
{
    if (!w)
        return paramErr;
    w->modified = modified;
    return noErr;
}
void DrawGrowIcon(WindowRef w)
{
    if (!w)
        return;
    PortSaver saver(w);
    const Rect& pr = w->portRect;
    Rect box = MakeRect(int16_t(pr.right - 15), int16_t(pr.bottom - 15), pr.right, pr.bottom);
    // The scroll-bar lines run along the right and bottom edges.
    MoveTo(int16_t(pr.right - 16), pr.top);
    LineTo(int16_t(pr.right - 16), int16_t(pr.bottom - 1));
    MoveTo(pr.left, int16_t(pr.bottom - 16));
    LineTo(int16_t(pr.right - 1), int16_t(pr.bottom - 16));
    Rect a = box, b = box;
    InsetRect(&a, 3, 3);
    // Two squares share their upper left corner: the first is the 15-pixel box inset by 3, so 9
    // wide, and this one is 6 wide.
    b = MakeRect(int16_t(box.left + 3), int16_t(box.top + 3), int16_t(box.left + 9), int16_t(box.top + 9));
    FrameRect(&a);
    FrameRect(&b);
}

// ---------------------------------------------------------------------------------------
// Dialogs

void ToolboxSetDialogForms(const std::string& folder, const std::map<int16_t, std::string>& namesByID)
{
    // Replaces the whole table. Forms are read when a dialog is asked for, so a missing file shows
    // up there and not here.
    gFormFolder = folder;
    gFormNames = namesByID;
}

// Works in two passes: the XML is read into a flat list of widgets in document order, then records
// and controls are made from the list. The first widget is the dialog itself. On malformed XML or
// a form without widgets the function returns before it touches the dialog; otherwise the old
// items are replaced, not added to.
OSStatus DialogItemsFromForm(const QByteArray& formXML, DialogRecord* dialog)
{
    struct Widget {
        QString cls, name, text;
        QRect geometry;
        QStringList entries;
        // Position of the parent widget within the dialog. `geometry` is relative to the parent,
        // so the two are added when the item's rectangle is made.
        QPoint offset;
    };
    std::vector<Widget> widgets;
    QXmlStreamReader xml(formXML);
    std::vector<int> stack;     // index in widgets of each open <widget>, -1 for other elements
    // Grows and shrinks together with `stack`, so a size of 1 means that the dialog's own widget
    // is the one open.
    std::vector<QPoint> origin; // offsets of open widgets
    // Stays in force when the dialog's widget states no geometry.
    QSize windowSize(400, 300);
    QString windowTitle;
    QString property;
    // Strings inside an <item> element are gathered as entries, such as those of a combo box, and
    // not taken as the widget's text.
    bool inItem = false;
    int depth = 0;
    QRect rect;
    QString rectField;
    while (!xml.atEnd()) {
        auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            QStringView name = xml.name();
            if (name == u"widget") {
                Widget w;
                w.cls = xml.attributes().value(QStringLiteral("class")).toString();
                w.name = xml.attributes().value(QStringLiteral("name")).toString();
                w.offset = origin.empty() ? QPoint() : origin.back();
                widgets.push_back(w);
                stack.push_back(int(widgets.size()) - 1);
                // Until its geometry is read, a widget passes its parent's position on to its
                // children. A container's geometry therefore has to come before its child widgets
                // in the form.
                origin.push_back(w.offset);
                ++depth;
            } else if (name == u"property") {
                property = xml.attributes().value(QStringLiteral("name")).toString();
            } else if (name == u"item") {
                inItem = true;
            } else if (name == u"rect") {
                rect = QRect();
            } else if (name == u"x" || name == u"y" || name == u"width" || name == u"height") {
                rectField = name.toString();
                // readElementText reads through the closing tag, so the loop sees no end element
                // for these fields. Moving an edge keeps the size, and setting a size keeps the
                // corner, so the four fields may come in any order.
                int v = xml.readElementText().toInt();
                if (rectField == "x")
                    rect.moveLeft(v);
                else if (rectField == "y")
                    rect.moveTop(v);
                else if (rectField == "width")
                    rect.setWidth(v);
                else
                    rect.setHeight(v);
            } else if (name == u"string" && !stack.empty()) {
                QString text = xml.readElementText();
                // Text goes to the innermost open widget.
                Widget& w = widgets[size_t(stack.back())];
                if (inItem)
                    w.entries << text;
                else if (property == "text")
                    w.text = text;
                else if (property == "windowTitle" && stack.size() == 1)
                    windowTitle = text;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            QStringView name = xml.name();
            if (name == u"widget") {
                stack.pop_back();
                origin.pop_back();
                --depth;
            } else if (name == u"item") {
                inItem = false;
            } else if (name == u"rect" && property == "geometry" && !stack.empty()) {
                // The dialog's own geometry supplies the window size, and its corner is ignored.
                // For a nested widget the corner is added for its children: a group at 20,30 with
                // a button at 5,5 puts the button at 25,35 in the dialog.
                Widget& w = widgets[size_t(stack.back())];
                w.geometry = rect;
                if (stack.size() == 1)
                    windowSize = rect.size();
                else
                    origin.back() = w.offset + rect.topLeft();
            } else if (name == u"property") {
                property.clear();
            }
        }
    }
    if (xml.hasError() || widgets.empty())
        return kMalformedErr;

    // Items named itemN take place N; other named widgets follow as disabled static text.
    std::map<int, DialogItemRecord> numbered;
    std::vector<DialogItemRecord> extra;
    // Starts at 1 because widget 0 is the dialog.
    for (size_t i = 1; i < widgets.size(); ++i) {
        const Widget& w = widgets[i];
        // "item12" gives 12. A name such as "itemList" does not convert and gives 0, which counts
        // as unnumbered.
        int number = w.name.startsWith("item") ? w.name.mid(4).toInt() : 0;
        // Containers are no items unless they are numbered (user items).
        if (w.name.isEmpty() || (number <= 0 && (w.cls == "QWidget" || w.cls == "QGroupBox" || w.cls == "QFrame")))
            continue;
        DialogItemRecord rec;
        rec.name = w.name.toStdString();
        rec.rect = RectFromQRect(w.geometry.translated(w.offset));
        std::string text = w.text.toStdString();
        // Classes not listed below stay user panes and get no control.
        ControlKind kind = ControlKind::userPane;
        if (w.cls == "QPushButton")
            kind = ControlKind::button;
        else if (w.cls == "QCheckBox")
            kind = ControlKind::checkBox;
        else if (w.cls == "QRadioButton")
            kind = ControlKind::radioButton;
        else if (w.cls == "QComboBox")
            kind = ControlKind::popup;
        else if (w.cls == "QLineEdit")
            kind = ControlKind::editText;
        else if (w.cls == "QLabel")
            kind = ControlKind::staticText;
        else if (w.cls == "QListWidget" || w.cls == "QListView")
            kind = ControlKind::listBox;
        else if (w.cls == "QScrollBar")
            kind = ControlKind::scrollBar;
        if (kind != ControlKind::userPane) {
            // Edit and static text goes into the control's `text` field and not its title, as
            // GetDialogItemText and GetControlData read it there.
            rec.control = NewControlRecord(
                dialog, kind, rec.rect,
                kind == ControlKind::editText || kind == ControlKind::staticText ? std::string() : text, 0, 0, 0);
            if (kind == ControlKind::editText || kind == ControlKind::staticText)
                rec.control->text = text;
            // A maximum of 2 leaves room for the third state of a check box; a radio button has 0
            // and 1.
            if (kind == ControlKind::checkBox || kind == ControlKind::radioButton)
                rec.control->maximum = kind == ControlKind::checkBox ? 2 : 1;
            if (kind == ControlKind::popup) {
                Str255 title;
                SetPascal(title, text);
                // The control owns this menu. It is not inserted in the menu list, so
                // GetMenuHandle does not find it.
                rec.control->menu = NewMenu(int16_t(1000 + numbered.size() + extra.size()), title);
                for (const QString& entry : w.entries) {
                    // Entries are taken literally, whatever characters they hold.
                    MenuItemRecord item;
                    item.text = entry.toStdString();
                    rec.control->menu->items.push_back(item);
                }
                // The value of a pop-up is its menu item number, so the range is 1 to the number
                // of entries and the first entry starts out chosen. Without entries the limits and
                // the value are all 0.
                rec.control->maximum = int32_t(w.entries.size());
                rec.control->minimum = w.entries.isEmpty() ? 0 : 1;
                rec.control->value = rec.control->minimum;
            }
        }
        rec.type = TypeOfKind(kind);
        // When a number is used twice, the later widget takes the place. An unnumbered widget that
        // is not static text becomes no item, so its control, already in the dialog's list, is
        // disposed of.
        if (number > 0)
            numbered[number] = rec;
        else if (kind == ControlKind::staticText)
            extra.push_back(rec);
        else if (rec.control)
            DisposeControl(rec.control);
    }
    // The highest number fixes the count, so that item numbers match the names even with gaps:
    // items 1, 2 and 5 make five places, with 3 and 4 left as default records. Extra labels then
    // start at 6.
    int last = numbered.empty() ? 0 : numbered.rbegin()->first;
    dialog->items.assign(size_t(last), DialogItemRecord{});
    for (auto& [n, rec] : numbered)
        dialog->items[size_t(n - 1)] = rec;
    for (auto& rec : extra)
        dialog->items.push_back(rec);
    dialog->title = windowTitle.toStdString();
    dialog->portRect = MakeRect(0, 0, int16_t(windowSize.width()), int16_t(windowSize.height()));
    ResizePortPixels(dialog);
    return noErr;
}

namespace
{

// The largest dialog form read.
constexpr int64_t kFormFileReadLimit = 4 * 1024 * 1024;

// A dialog record read from the form of an ID, in no window list; NULL when there is none.
DialogRecord* DialogFromForm(int16_t id)
{
    auto it = gFormNames.find(id);
    if (it == gFormNames.end())
        return nullptr;
    // Read whole: a form cut short by a failed read is no form.
    const SmallFileRead form = ReadSmallFile(
        PathFromNativeBytes(QByteArray::fromStdString(gFormFolder + "/" + it->second + ".ui")), kFormFileReadLimit);
    if (!form.read())
        return nullptr;
    auto* d = new DialogRecord;
    d->windowKind = dialogKind;
    d->resourceID = id;
    d->window = d;
    if (DialogItemsFromForm(form.bytes, d) != noErr) {
        // DisposeWindow is enough here, as the presenter has not been told of this record.
        DisposeWindow(d);
        return nullptr;
    }
    return d;
}

} // namespace

OSStatus AppendDITLFromForm(DialogRef dialog, int16_t itemListID, int16_t method)
{
    DialogRecord* list = DialogFromForm(itemListID);
    if (!list)
        return resNotFound;
    // AppendDITL gives the target controls of its own, which is why the temporary dialog can be
    // freed with its controls right after.
    AppendDITL(dialog, list->items, method);
    DisposeWindow(list);
    return noErr;
}

DialogRef GetNewDialog(int16_t dialogID, void*, WindowRef behind)
{
    DialogRecord* d = DialogFromForm(dialogID);
    if (!d)
        return nullptr;
    // Centred on the main screen, below the menu bar.
    Rect screen = GetMainDevice() ? GetMainDevice()->gdRect : MakeRect(0, 0, 1024, 768);
    int16_t w = RectWidth(d->portRect), h = RectHeight(d->portRect);
    // Half the free width goes to the left and a third of the free height above. On a 1024 by 768
    // screen at 0,0 with a menu bar of 20, a 400 by 300 dialog lands at 312 across and 20 + 156 =
    // 176 down.
    d->globalOrigin = MakePoint(int16_t(screen.left + (RectWidth(screen) - w) / 2),
                                int16_t(screen.top + GetMBarHeight() + (RectHeight(screen) - h) / 3));
    d->userState =
        MakeRect(d->globalOrigin.h, d->globalOrigin.v, int16_t(d->globalOrigin.h + w), int16_t(d->globalOrigin.v + h));
    // This places the dialog in the window order; the presenter hears of it first when ShowWindow
    // is called.
    InsertWindow(d, behind);
    // The first enabled edit-text item holds the focus.
    for (size_t i = 0; i < d->items.size(); ++i)
        if (d->items[i].type == kEditTextDialogItem) {
            d->focusItem = int16_t(i + 1);
            break;
        }
    return d;
}
void DisposeDialog(DialogRef dialog)
{
    if (!dialog)
        return;
    // The presenter is told first, while the record and its controls still exist.
    if (gPresenter)
        gPresenter->dispose(dialog);
    DisposeWindow(dialog);
}
WindowRef GetDialogWindow(DialogRef dialog)
{
    return dialog;
}
GrafPtr GetDialogPort(DialogRef dialog)
{
    return dialog;
}
DialogRef GetDialogFromWindow(WindowRef window)
{
    // Gives null for a null pointer and for a window that is not a dialog, so callers use it as
    // the test as well.
    return dynamic_cast<DialogRecord*>(window);
}
uint16_t CountDITL(DialogRef dialog)
{
    return dialog ? uint16_t(dialog->items.size()) : 0;
}
// Does the range check for the item calls. The pointer leads into the dialog's vector, so it must
// not be kept across AppendDITL or ShortenDITL, which may move or remove records.
DialogItemRecord* DialogItemAt(DialogRef dialog, DialogItemIndex item)
{
    if (!dialog || item < 1 || size_t(item) > dialog->items.size())
        return nullptr;
    return &dialog->items[size_t(item - 1)];
}
// The handle is the item's control record, or its user procedure when it has no control, cast to
// Handle. It serves to be passed on to calls such as GetDialogItemText and is not a memory block
// to dereference. Null outputs are skipped, and an item out of range yields zeros.
void GetDialogItem(DialogRef dialog, DialogItemIndex item, DialogItemType* type, Handle* handle, Rect* box)
{
    DialogItemRecord* rec = DialogItemAt(dialog, item);
    if (type)
        *type = rec ? rec->type : 0;
    if (handle)
        *handle =
            rec ? (rec->control ? reinterpret_cast<Handle>(rec->control) : reinterpret_cast<Handle>(rec->userProc))
                : nullptr;
    if (box)
        *box = rec ? rec->rect : Rect{0, 0, 0, 0};
}
void SetDialogItem(DialogRef dialog, DialogItemIndex item, DialogItemType type, Handle handle, const Rect* box)
{
    DialogItemRecord* rec = DialogItemAt(dialog, item);
    if (!rec)
        return;
    rec->type = type;
    // What the item holds now decides how the handle is read: as a control if it has one, else as
    // a user procedure. Callers changing just the type or box should pass back the handle they got
    // from GetDialogItem.
    if (rec->control)
        rec->control = reinterpret_cast<ControlRef>(handle);
    else
        rec->userProc = handle;
    if (box) {
        rec->rect = *box;
        // Tested again, since the assignment above may have stored a null control.
        if (rec->control)
            rec->control->bounds = *box;
    }
}
OSErr GetDialogItemAsControl(DialogRef dialog, DialogItemIndex item, ControlRef* control)
{
    ControlRef c = ItemControl(dialog, item);
    if (control)
        *control = c;
    return c ? OSErr(noErr) : OSErr(errItemNotControl);
}
// The handle is read as a control record without a check, so it has to come from an item that has
// a control, not from one with a user procedure.
void GetDialogItemText(Handle item, unsigned char* text)
{
    auto* c = reinterpret_cast<ControlRef>(item);
    if (!c) {
        text[0] = 0;
        return;
    }
    bool textual = c->kind == ControlKind::editText || c->kind == ControlKind::staticText;
    SetPascal(text, textual ? c->text : c->title);
}
void SetDialogItemText(Handle item, const unsigned char* text)
{
    auto* c = reinterpret_cast<ControlRef>(item);
    if (!c)
        return;
    // The selection is not adjusted to the new text; DialogSelect limits it to the text's length
    // at the next key.
    if (c->kind == ControlKind::editText || c->kind == ControlKind::staticText)
        c->text = PascalToStd(text);
    else
        c->title = PascalToStd(text);
}
void SelectDialogItemText(DialogRef dialog, DialogItemIndex item, int16_t start, int16_t end)
{
    DialogItemRecord* rec = DialogItemAt(dialog, item);
    // The mask strips the disable bit, so disabled edit text can be selected here, although the
    // Tab key skips it.
    if (!rec || (rec->type & 0x7F) != kEditTextDialogItem || !rec->control)
        return;
    int16_t length = int16_t(std::min<size_t>(rec->control->text.size(), 32767));
    dialog->focusItem = item;
    dialog->selStart = std::clamp<int16_t>(start, 0, length);
    // The end is held between the start and the text's length: 0 to 32767 on a text of 5 bytes
    // selects 0 to 5, and an end before the start leaves a bare insertion point.
    dialog->selEnd = std::clamp<int16_t>(end, dialog->selStart, length);
    dialog->editActive = true;
}
DialogItemIndex GetDialogKeyboardFocusItem(DialogRef dialog)
{
    return dialog ? dialog->focusItem : 0;
}
OSErr SetDialogDefaultItem(DialogRef dialog, DialogItemIndex item)
{
    if (!dialog)
        return paramErr;
    // Merely recorded; DialogSelect reads it when Return or Enter is pressed.
    dialog->defaultItem = item;
    return noErr;
}
OSErr SetDialogCancelItem(DialogRef dialog, DialogItemIndex item)
{
    if (!dialog)
        return paramErr;
    dialog->cancelItem = item;
    return noErr;
}
void HideDialogItem(DialogRef dialog, DialogItemIndex item)
{
    DialogItemRecord* rec = DialogItemAt(dialog, item);
    // Hiding moves the item 16384 to the right, and the left edge alone tells whether it is
    // hidden. An item at 100 goes to 16484, a second call changes nothing, and ShowDialogItem
    // brings it back to 100.
    if (rec && rec->rect.left < 8192) {
        OffsetRect(&rec->rect, 16384, 0);
        if (rec->control)
            rec->control->visible = false;
    }
}
void ShowDialogItem(DialogRef dialog, DialogItemIndex item)
{
    DialogItemRecord* rec = DialogItemAt(dialog, item);
    if (rec && rec->rect.left >= 8192) {
        OffsetRect(&rec->rect, -16384, 0);
        if (rec->control)
            rec->control->visible = true;
    }
}
void MoveDialogItem(DialogRef dialog, DialogItemIndex item, int16_t h, int16_t v)
{
    DialogItemRecord* rec = DialogItemAt(dialog, item);
    if (!rec)
        return;
    OffsetRect(&rec->rect, int16_t(h - rec->rect.left), int16_t(v - rec->rect.top));
    if (rec->control)
        rec->control->bounds = rec->rect;
}
void AppendDITL(DialogRef dialog, const std::vector<DialogItemRecord>& items, int16_t method)
{
    if (!dialog)
        return;
    Rect all{0, 0, 0, 0};
    // The extent is measured once, before anything is added, so the new items are shifted by the
    // same amount and keep their layout. With existing items ending at 120, an item at 10 appended
    // at the bottom lands at 130; methods other than right and bottom leave positions alone.
    for (auto& rec : dialog->items)
        UnionRect(&all, &rec.rect, &all);
    for (DialogItemRecord rec : items) {
        int16_t dh = method == appendDITLRight ? all.right : 0;
        int16_t dv = method == appendDITLBottom ? all.bottom : 0;
        OffsetRect(&rec.rect, dh, dv);
        if (rec.control) {
            // A new control owned by this dialog is made, because the source's controls are freed
            // with their own window.
            ControlRef copy = NewControlRecord(dialog, rec.control->kind, rec.rect, rec.control->title,
                                               rec.control->value, rec.control->minimum, rec.control->maximum);
            copy->text = rec.control->text;
            rec.control = copy;
        }
        dialog->items.push_back(rec);
    }
}
// Removes items from the end, so the numbers of the remaining ones hold. Asking for more than
// there are empties the list.
void ShortenDITL(DialogRef dialog, int16_t numberItems)
{
    if (!dialog)
        return;
    while (numberItems-- > 0 && !dialog->items.empty()) {
        if (dialog->items.back().control)
            DisposeControl(dialog->items.back().control);
        dialog->items.pop_back();
    }
    // With 8 items shortened by 3, a focus on item 7 is cleared and one on item 4 is kept.
    if (size_t(dialog->focusItem) > dialog->items.size())
        dialog->focusItem = 0;
}
void TEActivate(DialogRef dialog)
{
    // While this flag is off DialogSelect ignores typing, though the default and cancel keys still
    // work.
    if (dialog)
        dialog->editActive = true;
}
void TEDeactivate(DialogRef dialog)
{
    if (dialog)
        dialog->editActive = false;
}
void DrawDialog(DialogRef dialog)
{
    if (dialog && gPresenter)
        gPresenter->update(dialog);
}
void UpdateDialog(DialogRef dialog, RgnHandle)
{
    DrawDialog(dialog);
}
Boolean IsDialogEvent(const EventRecord* event)
{
    // A mouse press qualifies wherever it falls; DialogSelect decides whether it meets an item.
    return event && (event->what == mouseDown || event->what == keyDown || event->what == autoKey) &&
           GetDialogFromWindow(FrontWindow()) != nullptr;
}

// Handles one event for the frontmost visible window if that is a dialog, and returns true with
// the item number when an item was hit. `dialogOut` is filled in even when the result is false,
// and `itemHit` is then 0. Keys are tried as default, cancel, Tab and then typing.
Boolean DialogSelect(const EventRecord* event, DialogRef* dialogOut, DialogItemIndex* itemHit)
{
    DialogRef dialog = GetDialogFromWindow(FrontWindow());
    if (dialogOut)
        *dialogOut = dialog;
    *itemHit = 0;
    if (!dialog || !event)
        return false;
    auto enabled = [dialog](DialogItemIndex i) {
        DialogItemRecord* rec = DialogItemAt(dialog, i);
        return rec && !(rec->type & kItemDisableBit);
    };
    if (event->what == keyDown || event->what == autoKey) {
        char ch = char(event->message & 0xFF);
        // Return or Enter. If the default item is disabled the key goes on to the text part below,
        // which ignores it as a control character.
        if ((ch == '\r' || ch == 3) && dialog->defaultItem && enabled(dialog->defaultItem)) {
            *itemHit = dialog->defaultItem;
            return true;
        }
        // Escape, or a period with the command key held.
        if ((ch == 0x1B || ((event->modifiers & cmdKey) && ch == '.')) && dialog->cancelItem &&
            enabled(dialog->cancelItem)) {
            *itemHit = dialog->cancelItem;
            return true;
        }
        DialogItemRecord* focus = DialogItemAt(dialog, dialog->focusItem);
        if (!focus || !focus->control || !dialog->editActive)
            return false;
        std::string& text = focus->control->text;
        // The stored ends may lie past the text if it was replaced since the selection was made,
        // so they are limited before use.
        size_t start = size_t(std::min<int>(dialog->selStart, int(text.size())));
        size_t end = size_t(std::clamp<int>(dialog->selEnd, int(start), int(text.size())));
        if (ch == '\t') {
            for (size_t step = 1; step <= dialog->items.size(); ++step) {
                // Counts on from the focus and wraps round, reaching the focused item itself last.
                // With 5 items and the focus on 4, the order is 5, 1, 2, 3, 4. The exact type
                // comparison passes over disabled edit text.
                DialogItemIndex next = DialogItemIndex((dialog->focusItem - 1 + step) % dialog->items.size() + 1);
                if (dialog->items[size_t(next - 1)].type == kEditTextDialogItem) {
                    SelectDialogItemText(dialog, next, 0, 32767);
                    break;
                }
            }
            // Moving the focus is not a hit, so the modal loop goes on.
            return false;
        }
        if (ch == 8) {
            // With nothing selected the byte before the insertion point is deleted; at the start
            // of the text nothing is.
            if (start == end && start > 0)
                --start;
            text.erase(start, end - start);
        } else if (uint8_t(ch) >= 0x20) {
            // The typed character replaces the selection: X typed over 1 to 3 of "abcd" gives
            // "aXd" with the insertion point at 2. The unsigned comparison above lets codes from
            // 0x80 through, which a signed char would make negative.
            text.replace(start, end - start, 1, ch);
            ++start;
        } else {
            return false;
        }
        dialog->selStart = dialog->selEnd = int16_t(start);
        *itemHit = dialog->focusItem;
        return true;
    }
    if (event->what == mouseDown) {
        PortSaver saver(dialog);
        Point local = event->where;
        // Works in the current port, hence the PortSaver on the dialog before it.
        GlobalToLocal(&local);
        for (size_t i = 0; i < dialog->items.size(); ++i) {
            DialogItemRecord& rec = dialog->items[i];
            // Disabled items are passed over, so a label or frame does not block an item lying
            // under it. Where enabled items overlap, the lowest number wins.
            if (!PtInRect(local, &rec.rect) || (rec.type & kItemDisableBit))
                continue;
            DialogItemIndex item = DialogItemIndex(i + 1);
            if (rec.type == kEditTextDialogItem) {
                // A start at the text's length puts the insertion point at the end, wherever in
                // the field the click fell.
                SelectDialogItemText(dialog, item, int16_t(rec.control ? rec.control->text.size() : 0), 32767);
                *itemHit = item;
                return true;
            }
            // A release outside the control, or a pop-up left without a choice, is no hit. Items
            // without a control count as hit on the press.
            if (rec.control && TrackControl(rec.control, local, nullptr) == kControlNoPart)
                return false;
            *itemHit = item;
            return true;
        }
    }
    return false;
}

// Runs until an item is hit in the dialog that was in front at the start. With no dialog in front
// it returns at once with item 0.
void ModalDialog(ModalFilterUPP filter, DialogItemIndex* itemHit)
{
    DialogRef dialog = GetDialogFromWindow(FrontWindow());
    *itemHit = 0;
    if (!dialog)
        return;
    if (gPresenter) {
        // The presenter runs the whole loop and names the item; the filter is not called on this
        // path.
        gPresenter->update(dialog);
        *itemHit = gPresenter->runModal(dialog);
        return;
    }
    for (;;) {
        EventRecord event;
        if (!WaitNextEvent(everyEvent, &event, 0, nullptr)) {
            // A script that runs dry cancels, so that nothing waits for events that never come.
            *itemHit = dialog->cancelItem;
            return;
        }
        // The filter sees the event first and ends the loop by returning true, with `itemHit` as
        // it left it.
        if (filter && filter(dialog, &event, itemHit))
            return;
        DialogRef hitDialog = nullptr;
        // A hit in a different dialog that has since come to the front does not end this loop.
        if (DialogSelect(&event, &hitDialog, itemHit) && hitDialog == dialog)
            return;
    }
}

namespace
{
// An alert nobody is asked: its cancel button when it has one, else the default.
DialogItemIndex UnaskedAlertAnswer(const StandardAlertTexts& texts)
{
    return texts.cancelText.empty() ? kAlertStdAlertOKButton : kAlertStdAlertCancelButton;
}
} // namespace

DialogItemIndex DialogPresenter::runAlert(AlertType, const StandardAlertTexts& texts)
{
    // Used by presenters that do not override it, and gives the same answer as having no
    // presenter.
    return UnaskedAlertAnswer(texts);
}

OSStatus StandardAlert(AlertType type, const StandardAlertTexts& texts, DialogItemIndex* outItemHit)
{
    if (!outItemHit)
        return paramErr;
    *outItemHit = gPresenter ? gPresenter->runAlert(type, texts) : UnaskedAlertAnswer(texts);
    return noErr;
}

void ToolboxSetDialogPresenter(DialogPresenter* presenter)
{
    // The pointer is kept and used by later show, update and dispose calls, so set null here
    // before the presenter goes away.
    gPresenter = presenter;
}
DialogPresenter* ToolboxGetDialogPresenter()
{
    return gPresenter;
}

void ManagersResetForTesting()
{
    // Walks a copy, as DisposeWindow erases from the list. It also bypasses the presenter, which
    // gets no dispose call.
    for (WindowRef w : std::vector<WindowRef>(gWindows))
        DisposeWindow(w);
    gWindows.clear();
    // Menus are unlisted but not freed. The form folder and names are kept, so dialogs can still
    // be opened after a reset.
    gMenus.clear();
    gPopupChooser = nullptr;
    gPresenter = nullptr;
}
