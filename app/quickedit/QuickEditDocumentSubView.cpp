#include "app/quickedit/QuickEditDocumentSubView.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHash>

namespace
{
QHash<QString, QuickEditPanelRegistry::Factory>& Factories()
{
    static QHash<QString, QuickEditPanelRegistry::Factory> factories;
    return factories;
}
} // namespace

QuickEditDocumentSubView::QuickEditDocumentSubView(QWidget* parent) : QWidget(parent) {}

QuickEditDocumentSubView::~QuickEditDocumentSubView() = default;

QString QuickEditDocumentSubView::getStringRepresentationOfMediaFileData(MediaFileWrapper*)
{
    return {};
}

QComboBox* QuickEditDocumentSubView::popupButtonIDv1() const
{
    return findChild<QComboBox*>(QStringLiteral("popupButtonIDv1"));
}

QComboBox* QuickEditDocumentSubView::popupButtonIDv2() const
{
    return findChild<QComboBox*>(QStringLiteral("popupButtonIDv2"));
}

QGroupBox* QuickEditDocumentSubView::groupBoxComments() const
{
    return findChild<QGroupBox*>(QStringLiteral("groupBoxComments"));
}

QGroupBox* QuickEditDocumentSubView::groupBoxDetails() const
{
    return findChild<QGroupBox*>(QStringLiteral("groupBoxDetails"));
}

void QuickEditPanelRegistry::registerPanel(const QString& className, Factory factory)
{
    if (factory)
        Factories().insert(className, std::move(factory));
    else
        Factories().remove(className);
}

QuickEditDocumentSubView* QuickEditPanelRegistry::makePanel(const QString& className)
{
    const auto it = Factories().constFind(className);
    return it == Factories().constEnd() ? nullptr : (*it)();
}

void QuickEditPanelRegistry::removeAllPanels()
{
    Factories().clear();
}
