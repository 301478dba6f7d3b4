// What the desktop programs tell of their settings file (the standard user-defaults store's file)
// when the store did not use it: one found but not read, which the store leaves as it is, or one
// that holds no settings, which the store keeps under another name (UserDefaults::FileFound).
#pragma once

#include <QString>

class UserDefaults;

// The message that names the store's file and says why its settings are not used and where they
// stay, in the program's string table; empty where the file was read or there was none.
QString SettingsFileProblemText(const UserDefaults& store);

// Shows the standard store's SettingsFileProblemText, where it has one, as a warning through the
// shared Prompter. The programs call it once, as they finish launching.
void TellSettingsFileProblem();

// Whether the standard store's file is there but could not be read: the user's settings are
// unknown this session, so what a setting may have turned off (a first-run tour, an automatic
// update check) is not done from the defaults.
bool SettingsFileUnread();
