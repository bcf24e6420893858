#pragma once
// The window cabled to the simulated module, with what a module test run sends and shows.

#include "ModuleFixture.h"
#include "ModuleTestSequence.h"
