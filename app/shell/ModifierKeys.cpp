/*
 * Answers whether Alt is held from the replacement query when one is set, otherwise from the
 * keyboard state asked at that moment.
 */
#include "app/shell/ModifierKeys.h"

#include <QGuiApplication>

namespace
{

std::function<bool()>& OptionKeyQuery()
{
    static std::function<bool()> query;
    return query;
}

} // namespace

bool IsOptionKeyDown()
{
    if (OptionKeyQuery())
        return OptionKeyQuery()();
    return (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier) != 0;
}

void SetOptionKeyQueryForTesting(std::function<bool()> query) { OptionKeyQuery() = std::move(query); }
