// The openers: every window of the application is opened through these plain functions, by the
// menu (CreateWindowForTag), the launch sequence, the Dashboard and tool bar (by name and by
// drop), the quick tour and the other windows. Each makes a new controller through
// WindowFactories (the Preferences window and the About box excepted: one of each), shows it and
// hands it what it was given; the controller keeps itself alive until its window closes.
//
// A null QString is "no path"; std::nullopt is "no list" (an empty list is a list). Each opener
// returns the new controller, or null when it could not be made (nothing else happens then).
#pragma once

#include "desktop/WindowController.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

using WindowControllerPtr = std::shared_ptr<WindowController>;
using PathList = std::optional<QStringList>;

// The tool windows: made, shown, then given the source folder when it is not null.
WindowControllerPtr OpenAlbumRolodexWindow(QObject* sender, const QString& sourceFolder);
WindowControllerPtr OpenArtworkFoldersIconsAndMoreWindow(QObject* sender, const QString& sourceFolder);
WindowControllerPtr OpenCatalogCreatorWindow(QObject* sender, const QString& sourceFolder);
WindowControllerPtr OpenDataMoverWindow(QObject* sender, const QString& sourceFolder);
WindowControllerPtr OpenDataImportExportWindow(QObject* sender, const QString& sourceFolder);
WindowControllerPtr OpenDataChangerWindow(QObject* sender, const QString& sourceFolder);
WindowControllerPtr OpenConvertFilenamesToDataWindow(QObject* sender, const QString& sourceFolder);
WindowControllerPtr OpenOrganizerWindow(QObject* sender, const QString& sourceFolder);
WindowControllerPtr OpenDuplicateFinderWindow(QObject* sender, const QString& sourceFolder);
WindowControllerPtr OpenFileRenamerWindow(QObject* sender, const QString& sourceFolder);
WindowControllerPtr OpenFinderWindow(QObject* sender, const QString& sourceFolder);
WindowControllerPtr OpenFindAndReplaceWindow(QObject* sender, const QString& sourceFolder);
// Loads the window before showing it.
WindowControllerPtr OpenTrackNumbererWindow(QObject* sender, const QString& sourceFolder);
WindowControllerPtr OpenDataRemoverWindow(QObject* sender, const QString& sourceFolder);
WindowControllerPtr OpenToolChainWindow(QObject* sender, const QString& sourceFolder);
WindowControllerPtr OpenMusicConverterWindow(QObject* sender, const QString& sourceFolder);

// The media list window; a list is processed (no source path, duplicates allowed).
WindowControllerPtr OpenMediaListWindow(QObject* sender, const PathList& paths);
// The artwork search: target folder and search text when not null, the search type only when
// it is 0 to 3 (-1 keeps the window's own choice).
WindowControllerPtr OpenArtworkSearchWindow(QObject* sender, const QString& targetFolder, const QString& searchText,
                                            int searchType);
WindowControllerPtr OpenPlayerWindow(QObject* sender, const PathList& paths);
// Plays the path (added to the list) when it is not null.
WindowControllerPtr PlayFileInPlayerWindow(QObject* sender, const QString& path);
WindowControllerPtr OpenMDIWindow(QObject* sender);
// Loads the window, adds the files, shows it, then opens the drawers as asked.
WindowControllerPtr OpenMultipleFileQuickEditWindow(QObject* sender, const PathList& paths, bool openArtworkDrawer,
                                                    bool openLyricsDrawer);
// Loads the window and hands it the files, an empty list when none.
WindowControllerPtr OpenFreeDBQueryWindow(QObject* sender, const PathList& paths);
WindowControllerPtr OpenDashboardWindow(QObject* sender, bool center);
WindowControllerPtr OpenToolbarWindow(QObject* sender);
WindowControllerPtr OpenQuickTourWindow(QObject* sender, bool center);
// The one Preferences window.
WindowControllerPtr OpenPreferencesWindow(QObject* sender);

// The window of a Dashboard or tool-bar button title (exact, case-sensitive), with dropped paths
// or none: most windows get the first path as their source, the media list, player,
// multi-file Quick Edit and CD-database tagger all of them. A name not in the table opens
// nothing.
void OpenToolWindowByName(const QString& name, QObject* sender, const PathList& paths);
// The window class OpenToolWindowByName makes for a name; null for "QuickEdit", "AboutBox" and
// unknown names.
QString WindowClassForToolName(const QString& name);

// Opens the file as a Quick Edit document (or brings its open document forward); without a path a
// new, untitled document. Returns the document, null when none was opened.
QObject* OpenFilesInQuickEdit(QObject* sender, const QString& path);
// Opens the user guide; when it is missing, a warning in the event log.
void OpenHelpFile();

// The menu's window items: opens what the tag names (see the menu table); 0, 27, negative tags
// and tags from 30 open nothing.
void CreateWindowForTag(int tag, QObject* sender);
// Whether the window a tag opens can be made here (its window class is not a stub). Tags that open
// nothing answer true.
bool IsWindowTagAvailable(int tag);

// The user default of the multi-file Quick Edit's artwork drawer (2: open).
inline constexpr char kMultipleQuickEditArtworkDrawerStateKey[] = "kMultipleQuickEditArtworkDrawerStateKey";
