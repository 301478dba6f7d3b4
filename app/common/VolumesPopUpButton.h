// A pop-up of the mounted volumes ("/" first, pseudo file systems left out), headed by an
// empty item, for choosing the volume of the temporary files. Items are titled with the
// volume's name and stand for its mount point.
#pragma once

#include <QComboBox>

class VolumesPopUpButton : public QComboBox
{
    Q_OBJECT
  public:
    explicit VolumesPopUpButton(QWidget* parent = nullptr);

    // Rebuilds the items from the volumes mounted now.
    void populateWithVolumes();
    // The volumes mounted now, in the catalogue's order: each one's title and mount point.
    static QList<QPair<QString, QString>> mountedVolumes();
    // The chosen volume's mount point; null for the empty item.
    QString getFullPathOfCurrentItem() const;
    // Selects the volume mounted at the path; nothing for a null path or one not listed.
    void selectVolumeAtFullPath(const QString& path);
};
