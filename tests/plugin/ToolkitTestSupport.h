// Shared set-up of the toolkit tests: a known screen, a scripted event source, no real waits,
// and dialogs made from forms written into a temporary folder.
#pragma once

#include "plugin/toolkit/DialogItems.h"
#include "plugin/toolkit/MenusAndControls.h"
#include "plugin/toolkit/Scrap.h"
#include "support/Fixtures.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace korvane::test
{

inline std::string Pascal(const unsigned char* p)
{
    return PascalToStd(p);
}

// A Pascal string holding the text.
struct PStr {
    Str255 bytes;
    explicit PStr(const std::string& text) { SetPascal(bytes, text); }
    // Lets a temporary such as PStr("x") be passed straight to a toolkit call. The pointer aims
    // into this object, so it lasts until the end of that full expression and must not be kept.
    operator const unsigned char*() const { return bytes; }
    operator unsigned char*() { return bytes; }
};

inline EventRecord KeyEvent(uint8_t character, uint8_t keyCode = 0, uint16_t modifiers = 0)
{
    EventRecord e{};
    e.what = keyDown;
    // The character sits in the low byte and the key code in the next: character 0x41 with key
    // code 2 gives 0x0241.
    e.message = uint32_t(character) | (uint32_t(keyCode) << 8);
    e.modifiers = modifiers;
    return e;
}

// One widget of a test form.
inline std::string FormWidget(const std::string& cls, const std::string& name, int x, int y, int w, int h,
                              const std::string& text = {}, const std::vector<std::string>& entries = {})
{
    std::string out = "<widget class=\"" + cls + "\" name=\"" + name + "\"><property name=\"geometry\"><rect><x>" +
                      std::to_string(x) + "</x><y>" + std::to_string(y) + "</y><width>" + std::to_string(w) +
                      "</width><height>" + std::to_string(h) + "</height></rect></property>";
    // Text goes into the XML as it stands, so a caller must pass & and < already escaped.
    if (!text.empty())
        out += "<property name=\"text\"><string>" + text + "</string></property>";
    for (auto& e : entries)
        out += "<item><property name=\"text\"><string>" + e + "</string></property></item>";
    return out + "</widget>";
}

inline std::string Form(const std::string& name, int width, int height, const std::string& widgets)
{
    return "<?xml version=\"1.0\"?><ui version=\"4.0\"><widget class=\"QDialog\" name=\"" + name +
           "\"><property name=\"geometry\"><rect><x>0</x><y>0</y><width>" + std::to_string(width) + "</width><height>" +
           std::to_string(height) + "</height></rect></property>" + widgets + "</widget></ui>";
}

class ToolkitTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Clears what an earlier test may have left before the screen, event source and delay hook
        // are installed.
        ToolboxResetForTesting();
        ManagersResetForTesting();
        HelpMenuResetForTesting();
        GDevice main;
        main.gdRect = MakeRect(0, 0, 1024, 768);
        main.isMain = true;
        ToolboxSetScreens({main}, 22);
        // The toolbox receives the address of a member here, and the hook below captures this;
        // both are valid just for the life of this fixture.
        ToolboxSetEventSource(&events);
        // Replaces a real wait: the ticks are added up and the call returns at once, so a test can
        // check how long it would have waited.
        ToolboxSetDelayHook([this](uint32_t ticks) { waited += ticks; });
    }
    void TearDown() override
    {
        // Runs while the members still exist, so the toolkit is reset before the event source it
        // was given is destroyed.
        ManagersResetForTesting();
        ToolboxResetForTesting();
    }

    // The main screen (1024 by 768, 32 bits) and a second one to its right of the given depth.
    static void UseTwoScreens(int16_t secondDepth)
    {
        GDevice main, second;
        main.gdRect = MakeRect(0, 0, 1024, 768);
        main.isMain = true;
        // The left edge equals the main screen's right edge, so the two meet without a gap or
        // overlap.
        second.gdRect = MakeRect(1024, 0, 2048, 768);
        second.pixelDepth = secondDepth;
        ToolboxSetScreens({main, second}, 22);
    }

    // A dialog made from a form with the given widgets (ID 500).
    DialogRef MakeDialog(const std::string& widgets, int width = 400, int height = 300)
    {
        // The file name is the same on each call, so a second dialog in one test overwrites the
        // first one's form.
        QFile file(QString::fromStdString((dir.path() / "TestDialog.ui").string()));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(Form("TestDialog", width, height, widgets)));
        // The form must be completely on disk before GetNewDialog looks it up under ID 500.
        file.close();
        ToolboxSetDialogForms(dir.path().string(), {{500, "TestDialog"}});
        DialogRef d = GetNewDialog(500, nullptr, kFirstWindowOfClass);
        EXPECT_NE(d, nullptr);
        return d;
    }

    ScriptedEventSource events;
    // Ticks asked for since the test began; it starts at 0 because gtest builds a new fixture for
    // each test.
    uint32_t waited = 0;
    TempDir dir;
};

} // namespace korvane::test
