#include "desktop/PowerEvents.h"

namespace
{

PowerEvents* gSharedPowerEvents = nullptr;

} // namespace

PowerEvents* PowerEvents::sharedPowerEvents()
{
    if (gSharedPowerEvents)
        return gSharedPowerEvents;
    static PowerEvents* standard = MakeSystemPowerEvents().release();
    return standard;
}

void PowerEvents::setSharedPowerEvents(PowerEvents* port) { gSharedPowerEvents = port; }

std::unique_ptr<PowerEvents> MakeSystemPowerEvents() { return std::make_unique<NullPowerEvents>(); }
