/*
 * Finds strings in lists, reads and replaces the selection of line edits, handles pop-up items by
 * tag and draws random numbers. The pop-up functions that look up a tag share one search, so with
 * duplicate tags the first item wins. The random functions share one generator behind a mutex.
 */
#include "desktop/Categories.h"

#include <QComboBox>
#include <QLineEdit>

#include <chrono>
#include <mutex>
#include <random>

int NSArrayExtensions::getIndexOfStringObject(const QVariantList& array, const QString& string)
{
    for (int i = 0; i < array.size(); ++i) {
        // The type must be QString too: a number 5 converts to "5" but does not match.
        const QVariant& item = array.at(i);
        if (item.metaType().id() == QMetaType::QString && item.toString() == string)
            return i;
    }
    return -1;
}

int NSArrayExtensions::getIndexOfStringObject(const QStringList& array, const QString& string)
{
    return int(array.indexOf(string));
}

std::pair<int, int> NSTextFieldExtensions::getSelectedRange(const QLineEdit* field)
{
    if (!field || field->isReadOnly())
        return {0, 0};
    // selectionStart() is -1 without a selection, hence the separate cursor case below.
    if (field->hasSelectedText())
        return {field->selectionStart(), int(field->selectedText().size())};
    return {field->cursorPosition(), 0};
}

int NSTextFieldExtensions::replaceSelectionWithString(QLineEdit* field, const QString& string)
{
    if (!field || field->isReadOnly())
        return 0;
    // Read before insert(), which deletes the selected text and leaves no selection to measure.
    const int replaced = getSelectedRange(field).second;
    field->insert(string);
    return replaced;
}

namespace
{

int IndexOfTag(const QComboBox* popUp, int tag)
{
    if (!popUp)
        return -1;
    for (int i = 0; i < popUp->count(); ++i) {
        const QVariant data = popUp->itemData(i, Qt::UserRole);
        // An item without data would convert to 0 and pass for tag 0, so validity is checked
        // first.
        if (data.isValid() && data.toInt() == tag)
            return i;
    }
    return -1;
}

} // namespace

bool NSPopUpButtonExtensions::selectItemWithTag(QComboBox* popUp, int tag)
{
    const int index = IndexOfTag(popUp, tag);
    if (index < 0)
        return false;
    popUp->setCurrentIndex(index);
    return true;
}

int NSPopUpButtonExtensions::tagOfSelectedItem(const QComboBox* popUp)
{
    if (!popUp || popUp->currentIndex() < 0)
        return -1;
    return popUp->itemData(popUp->currentIndex(), Qt::UserRole).toInt();
}

int NSPopUpButtonExtensions::removeItemWithTag(QComboBox* popUp, int tag)
{
    const int index = IndexOfTag(popUp, tag);
    if (index >= 0)
        popUp->removeItem(index);
    return index;
}

void NSPopUpButtonExtensions::setTagOfItem(QComboBox* popUp, int index, int tag)
{
    if (popUp && index >= 0 && index < popUp->count())
        popUp->setItemData(index, tag, Qt::UserRole);
}

namespace
{

// Seeded once, so that two numbers asked for within one second still differ.
std::mt19937& Generator(std::unique_lock<std::mutex>& lock)
{
    static std::mutex mutex;
    static std::mt19937 generator([] {
        std::random_device device;
        std::seed_seq seed{device(), device(),
                           static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
        return std::mt19937(seed);
    }());
    // The lock goes out to the caller, which must hold it while it uses the returned reference.
    lock = std::unique_lock<std::mutex>(mutex);
    return generator;
}

} // namespace

uint32_t NSNumberExtensions::randomNumber()
{
    std::unique_lock<std::mutex> lock;
    return Generator(lock)();
}

int NSNumberExtensions::randomNumberInRangeFrom(uint16_t from, uint16_t to)
{
    // The distribution requires from <= to. Both ends can come up: 3 to 5 gives 3, 4 or 5.
    if (from > to)
        return from;
    std::unique_lock<std::mutex> lock;
    std::uniform_int_distribution<int> range(from, to);
    return range(Generator(lock));
}
