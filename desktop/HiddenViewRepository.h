// Hiding a view by taking it out of its parent, and showing it again in the same parent (at
// the same place of the parent's box layout, when it had one).
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class NSViewRecord
{
  public:
    explicit NSViewRecord(QWidget* view);
    QWidget* view() const { return view_; }
    QWidget* superview() const { return superview_; }
    int layoutIndex() const { return layoutIndex_; }

  private:
    QPointer<QWidget> view_;
    QPointer<QWidget> superview_;
    int layoutIndex_ = -1;
};

class NSHiddenViewRepository
{
  public:
    static NSHiddenViewRepository& sharedHiddenViewRepository();
    void addRecordForView(QWidget* view);
    // Takes the newest record of the view out; false when there is none.
    bool deleteRecordForView(QWidget* view, NSViewRecord* record);

  private:
    QList<NSViewRecord> hiddenViewRecords_;
};

// Nothing when the view has no parent.
void HideView(QWidget* view);
// Nothing when the view has a parent or was never hidden.
void ShowView(QWidget* view);
