// The mixer layout of each class-compliant product: which groups, on which units.
#pragma once

#include "shared/mixer_layout.h"
#include "shared/usb_id.h"

namespace UacLayouts {

enum : uint32_t { kSelectorMode = 0, kFeatureMode = 1 };

// How a selector bank gets its selection at build time.
enum class Selection : uint8_t { FromDevice, NotRead, First };

struct GroupRow {
    const char* name;
    int16_t channels; // -1 master only, 0 no controls
    uint16_t volumeUnit;
    uint16_t muteUnit;
    uint16_t firstChannel = 0;
};

struct BankRow {
    uint32_t mode;
    uint16_t selectorUnit;
    Selection selection;
    GroupRow groups[kMixerGroups];
};

// What some products have beside their banks.
enum class Extra : uint8_t {
    None,
    PresetLineInput,    // the input is set to line at zero gain as soon as it is built
    Monitoring133E,     // monitoring on read from the device; routing access
    Monitoring0CCD,     // monitoring off, host-controlled
    Monitoring0499,     // monitoring on, not host-controlled
    InputIsClock,       // two sync sources that follow the input choice
    UnlessLowRateStereo // no mixer when the device offers 32 kHz, 16 bits, stereo
};

inline constexpr uint32_t kMostProductsPerRow = 9;

struct ProductRow {
    UsbId products[kMostProductsPerRow];
    BankRow out;
    BankRow in;
    BankRow monitor;
    Extra extra;
};

// Null for a product without a mixer.
const ProductRow* findProductRow(UsbId id);

} // namespace UacLayouts
