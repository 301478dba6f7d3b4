// Test helpers for the music player bridge: a scripted MPRIS2 player on a private session bus
// (support/SessionBus.h), forked or started by the bus. Tests never talk to the user's own bus.
//
// The player's state is a text file of "key=value" lines, read again on every call, so that a
// test changes the track by rewriting it:
//   status=Playing|Paused|Stopped   title=, album=, url=, artUrl=   artist=, genre= (items split
//   at '|', sent as a list)   rating= (sent as a double)   tracklist=1 (offers the TrackList
//   interface)   track=<object path>|<title>|<artist>|<album> (one line per list entry)
// Every Player and TrackList method call is appended to a log file as "<member>[ <argument>]";
// Play, Pause, PlayPause and Stop also change the status line.
#pragma once

#include "support/SessionBus.h"

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace korvane::test
{

using MprisState = std::vector<std::pair<std::string, std::string>>;

// Replaces the whole file and keeps the order and any repeated keys, which the "track" lines
// depend on. A line break inside a value would start a new line and be read back as a separate
// entry.
inline void WriteMprisState(const std::filesystem::path& file, const MprisState& state)
{
    std::ofstream out(file, std::ios::trunc);
    for (const auto& [key, value] : state)
        out << key << '=' << value << '\n';
}

// The serving side: runs in a child process (forked, or started by the bus).
class MprisPlayerService
{
  public:
    // Serves `name` on the bus at `address` until the bus goes away; writes "1" to readyFd
    // (when >= 0) once the name is owned. Returns an exit status.
    static int Serve(const std::string& address, const std::string& name, const std::string& statePath,
                     const std::string& logPath, int readyFd)
    {
        // Lives on this stack frame while ServeBusName runs; Handle gets its address back as
        // userdata.
        MprisPlayerService service{statePath, logPath};
        return ServeBusName(address, name, Handle, &service, readyFd);
    }

    // A test program started by the bus as the player (see AddMprisServiceFile)
    // serves and exits here, before any test runs.
    static bool ServeIfStartedByBus()
    {
        // An ordinary test run lacks these variables and goes on to its tests. The bus sets
        // DBUS_STARTER_ADDRESS for a program it starts, and the service file adds the name, state
        // and log variables together.
        const char* name = std::getenv("KORVANE_FAKE_MPRIS_NAME");
        const char* address = std::getenv("DBUS_STARTER_ADDRESS");
        if (!name || !address)
            return false;
        // _exit ends the process without running static destructors or exit handlers, which is
        // wanted because this happens during static initialisation, before main. The -1 means that
        // nobody waits on a pipe for readiness.
        _exit(Serve(address, name, std::getenv("KORVANE_FAKE_MPRIS_STATE"), std::getenv("KORVANE_FAKE_MPRIS_LOG"),
                    -1));
    }

    MprisPlayerService(std::string statePath, std::string logPath)
        : statePath_(std::move(statePath)), logPath_(std::move(logPath))
    {
    }

  private:
    std::string statePath_;
    std::string logPath_;

    // Parses the file afresh on each call, so a rewrite by the test takes effect on the next
    // request without any message to this process.
    MprisState Read() const
    {
        MprisState state;
        std::ifstream in(statePath_);
        for (std::string line; std::getline(in, line);) {
            // Splits at the first '=', so a value may contain more of them: "title=a=b" gives the
            // value "a=b". A line without one is dropped.
            size_t eq = line.find('=');
            if (eq != std::string::npos)
                state.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
        return state;
    }
    // Gives the first entry with this key. A missing key and an empty value both come back as an
    // empty string; AppendMetadata tells them apart by itself.
    std::string Value(const MprisState& state, const std::string& key) const
    {
        for (const auto& [k, v] : state)
            if (k == key)
                return v;
        return {};
    }
    // Reads the file, changes the status and writes everything back, so the other entries and
    // their order survive. A file without a status line gains one at the end.
    void SetStatus(const std::string& status) const
    {
        MprisState state = Read();
        bool found = false;
        for (auto& [k, v] : state)
            if (k == "status") {
                v = status;
                found = true;
            }
        if (!found)
            state.emplace_back("status", status);
        WriteMprisState(statePath_, state);
    }
    void Log(const std::string& line) const
    {
        // Opening and closing the file for each line puts the line on disk at once, and creates
        // the log again after the test has removed it.
        if (FILE* f = fopen(logPath_.c_str(), "a")) {
            fprintf(f, "%s\n", line.c_str());
            fclose(f);
        }
    }

    // "a||b" gives three parts with an empty one in the middle, but an empty part at the end is
    // lost: "a|" gives just "a", and an empty text gives no parts.
    static std::vector<std::string> Split(const std::string& text)
    {
        std::vector<std::string> parts;
        std::stringstream in(text);
        for (std::string part; std::getline(in, part, '|');)
            parts.push_back(part);
        return parts;
    }

    // Adds one {sv} entry to the open dictionary. The type is 's', 'o' or 'd' as in D-Bus, while
    // 'x' is this class's own mark for a list of strings. After the first failure r stays negative
    // and the remaining steps are skipped, so the caller needs to check just the result.
    static int AppendEntry(sd_bus_message* m, const char* key, char type, const std::string& value)
    {
        int r = sd_bus_message_open_container(m, 'e', "sv");
        if (r >= 0)
            r = sd_bus_message_append_basic(m, 's', key);
        if (type == 'x') {
            std::vector<std::string> items = Split(value);
            // A list needs two containers, the variant and the array inside it, which are closed
            // in the reverse order. An empty value is sent as an empty array.
            if (r >= 0)
                r = sd_bus_message_open_container(m, 'v', "as");
            if (r >= 0)
                r = sd_bus_message_open_container(m, 'a', "s");
            for (const std::string& item : items)
                if (r >= 0)
                    r = sd_bus_message_append_basic(m, 's', item.c_str());
            if (r >= 0)
                r = sd_bus_message_close_container(m);
            if (r >= 0)
                r = sd_bus_message_close_container(m);
        } else if (type == 'd') {
            double d = std::strtod(value.c_str(), nullptr);
            if (r >= 0)
                r = sd_bus_message_append(m, "v", "d", d);
        } else {
            // sd-bus wants the variant's content type as a string, so the single character gets a
            // terminating zero.
            const char sig[2] = {type, 0};
            if (r >= 0)
                r = sd_bus_message_append(m, "v", sig, value.c_str());
        }
        if (r >= 0)
            r = sd_bus_message_close_container(m);
        return r;
    }

    // Metadata of the current track from the state, or of one list entry.
    int AppendMetadata(sd_bus_message* m, const MprisState& state) const
    {
        // Entries follow the order of the table below, not that of the file, and keys outside the
        // table are ignored.
        int r = sd_bus_message_open_container(m, 'a', "{sv}");
        static const std::pair<const char*, const char*> kKeys[] = {
            {"trackid", "mpris:trackid"}, {"title", "xesam:title"},   {"artist", "xesam:artist"},
            {"album", "xesam:album"},     {"genre", "xesam:genre"},   {"url", "xesam:url"},
            {"rating", "xesam:userRating"}, {"artUrl", "mpris:artUrl"}};
        for (const auto& [key, mprisKey] : kKeys) {
            // Looks for the key itself rather than its value: a "title=" line sends an empty
            // title, while no title line leaves the entry out.
            bool present = false;
            for (const auto& entry : state)
                present = present || entry.first == key;
            if (!present || r < 0)
                continue;
            // As a std::string the key is compared by its characters; comparing the const char
            // pointers would compare addresses.
            std::string k = key;
            char type = k == "trackid" ? 'o' : (k == "artist" || k == "genre") ? 'x' : k == "rating" ? 'd' : 's';
            r = AppendEntry(m, mprisKey, type, Value(state, key));
        }
        if (r >= 0)
            r = sd_bus_message_close_container(m);
        return r;
    }

    static MprisState TrackState(const std::string& line)
    {
        std::vector<std::string> parts = Split(line);
        // Pads a short line so the indexing below is valid: "/t/1|Song" gives the title "Song" and
        // an empty artist and album. Parts beyond the fourth are dropped.
        parts.resize(4);
        // trackid must stay first, because Property and TracksMetadata read the path as element
        // [0].
        return {{"trackid", parts[0]}, {"title", parts[1]}, {"artist", parts[2]}, {"album", parts[3]}};
    }

    // Answers a Get call with the value wrapped in a variant. The result is 1 once a reply has
    // been sent, or a negative error, which is how sd-bus handlers report a call as dealt with or
    // failed.
    int Property(sd_bus_message* call, const std::string& interface, const std::string& property) const
    {
        MprisState state = Read();
        bool trackList = Value(state, "tracklist") == "1";
        sd_bus_message* reply = nullptr;
        int r = sd_bus_message_new_method_return(call, &reply);
        if (r < 0)
            return r;
        if (interface == "org.mpris.MediaPlayer2.Player" && property == "PlaybackStatus") {
            std::string status = Value(state, "status");
            // A missing or empty status is reported as "Stopped".
            r = sd_bus_message_append(reply, "v", "s", status.empty() ? "Stopped" : status.c_str());
        } else if (interface == "org.mpris.MediaPlayer2.Player" && property == "Metadata") {
            // Without a track ID in the state a fixed path is supplied. It is added to this local
            // copy, so the state file is not changed.
            if (Value(state, "trackid").empty())
                state.emplace_back("trackid", "/org/korvane/track/current");
            // Opens just the variant; AppendMetadata opens and closes the dictionary inside it.
            r = sd_bus_message_open_container(reply, 'v', "a{sv}");
            if (r >= 0)
                r = AppendMetadata(reply, state);
            if (r >= 0)
                r = sd_bus_message_close_container(reply);
        } else if (interface == "org.mpris.MediaPlayer2.TrackList" && property == "Tracks" && trackList) {
            r = sd_bus_message_open_container(reply, 'v', "ao");
            if (r >= 0)
                r = sd_bus_message_open_container(reply, 'a', "o");
            // The list has one path per "track" line, in file order.
            for (const auto& [k, v] : state)
                if (k == "track" && r >= 0)
                    r = sd_bus_message_append_basic(reply, 'o', TrackState(v)[0].second.c_str());
            if (r >= 0)
                r = sd_bus_message_close_container(reply);
            if (r >= 0)
                r = sd_bus_message_close_container(reply);
        } else {
            // The prepared reply is given up in favour of an error. Tracks also ends up here when
            // the state does not offer the track list.
            sd_bus_message_unref(reply);
            return sd_bus_reply_method_errorf(call, "org.freedesktop.DBus.Error.UnknownProperty", "no %s",
                                              property.c_str());
        }
        // With a null bus sd_bus_send uses the one the message belongs to.
        if (r >= 0)
            r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r < 0 ? r : 1;
    }

    int TracksMetadata(sd_bus_message* call) const
    {
        MprisState state = Read();
        // Returning 0 tells sd-bus that the call was not handled here, so a player without a track
        // list does not answer it.
        if (Value(state, "tracklist") != "1")
            return 0;
        std::vector<std::string> wanted;
        const char* path = nullptr;
        if (sd_bus_message_enter_container(call, 'a', "o") >= 0) {
            // The path points into the message, so it is copied into the vector. The loop ends at
            // the end of the array, where the read returns 0, or on an error.
            while (sd_bus_message_read_basic(call, 'o', &path) > 0)
                wanted.push_back(path);
            sd_bus_message_exit_container(call);
        }
        Log("GetTracksMetadata");
        sd_bus_message* reply = nullptr;
        int r = sd_bus_message_new_method_return(call, &reply);
        if (r >= 0)
            r = sd_bus_message_open_container(reply, 'a', "a{sv}");
        // Going through the wanted IDs on the outside returns the entries in the order asked for,
        // not in file order. An ID with no matching line is left out.
        for (const std::string& id : wanted)
            for (const auto& [k, v] : state)
                if (k == "track" && TrackState(v)[0].second == id && r >= 0)
                    r = AppendMetadata(reply, TrackState(v));
        if (r >= 0)
            r = sd_bus_message_close_container(reply);
        if (r >= 0)
            r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r < 0 ? r : 1;
    }

    // Sorts incoming messages by interface and member. Anything that is not a method call, or is
    // not known here, gets 0 and stays unhandled.
    static int Handle(sd_bus_message* m, void* userdata, sd_bus_error*)
    {
        const MprisPlayerService* self = static_cast<const MprisPlayerService*>(userdata);
        uint8_t type = 0;
        if (sd_bus_message_get_type(m, &type) < 0 || type != SD_BUS_MESSAGE_METHOD_CALL)
            return 0;
        const char* interfaceName = sd_bus_message_get_interface(m);
        const char* memberName = sd_bus_message_get_member(m);
        // The interface is optional in a D-Bus method call, so it can be null, and a std::string
        // must not be built from null.
        std::string interface = interfaceName ? interfaceName : "";
        std::string member = memberName ? memberName : "";
        // Property reads are not logged, so a test's log holds just the commands it sent.
        if (interface == "org.freedesktop.DBus.Properties" && member == "Get") {
            const char* i = nullptr;
            const char* p = nullptr;
            if (sd_bus_message_read(m, "ss", &i, &p) < 0)
                return 0;
            return self->Property(m, i, p);
        }
        if (interface == "org.mpris.MediaPlayer2.TrackList" && member == "GetTracksMetadata")
            return self->TracksMetadata(m);
        if (interface == "org.mpris.MediaPlayer2.TrackList" && member == "GoTo") {
            const char* path = nullptr;
            sd_bus_message_read(m, "o", &path);
            self->Log("GoTo " + std::string(path ? path : ""));
            return sd_bus_reply_method_return(m, nullptr);
        }
        if (interface != "org.mpris.MediaPlayer2.Player")
            return 0;
        // Any member of the Player interface is logged and given an empty reply, including those
        // that change no status, such as Next. The log line and the new status are written before
        // the reply goes out, so a caller that has its answer can check both at once.
        self->Log(member);
        std::string status = self->Value(self->Read(), "status");
        if (member == "Play")
            self->SetStatus("Playing");
        else if (member == "Pause")
            self->SetStatus("Paused");
        else if (member == "Stop")
            self->SetStatus("Stopped");
        else if (member == "PlayPause")
            self->SetStatus(status == "Playing" ? "Paused" : "Playing");
        return sd_bus_reply_method_return(m, nullptr);
    }
};

// Started by the bus: the test program itself, when it finds the variables set below.
inline const bool kMprisServedByThisProcess = MprisPlayerService::ServeIfStartedByBus();

// Lets the bus start a player under `name`: this test program, serving state and log.
inline void AddMprisServiceFile(const PrivateSessionBus& bus, const std::string& name, const std::filesystem::path& state,
                                const std::filesystem::path& log)
{
    char exe[4096];
    // readlink does not end the text with a zero, so one byte is held back for it. On failure the
    // path becomes empty.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = 0;
    // The stream is a temporary, so the file is written and closed at the end of this statement.
    // The variables go through env on the Exec line, which is split at blanks, so the paths must
    // not contain any.
    std::ofstream(bus.serviceDir() / (name + ".service"))
        << "[D-BUS Service]\nName=" << name << "\nExec=/usr/bin/env KORVANE_FAKE_MPRIS_NAME=" << name
        << " KORVANE_FAKE_MPRIS_STATE=" << state.string() << " KORVANE_FAKE_MPRIS_LOG=" << log.string() << " " << exe
        << "\n";
}

// A player process on a bus, owning `name` (org.mpris.MediaPlayer2.<something>).
class FakeMprisPlayer
{
  public:
    FakeMprisPlayer(const std::string& address, const std::string& name, const std::filesystem::path& folder,
                    const MprisState& state)
        : state_(folder / (name + ".state")), log_(folder / (name + ".log"))
    {
        // The state must be on disk before the fork, since the child can be asked for it as soon
        // as it owns the name. Both files carry the bus name, so several players can share a
        // folder.
        WriteMprisState(state_, state);
        pid_ = ForkBusService([&](int readyFd) {
            return MprisPlayerService::Serve(address, name, state_.string(), log_.string(), readyFd);
        });
    }
    ~FakeMprisPlayer() { Stop(); }
    // The object owns a child process; a copy would stop and wait for the same process a second
    // time.
    FakeMprisPlayer(const FakeMprisPlayer&) = delete;
    FakeMprisPlayer& operator=(const FakeMprisPlayer&) = delete;

    bool ok() const { return pid_ > 0; }
    // Rewrites the file and nothing more; the player picks it up on its next call and sends no
    // signal about the change.
    void SetState(const MprisState& state) const { WriteMprisState(state_, state); }
    std::vector<std::string> LogLines() const { return ReadLines(log_); }
    // A log that does not exist yet is no error, and LogLines then returns an empty list.
    void ClearLog() const { std::filesystem::remove(log_); }
    // Reads the state file directly, without the bus, so it shows what the player's last command
    // stored. The 7 is the length of "status=".
    std::string Status() const
    {
        for (const std::string& line : ReadLines(state_))
            if (line.rfind("status=", 0) == 0)
                return line.substr(7);
        return {};
    }
    void Stop()
    {
        // Guards against a failed fork and a second call: kill with -1 would signal every process
        // the user may signal. Setting pid_ to -1 below is what lets the destructor follow an
        // explicit Stop.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Waits for the child to end, so that its process entry is released and it no longer
            // holds the bus name on return.
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    static std::vector<std::string> ReadLines(const std::filesystem::path& file)
    {
        std::vector<std::string> lines;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

  private:
    std::filesystem::path state_;
    std::filesystem::path log_;
    pid_t pid_ = -1;
};

} // namespace korvane::test
