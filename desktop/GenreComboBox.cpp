/*
 * Fills an editable combo box from its data source and sets up inline completion.
 */
#include "desktop/GenreComboBox.h"

#include <QCompleter>

GenreComboBox::GenreComboBox(QWidget* parent, bool withCustomGenres)
    : QComboBox(parent), dataSource_(std::make_unique<GenreComboBoxDataSource>(withCustomGenres))
{
    setEditable(true);
    setMaxVisibleItems(10);
    setInsertPolicy(QComboBox::NoInsert);
    addItems(dataSource_->items());
    // Adding items to an empty box selects the first, so the selection is cleared afterwards.
    setCurrentIndex(-1);
    if (QCompleter* completer = this->completer()) {
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        completer->setCompletionMode(QCompleter::InlineCompletion);
        completer->setModelSorting(QCompleter::UnsortedModel);
    }
}
