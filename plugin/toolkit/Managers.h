// The window, menu, control and dialog records the toolkit works on, and the basic calls over
// them that the toolkit's own functions build on. The records are plain data; a program that
// shows them keeps Qt widgets in step through a DialogPresenter (a dialog's window shown, its
// items updated, a modal run until an item is hit). Without a presenter the records stand alone
// and ModalDialog reads the toolkit's event source, which is what logic tests script.
//
// Windows form one front-to-back list. Menus are numbered by their ID in a menu list. A
// dialog's items come from a Qt Designer form named after the dialog (see GetNewDialog).
#pragma once

#include "plugin/toolkit/Toolbox.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------
// Menus

struct MenuItemRecord {
    std::string text; // the item's bytes as shown
    bool enabled = true;
    uint16_t mark = 0; // 0 none, 0x12 a check mark
    Style style = normal;
    uint8_t commandKey = 0;
};
struct MenuRecord {
    int16_t menuID = 0;
    std::string title;
    bool enabled = true; // item 0: the whole menu
    std::vector<MenuItemRecord> items;
};
typedef MenuRecord* MenuRef;
typedef MenuRef MenuHandle;
typedef int16_t MenuItemIndex;
enum : uint16_t { noMark = 0, checkMark = 0x12 };

MenuRef NewMenu(int16_t menuID, const unsigned char* title);
void DisposeMenu(MenuRef menu);
// The menu list (the menu bar and the menus of pop-ups): GetMenuHandle finds by ID.
void InsertMenu(MenuRef menu, int16_t beforeID);
void DeleteMenu(int16_t menuID);
MenuRef GetMenuHandle(int16_t menuID);
uint16_t CountMenuItems(MenuRef menu);
// Appends (or inserts after an item) the text as the Menu Manager reads it: ';' and return
// separate items, "(" disables an item, "-" alone is a separator, "^x", "!x", "<x" and "/x"
// set icon, mark, style and command key and are not shown.
void AppendMenu(MenuRef menu, const unsigned char* data);
void InsertMenuItem(MenuRef menu, const unsigned char* itemString, int16_t afterItem);
void DeleteMenuItem(MenuRef menu, int16_t item);
void GetMenuItemText(MenuRef menu, int16_t item, unsigned char* itemString);
void SetMenuItemText(MenuRef menu, int16_t item, const unsigned char* itemString);
void EnableMenuItem(MenuRef menu, int16_t item);
void DisableMenuItem(MenuRef menu, int16_t item);
Boolean IsMenuItemEnabled(MenuRef menu, int16_t item);
void CheckMenuItem(MenuRef menu, int16_t item, Boolean checked);
void SetItemStyle(MenuRef menu, int16_t item, Style style);
void GetItemStyle(MenuRef menu, int16_t item, Style* style);
void GetItemMark(MenuRef menu, int16_t item, uint16_t* mark);

// ---------------------------------------------------------------------------------------
// Controls

enum class ControlKind { button, checkBox, radioButton, popup, editText, staticText, listBox, scrollBar, userPane };

struct ControlFontStyleRec {
    int16_t flags = 0;
    int16_t font = 0;
    int16_t size = 0;
    int16_t style = 0;
    int16_t mode = 0;
    int16_t just = 0;
    RGBColor foreColor{0, 0, 0};
    RGBColor backColor{65535, 65535, 65535};
};

struct ControlRecord {
    ControlKind kind = ControlKind::button;
    Rect bounds{};
    int32_t value = 0;
    int32_t minimum = 0;
    int32_t maximum = 0;
    uint8_t hilite = 0; // 0 active, 1..253 a highlighted part, 255 inactive
    bool enabled = true;
    bool visible = true;
    std::string title;
    MenuRef menu = nullptr; // pop-ups
    std::string text;       // edit text
    std::string password;   // password edit text
    ControlFontStyleRec fontStyle;
    void* listHandle = nullptr; // list boxes
    std::map<uint32_t, std::vector<uint8_t>> data;
    WindowRecord* owner = nullptr;
    int32_t refCon = 0;
};
typedef ControlRecord* ControlRef;
typedef ControlRef ControlHandle;
typedef int16_t ControlPartCode;
typedef void (*ControlActionProcPtr)(ControlRef control, ControlPartCode part);
typedef ControlActionProcPtr ControlActionUPP;
inline ControlActionUPP const kControlAutoTrackAction = reinterpret_cast<ControlActionUPP>(-1);

enum : ControlPartCode {
    kControlNoPart = 0,
    kControlLabelPart = 1,
    kControlMenuPart = 2,
    kControlButtonPart = 10,
    kControlCheckBoxPart = 11,
    kControlUpButtonPart = 20,
    kControlDownButtonPart = 21,
    kControlPageUpPart = 22,
    kControlPageDownPart = 23,
    kControlIndicatorPart = 129,
    kControlInactivePart = 255,
};
enum : OSErr { errControlDoesntSupportFocus = -30582, errDataNotSupported = -30583, errItemNotControl = -30601 };
// Control data tags.
enum : uint32_t {
    kControlEditTextTextTag = 0x74657874,      // 'text'
    kControlEditTextPasswordTag = 0x70617373,  // 'pass'
    kControlFontStyleTag = 0x666F6E74,         // 'font'
    kControlListBoxListHandleTag = 0x6C68616E, // 'lhan'
    kControlEditTextSelectionTag = 0x73656C65, // 'sele'
};

ControlRef NewControlRecord(WindowRecord* owner, ControlKind kind, const Rect& bounds, const std::string& title,
                            int32_t value, int32_t minimum, int32_t maximum);
void DisposeControl(ControlRef control);
int16_t GetControlValue(ControlRef control);
void SetControlValue(ControlRef control, int16_t value);
int32_t GetControl32BitValue(ControlRef control);
void SetControl32BitValue(ControlRef control, int32_t value);
int32_t GetControl32BitMinimum(ControlRef control);
void SetControl32BitMinimum(ControlRef control, int32_t value);
int32_t GetControl32BitMaximum(ControlRef control);
void SetControl32BitMaximum(ControlRef control, int32_t value);
int16_t GetControlMinimum(ControlRef control);
int16_t GetControlMaximum(ControlRef control);
void SetControlMinimum(ControlRef control, int16_t value);
void SetControlMaximum(ControlRef control, int16_t value);
void HiliteControl(ControlRef control, ControlPartCode part);
uint8_t GetControlHilite(ControlRef control);
Boolean IsControlHilited(ControlRef control);
OSErr EnableControl(ControlRef control);
OSErr DisableControl(ControlRef control);
Rect* GetControlBounds(ControlRef control, Rect* bounds);
void MoveControl(ControlRef control, int16_t h, int16_t v);
void SetControlTitle(ControlRef control, const unsigned char* title);
void GetControlTitle(ControlRef control, unsigned char* title);
MenuRef GetControlPopupMenuHandle(ControlRef control);
// The control data of a tag: 'text' and 'pass' of edit text, 'font', 'lhan' of list boxes;
// errDataNotSupported for others. Get copies at most bufferSize bytes and reports the size.
OSErr GetControlData(ControlRef control, ControlPartCode part, uint32_t tag, Size bufferSize, void* buffer,
                     Size* actualSize);
OSErr SetControlData(ControlRef control, ControlPartCode part, uint32_t tag, Size size, const void* data);
OSErr GetControlDataSize(ControlRef control, ControlPartCode part, uint32_t tag, Size* size);
// Tracks a click: pop-ups choose through the pop-up chooser, the thumb follows the mouse with
// an auto-track or given action procedure; the part code when the button goes up inside.
ControlPartCode TrackControl(ControlRef control, Point startPoint, ControlActionUPP action);
// The part of the control under a local point (129 for a scroll bar's thumb).
ControlPartCode TestControl(ControlRef control, Point pt);
OSErr SetKeyboardFocus(WindowRecord* window, ControlRef control, ControlPartCode part);

// Chooses an item of a pop-up menu: the item number (0 when nothing was chosen). Qt's menu in
// the program; tests give a script.
typedef std::function<int16_t(ControlRef popup)> PopupChooser;
void ToolboxSetPopupChooser(PopupChooser chooser);

// ---------------------------------------------------------------------------------------
// Windows

enum : int16_t { dialogKind = 2, userKind = 8, kApplicationWindowKind = 8 };
enum : int16_t {
    inDesk = 0,
    inMenuBar = 1,
    inSysWindow = 2,
    inContent = 3,
    inDrag = 4,
    inGrow = 5,
    inGoAway = 6,
    inZoomIn = 7,
    inZoomOut = 8,
};
enum : uint32_t {
    kWindowHorizontalZoomAttribute = 1u << 1,
    kWindowVerticalZoomAttribute = 1u << 2,
    kWindowFullZoomAttribute = kWindowHorizontalZoomAttribute | kWindowVerticalZoomAttribute,
};

struct WindowRecord : GrafPort {
    int16_t windowKind = userKind;
    int32_t refCon = 0;
    std::string title;
    bool visible = false;
    bool hilited = false;
    // Distances between the frame and the content: top (title bar), left, bottom, right.
    Rect borders{22, 1, 1, 1};
    Rect userState{};
    Rect standardState{};
    uint32_t attributes = kWindowFullZoomAttribute;
    bool modified = false;
    FSSpec proxy{};
    QRegion updateRgn; // local
    std::vector<ControlRef> controls;
};
typedef WindowRecord* WindowRef;
typedef WindowRef WindowPtr;

// A new window whose content is the global rectangle; behind (WindowRef)-1 puts it in front.
inline WindowRef const kFirstWindowOfClass = reinterpret_cast<WindowRef>(-1);
WindowRef NewCWindow(void* storage, const Rect* bounds, const unsigned char* title, Boolean visible, int16_t procID,
                     WindowRef behind, Boolean goAwayFlag, int32_t refCon);
void DisposeWindow(WindowRef window);
// The front-to-back list.
WindowRef FrontWindow();
WindowRef FrontNonFloatingWindow();
WindowRef GetWindowList();
WindowRef GetNextWindow(WindowRef window);
void ShowWindow(WindowRef window);
void HideWindow(WindowRef window);
void SelectWindow(WindowRef window);
void BringToFront(WindowRef window);
void SendBehind(WindowRef window, WindowRef behind);
Boolean IsWindowVisible(WindowRef window);
Boolean IsWindowHilited(WindowRef window);
void HiliteWindow(WindowRef window, Boolean hilite);
int16_t GetWindowKind(WindowRef window);
void SetWindowKind(WindowRef window, int16_t kind);
int32_t GetWRefCon(WindowRef window);
void SetWRefCon(WindowRef window, int32_t refCon);
void GetWTitle(WindowRef window, unsigned char* title);
void SetWTitle(WindowRef window, const unsigned char* title);
GrafPtr GetWindowPort(WindowRef window);
WindowRef GetWindowFromPort(GrafPtr port);
void SetPortWindowPort(WindowRef window);
// Moves the content's top-left corner to the global point.
void MoveWindow(WindowRef window, int16_t h, int16_t v, Boolean front);
void SizeWindow(WindowRef window, int16_t width, int16_t height, Boolean update);
enum : uint16_t { kWindowStructureRgn = 32, kWindowContentRgn = 33 };
// A window region in global coordinates (of a shown window).
OSStatus GetWindowRegion(WindowRef window, uint16_t regionCode, RgnHandle rgn);
OSStatus GetWindowAttributes(WindowRef window, uint32_t* attributes);
Boolean GetWindowStandardState(WindowRef window, Rect* r);
Boolean SetWindowStandardState(WindowRef window, const Rect* r);
Boolean GetWindowUserState(WindowRef window, Rect* r);
Boolean SetWindowUserState(WindowRef window, const Rect* r);
// Zooms out (8) to the standard state or in (7) to the user state (saving the current
// content as the user state when zooming out).
void ZoomWindow(WindowRef window, int16_t part, Boolean front);
void InvalWindowRect(WindowRef window, const Rect* r);
void ValidWindowRect(WindowRef window, const Rect* r);
void InvalWindowRgn(WindowRef window, RgnHandle rgn);
// The window and part under a global point.
int16_t FindWindow(Point pt, WindowRef* window);
// Follows the mouse until the button goes up and moves the window by the distance, kept so
// that its title bar stays in the bounds.
void DragWindow(WindowRef window, Point startPoint, const Rect* bounds);
OSStatus SetWindowProxyFSSpec(WindowRef window, const FSSpec* spec);
OSStatus SetWindowModified(WindowRef window, Boolean modified);
// Draws the grow icon into the window's port (two small squares in the corner).
void DrawGrowIcon(WindowRef window);

// ---------------------------------------------------------------------------------------
// Dialogs

struct DialogItemRecord {
    int16_t type = 0;
    Rect rect{};
    ControlRef control = nullptr; // button, check box, radio, pop-up, edit text, list
    std::string text;             // static text
    void* userProc = nullptr;     // user items
    std::string name;             // the form's widget name ("item5")
};

struct DialogRecord : WindowRecord {
    int16_t resourceID = 0;
    std::vector<DialogItemRecord> items; // item n is items[n - 1]
    int16_t defaultItem = 0;
    int16_t cancelItem = 0;
    int16_t focusItem = 0; // the edit-text item with the keyboard focus, 0 none
    int16_t selStart = 0;
    int16_t selEnd = 0;
    bool editActive = true;
    int16_t teFont = 0;
    int16_t teSize = 0;
    int16_t teLineHeight = 0;
    int16_t teAscent = 0;
    void* presenterData = nullptr;
};
typedef DialogRecord* DialogRef;
typedef DialogRef DialogPtr;
typedef int16_t DialogItemIndex;
typedef int16_t DialogItemType;
enum : DialogItemType {
    kUserDialogItem = 0,
    kCtrlDialogItem = 4,
    kButtonDialogItem = 4,
    kCheckBoxDialogItem = 5,
    kRadioButtonDialogItem = 6,
    kResourceControlDialogItem = 7,
    kStaticTextDialogItem = 8,
    kEditTextDialogItem = 16,
    kIconDialogItem = 32,
    kPictureDialogItem = 64,
    kItemDisableBit = 128,
};
typedef Boolean (*ModalFilterProcPtr)(DialogRef dialog, EventRecord* event, DialogItemIndex* itemHit);
typedef ModalFilterProcPtr ModalFilterUPP;

// Where the dialog forms are: "<folder>/<Name>.ui". The program sets its resource folder and
// the names of its dialog IDs.
void ToolboxSetDialogForms(const std::string& folder, const std::map<int16_t, std::string>& namesByID);
// The dialog of resource ID: read from its form (items named "item1", "item2", ... in order;
// other named widgets follow as disabled static text), placed behind the given window (-1:
// in front). NULL when the ID has no form or the form cannot be read.
DialogRef GetNewDialog(int16_t dialogID, void* storage, WindowRef behind);
// The items of a form's text (exposed for tests): 0 or the status.
OSStatus DialogItemsFromForm(const QByteArray& formXML, DialogRecord* dialog);
void DisposeDialog(DialogRef dialog);
WindowRef GetDialogWindow(DialogRef dialog);
GrafPtr GetDialogPort(DialogRef dialog);
DialogRef GetDialogFromWindow(WindowRef window);
uint16_t CountDITL(DialogRef dialog);
void GetDialogItem(DialogRef dialog, DialogItemIndex item, DialogItemType* type, Handle* handle, Rect* box);
void SetDialogItem(DialogRef dialog, DialogItemIndex item, DialogItemType type, Handle handle, const Rect* box);
OSErr GetDialogItemAsControl(DialogRef dialog, DialogItemIndex item, ControlRef* control);
DialogItemRecord* DialogItemAt(DialogRef dialog, DialogItemIndex item);
void GetDialogItemText(Handle item, unsigned char* text);
void SetDialogItemText(Handle item, const unsigned char* text);
void SelectDialogItemText(DialogRef dialog, DialogItemIndex item, int16_t start, int16_t end);
DialogItemIndex GetDialogKeyboardFocusItem(DialogRef dialog);
OSErr SetDialogDefaultItem(DialogRef dialog, DialogItemIndex item);
OSErr SetDialogCancelItem(DialogRef dialog, DialogItemIndex item);
void HideDialogItem(DialogRef dialog, DialogItemIndex item);
void ShowDialogItem(DialogRef dialog, DialogItemIndex item);
void MoveDialogItem(DialogRef dialog, DialogItemIndex item, int16_t h, int16_t v);
enum : int16_t { overlayDITL = 0, appendDITLRight = 1, appendDITLBottom = 2 };
// Appends items (the records of another form's dialog) to the dialog.
void AppendDITL(DialogRef dialog, const std::vector<DialogItemRecord>& items, int16_t method);
// Appends the items of the form of an item-list ID; resNotFound when the ID has no form.
OSStatus AppendDITLFromForm(DialogRef dialog, int16_t itemListID, int16_t method);
void ShortenDITL(DialogRef dialog, int16_t numberItems);
void TEActivate(DialogRef dialog);
void TEDeactivate(DialogRef dialog);
void DrawDialog(DialogRef dialog);
void UpdateDialog(DialogRef dialog, RgnHandle rgn);
Boolean IsDialogEvent(const EventRecord* event);
// Handles an event for the front dialog: a click in an enabled item or a key typed into the
// focus item; true and the item when an item was hit. Return and Enter hit the default item,
// Escape and Command-period the cancel item.
Boolean DialogSelect(const EventRecord* event, DialogRef* dialog, DialogItemIndex* itemHit);
// Runs until an item is hit (through the presenter when there is one, else the event source).
void ModalDialog(ModalFilterUPP filter, DialogItemIndex* itemHit);

// The standard alert: a message or question of its own over the front window, with up to three
// buttons. The texts are UTF-8; an empty button title leaves that button out, and with none at
// all there is one "OK" button. The answer is the button hit: kAlertStdAlertOKButton (the
// default), kAlertStdAlertCancelButton (also Escape and closing) or kAlertStdAlertOtherButton.
enum AlertType : int16_t { kAlertStopAlert = 0, kAlertNoteAlert = 1, kAlertCautionAlert = 2, kAlertPlainAlert = 3 };
enum : DialogItemIndex { kAlertStdAlertOKButton = 1, kAlertStdAlertCancelButton = 2, kAlertStdAlertOtherButton = 3 };
struct StandardAlertTexts {
    std::string error;       // the message
    std::string explanation; // the informative text below it
    std::string defaultText;
    std::string cancelText;
    std::string otherText;
};
// Runs the alert through the presenter; without one (nobody to ask) it answers the cancel button
// when there is one, else the default. paramErr without an answer pointer.
OSStatus StandardAlert(AlertType type, const StandardAlertTexts& texts, DialogItemIndex* outItemHit);

// Shows dialogs as widgets and runs their modal loops.
class DialogPresenter
{
  public:
    virtual ~DialogPresenter() = default;
    virtual void show(DialogRef dialog) = 0;
    virtual void hide(DialogRef dialog) = 0;
    // The records changed: bring the widgets in step.
    virtual void update(DialogRef dialog) = 0;
    // Runs until an item is hit, with the records brought in step with the widgets.
    virtual DialogItemIndex runModal(DialogRef dialog) = 0;
    virtual void dispose(DialogRef dialog) = 0;
    // Runs a standard alert until a button is hit (see StandardAlert); by default nobody is asked.
    virtual DialogItemIndex runAlert(AlertType type, const StandardAlertTexts& texts);
};
void ToolboxSetDialogPresenter(DialogPresenter* presenter);
DialogPresenter* ToolboxGetDialogPresenter();

// Forgets every window, menu and hook of this file.
void ManagersResetForTesting();
