/*
 * Sets, replaces and removes custom icons on folders and files, then has the folders-and-icons
 * tool do the same while it writes artwork to image files and stores it in songs. The results are
 * read back by a Python script and by mutagen, so the expectations do not rest on the code under
 * test alone. The icon functions are called directly first; the tool's cases then build a folder
 * of songs, fill in preferences, run a new tool and look at files, statuses and log. The resource
 * fork limit is shared by the whole process and is reset around each test.
 */
#include "app/tools/CustomIcons.h"
#include "app/tools/MediaFileToolFoldersAndIcons.h"
#include "engine/NativePaths.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "DataToolsTestSupport.h"
#include "desktop/LocalizedStrings.h"
#include "engine/PathUtilities.h"
#include "engine/StatusNames.h"
#include "support/PassThroughMount.h"
#include "support/QtPaths.h"
#include "utility/plat/Resources.h"

using namespace korvane::test;

namespace
{

// The carriage return is part of the file name, not a line end. Trimming the name anywhere would
// make it a different file.
const QString kIconFile = QString::fromLatin1("Icon\r");

// Reads, independently of our code, what the item's attributes hold: the Finder flags, the
// resources of the fork (of the item, or of a folder's "Icon\r") with the size Pillow reads for
// each 'icns', and the folder's freedesktop.org files (Icon= through configparser, Pillow's size
// of .folder-icon.png, the lines of .hidden).
const char kInspectScript[] = R"PY(
import configparser, io, json, os, struct, sys
from PIL import Image
path = sys.argv[1]
out = {}
def flags(p):
    try:
        b = os.getxattr(p, 'user.com.apple.FinderInfo')
        return struct.unpack('>H', b[8:10])[0]
    except OSError:
        return 0
def resources(p):
    try:
        b = os.getxattr(p, 'user.com.apple.ResourceFork')
    except OSError:
        return None
    dOff, mOff, dLen, mLen = struct.unpack('>IIII', b[:16])
    m = b[mOff:mOff + mLen]
    tOff = struct.unpack('>H', m[24:26])[0]
    n = (struct.unpack('>H', m[tOff:tOff + 2])[0] + 1) & 0xFFFF
    found = []
    for i in range(n):
        e = m[tOff + 2 + 8 * i: tOff + 10 + 8 * i]
        rtype = e[:4].decode('latin-1')
        count = struct.unpack('>H', e[4:6])[0] + 1
        refOff = struct.unpack('>H', e[6:8])[0]
        for k in range(count):
            r = m[tOff + refOff + 12 * k: tOff + refOff + 12 * k + 12]
            rid = struct.unpack('>h', r[:2])[0]
            nameOff = struct.unpack('>H', r[2:4])[0]
            dataOff = struct.unpack('>I', b'\0' + r[5:8])[0]
            size = struct.unpack('>I', b[dOff + dataOff: dOff + dataOff + 4])[0]
            data = b[dOff + dataOff + 4: dOff + dataOff + 4 + size]
            item = {'type': rtype, 'id': rid, 'named': nameOff != 0xFFFF, 'size': size}
            if rtype == 'icns':
                im = Image.open(io.BytesIO(data))
                item['pil'] = list(im.size)
            found.append(item)
    return {'forkSize': len(b), 'resources': found}
out['flags'] = flags(path)
if os.path.isdir(path):
    icon = os.path.join(path, 'Icon\r')
    out['iconFile'] = os.path.exists(icon)
    if out['iconFile']:
        out['iconFileFlags'] = flags(icon)
        out['fork'] = resources(icon)
    d = os.path.join(path, '.directory')
    if os.path.exists(d):
        c = configparser.ConfigParser(interpolation=None)
        c.optionxform = str
        c.read(d)
        out['directoryIcon'] = c.get('Desktop Entry', 'Icon', fallback=None)
        out['directorySections'] = c.sections()
    png = os.path.join(path, '.folder-icon.png')
    if os.path.exists(png):
        im = Image.open(png)
        out['png'] = list(im.size)
        out['pngCentre'] = list(im.convert('RGBA').getpixel((64, 64)))
    h = os.path.join(path, '.hidden')
    if os.path.exists(h):
        out['hidden'] = open(h, 'rb').read().decode('latin-1').split('\n')
else:
    out['fork'] = resources(path)
print(json.dumps(out))
)PY";

// A script that fails gives an empty object, in which the flags read as 0 and no key is present.
// Checks that something is there therefore fail, while checks that something is absent would not
// notice.
QJsonObject Inspect(const QString& path)
{
    int status = 0;
    const QByteArray json = RunProgram(QStringLiteral("/usr/bin/python3"),
                                       {QStringLiteral("-c"), QString::fromLatin1(kInspectScript), path}, &status);
    return status == 0 ? QJsonDocument::fromJson(json).object() : QJsonObject();
}

// Asks the same interpreter that Inspect starts, since another Python on the machine may have
// other modules.
bool HavePillow()
{
    int status = 0;
    RunProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import PIL")}, &status);
    return status == 0;
}

// Whether the folder's file system keeps user attributes.
bool HaveUserAttributes(const QString& folder)
{
    const QByteArray probe = NativePathBytes(folder + QStringLiteral("/.xattr-probe"));
    // Creates the empty file; the temporary QFile closes it again at the end of the statement.
    QFile(PathFromNativeBytes(probe)).open(QIODevice::WriteOnly);
    // The result is kept before the probe is deleted, so no probe file stays behind whether or not
    // the attribute could be set.
    const bool ok = setxattr(probe.constData(), "user.korvane.probe", "1", 1, 0) == 0;
    unlink(probe.constData());
    return ok;
}

// Returns the path on success and a null string when saving fails. The format comes from the
// argument and not from the extension, so a caller who names a .png must also pass "PNG".
QString MakeImage(const QString& path, int width, int height, const QColor& color, const char* format = "JPEG")
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image.save(path, format, 95) ? path : QString();
}

OSStatus Spec(const QString& path, FSSpec* spec)
{
    return NSStringPathToFSSpec(path, spec);
}

// Both paths are converted before anything is changed, and paramErr stands for a path that could
// not be converted.
OSStatus SetIcon(const QString& image, const QString& target, bool overwrite)
{
    FSSpec imageSpec, targetSpec;
    if (Spec(image, &imageSpec) != noErr || Spec(target, &targetSpec) != noErr)
        return paramErr;
    return SetCustomIconFromImageFile(&imageSpec, &targetSpec, overwrite);
}

OSStatus RemoveIcon(const QString& target)
{
    FSSpec spec;
    const OSStatus err = Spec(target, &spec);
    return err != noErr ? err : RemoveCustomIcon(&spec);
}

// Hidden and system entries are included, because the files an icon leaves in a folder, such as
// .directory and .hidden, would be missed otherwise. The order is by name, so two listings can be
// compared as they are.
QStringList Listing(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Gives every resource of the fork whatever its type, as "icns -16455" or with " named" behind it
// when it has a name. Comparing with a list of one thus also shows that nothing else is in the
// fork.
QStringList IcnsResources(const QJsonObject& fork)
{
    QStringList found;
    for (const QJsonValue& r : fork.value(QStringLiteral("resources")).toArray()) {
        const QJsonObject o = r.toObject();
        found << QStringLiteral("%1 %2%3")
                     .arg(o.value(QStringLiteral("type")).toString())
                     .arg(o.value(QStringLiteral("id")).toInt())
                     .arg(o.value(QStringLiteral("named")).toBool() ? QStringLiteral(" named") : QString());
    }
    return found;
}

// An empty array comes back for a fork without resources and for a first resource that is not an
// 'icns', since the script measures no other type.
QJsonArray FirstIcnsSize(const QJsonObject& fork)
{
    const QJsonArray all = fork.value(QStringLiteral("resources")).toArray();
    return all.isEmpty() ? QJsonArray() : all.first().toObject().value(QStringLiteral("pil")).toArray();
}

// The fixture of the icon cases: Pillow and user attributes needed.
class CustomIconTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        InitializeTagLibrary();
        // Done before the checks that may skip the test, so a limit lowered by an earlier test
        // never reaches this one.
        SetCustomIconResourceForkLimit(0);
        if (!HavePillow())
            GTEST_SKIP() << "python3 with Pillow (python3-pil) is missing";
        if (!HaveUserAttributes(folder_.path()))
            GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    }
    void TearDown() override { SetCustomIconResourceForkLimit(0); }
    CaseFolder folder_;
};

// Artwork to put into a track: a small image of one colour.
QByteArray ImageBytes(const QColor& color, const char* format = "JPEG", int width = 40, int height = 30)
{
    // One flat colour makes the source of a picture easy to tell later, by its bytes or by a
    // single pixel.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return bytes;
}

// Makes an ID3v2.3 song and, when artwork is given, embeds those exact bytes as its picture. Empty
// artwork leaves the song without a picture, which several cases need.
bool MakeTrack(const QString& path, const QByteArray& artwork = {}, const char* mime = "image/jpeg")
{
    if (!MakeFile(MediaKind::MP3v23, path, {{QStringLiteral("title"), QStringLiteral("Track")}}))
        return false;
    if (artwork.isEmpty())
        return true;
    // The bytes go through a file beside the song, because the Python code finds them from the
    // song's path.
    const QString picture = path + QStringLiteral(".art");
    QFile out(picture);
    if (!out.open(QIODevice::WriteOnly) || out.write(artwork) != artwork.size())
        return false;
    // Closed before Python starts, so that the buffered bytes are on disk when it reads them.
    out.close();
    // In an ID3 picture frame, type 3 is the front cover. The version is passed to save because
    // mutagen would otherwise write the tag as 2.4.
    const bool ok = MutagenEdit(path, QStringLiteral("from mutagen.id3 import APIC\nt = ID3(path)\n"
                                                     "t.add(APIC(encoding=3, mime='%1', type=3, desc='',"
                                                     " data=open(path + '.art', 'rb').read()))\n"
                                                     "t.save(v2_version=3)")
                                          .arg(QLatin1String(mime)));
    // Removed whether or not the edit worked, so the extra file cannot turn up in a folder
    // listing.
    QFile::remove(picture);
    return ok;
}

// Lowercase hex, the form in which mutagen's picture sums are compared with it.
QString Md5(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QStringList PictureMd5s(const QString& path)
{
    QStringList md5s;
    for (const QVariant& p : ReadTagsWithMutagen(path).value(QStringLiteral("pictures")).toList())
        md5s << p.toMap().value(QStringLiteral("md5")).toString();
    return md5s;
}

// The script samples the pixel at 64, 64, the middle of a 128 by 128 picture. Without a picture
// the colour is invalid, which Near turns into false.
QColor CentreColour(const QJsonObject& inspected)
{
    const QJsonArray c = inspected.value(QStringLiteral("pngCentre")).toArray();
    return c.size() == 4 ? QColor(c[0].toInt(), c[1].toInt(), c[2].toInt()) : QColor();
}

// Each channel may differ by up to 15, which leaves room for JPEG loss and scaling. The validity
// check matters because an invalid QColor has channels of 0 and would pass as black.
bool Near(const QColor& a, const QColor& b)
{
    return a.isValid() && std::abs(a.red() - b.red()) < 16 && std::abs(a.green() - b.green()) < 16 &&
           std::abs(a.blue() - b.blue()) < 16;
}

} // namespace

// ---- the icon functions ----

TEST_F(CustomIconTest, PicturesKeepTheirProportionsAt128PointsHigh)
{
    // The height is fixed at 128 and the width follows: 400 by 300 gives 400 * 128 / 300 = 170.7,
    // rounded to 171, and 300 by 400 gives 96.
    struct Case {
        int width, height, expectedWidth;
    };
    for (const Case& c : {Case{400, 300, 171}, Case{300, 400, 96}, Case{128, 128, 128}}) {
        const QString path = MakeImage(folder_.file(QStringLiteral("p%1x%2.png").arg(c.width).arg(c.height)), c.width,
                                       c.height, Qt::red, "PNG");
        QImageReader reader(path);
        const QImage picture = DrawImageFileToPicture(&reader, true, 128, 128);
        EXPECT_EQ(picture.height(), 128) << c.width << "x" << c.height;
        EXPECT_EQ(picture.width(), c.expectedWidth) << c.width << "x" << c.height;
    }
    // Without a reader, and below with a file that is no image, the answer is a null image, which
    // callers have to test for.
    EXPECT_TRUE(DrawImageFileToPicture(nullptr, true, 128, 128).isNull());
    QFile text(folder_.file(QStringLiteral("text.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image");
    text.close();
    QImageReader notImage(text.fileName());
    EXPECT_TRUE(DrawImageFileToPicture(&notImage, true, 128, 128).isNull());
}

TEST_F(CustomIconTest, FolderGetsBothFormsAndOverwriteDecidesOverAnExistingIcon)
{
    // Asking for a file "x" inside Album and cutting off the last two characters, "/x", leaves the
    // path of the folder. The file x itself is not created, but its folder has to exist, as the
    // next block writes into it.
    const QString dir = folder_.file(QStringLiteral("Album/x")).chopped(2);
    const QString red = MakeImage(folder_.file(QStringLiteral("red.jpg")), 400, 300, Qt::red);
    const QString blue = MakeImage(folder_.file(QStringLiteral("blue.png")), 64, 64, Qt::blue, "PNG");
    {
        // Settings of the user that were there first, to show that the icon entry is added to the
        // file and does not replace it.
        QFile directory(dir + QStringLiteral("/.directory"));
        ASSERT_TRUE(directory.open(QIODevice::WriteOnly));
        directory.write("[Dolphin]\nViewMode=1\n");
    }

    ASSERT_EQ(SetIcon(red, dir, true), noErr);
    QJsonObject got = Inspect(dir);
    // This bit of the folder's flags comes with an icon and is gone after its removal. A folder
    // has to have it together with the icon file checked next.
    EXPECT_EQ(got.value(QStringLiteral("flags")).toInt() & 0x0400, 0x0400);
    EXPECT_TRUE(got.value(QStringLiteral("iconFile")).toBool());
    EXPECT_EQ(got.value(QStringLiteral("iconFileFlags")).toInt() & 0x4000, 0x4000);
    const QJsonObject fork = got.value(QStringLiteral("fork")).toObject();
    EXPECT_EQ(IcnsResources(fork), QStringList{QStringLiteral("icns -16455")});
    EXPECT_EQ(FirstIcnsSize(fork), (QJsonArray{128, 128}));
    EXPECT_EQ(got.value(QStringLiteral("directoryIcon")).toString(), QStringLiteral("./.folder-icon.png"));
    // configparser gives the sections in file order, so this also shows that the new section was
    // added behind the existing one.
    EXPECT_EQ(got.value(QStringLiteral("directorySections")).toArray(),
              (QJsonArray{QStringLiteral("Dolphin"), QStringLiteral("Desktop Entry")}));
    EXPECT_EQ(got.value(QStringLiteral("png")).toArray(), (QJsonArray{128, 128}));
    EXPECT_TRUE(Near(CentreColour(got), Qt::red));
    // The script splits .hidden at line feeds alone, so the carriage return at the end of the name
    // survives and must be there.
    EXPECT_TRUE(got.value(QStringLiteral("hidden")).toArray().contains(QJsonValue(kIconFile)));
    FSSpec spec;
    ASSERT_EQ(Spec(dir, &spec), noErr);
    EXPECT_TRUE(HasCustomIcon(&spec));

    // Overwrite off: the icon stays, and the answer is 0.
    const QByteArray forkBefore = FileBytes(dir + QStringLiteral("/.folder-icon.png"));
    // Leaving an existing icon alone counts as success, so a caller cannot tell from the status
    // whether an icon was set.
    EXPECT_EQ(SetIcon(blue, dir, false), noErr);
    got = Inspect(dir);
    EXPECT_TRUE(Near(CentreColour(got), Qt::red));
    // Despite its name, the variable holds the bytes of .folder-icon.png; equal bytes show that
    // the picture was not even written again with the same look.
    EXPECT_EQ(FileBytes(dir + QStringLiteral("/.folder-icon.png")), forkBefore);

    // Overwrite on: replaced, not added twice.
    EXPECT_EQ(SetIcon(blue, dir, true), noErr);
    got = Inspect(dir);
    EXPECT_TRUE(Near(CentreColour(got), Qt::blue));
    EXPECT_EQ(IcnsResources(got.value(QStringLiteral("fork")).toObject()), QStringList{QStringLiteral("icns -16455")});
    // The entry of the first icon has to be replaced in place. A second "Icon=" line would give
    // the section the same key twice.
    EXPECT_EQ(QString::fromUtf8(FileBytes(dir + QStringLiteral("/.directory"))).count(QStringLiteral("Icon=")), 1);
}

TEST_F(CustomIconTest, RemovalTakesBothFormsAwayAndFailsWithoutAnIcon)
{
    const QString dir = folder_.file(QStringLiteral("Album/x")).chopped(2);
    const QString image = MakeImage(folder_.file(QStringLiteral("img.jpg")), 50, 50, Qt::green);
    const QString bare = folder_.file(QStringLiteral("Bare/x")).chopped(2);
    // Gives the folder some content, so that the listing compared below is not empty.
    MakeImage(bare + QStringLiteral("/cover.jpg"), 20, 20, Qt::green);

    // No icon: -43 and nothing changes.
    const QStringList bareBefore = Listing(bare);
    EXPECT_EQ(RemoveIcon(bare), fnfErr);
    EXPECT_EQ(Listing(bare), bareBefore);

    {
        // A section of the same name as the one the icon uses, with an entry of the user's, so
        // removal has to take out one line and not the section.
        QFile directory(dir + QStringLiteral("/.directory"));
        ASSERT_TRUE(directory.open(QIODevice::WriteOnly));
        directory.write("[Desktop Entry]\nName=Kept\n");
    }
    ASSERT_EQ(SetIcon(image, dir, true), noErr);
    ASSERT_EQ(RemoveIcon(dir), noErr);
    const QJsonObject got = Inspect(dir);
    EXPECT_EQ(got.value(QStringLiteral("flags")).toInt() & 0x0400, 0);
    EXPECT_FALSE(got.value(QStringLiteral("iconFile")).toBool());
    EXPECT_FALSE(got.contains(QStringLiteral("png")));
    EXPECT_FALSE(got.contains(QStringLiteral("hidden")));
    // The script reports null when the section is there without an icon entry, and no key at all
    // when .directory is missing. Both count as removed.
    EXPECT_FALSE(got.contains(QStringLiteral("directoryIcon")) && !got.value(QStringLiteral("directoryIcon")).isNull());
    // Compared byte for byte: setting and then removing an icon must bring the file back exactly,
    // line ends included.
    EXPECT_EQ(FileBytes(dir + QStringLiteral("/.directory")), QByteArray("[Desktop Entry]\nName=Kept\n"));

    // A second removal finds neither form.
    EXPECT_EQ(RemoveIcon(dir), fnfErr);

    // With nothing else in them, .directory and .hidden go too.
    const QString plain = folder_.file(QStringLiteral("Plain/x")).chopped(2);
    ASSERT_EQ(SetIcon(image, plain, true), noErr);
    ASSERT_EQ(RemoveIcon(plain), noErr);
    EXPECT_EQ(Listing(plain), QStringList());
}

TEST_F(CustomIconTest, FilesCarryTheirOwnIconAndAPlainFileEndsWithAnEmptyFork)
{
    const QString image = MakeImage(folder_.file(QStringLiteral("photo.png")), 30, 20, Qt::yellow, "PNG");
    FSSpec spec;
    ASSERT_EQ(Spec(image, &spec), noErr);
    // The image is source and target at once. Its picture must therefore still be readable when
    // the icon is written to the same file.
    ASSERT_EQ(SetCustomIconFromImageFile(&spec, &spec, true), noErr);
    QJsonObject got = Inspect(image);
    EXPECT_EQ(got.value(QStringLiteral("flags")).toInt() & 0x0400, 0x0400);
    EXPECT_EQ(IcnsResources(got.value(QStringLiteral("fork")).toObject()), QStringList{QStringLiteral("icns -16455")});
    ASSERT_EQ(RemoveCustomIcon(&spec), noErr);
    got = Inspect(image);
    EXPECT_EQ(got.value(QStringLiteral("flags")).toInt() & 0x0400, 0);
    EXPECT_EQ(IcnsResources(got.value(QStringLiteral("fork")).toObject()), QStringList());

    const QString plain = folder_.file(QStringLiteral("notes.txt"));
    QFile(plain).open(QIODevice::WriteOnly);
    // A plain file without an icon gives success, unlike a folder without one, which gives fnfErr.
    ASSERT_EQ(RemoveIcon(plain), noErr);
    got = Inspect(plain);
    EXPECT_EQ(got.value(QStringLiteral("flags")).toInt() & 0x0400, 0);
    // The script gives null when the attribute is missing, so an object here means that a fork was
    // written, and the next check shows that it holds no resources.
    ASSERT_TRUE(got.value(QStringLiteral("fork")).isObject());
    EXPECT_EQ(IcnsResources(got.value(QStringLiteral("fork")).toObject()), QStringList());

    // A file no image reader knows is refused.
    FSSpec textSpec;
    ASSERT_EQ(Spec(plain, &textSpec), noErr);
    EXPECT_EQ(SetCustomIconFromImageFile(&textSpec, &spec, true), kUnsupportedErr);
}

TEST_F(CustomIconTest, SmallerFamiliesWhenTheForkDoesNotFitAndNothingWhenNoneFits)
{
    // A noisy picture, whose 128-point PNG is large.
    QImage noise(256, 256, QImage::Format_RGB32);
    // The three channels follow different patterns that change from pixel to pixel, which PNG
    // compresses badly. A flat picture would make the sizes too close for the limits below.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            noise.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x ^ y) % 256));
    const QString image = folder_.file(QStringLiteral("noise.png"));
    ASSERT_TRUE(noise.save(image, "PNG"));
    QImageReader reader(image);
    const QImage picture = DrawImageFileToPicture(&reader, true, 128, 128);
    // The same picture is packed at 128, 32 and 16 points to learn the real sizes, from which the
    // limits are worked out. Fixed numbers would break when the PNG encoder changes.
    const int64_t big = MakeIconFamily(picture, 0x69633037, 128).size();
    const int64_t medium = MakeIconFamily(picture, 0x69637035, 32).size();
    const int64_t small = MakeIconFamily(picture, 0x69637034, 16).size();
    // Keeps the halfway limit clear of both sizes. With a gap of 400, half of it plus the extra 40
    // lies 240 above the medium family and 160 below the big one.
    ASSERT_GT(big, medium + 400);

    const QString dir = folder_.file(QStringLiteral("Fits/x")).chopped(2);
    // Room for an empty fork and a family halfway between medium and big, so the 128-point family
    // is refused and the 32-point one fits.
    SetCustomIconResourceForkLimit(kResourceForkEmptySize + 40 + (big + medium) / 2);
    ASSERT_EQ(SetIcon(image, dir, true), noErr);
    const QJsonObject got = Inspect(dir);
    EXPECT_EQ(FirstIcnsSize(got.value(QStringLiteral("fork")).toObject()), (QJsonArray{32, 32}));
    // The limit concerns the fork alone; the PNG for other desktops keeps its full size.
    EXPECT_EQ(got.value(QStringLiteral("png")).toArray(), (QJsonArray{128, 128}));

    const QString full = folder_.file(QStringLiteral("Full/x")).chopped(2);
    MakeImage(full + QStringLiteral("/keep.jpg"), 10, 10, Qt::red);
    const QStringList before = Listing(full);
    // Half of the smallest family is still too little for any of the three, so setting the icon
    // has to fail.
    SetCustomIconResourceForkLimit(kResourceForkEmptySize + small / 2);
    EXPECT_EQ(SetIcon(image, full, true), dskFulErr);
    // The failure must leave nothing half done: no icon file, no PNG, no .directory, and no flag
    // on the folder.
    EXPECT_EQ(Listing(full), before);
    EXPECT_EQ(Inspect(full).value(QStringLiteral("flags")).toInt() & 0x0400, 0);
}

// ---- the tool ----

namespace
{

// Adds the media tools to what the icon tests need, since these cases build songs and read their
// tags.
class FoldersAndIconsTest : public CustomIconTest
{
  protected:
    void SetUp() override
    {
        CustomIconTest::SetUp();
        // A skip inside the base class only returns from that SetUp. Without this check the code
        // below would go on in a test that is already skipped.
        if (IsSkipped())
            return;
        if (!HaveMediaTools())
            GTEST_SKIP() << "ffmpeg or python3 with mutagen is missing";
    }

    std::shared_ptr<MediaFileToolPreferences> prefs(const QString& source)
    {
        auto p = MediaFileToolPreferences::mediaFileToolPreferences();
        p->setSourceFolderPath(source);
        return p;
    }

    // Makes a new tool for every run, so what one run remembers, such as the images it has
    // written, does not reach the next. It returns false when no tool can be made.
    bool run(const std::shared_ptr<MediaFileToolPreferences>& p, ToolRun* result,
             std::function<void(const QString&)> observer = {})
    {
        auto tool = MediaFileToolFoldersAndIcons::mediaFileToolWithPreferences(p, nullptr);
        if (!tool)
            return false;
        // Set before the run so that the first probe is seen too. The default observer is empty.
        tool->setImageProbeObserver(std::move(observer));
        return result->run(tool, true);
    }
};

} // namespace

// Runs twice over the same songs: first the cover is just written out, then it is also stored in
// each song. Red belongs to 01.mp3, so red in the cover and in the other songs shows which file
// was used.
TEST_F(FoldersAndIconsTest, OneCoverPerFolderFromTheFirstFileThenStoredInEveryFile)
{
    const QString dir = folder_.file(QStringLiteral("Album/x")).chopped(2);
    const QByteArray red = ImageBytes(Qt::red), green = ImageBytes(Qt::green), blue = ImageBytes(Qt::blue);
    ASSERT_TRUE(MakeTrack(dir + QStringLiteral("/01.mp3"), red));
    ASSERT_TRUE(MakeTrack(dir + QStringLiteral("/02.mp3"), green));
    ASSERT_TRUE(MakeTrack(dir + QStringLiteral("/03.mp3"), blue));
    const QString cover = dir + QLatin1Char('/') + LocalizedString("kArtworkDefaultCoverFilenameKey");

    auto p = prefs(dir);
    // The second switch asks for one image per folder. With false, as in the later cases, each
    // song gets an image of its own name.
    p->setCreateSeparateImageFileForMediaFiles(true, true);
    ToolRun first;
    ASSERT_TRUE(run(p, &first));
    EXPECT_EQ(first.errors, 0);
    // Equal bytes mean that the artwork is copied out as it is embedded, without being decoded and
    // saved again.
    EXPECT_EQ(FileBytes(cover), red);
    EXPECT_EQ(Listing(dir).filter(QStringLiteral(".jpg")), QStringList{QStringLiteral("cover.jpg")});

    // Again, with the cover stored in every file, re-encoded as JPEG.
    QFile::remove(cover);
    p->setAddArtworkToFilesInFolderFromFirstImageFile(true);
    ToolRun second;
    ASSERT_TRUE(run(p, &second));
    EXPECT_EQ(second.errors, 0);
    const QStringList stored = PictureMd5s(dir + QStringLiteral("/01.mp3"));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_NE(stored.first(), Md5(red)); // re-encoded
    // Green and blue must be gone, and one and the same encoded picture must be in all three
    // songs.
    for (const char* name : {"/02.mp3", "/03.mp3"})
        EXPECT_EQ(PictureMd5s(dir + QLatin1String(name)), stored) << name;
    const QVariantMap tags = ReadTagsWithMutagen(dir + QStringLiteral("/03.mp3"));
    EXPECT_EQ(tags.value(QStringLiteral("pictures")).toList().first().toMap().value(QStringLiteral("mime")).toString(),
              QStringLiteral("image/jpeg"));
    QImage read;
    ASSERT_TRUE(read.loadFromData(FileBytes(cover)));
    EXPECT_TRUE(Near(read.pixelColor(5, 5), Qt::red));
}

// The extension follows the kind of the artwork, so JPEG gives song.jpg and PNG gives other.png. A
// song without artwork gives no image.
TEST_F(FoldersAndIconsTest, PerFileImagesFollowTheArtworkBytes)
{
    const QString dir = folder_.file(QStringLiteral("Songs/x")).chopped(2);
    const QByteArray jpeg = ImageBytes(Qt::red);
    const QByteArray png = ImageBytes(Qt::blue, "PNG");
    ASSERT_TRUE(MakeTrack(dir + QStringLiteral("/song.mp3"), jpeg));
    ASSERT_TRUE(MakeTrack(dir + QStringLiteral("/other.mp3"), png, "image/png"));
    ASSERT_TRUE(MakeTrack(dir + QStringLiteral("/none.mp3")));
    // An older image under the name the run wants to use; the song's own artwork has to replace
    // it.
    MakeImage(dir + QStringLiteral("/song.jpg"), 10, 10, Qt::green);

    auto p = prefs(dir);
    p->setCreateSeparateImageFileForMediaFiles(true, false);
    ToolRun result;
    ASSERT_TRUE(run(p, &result));
    EXPECT_EQ(FileBytes(dir + QStringLiteral("/song.jpg")), jpeg);
    EXPECT_EQ(FileBytes(dir + QStringLiteral("/other.png")), png);
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/other.jpg")));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/none.jpg")));
    // No temporary names are left behind.
    EXPECT_EQ(Listing(dir),
              (QStringList{QStringLiteral("none.mp3"), QStringLiteral("other.mp3"), QStringLiteral("other.png"),
                           QStringLiteral("song.jpg"), QStringLiteral("song.mp3")}));
}

TEST_F(FoldersAndIconsTest, AnImageThisRunWroteIsNotReplacedByTheNextFileOfTheSameName)
{
    const QString dir = folder_.file(QStringLiteral("Same/x")).chopped(2);
    const QByteArray red = ImageBytes(Qt::red), blue = ImageBytes(Qt::blue);
    ASSERT_TRUE(MakeTrack(dir + QStringLiteral("/Song.mp3"), red));
    // Needs a file system that tells upper and lower case apart, as both songs must exist side by
    // side and ask for the same Song.jpg.
    ASSERT_TRUE(MakeTrack(dir + QStringLiteral("/Song.MP3"), blue)); // the same name without its extension

    // An image that was there before the run is replaced by the first file's artwork; the second
    // file's artwork takes a free name beside it, with a warning.
    MakeImage(dir + QStringLiteral("/Song.jpg"), 10, 10, Qt::green);
    EventLogCapture log;
    auto p = prefs(dir);
    p->setCreateSeparateImageFileForMediaFiles(true, false);
    ToolRun result;
    ASSERT_TRUE(run(p, &result));
    const QStringList images = Listing(dir).filter(QStringLiteral(".jpg"));
    // Name order puts "#" before ".", so the numbered image is listed first although it was
    // written second.
    ASSERT_EQ(images, (QStringList{QStringLiteral("Song#1.jpg"), QStringLiteral("Song.jpg")}));
    // Song.MP3 is handled before Song.mp3, since capitals sort first, so blue takes the plain name
    // and red the numbered one.
    EXPECT_EQ(FileBytes(dir + QStringLiteral("/Song.jpg")), blue); // the first file's, over the older image
    EXPECT_EQ(FileBytes(dir + QStringLiteral("/Song#1.jpg")), red);
    EXPECT_TRUE(log.text().contains(QStringLiteral("was written by this run already"))) << log.text().toStdString();
}

// Each row names where the icon comes from and the colour that proves it: blue is the artwork of
// the third song, yellow the image file.
TEST_F(FoldersAndIconsTest, FolderIconsFromArtworkImagesOrAnythingFound)
{
    struct Case {
        const char* what;
        uint32_t action;
        bool withImage;
        QColor expected;
    };
    const std::vector<Case> cases = {
        {"artwork of the third file", MediaFileToolFoldersAndIcons::kIconActionFromArtwork, false, Qt::blue},
        {"anything prefers the image", MediaFileToolFoldersAndIcons::kIconActionFromAnything, true, Qt::yellow},
        {"anything falls back to artwork", MediaFileToolFoldersAndIcons::kIconActionFromAnything, false, Qt::blue},
        {"the first image file", MediaFileToolFoldersAndIcons::kIconActionFromFirstImageFile, true, Qt::yellow},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString dir = folder_.file(QStringLiteral("F%1/x").arg(n++)).chopped(2);
        // The first two songs have no artwork, so the tool has to go on past them and must not
        // give up on the folder after the first song.
        ASSERT_TRUE(MakeTrack(dir + QStringLiteral("/1.mp3")));
        ASSERT_TRUE(MakeTrack(dir + QStringLiteral("/2.mp3")));
        ASSERT_TRUE(MakeTrack(dir + QStringLiteral("/3.mp3"), ImageBytes(Qt::blue)));
        // Its name sorts behind the songs, so when yellow wins it is because images are preferred
        // and not because the image came first.
        if (c.withImage)
            MakeImage(dir + QStringLiteral("/zz.png"), 30, 30, Qt::yellow, "PNG");
        auto p = prefs(dir);
        // The last argument is off here, which leaves the folder above alone; the next test turns
        // it on.
        p->setFolderChangeCustomIcon(true, c.action, false);
        p->setIgnoreNonMediaFiles(false); // the PNG's failure to open is counted
        ToolRun result;
        ASSERT_TRUE(run(p, &result));
        const QJsonObject got = Inspect(dir);
        EXPECT_TRUE(Near(CentreColour(got), c.expected)) << c.what;
        EXPECT_EQ(got.value(QStringLiteral("flags")).toInt() & 0x0400, 0x0400) << c.what;
        EXPECT_EQ(result.errors, c.withImage ? 1 : 0) << c.what; // a plain PNG opens as no media file
    }
}

// Uses one icon colour per source: A has red artwork, B has blue artwork but already wears a green
// icon, so the colours tell which rule was applied to which folder.
TEST_F(FoldersAndIconsTest, OverwriteOffKeepsAnIconAndTheFolderAboveIsDoneOnce)
{
    const QString top = folder_.file(QStringLiteral("Artist/x")).chopped(2);
    const QString a = folder_.file(QStringLiteral("Artist/A/x")).chopped(2);
    const QString b = folder_.file(QStringLiteral("Artist/B/x")).chopped(2);
    ASSERT_TRUE(MakeTrack(a + QStringLiteral("/1.mp3"), ImageBytes(Qt::red)));
    ASSERT_TRUE(MakeTrack(a + QStringLiteral("/2.mp3"), ImageBytes(Qt::red)));
    ASSERT_TRUE(MakeTrack(b + QStringLiteral("/1.mp3"), ImageBytes(Qt::blue)));
    const QString green = MakeImage(folder_.file(QStringLiteral("green.jpg")), 20, 20, Qt::green);
    // Set before the run, so that B has an icon to keep when overwriting is off.
    ASSERT_EQ(SetIcon(green, b, true), noErr);

    auto p = prefs(top);
    // With the last argument on, Artist gets an icon as well, although no song lies directly in
    // it.
    p->setFolderChangeCustomIcon(true, MediaFileToolFoldersAndIcons::kIconActionFromArtwork, true);
    p->setOverwriteExistingCustomIcons(false);
    ToolRun result;
    ASSERT_TRUE(run(p, &result));
    EXPECT_EQ(result.errors, 0);
    EXPECT_TRUE(Near(CentreColour(Inspect(a)), Qt::red));
    EXPECT_TRUE(Near(CentreColour(Inspect(b)), Qt::green)); // kept
    // A and B both could supply the icon of Artist. Red shows that the first one did and that B's
    // blue did not come after it.
    EXPECT_TRUE(Near(CentreColour(Inspect(top)), Qt::red)); // from the first folder below, once

    // Removal: every file of a folder without icon is an error.
    const QString none = folder_.file(QStringLiteral("None/x")).chopped(2);
    ASSERT_TRUE(MakeTrack(none + QStringLiteral("/1.mp3")));
    ASSERT_TRUE(MakeTrack(none + QStringLiteral("/2.mp3")));
    auto remove = prefs(none);
    remove->setFolderChangeCustomIcon(true, MediaFileToolFoldersAndIcons::kIconActionRemove, false);
    EventLogCapture log;
    ToolRun removal;
    ASSERT_TRUE(run(remove, &removal));
    // One error per song and not per folder, so each song's result tells that the icon was not
    // removed.
    EXPECT_EQ(removal.errors, 2);
    EXPECT_TRUE(log.contains(ErrorEntry(QStringLiteral("MediaFileToolFoldersAndIcons"),
                                        GetErrorString(fnfErr, nullptr, 0), none + QStringLiteral("/2.mp3"))));

    // Removal where there is one: both folders lose it, without errors.
    auto again = prefs(top);
    // Works on the icons left by the first run, so it depends on the checks above having found
    // them in A and B.
    again->setFolderChangeCustomIcon(true, MediaFileToolFoldersAndIcons::kIconActionRemove, false);
    ToolRun cleared;
    ASSERT_TRUE(run(again, &cleared));
    EXPECT_EQ(cleared.errors, 0);
    EXPECT_FALSE(Inspect(a).value(QStringLiteral("iconFile")).toBool());
    EXPECT_FALSE(Inspect(b).contains(QStringLiteral("png")));
}

TEST_F(FoldersAndIconsTest, ImageFilesGetTheirOwnIcons)
{
    const QString dir = folder_.file(QStringLiteral("Pics/x")).chopped(2);
    ASSERT_TRUE(MakeTrack(dir + QStringLiteral("/1.mp3"), ImageBytes(Qt::red)));
    const QString image = MakeImage(dir + QStringLiteral("/photo.png"), 30, 30, Qt::blue, "PNG");
    auto p = prefs(dir);
    // Makes 1.jpg during the run, so the test covers an image that did not exist when the run
    // began as well as photo.png, which did.
    p->setCreateSeparateImageFileForMediaFiles(true, false);
    p->setGiveImageFilesCustomIcons(true, 4);
    ToolRun result;
    ASSERT_TRUE(run(p, &result));
    for (const QString& path : {image, dir + QStringLiteral("/1.jpg")}) {
        const QJsonObject got = Inspect(path);
        EXPECT_EQ(got.value(QStringLiteral("flags")).toInt() & 0x0400, 0x0400) << path;
        EXPECT_EQ(IcnsResources(got.value(QStringLiteral("fork")).toObject()),
                  QStringList{QStringLiteral("icns -16455")})
            << path;
    }
    // The song lies in the same folder but is no image, so it must stay without an icon.
    EXPECT_EQ(Inspect(dir + QStringLiteral("/1.mp3")).value(QStringLiteral("flags")).toInt() & 0x0400, 0);
}

TEST_F(FoldersAndIconsTest, AFailedWriteBackIsTheFilesResult)
{
    const QString dir = folder_.file(QStringLiteral("Locked/x")).chopped(2);
    const QString track = dir + QStringLiteral("/1.mp3");
    ASSERT_TRUE(MakeTrack(track));
    MakeImage(dir + QStringLiteral("/cover.jpg"), 20, 20, Qt::red);
    // The track cannot be written: immutable for root (who ignores permissions), read-only in a
    // read-only folder for anyone else.
    const bool root = geteuid() == 0;
    // Each way of blocking the write has its own way back below, and the two must be kept in step.
    int status = 0;
    if (root) {
        RunProgram(QStringLiteral("/usr/bin/chattr"), {QStringLiteral("+i"), track}, &status);
        if (status != 0)
            GTEST_SKIP() << "running as root and the file cannot be made immutable (chattr +i)";
    } else {
        QFile(track).setPermissions(QFile::ReadOwner);
        // Locking the folder as well as the song keeps the write from going through a new file
        // that is renamed over the old one.
        QFile(dir).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    }
    const QByteArray before = FileBytes(track);
    auto p = prefs(dir);
    p->setAddArtworkToFilesInFolderFromFirstImageFile(true);
    EventLogCapture log;
    ToolRun result;
    // The outcome is only stored here, and checked after the lock is lifted. An assertion that
    // left the test now would leave a song or folder that the clean-up cannot delete.
    const bool ran = run(p, &result);
    if (root)
        RunProgram(QStringLiteral("/usr/bin/chattr"), {QStringLiteral("-i"), track}, &status);
    else
        QFile(dir).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(ran);
    EXPECT_EQ(FileBytes(track), before);
    // The song was handled but not saved, so it must not be among the results, and the log has to
    // name it.
    EXPECT_FALSE(result.processedPaths.contains(track));
    EXPECT_TRUE(log.contains(QStringLiteral("Error (")) && log.contains(QStringLiteral("processing: ") + track))
        << log.text();
}

// A folder whose .directory or .hidden the disk does not read whole (reads failing with EIO, or a
// share's own EPERM, or ending before the file's size as a share gives a failed read): setting its
// icon from its first picture, and taking its icon away, fail the song with a read's status, say
// why in the log in words, and leave every file of the folder byte for byte as it was. So does a
// first picture that the disk does not read whole, for the artwork taken from it: nothing is
// stored, and the run ends with the failure.
TEST_F(FoldersAndIconsTest, AFolderFileTheDiskDoesNotReadWholeIsLeftAsItWas)
{
    // Long enough for a cut after 64 bytes to fall inside the Comment line: the first two lines
    // take 16 + 22 = 38 bytes and the Comment line runs to byte 71. Writing back what was read
    // would thus lose the user's own text.
    const QByteArray directory = "[Desktop Entry]\nName=Live at the Hall\nComment=My own notes, kept by me\n\n"
                                 "[Dolphin]\nViewMode=1\nPreviewsShown=true\nTimestamp=2026,12,1,10,0,0\n";
    // A cut after 4 bytes leaves "note", part of the first name, which must not be written back as
    // if it were the whole list.
    const QByteArray hidden = "notes.txt\nscans\n";
    const uint32_t set = MediaFileToolFoldersAndIcons::kIconActionFromFirstImageFile;
    const uint32_t remove = MediaFileToolFoldersAndIcons::kIconActionRemove;
    const uint32_t artwork = 0; // no icon: the artwork of every song from the folder's first picture
    struct Case {
        const char* what;
        const char* file;  // the file whose reads fail
        int error;         // 0: the reads end early instead
        int64_t from;      // where they begin to fail or end
        uint32_t action;   // setting the icon or taking it away
        const char* cause; // the key of the sentence the log gives
    };
    // The error decides the sentence: EIO, ENODATA and an early end give the general one for a
    // failed read, while EPERM gives one that quotes the system's own message.
    const Case cases[] = {
        {"setting, .directory failing with EIO", ".directory", EIO, 0, set, "kStatusCauseReadFailedKey"},
        {"setting, .directory ending at once", ".directory", 0, 0, set, "kStatusCauseReadFailedKey"},
        {"setting, .directory ending after 64 bytes", ".directory", 0, 64, set, "kStatusCauseReadFailedKey"},
        {"setting, .hidden failing with EPERM", ".hidden", EPERM, 0, set, "kStatusCauseSystemReadFailedKey"},
        {"removing, .directory failing with EIO", ".directory", EIO, 0, remove, "kStatusCauseReadFailedKey"},
        {"removing, .hidden ending after 4 bytes", ".hidden", 0, 4, remove, "kStatusCauseReadFailedKey"},
        // The picture's beginning reads as a picture's; its reads fail past 100,000 bytes.
        {"artwork, the picture failing with EIO", "cover.bmp", EIO, 100000, artwork, "kStatusCauseReadFailedKey"},
        {"artwork, the picture failing with ENODATA", "cover.bmp", ENODATA, 100000, artwork,
         "kStatusCauseReadFailedKey"},
        {"artwork, the picture ending early", "cover.bmp", 0, 100000, artwork, "kStatusCauseReadFailedKey"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A numbered folder per row, so no row meets the files or the mount point of an earlier
        // one.
        const std::filesystem::path here = folder_.file(QStringLiteral("Disk%1/x").arg(n++)).chopped(2).toStdString();
        const std::filesystem::path mountPoint = passthroughfs::MakeMountFolders(here);
        // The same files under two paths: backing is the real folder, where they are prepared and
        // compared, and mounted is the view on which reads fail. Checking through the mount would
        // run into the planned failures.
        const QString backing = Q(here / "root"), mounted = Q(mountPoint);
        ASSERT_TRUE(MakeTrack(backing + QStringLiteral("/1.mp3")));
        MakeImage(backing + QStringLiteral("/cover.jpg"), 20, 20, Qt::red);
        if (c.action == artwork) {
            // The folder's first picture, larger than where its reads fail; it loads whole from the
            // disk that reads.
            const QString picture = MakeImage(backing + QStringLiteral("/cover.bmp"), 200, 200, Qt::blue, "BMP");
            // BMP stores its pixels uncompressed, so 200 by 200 at three bytes or more each takes
            // at least 120,000 bytes and reaches past the 100,000 where reads begin to fail. The
            // name sorts before cover.jpg, which makes it the folder's first picture.
            ASSERT_GT(QFileInfo(picture).size(), c.from);
            ASSERT_FALSE(QImage(picture).isNull());
        }
        if (c.action == remove) {
            // Has to come before the loop below, because setting the icon writes .directory and
            // .hidden itself. The loop then puts the user's text in their place, while the icon
            // file, the PNG and the flag stay for the removal to find.
            ASSERT_EQ(SetIcon(backing + QStringLiteral("/cover.jpg"), backing, true), noErr);
        }
        for (const auto& [name, bytes] : {std::pair{".directory", directory}, std::pair{".hidden", hidden}}) {
            QFile file(backing + QLatin1Char('/') + QLatin1String(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        }
        // Covers each file in the folder and not just the one that fails, since a tool that stops
        // halfway could have changed another one first.
        std::map<QString, QByteArray> before;
        for (const QString& name : Listing(backing))
            before[name] = FileBytes(backing + QLatin1Char('/') + name);

        passthroughfs::Options options = passthroughfs::Options::FailingOrEndingReadsPast(c.error, c.from);
        // Limits the failure to the one file of the row. If the song's own reads failed too, the
        // test could not tell which failure stopped it.
        options.failing = [file = std::string(c.file)](const std::string& name) { return name == file; };
        passthroughfs::PassThroughMount mount(here / "root", mountPoint, options);
        if (!mount.mounted())
            GTEST_SKIP() << "no FUSE mount here (libfuse 3 and a usable /dev/fuse are needed)";
        // The file catalogue sees this mount among the others that were there (other programs'
        // pass-throughs come and go, and one gone may have had this one's device number).
        const QString table = Q(here / "mountinfo");
        {
            QFile source(QStringLiteral("/proc/self/mountinfo")), copy(table);
            ASSERT_TRUE(source.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly));
            // Keeps the lines of other file systems and, of the FUSE ones, just this mount. The
            // blanks around the path make it match as a whole field and not as the beginning of a
            // longer path.
            for (const QByteArray& line : source.readAll().split('\n'))
                if (!line.contains(" - fuse ") || line.contains(' ' + mounted.toUtf8() + ' '))
                    copy.write(line + '\n');
        }
        // The catalogue must read this table before the run looks at the mounted folder, and the
        // call at the end of the loop puts the usual source back for the next row.
        FSCatalogSetMountTableSourceForTesting(table.toUtf8().constData(), nullptr);

        auto p = prefs(mounted);
        if (c.action == artwork)
            p->setAddArtworkToFilesInFolderFromFirstImageFile(true);
        else
            p->setFolderChangeCustomIcon(true, c.action, false);
        EventLogCapture log;
        ToolRun result;
        ASSERT_TRUE(run(p, &result));
        // The folder has one song, so a failure of its folder file or picture counts once, on that
        // song.
        EXPECT_EQ(result.errors, 1);
        EXPECT_FALSE(result.processedPaths.contains(mounted + QStringLiteral("/1.mp3")));
        // The EPERM sentence has a place for the system's message, filled here as the log fills
        // it; the others are used as they are.
        const QString sentence = c.error == EPERM
                                     ? LocalizedString(c.cause).arg(QString::fromLocal8Bit(strerror(EPERM)))
                                     : LocalizedString(c.cause);
        const QString file = mounted + QLatin1Char('/') + QLatin1String(c.file);
        if (c.action == artwork) {
            // The song's failure names the picture.
            EXPECT_TRUE(log.contains(QStringLiteral("Why %1/1.mp3 failed: Its folder's first picture '%2' could not "
                                                    "be read: %3")
                                         .arg(mounted, file, sentence)))
                << log.text();
            EXPECT_EQ(result.finalStatus, kReadErr);
        } else {
            EXPECT_TRUE(log.contains(file + QStringLiteral("': ") + sentence)) << log.text();
        }
        // Collects the names in the map's order, which is that of Listing, so the comparison after
        // the loop also catches a file that was added, such as a half-written copy.
        QStringList names;
        for (const auto& [name, bytes] : before) {
            names << name;
            EXPECT_EQ(FileBytes(backing + QLatin1Char('/') + name), bytes) << name.toStdString();
        }
        EXPECT_EQ(Listing(backing), names);
        FSCatalogSetMountTableSourceForTesting(nullptr, nullptr);
    }
}

// If the search for an image were repeated for each song, 200 songs would cost up to 200 * 200 =
// 40,000 probes. The result for a folder has to be remembered, also when nothing was found.
TEST_F(FoldersAndIconsTest, EachEntryOfAFolderWithoutImagesIsProbedOnce)
{
    const QString dir = folder_.file(QStringLiteral("Many/x")).chopped(2);
    // Three digits with leading zeros, 000 to 199, keep name order and number order the same.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(MakeTrack(dir + QStringLiteral("/%1.mp3").arg(i, 3, 10, QLatin1Char('0'))));
    auto p = prefs(dir);
    // Both options have a use for the folder's image, so together they show that one search serves
    // both.
    p->setCreateSeparateImageFileForMediaFiles(true, true);
    p->setAddArtworkToFilesInFolderFromFirstImageFile(true);
    QMap<QString, int> probes;
    ToolRun result;
    // A path not seen before starts at 0 in the map, so the count after the run is the number of
    // probes of that path.
    ASSERT_TRUE(run(p, &result, [&](const QString& path) { ++probes[path]; }));
    EXPECT_EQ(result.errors, 0);
    EXPECT_EQ(probes.size(), 200);
    for (auto it = probes.cbegin(); it != probes.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key();
}

// The icon is tried for the folder, but the failure must reach the second song as well, which
// would otherwise look like a success.
TEST_F(FoldersAndIconsTest, AFolderIconThatDoesNotFitIsReportedForEachFile)
{
    const QString dir = folder_.file(QStringLiteral("Full/x")).chopped(2);
    ASSERT_TRUE(MakeTrack(dir + QStringLiteral("/1.mp3")));
    ASSERT_TRUE(MakeTrack(dir + QStringLiteral("/2.mp3")));
    MakeImage(dir + QStringLiteral("/art.png"), 40, 40, Qt::red, "PNG");
    const QStringList before = Listing(dir);
    // Eight bytes beyond an empty fork hold no icon family, so every size is refused and the disk
    // counts as full.
    SetCustomIconResourceForkLimit(kResourceForkEmptySize + 8);
    auto p = prefs(dir);
    p->setFolderChangeCustomIcon(true, MediaFileToolFoldersAndIcons::kIconActionFromFirstImageFile, false);
    EventLogCapture log;
    ToolRun result;
    ASSERT_TRUE(run(p, &result));
    // Taken before the run and compared after it: a refused icon leaves no file behind in the
    // folder.
    EXPECT_EQ(Listing(dir), before);
    for (const char* name : {"/1.mp3", "/2.mp3"})
        EXPECT_TRUE(log.contains(ErrorEntry(QStringLiteral("MediaFileToolFoldersAndIcons"),
                                            GetErrorString(dskFulErr, nullptr, 0), dir + QLatin1String(name))))
            << name;
}
