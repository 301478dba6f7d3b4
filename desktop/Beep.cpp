/*
 * Counts each beep before trying to ring, so the count also grows in a process without a
 * QApplication.
 */
#include "desktop/Beep.h"

#include <QApplication>
#include <QtGlobal>

#include <atomic>

namespace
{
std::atomic<int> gBeepCount{0};
}

void Beep()
{
    ++gBeepCount;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}

int BeepCount() { return gBeepCount.load(); }

void SystemLog(const QString& message) { qWarning("%s", qUtf8Printable(message)); }
