/*
 * Turns player questions and commands into D-Bus calls to an MPRIS2 player. Queries first pick the
 * player through CurrentPlayer, then read a property from it and take single entries out of the
 * metadata dictionary; nothing about the player is kept between calls, so each query asks the bus
 * again. Commands take the stored player name first and may start that player, which queries do
 * not. The library cache is the only shared state here and is guarded by its own mutex.
 */
#include "desktop/ITunesBridge.h"

#include "engine/ITunesRefresh.h"
#include "engine/MediaFileWrapper.h"
#include "engine/NativePaths.h"
#include "engine/SmallFiles.h"
#include "engine/UserDefaults.h"
#include "utility/plat/DBus.h"

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using korvane::DBusCallMethod;
using korvane::DBusCallOptions;
using korvane::DBusNameHasOwner;
using korvane::DBusValue;

namespace {

constexpr char kPlayerPrefix[] = "org.mpris.MediaPlayer2.";
constexpr char kPlayerPath[] = "/org/mpris/MediaPlayer2";
constexpr char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";
constexpr char kTrackListInterface[] = "org.mpris.MediaPlayer2.TrackList";
constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";
constexpr int kArtworkHeaderSize = 512;
constexpr qint64 kMaxArtFileSize = 16 * 1024 * 1024;

// A player that hangs must not hang the window that asks it.
DBusCallOptions QueryOptions()
{
    DBusCallOptions options;
    // The limit holds for one call; picking a player may make several in turn, each with its own
    // two seconds.
    options.timeoutMilliseconds = 2000;
    options.autoStart = false;
    return options;
}

std::string PreferredPlayerName()
{
    return NSUserDefaultsExtensions::stringForKey(QString::fromLatin1(kMPRISPlayerNameKey)).toStdString();
}

// Get answers with a variant, so the value inside it is what the caller receives. On failure the
// caller's value is left as it was, and its type is for the caller to check.
OSStatus GetProperty(const std::string& player, const char* interfaceName, const char* property, DBusValue* value)
{
    std::vector<DBusValue> reply;
    OSStatus status =
        DBusCallMethod(player.c_str(), kPlayerPath, kPropertiesInterface, "Get",
                       {DBusValue::String(interfaceName), DBusValue::String(property)}, QueryOptions(), &reply);
    if (status != noErr)
        return status;
    if (reply.empty())
        return errAEEventNotHandled;
    *value = reply[0].Unwrapped();
    return noErr;
}

QString PlaybackStatus(const std::string& player)
{
    DBusValue value;
    if (GetProperty(player, kPlayerInterface, "PlaybackStatus", &value) != noErr || value.type != DBusValue::kString)
        return {};
    return QString::fromStdString(value.text);
}

// The player in use, or empty when none is on the bus.
std::string CurrentPlayer()
{
    std::string preferred = PreferredPlayerName();
    bool owned = false;
    // The stored player wins even when it is paused and another one is playing.
    if (!preferred.empty() && DBusNameHasOwner(preferred.c_str(), &owned) == noErr && owned)
        return preferred;
    std::vector<DBusValue> reply;
    if (DBusCallMethod("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", {},
                       QueryOptions(), &reply) != noErr ||
        reply.empty())
        return {};
    std::vector<std::string> players;
    for (const std::string& name : reply[0].Strings())
        if (name.rfind(kPlayerPrefix, 0) == 0)
            players.push_back(name);
    // The bus promises no order of names, so sorting makes the choice repeatable. With Alpha
    // paused and Beta playing, Beta is chosen; with neither playing, Alpha is.
    std::sort(players.begin(), players.end());
    for (const std::string& player : players)
        if (PlaybackStatus(player) == QLatin1String("Playing"))
            return player;
    return players.empty() ? std::string() : players.front();
}

// A metadata text: a string, or an array of strings joined by ", "; null when empty.
QString MetadataText(const DBusValue& metadata, const char* key)
{
    const DBusValue* entry = metadata.Find(key);
    if (!entry)
        return {};
    // The metadata values are variants. A title comes as one string, artists as a list: "Ann" and
    // "Bob" give "Ann, Bob".
    const DBusValue& value = entry->Unwrapped();
    QString text;
    if (value.type == DBusValue::kString)
        text = QString::fromStdString(value.text);
    else {
        QStringList parts;
        for (const std::string& part : value.Strings())
            parts << QString::fromStdString(part);
        text = parts.join(QStringLiteral(", "));
    }
    return text.isEmpty() ? QString() : text;
}

// False unless the reply is a dictionary, since the callers look entries up in it by key.
bool CurrentMetadata(DBusValue* metadata)
{
    std::string player = CurrentPlayer();
    return !player.empty() && GetProperty(player, kPlayerInterface, "Metadata", metadata) == noErr &&
           metadata->type == DBusValue::kDict;
}

// Fetches the metadata anew each time, so two texts read one after the other can belong to
// different tracks when the player moves on in between.
QString CurrentTrackText(const char* key)
{
    DBusValue metadata;
    return CurrentMetadata(&metadata) ? MetadataText(metadata, key) : QString();
}

QString LocalPathOfURL(const QString& text)
{
    QUrl url(text);
    return url.isValid() && url.isLocalFile() ? PathFromFileUrl(url) : QString();
}

// The bytes of the player's cover file: a regular file of at most kMaxArtFileSize bytes, read
// whole; empty where it cannot be read whole (a read that failed gives no cover cut short).
QByteArray ReadArtFile(const QString& path)
{
    const SmallFileRead read = ReadSmallFile(path, kMaxArtFileSize);
    return read.read() ? read.bytes : QByteArray();
}

OSStatus SendCommand(const char* member)
{
    // Unlike CurrentPlayer, this does not ask whether the stored name is on the bus: the command
    // itself may make the bus start the player, so the options below do not switch autoStart off.
    std::string target = PreferredPlayerName();
    if (target.empty())
        target = CurrentPlayer();
    if (target.empty())
        return procNotFound;
    DBusCallOptions options;
    options.timeoutMilliseconds = 5000; // room for the bus to start the player
    return DBusCallMethod(target.c_str(), kPlayerPath, kPlayerInterface, member, {}, options, nullptr);
}

struct Track {
    std::string id;
    DBusValue metadata;
};

// The player's track list with each track's metadata; errAEEventNotHandled without one.
OSStatus TrackList(const std::string& player, std::vector<Track>* tracks)
{
    DBusValue ids;
    // Two steps: the property gives the track IDs, and the same array is handed back to ask for
    // their metadata. Failures of either become errAEEventNotHandled, except that procNotFound
    // passes through to tell a missing player from one without a track list.
    OSStatus status = GetProperty(player, kTrackListInterface, "Tracks", &ids);
    if (status != noErr)
        return status == procNotFound ? procNotFound : errAEEventNotHandled;
    if (ids.type != DBusValue::kArray)
        return errAEEventNotHandled;
    std::vector<DBusValue> reply;
    status = DBusCallMethod(player.c_str(), kPlayerPath, kTrackListInterface, "GetTracksMetadata", {ids},
                            QueryOptions(), &reply);
    if (status != noErr)
        return status == procNotFound ? procNotFound : errAEEventNotHandled;
    if (reply.empty())
        return errAEEventNotHandled;
    for (const DBusValue& metadata : reply[0].items) {
        const DBusValue* id = metadata.Find("mpris:trackid");
        // GoTo addresses a track by its ID, so an entry without one is left out.
        if (id)
            tracks->push_back({id->Unwrapped().text, metadata});
    }
    return noErr;
}

// Two empty texts are equal too, so tracks without an album match each other.
bool SameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The library cache: locations and database IDs at the same index. MPRIS2 lists no library, so
// a built cache is empty.
struct LibraryCache {
    std::mutex mutex;
    bool built = false;
    QStringList locations;
    std::vector<int32_t> ids;
};

LibraryCache& Cache()
{
    static LibraryCache cache;
    return cache;
}

} // namespace

bool ITunesIsRunning() { return !CurrentPlayer().empty(); }

QByteArray ITunesCopyCurrentTrackArtworkData()
{
    // One fetch serves both the cover and the fallback, so both URLs belong to the same track.
    DBusValue metadata;
    if (!CurrentMetadata(&metadata))
        return {};
    QByteArray picture;
    QString artPath = LocalPathOfURL(MetadataText(metadata, "mpris:artUrl"));
    if (!artPath.isEmpty())
        picture = ReadArtFile(artPath);
    // The track's own file is tried when there is no art URL, when it is not local, and when the
    // art file could not be read or is too large.
    if (picture.isEmpty()) {
        QString trackPath = LocalPathOfURL(MetadataText(metadata, "xesam:url"));
        if (!trackPath.isEmpty()) {
            if (auto file = MediaFileWrapper::mediaFileWithFileAtPath(trackPath, false, nullptr))
                picture = file->mediaFileDataForID(kMediaFileDataIDArtwork);
        }
    }
    // No picture gives null rather than a bare header, so a non-null result is longer than 512
    // bytes.
    if (picture.isEmpty())
        return {};
    return QByteArray(kArtworkHeaderSize, '\0') + picture;
}

QString ITunesCopyCurrentTrackName() { return CurrentTrackText("xesam:title"); }
QString ITunesCopyCurrentTrackArtist() { return CurrentTrackText("xesam:artist"); }
QString ITunesCopyCurrentTrackAlbum() { return CurrentTrackText("xesam:album"); }
QString ITunesCopyCurrentTrackGenre() { return CurrentTrackText("xesam:genre"); }
QString ITunesCopyCurrentTrackLocation() { return LocalPathOfURL(CurrentTrackText("xesam:url")); }

int32_t ITunesGetCurrentTrackRating()
{
    DBusValue metadata;
    if (!CurrentMetadata(&metadata))
        return 0;
    const DBusValue* rating = metadata.Find("xesam:userRating");
    if (!rating)
        return 0;
    const DBusValue& value = rating->Unwrapped();
    double real = value.type == DBusValue::kDouble ? value.real : static_cast<double>(value.number);
    // Clamping lets NaN through, and rounding NaN gives no defined integer.
    if (!std::isfinite(real))
        return 0;
    // 0.85 gives 85; 1.7 is first cut to 1.0 and gives 100.
    return static_cast<int32_t>(std::lround(std::clamp(real, 0.0, 1.0) * 100.0));
}

void ITunesSetCurrentTrackRating(int32_t) {}

bool ITunesIsPlaying()
{
    std::string player = CurrentPlayer();
    return !player.empty() && PlaybackStatus(player) == QLatin1String("Playing");
}

OSStatus ITunesStop() { return SendCommand("Stop"); }
OSStatus ITunesPlayPause() { return SendCommand("PlayPause"); }
OSStatus ITunesPause() { return SendCommand("Pause"); }
OSStatus ITunesPlay() { return SendCommand("Play"); }
OSStatus ITunesNextTrack() { return SendCommand("Next"); }
OSStatus ITunesPreviousTrack() { return SendCommand("Previous"); }

OSStatus ITunesPlayTrackNamed(const QString& name)
{
    std::string player = CurrentPlayer();
    if (player.empty())
        return noErr;
    std::vector<Track> tracks;
    OSStatus status = TrackList(player, &tracks);
    if (status != noErr)
        return status;
    // The first match decides: its status is returned, and later tracks of the same title are not
    // tried.
    for (const Track& track : tracks) {
        if (!SameText(MetadataText(track.metadata, "xesam:title"), name))
            continue;
        DBusCallOptions options = QueryOptions();
        status = DBusCallMethod(player.c_str(), kPlayerPath, kTrackListInterface, "GoTo",
                                {DBusValue::ObjectPath(track.id)}, options, nullptr);
        // Play goes out only after GoTo succeeded; otherwise the player would resume the track it
        // was on.
        if (status == noErr)
            status = DBusCallMethod(player.c_str(), kPlayerPath, kPlayerInterface, "Play", {}, options, nullptr);
        return status;
    }
    return kNoSuchTrackErr;
}

QStringList ITunesCopyCurrentAlbumTrackNames()
{
    std::string player = CurrentPlayer();
    DBusValue metadata;
    // The player is picked once and asked for both metadata and track list; picking again in
    // between could mix two players.
    if (player.empty() || GetProperty(player, kPlayerInterface, "Metadata", &metadata) != noErr)
        return {};
    QString album = MetadataText(metadata, "xesam:album");
    QString artist = MetadataText(metadata, "xesam:artist");
    std::vector<Track> tracks;
    if (TrackList(player, &tracks) != noErr)
        return {};
    QStringList names;
    for (const Track& track : tracks) {
        if (SameText(MetadataText(track.metadata, "xesam:album"), album) &&
            SameText(MetadataText(track.metadata, "xesam:artist"), artist))
            names << MetadataText(track.metadata, "xesam:title");
    }
    return names;
}

void ITunesBuildLibraryTrackCache(bool force)
{
    // Asked before the lock is taken, so that waiting for the bus does not hold up other users of
    // the cache. Without a player the cache stays as it was, built or not.
    if (!ITunesIsRunning())
        return;
    LibraryCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.built && !force)
        return;
    cache.locations.clear();
    cache.ids.clear();
    cache.built = true;
}

bool ITunesLibraryTrackCacheIsBuilt()
{
    LibraryCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.built;
}

void ITunesRefreshTrackInPlayer(const char* path)
{
    if (!path || !*path || !ITunesIsRunning())
        return;
    // The key drops the volumes prefix and uses colons: "/Volumes/Disk/a.mp3" becomes
    // "Disk:a.mp3", while "/home/a.mp3" becomes ":home:a.mp3".
    QString key = QString::fromUtf8(path);
    if (key.startsWith(QLatin1String("/Volumes/")))
        key.remove(0, 9);
    key.replace(QLatin1Char('/'), QLatin1Char(':'));
    // Both calls lock the cache's mutex themselves, and std::mutex is not recursive, so this
    // function takes the lock only afterwards.
    if (!ITunesLibraryTrackCacheIsBuilt())
        ITunesBuildLibraryTrackCache(true);
    LibraryCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // A found track would be refreshed by its ID here; MPRIS2 offers no such request.
    (void)cache.locations.indexOf(key);
}

void ITunesBridgeInstall() { ITunesSetRefreshTrackHook(&ITunesRefreshTrackInPlayer); }
