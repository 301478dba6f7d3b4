// An editable genre combo box showing 10 items at a time, filled from its own
// GenreComboBoxDataSource and completing typed text against it.
#pragma once

#include "desktop/GenreComboBoxDataSource.h"

#include <QComboBox>

#include <memory>

class GenreComboBox : public QComboBox
{
    Q_OBJECT
  public:
    explicit GenreComboBox(QWidget* parent = nullptr, bool withCustomGenres = true);
    const GenreComboBoxDataSource& dataSource() const { return *dataSource_; }

  private:
    std::unique_ptr<GenreComboBoxDataSource> dataSource_;
};
