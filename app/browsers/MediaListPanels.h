// The two panels of the media list window: the inspector (labelled fields for the selected row's
// file, each written into the file when its editing ends) and the quick-change sheet (one text for
// one field of every selected file). They hold the controls only; the window controller loads and
// writes them.
#pragma once

#include <QDialog>
#include <QList>
#include <QWidget>

#include <functional>

#include "tags/MediaFile.h"

class GenreComboBox;
class ImageView;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class MediaListInspector : public QWidget
{
    Q_OBJECT
  public:
    explicit MediaListInspector(QWidget* parent);

    // The text controls (fields and the genre box's line edit go by their data ID property "tag").
    QLineEdit* field(MediaFileDataID dataID) const;
    QList<QLineEdit*> fields() const { return fields_; }
    GenreComboBox* genre() const { return genre_; }
    QCheckBox* compilation() const { return compilation_; }
    ImageView* imageView() const { return imageView_; }
    QPushButton* findArtwork() const { return findArtwork_; }
    QPushButton* updateArtwork() const { return updateArtwork_; }
    QPushButton* addArtwork() const { return addArtwork_; }
    QPushButton* clearArtwork() const { return clearArtwork_; }

    // Called with the control whose editing ended (a field, the genre box or the check box).
    void setEditingEnded(std::function<void(QObject* control)> handler) { editingEnded_ = std::move(handler); }

  private:
    QList<QLineEdit*> fields_;
    GenreComboBox* genre_ = nullptr;
    QCheckBox* compilation_ = nullptr;
    ImageView* imageView_ = nullptr;
    QPushButton* findArtwork_ = nullptr;
    QPushButton* updateArtwork_ = nullptr;
    QPushButton* addArtwork_ = nullptr;
    QPushButton* clearArtwork_ = nullptr;
    std::function<void(QObject*)> editingEnded_;
};

// The data ID a control stands for (its "tag" property); 0 for none.
MediaFileDataID InspectorControlTag(const QObject* control);

// The quick-change items: tag 10001.. and the column each names.
struct QuickChangeItem {
    int tag;
    const char* column;
    const char* titleKey;
};
const QList<QuickChangeItem>& QuickChangeItems();
// The column of a tag; empty for a tag that names no field.
QString QuickChangeColumnForTag(int tag);

class MediaListQuickChangeSheet : public QDialog
{
    Q_OBJECT
  public:
    explicit MediaListQuickChangeSheet(QWidget* parent);
    QComboBox* popUp() const { return popUp_; }
    QLineEdit* textField() const { return textField_; }
    QPushButton* changeButton() const { return change_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The tag of the chosen item.
    int selectedTag() const;

  private:
    QComboBox* popUp_ = nullptr;
    QLineEdit* textField_ = nullptr;
    QPushButton* change_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
