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
    // Applies the values of the incoming layout that differ from the stored one. The structure
    // of the incoming layout is overwritten with the stored one's and an invalid sync entry is
    // replaced, so that the incoming layout can be stored as it is afterwards. Answers changed
    // OR reconfigure.
    static bool applyLayout(KxKernelDevice* device, USHORT idVendor, USHORT idProduct,
                            const UacMixerLayout& stored, UacMixerLayout& incoming, bool& changed,
                            bool& reconfigure);
    // One bank: the structure from the stored bank, the values of the incoming one sent where
    // they differ (and every current volume again).
    static void applyBank(KxKernelDevice* device, const UacMixerBank& stored,
                          UacMixerBank& incoming, bool& changed);
};

// The display names of the products that report unusable strings.
void fixDeviceDisplayNames(char* vendorName, char* productName, USHORT idVendor, USHORT idProduct);
