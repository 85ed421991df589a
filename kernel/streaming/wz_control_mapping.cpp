// The two mapping flags of the LX50 control events, as the property request sets them.
#include "kernel/streaming/wz.h"

void Wz::setControlMapping(ULONG value)
{
    mModeA = (value >> 16) & 1;
    mModeB = value & 1;
}
