#include "shared/version.h"
