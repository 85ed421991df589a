// The kernel services of the simulated platform, with the Windows names and signatures.
#pragma once

#define _WDMDDK_

#include "ntdef.h"
#include "ntstatus.h"
#include "nt/ke.h"
#include "nt/ex.h"
#include "nt/mm.h"
#include "nt/pnp.h"
#include "nt/io.h"
#include "nt/irp.h"
#include "nt/rtl.h"
