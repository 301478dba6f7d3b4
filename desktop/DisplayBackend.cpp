/*
 * Hands out a new unavailable backend per call, so display operations report
 * kDisplayNotImplemented.
 */
#include "desktop/DisplayBackend.h"

std::shared_ptr<DisplayBackend> DisplayBackendForSystem() { return std::make_shared<UnavailableDisplayBackend>(); }
