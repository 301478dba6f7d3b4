// The system's sleep and wake notices. The program's port listens to logind's PrepareForSleep
// signal on the system bus (true: the system is about to sleep, false: it has powered on again);
// without a system bus it is a null port that never notifies. Tests install a fake one.
//
// Handlers run on the GUI thread.
#pragma once

#include <functional>
#include <memory>

class PowerEvents
{
  public:
    // willSleep: true before the system sleeps, false once it has powered on.
    using Handler = std::function<void(bool willSleep)>;

    virtual ~PowerEvents() = default;
    // Starts notifying the handler; returns a registration number above 0, or 0 when this port
    // cannot notify (the handler is then never called).
    virtual int addHandler(Handler handler) = 0;
    // Stops a registration; nothing for 0 or an unknown number.
    virtual void removeHandler(int registration) = 0;

    // The process-wide port: the system-bus port, or a null one when there is no system bus.
    // Not owned when set; nullptr restores the standard port.
    static PowerEvents* sharedPowerEvents();
    static void setSharedPowerEvents(PowerEvents* port);
};

// A port that never notifies.
class NullPowerEvents : public PowerEvents
{
  public:
    int addHandler(Handler) override { return 0; }
    void removeHandler(int) override {}
};

// The port on logind's PrepareForSleep signal; a NullPowerEvents when the system bus cannot be
// reached.
std::unique_ptr<PowerEvents> MakeSystemPowerEvents();
