// Custom icons of files and folders, made from image files.
//
// A custom icon has two forms, written and removed together:
// - The classic form: an icon family, resource 'icns' -16455 without a name, in the resource fork
//   (utility/plat/Resources.h) of the file itself or, for a folder, of the invisible file
//   "Icon\r" inside it (Finder flag 0x4000); the item carries the Finder flag 0x0400 (has custom
//   icon). The family holds one PNG element: 'ic07' (128 x 128), the picture scaled to fit the
//   square, centred, transparent around. When the resource fork does not fit the file system's
//   attribute limit (dskFulErr), the family is written with 'icp5' (32 x 32), then 'icp4'
//   (16 x 16); when none fits, the answer is dskFulErr and nothing is changed.
// - For folders, the form Linux file managers show: "Icon=./.folder-icon.png" in the
//   [Desktop Entry] group of the folder's ".directory" (other groups and keys kept line for
//   line) with that 128 x 128 PNG beside it, and "Icon\r" listed in the folder's ".hidden".
// A file system without user attributes gets only the second form, which then decides the
// answer. Files written here go through a hidden temporary name and a rename.
//
// The functions change the process's current resource file while they run; they are called from
// one thread at a time.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>

#include "utility/plat/Files.h"
#include "utility/plat/Handles.h"
#include "utility/plat/Status.h"

class QImageReader;

// The resource of a custom icon.
inline constexpr uint32_t kIconFamilyType = 0x69636E73; // 'icns'
inline constexpr int16_t kCustomIconResource = -16455;
// The name of a folder's icon file, and of the freedesktop.org icon beside it.
inline constexpr char kFolderIconFileName[] = "Icon\r";
inline constexpr char kFolderIconImageName[] = ".folder-icon.png";

// The picture of the image the reader is open on, or a null image when the reader cannot give
// the image's size or the image draws to nothing. With `scale` the picture is scaled uniformly by
// `height` divided by the image's height (a 400 x 300 image gives 171 x 128 for 128); else it has
// the image's own size.
QImage DrawImageFileToPicture(QImageReader* importer, bool scale, float width, float height);

// The icon family of a picture: one PNG element of the given type and edge (the picture scaled to
// fit the square, centred, transparent around). Empty data when the picture is null or the PNG
// cannot be made.
QByteArray MakeIconFamily(const QImage& picture, uint32_t elementType, int edge);
// The square PNG of that element, as an image.
QImage MakeSquareIcon(const QImage& picture, int edge);

// Writes the family (stays the caller's) as the item's classic custom icon: the resource, the
// invisible "Icon\r" of a folder and the has-custom-icon flag. An item that has the resource
// keeps it without `overwrite` (0). Returns 0 or the failure of the catalogue read, of creating,
// opening, writing or closing the fork, or of the flags; a failure changes nothing.
OSStatus WriteCustomIconFamily(const FSSpec* spec, Handle iconFamily, Boolean overwrite);

// Gives the target (file or folder) a custom icon made from the image file. An item that has a
// custom icon (either form) keeps it without `overwrite` (0). fnfErr for a missing image,
// kUnsupportedErr for a file no image reader knows, 0 and nothing written for an image that
// draws to nothing; else 0 or the failure of writing (nothing is then changed).
OSStatus SetCustomIconFromImageFile(const FSSpec* imageSpec, const FSSpec* targetSpec, Boolean overwrite);

// Takes the custom icon away: for a folder both forms (an "Icon=" naming another image stays;
// ".directory" and ".hidden" go when nothing else is left in them), fnfErr when it has neither;
// for a file its resource (a file without resource fork is given an empty one) and the flag.
OSStatus RemoveCustomIcon(const FSSpec* spec);

// Whether the item has a custom icon in either form.
bool HasCustomIcon(const FSSpec* spec);

// The largest resource fork the icon writer accepts, beside the file system's own limit (tests
// inject a small one); 0 for none.
void SetCustomIconResourceForkLimit(int64_t bytes);

// Writes the bytes to the path through a hidden temporary name in the same folder and a rename,
// replacing an existing file (mode 0666 less the umask). 0 or the errno-based status.
OSStatus WriteFileThroughTemporaryName(const QString& path, const QByteArray& bytes);
