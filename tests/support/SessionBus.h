// Test helpers for D-Bus: a private session bus started with dbus-run-session, a fake
// service process on it, and an environment without any session bus. Tests never talk to
// the user's own bus.
#pragma once

#include "support/Environment.h"
#include "support/Fixtures.h"

#include <systemd/sd-bus.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace korvane::test
{

// No session bus can be found: no bus address and an empty runtime folder.
class NoSessionBus
{
  public:
    NoSessionBus() : address_("DBUS_SESSION_BUS_ADDRESS", nullptr), runtime_("XDG_RUNTIME_DIR", dir_.path().c_str()) {}

  private:
    TempDir dir_;
    ScopedEnv address_;
    ScopedEnv runtime_;
};

// Forks a service process that runs serve(readyFd) and writes "1" to readyFd once it serves.
// The child's process ID, or -1 (the child ended) when it never got ready.
inline pid_t ForkBusService(const std::function<int(int readyFd)>& serve)
{
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        _exit(serve(ready[1]));
    }
    close(ready[1]);
    char c = 0;
    bool ok = pid > 0 && read(ready[0], &c, 1) == 1 && c == '1';
    close(ready[0]);
    if (!ok && pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return ok ? pid : -1;
}

// Connects to the bus at `address`, owns `name`, passes every incoming message to `handler`
// and serves until the bus goes away; writes "1" to readyFd (when >= 0) once it serves. Returns
// an exit status for the service process.
inline int ServeBusName(const std::string& address, const std::string& name, sd_bus_message_handler_t handler,
                        void* userdata, int readyFd)
{
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0)
        return 2;
    if (sd_bus_request_name(bus, name.c_str(), 0) < 0)
        return 3;
    if (sd_bus_add_filter(bus, nullptr, handler, userdata) < 0)
        return 4;
    if (readyFd >= 0) {
        if (write(readyFd, "1", 1) != 1)
            return 5;
        close(readyFd);
    }
    for (;;) {
        int r = sd_bus_process(bus, nullptr);
        if (r < 0)
            return 0;
        if (r > 0)
            continue;
        if (sd_bus_wait(bus, UINT64_MAX) < 0)
            return 0;
    }
}

// A session bus of our own: dbus-run-session with a configuration that starts only the
// services whose files a test puts into serviceDir(), kept alive by a "cat" reading from a pipe we hold. While the object lives,
// DBUS_SESSION_BUS_ADDRESS names this bus. ok() is false when dbus-run-session is missing
// or failed.
class PrivateSessionBus
{
  public:
    PrivateSessionBus()
    {
        std::filesystem::create_directories(serviceDir());
        std::string config = (dir_ / "session.conf").string();
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig>\n"
                                 "  <type>session</type>\n"
                                 "  <listen>unix:dir="
                              << dir_.path().string()
                              << "</listen>\n"
                                 "  <servicedir>"
                              << serviceDir().string()
                              << "</servicedir>\n"
                                 "  <auth>EXTERNAL</auth>\n"
                                 "  <policy context=\"default\">\n"
                                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                 "    <allow eavesdrop=\"true\"/>\n"
                                 "    <allow own=\"*\"/>\n"
                                 "  </policy>\n"
                                 "</busconfig>\n";
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0)
            return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string configArg = "--config-file=" + config;
        const char* argv[] = {"dbus-run-session",
                              configArg.c_str(),
                              "--",
                              "sh",
                              "-c",
                              "echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat >/dev/null",
                              nullptr};
        int err = posix_spawnp(&pid_, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        if (err != 0) {
            pid_ = -1;
            close(in[1]);
            close(out[0]);
            return;
        }
        keepAlive_ = in[1];
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            address_ += c;
        close(out[0]);
        if (address_.empty())
            Stop();
        else
            env_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
    }

    ~PrivateSessionBus()
    {
        Stop();
        env_.reset();
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool ok() const { return pid_ > 0 && !address_.empty(); }
    const std::string& address() const { return address_; }
    // A folder of the bus's own, removed with it.
    const std::filesystem::path& dir() const { return dir_.path(); }
    std::filesystem::path serviceDir() const { return dir_.path() / "services"; }

    // Ends the bus (the environment still names it).
    void Stop()
    {
        if (keepAlive_ >= 0) {
            close(keepAlive_);
            keepAlive_ = -1;
        }
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

  private:
    TempDir dir_;
    pid_t pid_ = -1;
    int keepAlive_ = -1;
    std::string address_;
    std::unique_ptr<ScopedEnv> env_;
};

// A service process on a bus: owns `name` and answers method calls on any path and
// interface:
//   ShowItems(as uris, s startupId)  logs "ShowItems\t<startupId>\t<uri>\t<uri>..." and answers ()
//   Echo(...)                        answers with its own arguments
//   Fail()                           answers the error org.korvane.Test.Failed
//   Hang()                           never answers
// Every call is logged first as "<interface>.<member> <signature>". Anything else gets
// the bus library's unknown-object error.
class FakeBusService
{
  public:
    FakeBusService(const std::string& address, const std::string& name, std::filesystem::path log)
        : log_(std::move(log))
    {
        pid_ = ForkBusService([&](int readyFd) { return Serve(address, name, readyFd); });
    }
    ~FakeBusService() { Stop(); }

    // Ends the service process.
    void Stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    FakeBusService(const FakeBusService&) = delete;
    FakeBusService& operator=(const FakeBusService&) = delete;

    bool ok() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The logged ShowItems lines only.
    std::vector<std::string> ShowItemsLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : LogLines())
            if (line.rfind("ShowItems\t", 0) == 0)
                lines.push_back(line);
        return lines;
    }

  private:
    struct Context {
        std::string log;
    };

    static void Append(const std::string& log, const std::string& line)
    {
        if (FILE* f = fopen(log.c_str(), "a")) {
            fputs(line.c_str(), f);
            fputc('\n', f);
            fclose(f);
        }
    }

    static int Handle(sd_bus_message* m, void* userdata, sd_bus_error*)
    {
        const Context* context = static_cast<const Context*>(userdata);
        uint8_t type = 0;
        if (sd_bus_message_get_type(m, &type) < 0 || type != SD_BUS_MESSAGE_METHOD_CALL)
            return 0;
        const char* interface = sd_bus_message_get_interface(m);
        const char* member = sd_bus_message_get_member(m);
        const char* signature = sd_bus_message_get_signature(m, 1);
        std::string iface = interface ? interface : "";
        std::string name = member ? member : "";
        if (iface.rfind("org.freedesktop.DBus.", 0) == 0)
            return 0; // Peer, Introspectable, Properties: left to the library
        Append(context->log, iface + "." + name + " " + (signature ? signature : ""));
        if (name == "ShowItems") {
            std::string line = "ShowItems\t";
            std::vector<std::string> uris;
            const char* uri = nullptr;
            if (sd_bus_message_enter_container(m, 'a', "s") >= 0) {
                while (sd_bus_message_read_basic(m, 's', &uri) > 0)
                    uris.push_back(uri);
                sd_bus_message_exit_container(m);
            }
            const char* startup = nullptr;
            sd_bus_message_read_basic(m, 's', &startup);
            line += startup ? startup : "";
            for (const std::string& u : uris)
                line += "\t" + u;
            Append(context->log, line);
            return sd_bus_reply_method_return(m, nullptr);
        }
        if (name == "Echo") {
            sd_bus_message* reply = nullptr;
            int r = sd_bus_message_new_method_return(m, &reply);
            if (r >= 0)
                r = sd_bus_message_copy(reply, m, 1);
            if (r >= 0)
                r = sd_bus_send(nullptr, reply, nullptr);
            sd_bus_message_unref(reply);
            return r < 0 ? r : 1;
        }
        if (name == "Fail")
            return sd_bus_reply_method_errorf(m, "org.korvane.Test.Failed", "failed on purpose");
        if (name == "Hang")
            return 1;
        return 0;
    }

    int Serve(const std::string& address, const std::string& name, int readyFd)
    {
        Context context{log_.string()};
        return ServeBusName(address, name, Handle, &context, readyFd);
    }

    std::filesystem::path log_;
    pid_t pid_ = -1;
};

} // namespace korvane::test
