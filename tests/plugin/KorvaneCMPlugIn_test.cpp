/*
 * Drives the contextual menu plug-in as its host would: the factory hands out a reference-counted
 * instance, which examines a selection, puts a command record into a list and later handles the
 * chosen command ID. Selections, lists and records are Apple event descriptors that the tests
 * dispose themselves. The fixture names the resource folder in an environment variable and resets
 * the bundle after each change, so a test can swap in its own folder midway. The last test checks
 * the record builders directly.
 */
#include "PlugInTestSupport.h"

#include "engine/CFStringBridge.h"
#include "plugin/ContextualMenuCommands.h"
#include "plugin/KorvaneCMPlugIn.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QXmlStreamReader>

namespace korvane::test
{
namespace
{

// CFUUIDGetUUIDBytes returns a struct by value, so the bytes outlive both objects. The text must
// be a valid ASCII UUID, since CFRelease does not accept null.
CFUUIDBytes UUIDBytes(const char* text)
{
    CFStringRef s = CFStringCreateWithCString(nullptr, text, kCFStringEncodingASCII);
    CFUUIDRef u = CFUUIDCreateFromString(nullptr, s);
    CFUUIDBytes b = CFUUIDGetUUIDBytes(u);
    CFRelease(u);
    CFRelease(s);
    return b;
}

// Resources of the plug-in: the real ones, or a copy in a temporary folder.
class PlugInTest : public ::testing::Test
{
  protected:
    void SetUp() override { UseResources(KORVANE_CM_RESOURCES_DIR); }
    void TearDown() override
    {
        unsetenv("KORVANE_CM_RESOURCES");
        PlugInBundleResetForTesting();
    }
    // The variable has to be set before the reset, so that the next bundle lookup starts from the
    // new folder. setenv copies the string, so a temporary path will do.
    void UseResources(const std::string& folder)
    {
        setenv("KORVANE_CM_RESOURCES", folder.c_str(), 1);
        PlugInBundleResetForTesting();
    }
    // The caller owns the returned descriptor and must dispose it. The check is an EXPECT because
    // a fatal gtest assertion can only stand in a function that returns void.
    AEDescList Selection(const QStringList& paths)
    {
        AEDescList list;
        AEInitializeDesc(&list);
        EXPECT_EQ(KorvaneCMMakeSelection(paths, &list), noErr);
        return list;
    }
    static QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }
    TempDir dir;
};

// Follows one reference count through the life of an instance: 1 from the factory, 2 and 3 from
// two successful interface queries, 4 from AddRef, then four releases down to 0.
TEST_F(PlugInTest, FactoryAndInterfaces)
{
    CFUUIDRef other = CFUUIDGetConstantUUIDWithBytes(nullptr, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    EXPECT_EQ(KorvaneCMPlugInFactory(nullptr, other), nullptr);
    EXPECT_EQ(KorvaneCMPlugInFactory(nullptr, nullptr), nullptr);

    // The type given as a fresh UUID object with the same bytes is the same type.
    CFStringRef typeText = CFStringCreateWithCString(nullptr, kContextualMenuTypeIDString, kCFStringEncodingASCII);
    CFUUIDRef type = CFUUIDCreateFromString(nullptr, typeText);
    auto* instance = static_cast<CMPlugInInstance*>(KorvaneCMPlugInFactory(nullptr, type));
    CFRelease(type);
    CFRelease(typeText);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->interfaceTable, &gTestInterfaceFunctionTable);
    EXPECT_EQ(instance->refCount, 1u);
    EXPECT_EQ(CFPlugInInstanceCountForFactory(KorvaneCMFactoryID()), 1);

    struct Case {
        const char* iid;
        HRESULT result;
        uint32_t count;
    };
    // The cases run in this order against the same instance, so each count builds on the one
    // before; the unknown interface leaves it at 3.
    for (Case c : {Case{kIUnknownIDString, S_OK, 2}, Case{kContextualMenuInterfaceIDString, S_OK, 3},
                   Case{"01234567-89AB-CDEF-0123-456789ABCDEF", E_NOINTERFACE, 3}}) {
        // A non-null start value shows that a refused query really writes null to the output
        // instead of leaving it alone.
        LPVOID out = reinterpret_cast<LPVOID>(0x1);
        EXPECT_EQ(instance->interfaceTable->QueryInterface(instance, UUIDBytes(c.iid), &out), c.result) << c.iid;
        EXPECT_EQ(out, c.result == S_OK ? static_cast<void*>(instance) : nullptr) << c.iid;
        EXPECT_EQ(instance->refCount, c.count) << c.iid;
    }
    EXPECT_EQ(KorvaneCMPlugInAddRef(instance), 4u);
    EXPECT_EQ(KorvaneCMPlugInRelease(instance), 3u);
    EXPECT_EQ(KorvaneCMPlugInRelease(instance), 2u);
    EXPECT_EQ(KorvaneCMPlugInRelease(instance), 1u);
    EXPECT_EQ(KorvaneCMPlugInRelease(instance), 0u);
    // The instance must not be touched after its last release, so its end is read from the
    // factory's instance count.
    EXPECT_EQ(CFPlugInInstanceCountForFactory(KorvaneCMFactoryID()), 0) << "freed and deregistered";
}

TEST_F(PlugInTest, ExamineContextOffersTheCommandForAFileOnly)
{
    fs::path file = CopySample("01 First Light.mp3", dir.path());
    fs::create_directory(dir / "folder");
    void* instance = KorvaneCMPlugInFactory(nullptr, ContextualMenuTypeID());
    ASSERT_NE(instance, nullptr);
    AEDescList commands;
    AECreateList(nullptr, 0, false, &commands);
    EXPECT_EQ(KorvaneCMPlugInExamineContext(instance, nullptr, &commands), paramErr);

    struct Case {
        QStringList paths;
        int32_t commands;
    };
    // Both selections hold the same two paths and differ in order alone: with the folder first no
    // command is offered, with the file first there is one.
    for (const Case& c : {Case{{Q(dir / "folder"), Q(file)}, 0}, Case{{Q(file), Q(dir / "folder")}, 1}}) {
        AEDescList selection = Selection(c.paths);
        AEDescList list;
        AECreateList(nullptr, 0, false, &list);
        EXPECT_EQ(KorvaneCMPlugInExamineContext(instance, &selection, &list), noErr);
        int32_t count = -1;
        AECountItems(&list, &count);
        EXPECT_EQ(count, c.commands) << c.paths.join(", ").toStdString();
        if (count == 1) {
            AERecord command;
            ASSERT_EQ(AEGetNthDesc(&list, 1, typeAERecord, nullptr, &command), noErr);
            int32_t id = 0;
            EXPECT_EQ(AEGetKeyPtr(&command, keyContextualMenuCommandID, typeSInt32, nullptr, &id, 4, nullptr), noErr);
            EXPECT_EQ(id, kEditMediaFileCommandID);
            char16_t title[64] = {};
            Size size = 0;
            DescType type = 0;
            EXPECT_EQ(AEGetKeyPtr(&command, keyContextualMenuName, typeUnicodeText, &type, title, sizeof title, &size),
                      noErr);
            // The size comes back in bytes and a UTF-16 unit takes two: the 21 units of this title
            // arrive as 42 bytes.
            EXPECT_EQ(QString::fromUtf16(title, size / 2), QStringLiteral("Edit Media File Tags…"));
            AEDisposeDesc(&command);
        }
        AEDisposeDesc(&list);
        AEDisposeDesc(&selection);
    }
    // An ID the plug-in does not handle is refused with an error; the empty command list merely
    // serves as a valid selection argument.
    EXPECT_EQ(KorvaneCMPlugInHandleSelection(instance, &commands, 0x41424344), errAEHandlerNotFound);
    EXPECT_EQ(errAEHandlerNotFound, -1717);
    AEDisposeDesc(&commands);
    KorvaneCMPlugInRelease(instance);
}

// The first half uses a string table that lacks the menu title, so the lookup falls back to the
// key. The second half names a folder that does not exist, and handling the command fails with the
// song unchanged.
TEST_F(PlugInTest, AMissingTitleShowsItsKeyAndAMissingBundleFails)
{
    fs::path resources = dir / "resources";
    fs::create_directories(resources / "en.lproj");
    fs::copy_file(fs::path(KORVANE_CM_RESOURCES_DIR) / "KorvaneCMDialog.ui", resources / "KorvaneCMDialog.ui");
    QFile table(Q(resources / "en.lproj" / "Localizable.plist"));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.write(
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>other</key><string>x</string></dict></plist>");
    table.close();
    UseResources(resources.string());
    fs::path file = CopySample("01 First Light.mp3", dir.path());
    void* instance = KorvaneCMPlugInFactory(nullptr, ContextualMenuTypeID());
    AEDescList selection = Selection({Q(file)});
    AEDescList list;
    AECreateList(nullptr, 0, false, &list);
    ASSERT_EQ(KorvaneCMPlugInExamineContext(instance, &selection, &list), noErr);
    AERecord command;
    ASSERT_EQ(AEGetNthDesc(&list, 1, typeAERecord, nullptr, &command), noErr);
    char16_t title[64] = {};
    Size size = 0;
    ASSERT_EQ(AEGetKeyPtr(&command, keyContextualMenuName, typeUnicodeText, nullptr, title, sizeof title, &size),
              noErr);
    EXPECT_EQ(QString::fromUtf16(title, size / 2), QString::fromLatin1(kEditMediaFileMenuItemKey));
    AEDisposeDesc(&command);
    AEDisposeDesc(&list);
    KorvaneCMPlugInRelease(instance);

    // Without its resource folder the command cannot open its dialog's resources.
    UseResources((dir / "missing").string());
    instance = KorvaneCMPlugInFactory(nullptr, ContextualMenuTypeID());
    QByteArray before = FileBytes(file);
    EXPECT_EQ(KorvaneCMPlugInHandleSelection(instance, &selection, kEditMediaFileCommandID), resFNotFound);
    EXPECT_EQ(FileBytes(file), before);
    KorvaneCMPlugInRelease(instance);
    AEDisposeDesc(&selection);
}

// The string table is read when the bundle's resources are opened, and kept: a message shown after
// the folder went out of reach (a save refused to a user who may not enter it) still has its words.
TEST_F(PlugInTest, TheStringTableIsReadWhenTheResourcesOpenAndKept)
{
    const fs::path resources = dir / "resources";
    fs::create_directories(resources / "en.lproj");
    QFile table(Q(resources / "en.lproj" / "Localizable.plist"));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>kEditsKeptInDialogKey</key>"
                "<string>Kept in words</string></dict></plist>");
    table.close();
    UseResources(resources.string());
    CFStringRef id = CFStringCreateWithCString(nullptr, kKorvaneCMBundleIdentifier, kCFStringEncodingASCII);
    PlugInBundleRef bundle = CFBundleGetBundleWithIdentifier(id);
    CFRelease(id);
    const CFBundleRefNum refNum = CFBundleOpenBundleResourceMap(bundle);
    ASSERT_GT(refNum, 0);
    // The folder goes away while the resources are still open, so the text below can come from
    // nothing but the copy read at opening.
    fs::remove_all(resources);
    EXPECT_EQ(PlugInText("kEditsKeptInDialogKey"), QStringLiteral("Kept in words"));
    CFBundleCloseBundleResourceMap(bundle, refNum);
}

// Builds a list of two commands, one whose submenu is empty and one with a real submenu, then
// reads the records back to see which keys each carries.
TEST(ContextualMenuCommandsTest, Records)
{
    AEDescList list;
    AECreateList(nullptr, 0, false, &list);
    AEDescList emptySubmenu;
    AECreateList(nullptr, 0, false, &emptySubmenu);
    const unsigned char emptyTitle[] = {0};
    ASSERT_EQ(AddContextualMenuHierarchicalCommandList(emptyTitle, 7, &emptySubmenu, &list), noErr);
    AEDescList submenu;
    AECreateList(nullptr, 0, false, &submenu);
    // The hex escape ends at S, which is no hex digit, so the length byte is 3 and the three
    // letters follow.
    const unsigned char sub[] = "\x03Sub";
    ASSERT_EQ(AddContextualMenuCommand(sub, 1, &submenu), noErr);
    CFStringRef title = CFStringCreateWithQString(QStringLiteral("Übersicht"));
    ASSERT_EQ(AddContextualMenuHierarchicalCommandListCFString(title, 8, &submenu, &list), noErr);
    int32_t count = 0;
    AECountItems(&list, &count);
    ASSERT_EQ(count, 2);

    AERecord plain;
    ASSERT_EQ(AEGetNthDesc(&list, 1, typeAERecord, nullptr, &plain), noErr);
    DescType type = 0;
    Size size = -1;
    EXPECT_EQ(AESizeOfKeyDesc(&plain, keyContextualMenuName, &type, &size), noErr);
    EXPECT_EQ(type, typeChar);
    EXPECT_EQ(size, 0) << "an empty Pascal title is a name of zero bytes";
    int32_t id = 0;
    EXPECT_EQ(AEGetKeyPtr(&plain, keyContextualMenuCommandID, typeSInt32, nullptr, &id, 4, nullptr), noErr);
    EXPECT_EQ(id, 7) << "an empty submenu makes a plain command";

    AERecord hierarchical;
    ASSERT_EQ(AEGetNthDesc(&list, 2, typeAERecord, nullptr, &hierarchical), noErr);
    EXPECT_EQ(AESizeOfKeyDesc(&hierarchical, keyContextualMenuName, &type, &size), noErr);
    EXPECT_EQ(type, typeUnicodeText);
    // The title has nine UTF-16 units of two bytes each: 9 * 2 = 18.
    EXPECT_EQ(size, 18);
    // A command with a submenu carries no ID of its own, although 8 was passed when it was added.
    EXPECT_EQ(AESizeOfKeyDesc(&hierarchical, keyContextualMenuCommandID, &type, &size), errAEDescNotFound);
    AEDescList back;
    ASSERT_EQ(AEGetKeyDesc(&hierarchical, keyContextualMenuSubmenu, typeAEList, &back), noErr);
    AECountItems(&back, &count);
    EXPECT_EQ(count, 1);

    // After an error the list holds what it held.
    EXPECT_EQ(AddContextualMenuCommandCFString(nullptr, 9, &list), paramErr);
    AECountItems(&list, &count);
    EXPECT_EQ(count, 2);
    // AEGetNthDesc and AEGetKeyDesc hand out copies, so the records and the submenu read back are
    // disposed along with the lists they came from.
    for (AEDesc* d : {&list, &emptySubmenu, &submenu, &plain, &hierarchical, &back})
        AEDisposeDesc(d);
    CFRelease(title);
}

} // namespace
} // namespace korvane::test
