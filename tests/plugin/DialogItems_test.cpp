/*
 * Checks the dialog item calls of the toolkit against one dialog built afresh for each test from
 * form widgets. The fixture makes the items and marks one default and one cancel button, and the
 * tests then change items through the calls and read the result back through other calls, the
 * port's pixels, the beep count or the dialog's own fields. Items are addressed by their number,
 * counted from 1 in the order of the form, so every expectation depends on that order. Edit checks
 * first set a text and a selection, because the answer depends on what the text would become after
 * the key or the paste. The tests of pasting also fill the scrap, which is shared state that has
 * to be emptied between steps.
 */
#include "ToolkitTestSupport.h"

#include "plugin/toolkit/QuickDrawGeometry.h"

namespace korvane::test
{
namespace
{

// The dialog is made again in SetUp, so a test may move, disable or remove items without a trace
// in the next one.
class DialogItemsTest : public ToolkitTest
{
  protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        // Empties the scrap after the base set-up, as NumericPaste starts by expecting that there
        // is nothing to paste.
        ZeroScrap();
        // Geometry here is left, top, width, height. The position in this chain gives the item
        // number, so inserting a widget shifts the numbers after it; the label named "caption" is
        // item 11 by position alone.
        dialog = MakeDialog(FormWidget("QLineEdit", "item1", 10, 10, 100, 24) +
                            FormWidget("QLineEdit", "item2", 10, 40, 100, 24) +
                            FormWidget("QLineEdit", "item3", 10, 70, 100, 24) +
                            FormWidget("QCheckBox", "item4", 10, 100, 100, 20, "Check") +
                            FormWidget("QRadioButton", "item5", 10, 130, 100, 20, "One") +
                            FormWidget("QRadioButton", "item6", 10, 150, 100, 20, "Two") +
                            FormWidget("QComboBox", "item7", 200, 10, 100, 20, "", {"9", "10", "12"}) +
                            FormWidget("QWidget", "item8", 200, 40, 100, 2) +
                            FormWidget("QPushButton", "item9", 200, 100, 80, 20, "Cancel") +
                            FormWidget("QPushButton", "item10", 200, 140, 80, 40, "OK") +
                            FormWidget("QLabel", "caption", 200, 200, 80, 20, "Caption"));
        // ModalLoopsTakeReturnAndEscape depends on these two: Return has to hit 10 and Escape 9.
        SetDialogDefaultItem(dialog, 10);
        SetDialogCancelItem(dialog, 9);
    }

    // The length is passed along, so the text needs no terminator. A failed ASSERT leaves this
    // helper, not the test that called it.
    void SetText(DialogItemIndex item, const std::string& text)
    {
        ASSERT_EQ(SetDialogItemEditTextControlText(dialog, item, Size(text.size()), text.data()), noErr);
    }
    // A maximum of 0 asks for the whole text, however long. The handle belongs to the caller, so
    // its bytes are copied out before it is disposed of.
    std::string Text(DialogItemIndex item)
    {
        Handle h = nullptr;
        EXPECT_EQ(GetDialogItemEditTextControlText(dialog, item, 0, &h), noErr);
        std::string out(*h, size_t(GetHandleSize(h)));
        DisposeHandle(h);
        return out;
    }

    DialogRef dialog = nullptr;
};

TEST_F(DialogItemsTest, FormGivesTheItemsInOrder)
{
    ASSERT_EQ(CountDITL(dialog), 11u);
    // In form order: three edit texts, a check box, two radio buttons, a popup, a user item, two
    // push buttons and the label. The 128 added to the label's type is the mark of a disabled
    // item, which ItemListsAndLocations sees again after disabling an edit text.
    const DialogItemType types[] = {16, 16, 16, 5, 6, 6, 7, 0, 4, 4, 8 | 128};
    for (DialogItemIndex i = 1; i <= 11; ++i)
        EXPECT_EQ(GetDialogItemType(dialog, i), types[i - 1]) << "item " << i;
    Rect r;
    GetDialogItemBounds(dialog, 10, &r);
    // The form gave left 200, top 140, width 80 and height 40; bounds hold right and bottom
    // instead, so 200 + 80 = 280 and 140 + 40 = 180.
    Rect expected = MakeRect(200, 140, 280, 180);
    EXPECT_TRUE(EqualRect(&r, &expected));
    Str255 title;
    GetDialogItemTitle(dialog, 11, title);
    EXPECT_EQ(Pascal(title), "Caption");
    // Nothing has selected an item yet, so the first edit text has the focus from the start.
    EXPECT_EQ(GetDialogKeyboardFocusItem(dialog), 1);
    EXPECT_EQ(GetNewDialog(501, nullptr, kFirstWindowOfClass), nullptr) << "an ID without a form";
}

TEST_F(DialogItemsTest, CheckBoxesAndRadioButtons)
{
    struct Case {
        int16_t start, expected;
    };
    // The three states go round: 0, 1, 2 and back to 0. The maximum is set to 2 before the start
    // value, as the third state is the value 2.
    for (Case c : {Case{0, 1}, Case{1, 2}, Case{2, 0}}) {
        SetDialogItemControlMaximum(dialog, 4, 2);
        SetDialogItemTriStateCheckBox(dialog, 4, c.start);
        EXPECT_EQ(ToggleDialogTriStateCheckBox(dialog, 4), c.expected) << "from " << c.start;
    }
    SetDialogItemCheckBox(dialog, 4, true);
    EXPECT_TRUE(GetDialogItemCheckBox(dialog, 4));
    // The toggle returns the new value, so a checked box gives 0.
    EXPECT_EQ(ToggleDialogCheckBox(dialog, 4), 0);

    // 0 means that no button in the range is on, which is the state of a new form.
    EXPECT_EQ(GetSelectedRadioButton(dialog, 5, 6), 0);
    // The range 1 to 10 also takes in items that are not radio buttons; they are passed over and
    // the answer is still 6.
    SetSelectedRadioButton(dialog, 6, 1, 10);
    EXPECT_EQ(GetSelectedRadioButton(dialog, 1, 10), 6);
    EXPECT_EQ(GetSelectedRadioButton(dialog, 6, 5), 0) << "last before first";
    // Item 6 was on, so the toggle has to turn 5 on and 6 off to keep one button selected in the
    // group.
    ToggleDialogRadioButton(dialog, 5, 6);
    EXPECT_EQ(GetSelectedRadioButton(dialog, 5, 6), 5);
    EXPECT_EQ(GetDialogItemControlValue(dialog, 6), 0);
}

TEST_F(DialogItemsTest, ControlsAndPopups)
{
    // Popup values count from 1: 1 is the entry "9" and 3 is "12", not the numbers shown in the
    // menu.
    EXPECT_EQ(GetDialogPopupControlValue(dialog, 7), 1);
    SetDialogPopupControlValue(dialog, 7, 3);
    EXPECT_EQ(GetDialogPopupControlValue(dialog, 7), 3);
    EXPECT_EQ(GetDialogPopupControlValue(dialog, 8), -1) << "a user item has no control";
    ControlRef c = nullptr;
    EXPECT_EQ(GetDialogItemAsControl(dialog, 8, &c), errItemNotControl);
    EXPECT_EQ(SetDialogItemKeyboardFocusItem(dialog, 8, 0), errItemNotControl);
    // The setter's flag and the getter's answer run in opposite directions: false is read back as
    // true, and true as false.
    SetDialogItemControlHilite(dialog, 9, false);
    EXPECT_TRUE(GetDialogItemControlHilite(dialog, 9));
    SetDialogItemControlHilite(dialog, 9, true);
    EXPECT_FALSE(GetDialogItemControlHilite(dialog, 9));
    ControlFontStyleRec style;
    style.size = 18;
    ASSERT_EQ(SetDialogItemControlFontStyle(dialog, 9, &style), noErr);
    ControlFontStyleRec back;
    ASSERT_EQ(GetDialogItemControlFontStyle(dialog, 9, &back), noErr);
    EXPECT_EQ(back.size, 18);
    Handle list = nullptr;
    // A push button does have a control, but no list, hence a different error from the
    // errItemNotControl of the user item.
    EXPECT_EQ(GetDialogItemListBoxControlListHandle(dialog, 9, &list), errDataNotSupported);

    FlashDialogItem(dialog, 10);
    EXPECT_EQ(waited, kFlashDialogItemTicks);
    // The flash ends with the highlight taken back, not left on the button.
    EXPECT_FALSE(GetDialogItemControlHilite(dialog, 10));

    // The number goes through the item's text, so this also checks that the minus sign survives
    // both ways.
    SetDialogItemNumericTitle(dialog, 1, -42);
    int32_t n = 0;
    GetDialogItemNumericTitle(dialog, 1, &n);
    EXPECT_EQ(n, -42);
    // The character replaces the whole title: "OK" becomes "X", not "OKX".
    SetDialogItemCharacter(dialog, 10, 'X');
    uint16_t ch = 0;
    GetDialogItemCharacter(dialog, 10, &ch);
    EXPECT_EQ(ch, 'X');
    Str255 title;
    GetDialogItemTitle(dialog, 10, title);
    EXPECT_EQ(Pascal(title), "X");
}

TEST_F(DialogItemsTest, EditTextKeepsWholeTextsThroughHandles)
{
    // Each repeat is six characters of three bytes, 18 bytes, so the loop ends at 17 repeats or
    // 306 bytes, more than a Str255 can hold.
    std::string japanese;
    while (japanese.size() < 300)
        japanese += "日本語の題名";
    SetText(2, japanese);
    EXPECT_EQ(Text(2), japanese);
    Handle cut = nullptr;
    // The maximum counts bytes: 5 falls inside the second three-byte character and still gives
    // exactly 5. The Str255 call below shortens at a character's end instead.
    ASSERT_EQ(GetDialogItemEditTextControlText(dialog, 2, 5, &cut), noErr);
    EXPECT_EQ(GetHandleSize(cut), 5);
    EXPECT_TRUE(HGetState(cut) & kHandleLockedMask);
    EXPECT_EQ(GetHandleOrigin(cut), kHandleOriginTemporary);
    DisposeHandle(cut);
    Str255 p;
    ASSERT_EQ(GetDialogItemEditTextControlTextString(dialog, 2, p), noErr);
    EXPECT_LE(p[0], 255);
    EXPECT_EQ(Pascal(p), japanese.substr(0, p[0])) << "a start of the text";
    // All characters here have three bytes, so a cut between two of them has a length divisible by
    // 3; 255 itself is 85 × 3.
    EXPECT_EQ(p[0] % 3, 0) << "no character is cut in two";
    ASSERT_EQ(SetDialogItemEditTextControlPasswordText(dialog, 1, PStr("secret")), noErr);
    ASSERT_EQ(GetDialogItemEditTextControlPasswordText(dialog, 1, p), noErr);
    EXPECT_EQ(Pascal(p), "secret");
    // Item 8 has no control, and on that error the caller's handle variable keeps its null, so
    // there is nothing to dispose of.
    Handle none = nullptr;
    EXPECT_EQ(GetDialogItemEditTextControlText(dialog, 8, 0, &none), errItemNotControl);
    EXPECT_EQ(none, nullptr);
}

TEST_F(DialogItemsTest, EditTextWalk)
{
    // Items 1 to 3 are the edit texts. The walk goes round at both ends, and a start of 0, which
    // is no item, gives -1.
    EXPECT_EQ(FindNextTextEditItem(dialog, 1), 2);
    EXPECT_EQ(FindNextTextEditItem(dialog, 3), 1) << "continues at item 1";
    EXPECT_EQ(FindPreviousTextEditItem(dialog, 1), 3);
    EXPECT_EQ(FindNextTextEditItem(dialog, 0), -1);
    SetDialogItemState(dialog, 2, false);
    // These bounds lie far outside the window while the item stays enabled, so item 3 is skipped
    // for its place and item 2 for its state.
    Rect far = MakeRect(1000, 1000, 1100, 1024);
    SetDialogItemBounds(dialog, 3, &far);
    EXPECT_EQ(FindNextTextEditItem(dialog, 1), -1) << "a disabled and a scrolled-out item are skipped";
    // Item 1 is still enabled and in view, so false here means that it does not count itself;
    // another edit text has to be within reach.
    EXPECT_TRUE(HasEnabledTextEditItem(dialog) == false);
    // The bounds from the form again: 10 + 100 = 110 and 70 + 24 = 94.
    Rect back = MakeRect(10, 70, 110, 94);
    SetDialogItemBounds(dialog, 3, &back);
    EXPECT_TRUE(HasEnabledTextEditItem(dialog));

    // Disabling the focus item moves the focus on; enabling the only one takes it back.
    SetDialogItemState(dialog, 2, true);
    // Puts the focus on item 1 first, since the next step is about disabling the very item that
    // has it.
    SelectDialogItemText(dialog, 1, 0, 0);
    SetDialogTextItemState(dialog, 1, false);
    EXPECT_EQ(GetDialogKeyboardFocusItem(dialog), 2);
    // Disabling 2 leaves 3 as the one edit text to take the focus; disabling 3 as well leaves
    // none, and the dialog's editing is switched off.
    SetDialogTextItemState(dialog, 2, false);
    SetDialogTextItemState(dialog, 3, false);
    EXPECT_FALSE(dialog->editActive);
    SetDialogTextItemState(dialog, 3, true);
    EXPECT_TRUE(dialog->editActive);
    EXPECT_EQ(GetDialogKeyboardFocusItem(dialog), 3);
}

TEST_F(DialogItemsTest, NumericEntry)
{
    // The selection, the limits and the key together decide a case, as the check judges the text
    // that the key would produce.
    struct Case {
        const char* text;
        int16_t selStart, selEnd;
        uint8_t key;
        int32_t maxValue;
        int16_t maxLength;
        bool accepted;
        const char* why;
    };
    // Each refusal has one cause. The eleventh character is refused although the field would take
    // 20, so the limit of ten digits stands apart from maxLength. In the last row 125 is well
    // under 9999, and the length 2 alone refuses it. The arrow key passes with both limits at 0.
    const Case cases[] = {
        {"25", 2, 2, '2', 255, 255, true, "252 is in range"},
        {"25", 2, 2, '6', 255, 255, false, "256 is out of range"},
        {"1234", 1, 3, '9', 194, 255, true, "the digit replaces the selected 23: 194"},
        {"1234", 1, 3, '9', 193, 255, false, "194 is over 193"},
        {"25", 2, 2, 'a', 255, 255, false, "a letter"},
        {"1234567890", 10, 10, '1', 2147483647, 20, false, "an eleventh character"},
        {"25", 2, 2, 0x1C, 0, 0, true, "an arrow key"},
        {"25", 0, 0, '1', 9999, 2, false, "the field is at its maximum length"},
    };
    for (const Case& c : cases) {
        SetText(1, c.text);
        SelectDialogItemText(dialog, 1, c.selStart, c.selEnd);
        // The count runs on through the test, so the difference is compared: one beep for a
        // refused key and none for an accepted one.
        uint32_t beeps = ToolboxBeepCount();
        EventRecord e = KeyEvent(c.key);
        EXPECT_EQ(bool(IsValidNumericEntry(dialog, c.maxLength, c.maxValue, &e)), c.accepted) << c.why;
        EXPECT_EQ(ToolboxBeepCount() - beeps, c.accepted ? 0u : 1u) << c.why;
    }
}

TEST_F(DialogItemsTest, NumericPaste)
{
    EventRecord paste = KeyEvent('v', 9, cmdKey);
    SetText(1, "12");
    SelectDialogItemText(dialog, 1, 2, 2);
    // With an empty scrap the two calls differ: the paste event is let through, as it changes
    // nothing, while CanDialogAcceptPaste says there is nothing to accept.
    EXPECT_TRUE(IsValidNumericEntry(dialog, 255, 255, &paste)) << "nothing on the scrap";
    EXPECT_FALSE(CanDialogAcceptPaste(dialog, 255, 255));
    ASSERT_EQ(PutScrap(2, kScrapFlavorTypeText, "4x"), noErr);
    // The limit of 99999 leaves room for four digits after "12", so the letter alone is the cause.
    EXPECT_FALSE(IsValidNumericEntry(dialog, 255, 99999, &paste)) << "a letter, however short";
    EXPECT_FALSE(CanDialogAcceptPaste(dialog, 255, 99999));
    // The old text has to go before the new one is put, so that the scrap holds nothing but the
    // ten digits.
    ASSERT_EQ(ZeroScrap(), noErr);
    ASSERT_EQ(PutScrap(10, kScrapFlavorTypeText, "0000000009"), noErr);
    SetText(1, "1");
    SelectDialogItemText(dialog, 1, 1, 1);
    // "10000000009" is judged on its first ten characters: 1000000000.
    EXPECT_TRUE(IsValidNumericEntry(dialog, 255, 1000000000, &paste));
    EXPECT_FALSE(IsValidNumericEntry(dialog, 255, 999999999, &paste));
    // The text after the paste has eleven characters, over the field's length of 5, whatever its
    // value.
    EXPECT_FALSE(IsValidNumericEntry(dialog, 5, 2147483647, &paste)) << "too long after the paste";
    EventRecord pasteKey = KeyEvent(0x10, kPasteFunctionKeyCode);
    EXPECT_TRUE(IsValidNumericEntry(dialog, 255, 1000000000, &pasteKey)) << "the Paste function key";
    ASSERT_EQ(ZeroScrap(), noErr);
    ASSERT_EQ(PutScrap(2, kScrapFlavorTypeText, "34"), noErr);
    // "1" followed by "34" is 134: three characters and under 999. A length of 2 or a maximum of
    // 133 each refuses it.
    EXPECT_TRUE(CanDialogAcceptPaste(dialog, 3, 999));
    EXPECT_FALSE(CanDialogAcceptPaste(dialog, 2, 999));
    EXPECT_FALSE(CanDialogAcceptPaste(dialog, 3, 133));
    // A maximum value of 0 turns the number check off and leaves the length check.
    EXPECT_TRUE(CanDialogAcceptPaste(dialog, 3, 0)) << "plain text";
}

TEST_F(DialogItemsTest, MaxCharacters)
{
    // Five characters in a field limited to five: from here on anything that adds a character
    // without replacing one is too long.
    SetText(1, "abcde");
    SelectDialogItemText(dialog, 1, 5, 5);
    struct Case {
        EventRecord event;
        int16_t selStart;
        bool refused;
        const char* why;
    };
    // The selection runs from selStart to 5, so 5 is a bare insertion point and 2 selects "cde",
    // which makes room for the typed character.
    const Case cases[] = {
        {KeyEvent(0x1C, 0x7B), 5, false, "left arrow"},
        {KeyEvent(0x08, 0x33), 5, false, "delete"},
        {KeyEvent('x'), 2, false, "a typed character replacing a selection"},
        {KeyEvent('x'), 5, true, "a plain typed character"},
        {KeyEvent('v', 9, cmdKey), 5, true, "a paste that makes it longer"},
    };
    // The paste row needs a text on the scrap, or the paste would not make the field longer.
    ASSERT_EQ(PutScrap(1, kScrapFlavorTypeText, "z"), noErr);
    for (const Case& c : cases) {
        SelectDialogItemText(dialog, 1, c.selStart, 5);
        uint32_t beeps = ToolboxBeepCount();
        EXPECT_EQ(bool(ExceedsMaxCharacters(dialog, 5, &c.event)), c.refused) << c.why;
        EXPECT_EQ(ToolboxBeepCount() - beeps, c.refused ? 1u : 0u) << c.why;
    }
    SelectDialogItemText(dialog, 1, 0, 0);
    SetText(1, "abc");
    // A capital V with the command key is a paste too. "abc" and the "z" on the scrap make four
    // characters, which fit 5 but not 3.
    EventRecord paste = KeyEvent('V', 9, cmdKey);
    EXPECT_FALSE(ExceedsMaxCharacters(dialog, 5, &paste));
    EXPECT_TRUE(ExceedsMaxCharacters(dialog, 3, &paste));
}

TEST_F(DialogItemsTest, BordersAndFrames)
{
    // Heights of 20 and 2 both give 16, so the corner does not shrink with a very low item; a
    // height of 40 gives 26.
    EXPECT_EQ(DialogItemControlBorderCorner(MakeRect(0, 0, 80, 20)), 16);
    EXPECT_EQ(DialogItemControlBorderCorner(MakeRect(0, 0, 80, 40)), 26);
    EXPECT_EQ(DialogItemControlBorderCorner(MakeRect(0, 0, 80, 2)), 16);

    GrafPtr before = nullptr;
    // No current port is a state that the drawing calls can't leave by chance, so reading null
    // afterwards shows that each put the port back.
    SetPort(nullptr);
    RGBColor red{65535, 0, 0};
    {
        // The saver puts the port back at the end of this block, which leaves the red colour set
        // in the dialog's port but the dialog not current.
        PortSaver saver(dialog);
        RGBForeColor(&red);
    }
    HiliteWindow(dialog, true);
    DrawDialogKeyboardFocusBorder(dialog, 1, true);
    DrawDialogItemControlBorder(dialog, 10, true);
    DrawDialogUserItemFrame(dialog, 8);
    GetPort(&before);
    EXPECT_EQ(before, nullptr) << "the current port is restored";
    EXPECT_EQ(dialog->rgbFgColor, red) << "the foreground colour is restored";
    QImage& pixels = dialog->pixels;
    // Focus border: 2 pixels, 6 outside the edit text (10,10)-(110,34).
    EXPECT_EQ(pixels.pixel(4, 20), qRgb(0, 0, 0));
    EXPECT_EQ(pixels.pixel(5, 20), qRgb(0, 0, 0));
    EXPECT_EQ(pixels.pixel(6, 20), qRgb(255, 255, 255));
    // Control border of the OK button (200,140)-(280,180): 3 pixels, 4 outside, in the colour half
    // way between the port's red foreground and white background.
    QRgb side = pixels.pixel(197, 160);
    // Half of 255 is 127 in whole numbers, so red (255, 0, 0) and white give (255, 127, 127). The
    // border starts at 200 - 4 = 196 and covers 196 to 198, which leaves 195 and 199 white.
    EXPECT_EQ(side, qRgb(255, 127, 127));
    EXPECT_EQ(pixels.pixel(195, 160), qRgb(255, 255, 255));
    EXPECT_EQ(pixels.pixel(198, 160), qRgb(255, 127, 127));
    EXPECT_EQ(pixels.pixel(199, 160), qRgb(255, 255, 255)) << "inside the 3-pixel border";
    // (196, 136) is the outer corner of the border, 4 pixels left of and above (200, 140); a
    // square border would colour it.
    EXPECT_EQ(pixels.pixel(196, 136), qRgb(255, 255, 255)) << "the corner is rounded";
    // Erasing draws white.
    DrawDialogKeyboardFocusBorder(dialog, 1, false);
    EXPECT_EQ(pixels.pixel(4, 20), qRgb(255, 255, 255));
    RGBColor gray;
    EXPECT_TRUE(GetDialogItemBestGray(dialog, 1, &gray));
    EXPECT_FALSE(GetDialogItemBestGray(nullptr, 1, &gray));
}

TEST_F(DialogItemsTest, ItemListsAndLocations)
{
    EXPECT_EQ(InstallDITL(dialog, 777, appendDITLBottom), resNotFound);
    // The fourth argument is how many items to keep. Items 10 and 11 go before the list is looked
    // up, so the failure still leaves 9 of 11.
    EXPECT_EQ(ChangeDITL(dialog, 777, appendDITLBottom, 9), resNotFound);
    EXPECT_EQ(CountDITL(dialog), 9u) << "the items past the number to keep are already gone";
    // List 500 brings eleven items: 9 + 11 = 20. Item 10 is now the first of these, not the OK
    // button.
    EXPECT_EQ(InstallDITL(dialog, 500, appendDITLBottom), noErr);
    EXPECT_EQ(CountDITL(dialog), 20u);
    Rect r;
    GetDialogItemBounds(dialog, 10, &r);
    EXPECT_GE(r.top, 180) << "appended below the others";
    // The argument is the number of items that stay, not the number removed.
    RemoveDITL(dialog, 3);
    EXPECT_EQ(CountDITL(dialog), 3u);

    // The order is horizontal, then vertical; moving (50, 60) by 5 and -5 gives (55, 55).
    SetDialogItemLocation(dialog, 2, 50, 60);
    Point at = GetDialogItemLocation(dialog, 2);
    EXPECT_EQ(at.h, 50);
    EXPECT_EQ(at.v, 60);
    MoveDialogItemBy(dialog, 2, 5, -5);
    at = GetDialogItemLocation(dialog, 2);
    EXPECT_EQ(at.h, 55);
    EXPECT_EQ(at.v, 55);
    EXPECT_TRUE(IsDialogItemVisible(dialog, 2));
    SetDialogItemState(dialog, 2, false);
    EXPECT_FALSE(GetDialogItemState(dialog, 2));
    EXPECT_EQ(GetDialogItemType(dialog, 2), 16 | 128);
}

TEST_F(DialogItemsTest, ModalLoopsTakeReturnAndEscape)
{
    struct Case {
        uint8_t key;
        uint16_t modifiers;
        DialogItemIndex hit;
    };
    // The first two keys take the default item and the last two the cancel item; the period needs
    // the command key for it.
    for (Case c : {Case{'\r', 0, 10}, Case{3, 0, 10}, Case{0x1B, 0, 9}, Case{'.', cmdKey, 9}}) {
        ScriptedEventSource script;
        // The events are used up in this order, one per ModalDialog call: the "7" ends the first
        // with the edit item, the case's key ends the second, and the third finds the script
        // empty.
        script.addKey('7');
        script.addEvent(KeyEvent(c.key, 0, c.modifiers));
        ToolboxSetEventSource(&script);
        ShowWindow(dialog);
        SelectDialogItemText(dialog, 1, 0, 0);
        DialogItemIndex hit = 0;
        ModalDialog(nullptr, &hit);
        EXPECT_EQ(hit, 1) << "typing hits the edit item";
        ModalDialog(nullptr, &hit);
        EXPECT_EQ(hit, c.hit);
        MovableModalDialog(dialog, nullptr, &hit);
        EXPECT_EQ(hit, 9) << "a script that runs dry cancels";
    }
    EXPECT_EQ(Text(1).substr(0, 1), "7");

    // A click in the content is the dialog's; one in another window is not taken.
    EventRecord click{};
    click.what = mouseDown;
    // Mouse events carry global coordinates, so the dialog's origin is added to a point 5 pixels
    // inside its content.
    click.where = MakePoint(int16_t(dialog->globalOrigin.h + 5), int16_t(dialog->globalOrigin.v + 5));
    EXPECT_FALSE(HandleMovableModalMouseDown(&click));
    EXPECT_EQ(click.what, mouseDown);
    Rect otherBounds = MakeRect(0, 600, 50, 650);
    NewCWindow(nullptr, &otherBounds, PStr("other"), true, 0, nullptr, false, 0);
    click.where = MakePoint(10, 620);
    EXPECT_FALSE(HandleMovableModalMouseDown(&click));
    // Both clicks return false, so the event tells them apart: it stays a mouseDown for the dialog
    // to handle, and becomes a nullEvent when it hit another window.
    EXPECT_EQ(click.what, nullEvent);
}

} // namespace
} // namespace korvane::test
