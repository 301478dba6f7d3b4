// The system beep and the system log of the desktop programs.
#pragma once

#include <QString>

// Rings the bell (QApplication::beep) and counts the beep, so that tests can see it.
void Beep();
// How many times Beep() ran in this process.
int BeepCount();

// Writes a line to the system log (qWarning).
void SystemLog(const QString& message);
