/*
 * Takes a widget out of its parent and puts it back later. Hiding records the parent and layout
 * place in one shared list before detaching the widget, because both are lost afterwards; showing
 * takes the newest record out and restores from it. The records hold guarded pointers, so a parent
 * destroyed meanwhile reads as null.
 */
#include "desktop/HiddenViewRepository.h"

#include <QBoxLayout>

NSViewRecord::NSViewRecord(QWidget* view) : view_(view), superview_(view ? view->parentWidget() : nullptr)
{
    if (superview_ && superview_->layout())
        layoutIndex_ = superview_->layout()->indexOf(view);
}

NSHiddenViewRepository& NSHiddenViewRepository::sharedHiddenViewRepository()
{
    static NSHiddenViewRepository repository;
    return repository;
}

void NSHiddenViewRepository::addRecordForView(QWidget* view) { hiddenViewRecords_.append(NSViewRecord(view)); }

bool NSHiddenViewRepository::deleteRecordForView(QWidget* view, NSViewRecord* record)
{
    for (qsizetype i = hiddenViewRecords_.size() - 1; i >= 0; --i) {
        if (hiddenViewRecords_[i].view() == view) {
            if (record)
                *record = hiddenViewRecords_[i];
            hiddenViewRecords_.removeAt(i);
            return true;
        }
    }
    return false;
}

void HideView(QWidget* view)
{
    if (!view || !view->parentWidget())
        return;
    NSHiddenViewRepository::sharedHiddenViewRepository().addRecordForView(view);
    view->hide();
    view->setParent(nullptr);
}

void ShowView(QWidget* view)
{
    if (!view || view->parentWidget())
        return;
    NSViewRecord record(nullptr);
    // The record is used up even when the old parent is gone; the view then stays hidden.
    if (!NSHiddenViewRepository::sharedHiddenViewRepository().deleteRecordForView(view, &record) ||
        !record.superview())
        return;
    QWidget* superview = record.superview();
    view->setParent(superview);
    // The box may have shrunk since: index 3 with two items left inserts at 2.
    if (auto* box = qobject_cast<QBoxLayout*>(superview->layout()); box && record.layoutIndex() >= 0)
        box->insertWidget(std::min(record.layoutIndex(), static_cast<int>(box->count())), view);
    view->raise();
    view->show();
}
