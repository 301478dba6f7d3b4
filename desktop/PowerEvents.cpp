#include "desktop/PowerEvents.h"

#include "utility/plat/DBus.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <map>

namespace
{

PowerEvents* gSharedPowerEvents = nullptr;

// logind's PrepareForSleep(bool): true before the system sleeps, false once it has woken.
class LogindPowerEvents : public PowerEvents
{
  public:
    explicit LogindPowerEvents(std::unique_ptr<korvane::DBusSignalWatch> watch) : watch_(std::move(watch))
    {
        notifier_ = std::make_unique<QSocketNotifier>(watch_->Fd(), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { watch_->Process(); });
        // Messages read while the match was being set up are waiting already.
        QTimer::singleShot(0, notifier_.get(), [this] { watch_->Process(); });
    }

    int addHandler(Handler handler) override
    {
        handlers_[++last_] = std::move(handler);
        return last_;
    }
    void removeHandler(int registration) override { handlers_.erase(registration); }

    void notify(bool willSleep)
    {
        // A handler may remove itself (or others) while it runs.
        const auto handlers = handlers_;
        for (const auto& [registration, handler] : handlers) {
            if (handlers_.count(registration))
                handler(willSleep);
        }
    }

    std::unique_ptr<korvane::DBusSignalWatch> watch_;

  private:
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<int, Handler> handlers_;
    int last_ = 0;
};

} // namespace

PowerEvents* PowerEvents::sharedPowerEvents()
{
    if (gSharedPowerEvents)
        return gSharedPowerEvents;
    static PowerEvents* standard = MakeSystemPowerEvents().release();
    return standard;
}

void PowerEvents::setSharedPowerEvents(PowerEvents* port) { gSharedPowerEvents = port; }

std::unique_ptr<PowerEvents> MakeSystemPowerEvents()
{
    // The watch calls back into the port, which does not exist yet when the watch is made.
    auto target = std::make_shared<LogindPowerEvents*>(nullptr);
    OSStatus status = 0;
    auto watch = korvane::DBusSignalWatch::OpenSystemBus(
        "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
        [target](const std::vector<korvane::DBusValue>& arguments) {
            if (*target && !arguments.empty() && arguments[0].type == korvane::DBusValue::kBoolean)
                (*target)->notify(arguments[0].number != 0);
        },
        &status);
    if (!watch)
        return std::make_unique<NullPowerEvents>();
    auto port = std::make_unique<LogindPowerEvents>(std::move(watch));
    *target = port.get();
    return port;
}
