// Registers the factory of every window class the application has (the one place that names
// them all), so that the openers can make them. The program and the window tests call it once.
#pragma once

void InstallWindowFactories();
