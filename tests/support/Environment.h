// Test helpers for the process environment: scoped variables and commands run through the
// shell with their output captured.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace korvane::test {

// Sets (or with NULL, unsets) an environment variable for the object's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        old_ = old ? old : "";
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv()
    {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_;
};

// Runs a shell command line (its redirections included) and returns what it wrote to its
// standard output without the final line ends; *status gets its exit status (-1 when it
// could not run or did not exit).
inline std::string RunCommand(const std::string& command, int* status = nullptr)
{
    if (status)
        *status = -1;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int result = pclose(pipe);
    if (status && result != -1 && WIFEXITED(result))
        *status = WEXITSTATUS(result);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

inline bool HavePython() { return access("/usr/bin/python3", X_OK) == 0; }

// What python3's plistlib makes of a property-list file: the expression printed with the
// file loaded as d (or python's error text).
inline std::string Plistlib(const std::string& file, const std::string& expression)
{
    return RunCommand("/usr/bin/python3 -c \"import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); print(" +
                      expression + ")\" '" + file + "' 2>&1");
}

}  // namespace korvane::test
