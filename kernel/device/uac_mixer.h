// The mixer of class-compliant devices: each product's layout of banks, groups and sync sources
// over the feature and selector units of interface 0, read from and written to the device with
// Audio Class requests. PASSIVE_LEVEL, under the device mutex.
#pragma once

#include "platform/kernel.h"
#include "shared/mixer_layout.h"

class KxKernelDevice;

inline constexpr ULONG kUacRequestRepeats = 100;

struct UacMixer {
    // Clears the layout and builds the product's, with the current values read from the device.
    static void buildLayout(KxKernelDevice* device, USHORT idVendor, USHORT idProduct,
                            UacMixerLayout* layout);
    // Applies the values of the incoming layout that differ from the stored one; the structure
    // always comes from the stored layout. Answers changed OR reconfigure.
    static bool applyLayout(KxKernelDevice* device, USHORT idVendor, USHORT idProduct,
                            UacMixerLayout& stored, const UacMixerLayout& incoming, bool& changed,
                            bool& reconfigure);
};

// The display names of the products that report unusable strings.
void fixDeviceDisplayNames(char* vendorName, char* productName, USHORT idVendor, USHORT idProduct);
