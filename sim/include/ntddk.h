// The kernel services of the simulated platform for full drivers.
#pragma once

#define _NTDDK_

#include "wdm.h"
