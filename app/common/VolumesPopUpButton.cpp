/*
 * Lists the mounted volumes in a combo box, each with its title as text and its mount point as
 * item data. The constructor fills the list once; a later mount shows only after another
 * populateWithVolumes. Choosing and reading back both go by the path.
 */
#include "app/common/VolumesPopUpButton.h"

#include "engine/NativePaths.h"
#include "utility/plat/Files.h"

#include <QFileInfo>

VolumesPopUpButton::VolumesPopUpButton(QWidget* parent) : QComboBox(parent) { populateWithVolumes(); }

QList<QPair<QString, QString>> VolumesPopUpButton::mountedVolumes()
{
    QList<QPair<QString, QString>> volumes;
    // Volume indexes start at 1, and the first error ends the list. A volume without a usable
    // folder is only skipped, so later ones still appear.
    for (ItemCount index = 1;; ++index) {
        FSVolumeRefNum volume = 0;
        HFSUniStr255 name{};
        if (FSGetVolumeInfo(0, index, &volume, 0, nullptr, &name, nullptr) != noErr)
            break;
        char mountPoint[4096] = {};
        if (FSGetVolumeMountPoint(volume, mountPoint, sizeof mountPoint) != noErr)
            continue;
        const QString path = PathFromNativeBytes(QByteArray(mountPoint));
        if (!PathIsFolder(path))
            continue;
        // In the catalogue's names ':' stands for '/'.
        QString title = QString::fromUtf16(reinterpret_cast<const char16_t*>(name.unicode), name.length);
        title.replace(QLatin1Char(':'), QLatin1Char('/'));
        volumes.append({title, path});
    }
    return volumes;
}

void VolumesPopUpButton::populateWithVolumes()
{
    const QList<QPair<QString, QString>> volumes = mountedVolumes();
    // Clearing loses the selection and the empty item becomes current, so a caller must select its
    // volume again.
    clear();
    addItem(QString(), QString());
    for (const auto& [title, path] : volumes)
        addItem(title, path);
}

QString VolumesPopUpButton::getFullPathOfCurrentItem() const
{
    if (currentIndex() < 0 || currentText().isEmpty())
        return QString();
    return currentData().toString();
}

void VolumesPopUpButton::selectVolumeAtFullPath(const QString& path)
{
    if (path.isNull())
        return;
    // The whole path must match: a trailing slash on one side finds nothing.
    const int index = findData(path);
    if (index >= 0)
        setCurrentIndex(index);
}
