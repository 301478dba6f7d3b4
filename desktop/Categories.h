// Small helpers on Qt classes: string lookup in lists, the selection of a line edit, pop-ups
// (non-editable QComboBox) by tag (the item's Qt::UserRole data) and random numbers.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstdint>
#include <utility>

class QComboBox;
class QLineEdit;

class NSArrayExtensions
{
  public:
    // The first index whose element equals the string (case-sensitive); -1 when none.
    static int getIndexOfStringObject(const QVariantList& array, const QString& string);
    static int getIndexOfStringObject(const QStringList& array, const QString& string);
};

// An editable line edit is its own editor; a read-only one is never being edited.
class NSTextFieldExtensions
{
  public:
    // (location, length) of the selection, the cursor with length 0 when nothing is selected;
    // (0, 0) for a field that is not being edited.
    static std::pair<int, int> getSelectedRange(const QLineEdit* field);
    // Replaces the selected characters (or inserts at the cursor) and returns the length of the
    // replaced range; 0 and no change for a field that is not being edited.
    static int replaceSelectionWithString(QLineEdit* field, const QString& string);
};

class NSPopUpButtonExtensions
{
  public:
    static bool selectItemWithTag(QComboBox* popUp, int tag); // false, no change, when none has it
    static int tagOfSelectedItem(const QComboBox* popUp);     // -1 when nothing is selected
    static int removeItemWithTag(QComboBox* popUp, int tag);  // the former index; -1 when none
    static void setTagOfItem(QComboBox* popUp, int index, int tag);
};

// One generator for the process, seeded once.
class NSNumberExtensions
{
  public:
    static uint32_t randomNumber();
    // A number in [from, to]; `from` when from > to.
    static int randomNumberInRangeFrom(uint16_t from, uint16_t to);
};
