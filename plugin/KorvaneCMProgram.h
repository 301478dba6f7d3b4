// The program korvane-cm: it plays the file manager's part for the plug-in. `korvane-cm PATH…`
// makes an Apple-event list of one alias per path, asks the factory for a Contextual Menu
// instance, looks up its menu interface, lets it examine the selection and, when it offers its
// command, runs that command and releases the instance. `korvane-cm --install-menus` installs
// the Nautilus script and the Thunar action for the user.
//
// Exit codes: 0 success (also when nothing is offered, as for a folder, and when the user
// cancelled before any OK failed); 1 a failure (the user was told in a message; the status's name
// also goes to standard error), also when the user cancelled after a failed OK; 2 no path (usage).
#pragma once

#include "utility/plat/AppleEvents.h"
#include "utility/plat/Status.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

inline constexpr const char* kKorvaneCMInstallMenusOption = "--install-menus";

// What the arguments (without the program's name) ask for. Only editing shows windows, so only
// it needs a display and a QApplication; the others run in a QCoreApplication.
enum class KorvaneCMCommand { kUsage, kInstallMenus, kEditPaths };
KorvaneCMCommand KorvaneCMCommandOf(const QStringList& arguments);

// The program's arguments (without its name) as the engine's paths carry them: by their bytes, so
// that a name that is not UTF-8 still names its own file.
QStringList KorvaneCMArguments(int argc, char* const* argv);

// Runs the program on its arguments (without the program's name) in the running application.
int KorvaneCMRun(const QStringList& arguments, QTextStream& errors);

// The selection as the file manager hands it over: a new list of one alias per path.
OSStatus KorvaneCMMakeSelection(const QStringList& paths, AEDescList* context);

// The file manager's part for a list of paths: 0, or the first failing status.
OSStatus KorvaneCMEditPaths(const QStringList& paths);

// The menu templates' folder: share/korvane beside the program's folder, else the folder the
// build made them in.
QString KorvaneCMMenuTemplateFolder();
// The program as it was started, for the entries that start it again: its first argument made
// absolute (a bare name looked up in PATH), so that an entry keeps naming the link it was started
// through; the running program's own file when that argument does not name it.
QString KorvaneCMProgramPath();
// Copies the Nautilus script into $XDG_DATA_HOME/nautilus/scripts (named by the menu title) and
// adds the Thunar action to $XDG_CONFIG_HOME/Thunar/uca.xml; an action of ours already there gets
// the command of the program now running, and the file's other actions stay as they are.
OSStatus KorvaneCMInstallMenus(QTextStream& errors);
