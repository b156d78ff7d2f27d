#pragma once

#include "EngineFixture.h"
#include "app/uPrincipal.h"

// Shows the window, runs its start-up and waits (up to 20 s) for the first check to end.
bool StartAndCheck(TfrmPrincipalQuarvelUpdate &AWindow);
