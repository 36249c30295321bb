#pragma once

// The awaitable end of a dialog now lives in common/, shared by every window that awaits one.
#include "common/DialogEnd.h"
