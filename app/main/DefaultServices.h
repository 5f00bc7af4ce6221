#pragma once
// The services this program is built with: the one place where the
// subsystems that plug into the application core are wired together.

#include "app/AppServices.h"

/// The services of the program as built.
AppServices defaultServices();
