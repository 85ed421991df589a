// The fix-ups that name single products, beside the table of product families.
#pragma once

#include "kernel/device/usb_descriptors.h"

// Eight and three format alternates of one product, applied before any other rewriting.
void applyMultiFormatFixups(USBConfiguration& config, const DeviceSpecific& device);

// The products that are neither in a family nor speak the vendor protocol.
void applyOtherProductFixups(USBConfiguration& config, const DeviceSpecific& device);
