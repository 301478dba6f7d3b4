// The music player bridge of the desktop programs: one function per player operation. The
// player is an MPRIS2 player on the session bus (org.mpris.MediaPlayer2.*), reached through the
// D-Bus client of utility/plat.
//
// The player in use is the bus name stored under kMPRISPlayerNameKey when it is on the bus, else
// the first (by name) MPRIS2 player that is playing, else the first one; with none, the player
// does not run. Every function except the six player commands returns nothing (null, 0, false)
// when no player runs, and starts none. The commands go to the kMPRISPlayerNameKey name when one is
// stored (the bus starts that player when it can), else to the player in use, and answer
// procNotFound when there is neither.
//
// MPRIS2 has no ratings to set and no library database: setting the rating does nothing, the
// library track cache is built empty, and a refresh request finds no track to refresh.
#pragma once

#include "utility/plat/Status.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

inline constexpr char kMPRISPlayerNameKey[] = "kMPRISPlayerNameKey";

// Whether a player is on the session bus.
bool ITunesIsRunning();

// The current track's artwork: 512 zero bytes, then the bytes of the player's art file (a local
// regular file of at most 16 MiB) or else the artwork stored in the track's file. Null for none.
QByteArray ITunesCopyCurrentTrackArtworkData();
// The current track's texts (artists and genres joined by ", "); null for none or empty.
QString ITunesCopyCurrentTrackName();
QString ITunesCopyCurrentTrackArtist();
QString ITunesCopyCurrentTrackAlbum();
QString ITunesCopyCurrentTrackGenre();
// The path of the current track's file; null unless the player names a file:// URL.
QString ITunesCopyCurrentTrackLocation();
// The current track's rating, 0-100.
int32_t ITunesGetCurrentTrackRating();
// Not available: does nothing.
void ITunesSetCurrentTrackRating(int32_t rating);
// Whether the player is playing.
bool ITunesIsPlaying();

// The player commands: the call's status.
OSStatus ITunesStop();
OSStatus ITunesPlayPause();
OSStatus ITunesPause();
OSStatus ITunesPlay();
OSStatus ITunesNextTrack();
OSStatus ITunesPreviousTrack();

// Plays the first track of the player's track list whose title equals `name` ignoring case:
// errAEEventNotHandled when the player keeps no track list, kNoSuchTrackErr when none matches,
// 0 when no player runs.
inline constexpr OSStatus kNoSuchTrackErr = -1728;
OSStatus ITunesPlayTrackNamed(const QString& name);
// The titles, in list order, of the tracks of the player's track list that share the current
// track's album and artist (ignoring case); empty without a track list.
QStringList ITunesCopyCurrentAlbumTrackNames();

// The library track cache: built empty (no library database); force rebuilds it.
void ITunesBuildLibraryTrackCache(bool force);
bool ITunesLibraryTrackCacheIsBuilt();
// The player side of a refresh after a save: looks the path up in the track cache (building it
// first) and asks for nothing when it is not there, which is always.
void ITunesRefreshTrackInPlayer(const char* path);

// Installs the bridge's refresh into the engine (ITunesRefreshTrackAtPath), so that saves made
// with the refresh option reach it. Programs call it once at start.
void ITunesBridgeInstall();
