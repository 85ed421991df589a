// The bulk family at high speed: output on interface 0 and input on interface 1, each on its
// first alternate, with the channel counts, rates and extra formats of each product.
#include "kernel/device/device_fixups.h"

#include <iterator>

namespace {

constexpr StreamPlacement kBulkPlacement{0, 1, 1, true, false, false};

struct Extra {
    UCHAR channels;
    ULONG rates; // 0: no extra format
};

struct BulkRow {
    UsbId device;
    UCHAR out;
    UCHAR in;
    ULONG rates;
    Extra inExtras[2];
    Extra outExtras[2];
};

constexpr ULONG kBulkRates = kBaseRates | kDoubleRates;

constexpr BulkRow kBulkRows[] = {
    {{0x0A92, 0x0111}, 8, 16, kBulkRates, {{18, kBulkRates}, {}}, {}},
    {{0x0A4A, 0x0003}, 8, 16, kBulkRates, {{32, kBulkRates}, {}}, {}},
    {{0x0A4A, 0xDA01}, 16, 16, kBulkRates, {}, {}},
    {{0x0A4A, 0xD064},
     16,
     16,
     kDoubleRates,
     {{32, kBaseRates}, {8, kQuadRates}},
     {{32, kBaseRates}, {8, kQuadRates}}},
    {{0x1D03, 0x005C}, 2, 2, kBulkRates, {}, {}},
    {{0x0A4A, 0xCF00}, 2, 2, kBulkRates, {}, {}},
    {{0x0A4A, 0xAFFE}, 6, 6, kBulkRates, {}, {}},
    {{0x200C, 0x1006}, 6, 6, kBulkRates, {}, {}},
    {{0x1ACC, 0x0103}, 6, 6, kBulkRates, {}, {}},
    {{0x200C, 0x1005}, 4, 4, k96000, {}, {}},
    {{0x200C, 0x1009}, 4, 6, kBulkRates, {}, {}},
    {{0x200C, 0x1019}, 4, 6, kBulkRates, {}, {}},
    {{0x200C, 0x1037}, 4, 6, kBulkRates, {}, {}},
    {{0x200C, 0x100A}, 10, 2, kBulkRates, {}, {}},
    {{0x0A4A, 0xFF01}, 10, 8, kBulkRates, {}, {}},
    {{0x0A4A, 0xFF4D}, 10, 10, kBulkRates, {}, {}},
    {{0x0A4A, 0xFFDD}, 10, 10, kBulkRates, {}, {}},
    {{0x0A4A, 0xFFDB}, 8, 8, kBulkRates, {}, {}},
    {{0x0A4A, 0xFFD2}, 8, 8, k48000, {}, {}},
    {{0x0A4A, 0xFFAD}, 2, 16, kBulkRates, {}, {}},
    {{0x1ACC, 0x0102}, 4, 4, kBulkRates, {}, {}},
};
static_assert(std::size(kBulkRows) == 21);

} // namespace

bool fixupBulkFamily(FixupTarget& t)
{
    const BulkRow* row = rowFor(kBulkRows, t.device.mUsbId);
    if (!t.device.isBulkStreamingDevice() || !row) {
        return false;
    }
    placeStreams(t, kBulkPlacement, row->out, row->in, row->rates);
    for (const Extra& extra : row->inExtras) {
        extraFormat(t, kBulkPlacement.inInterface, 1, extra.channels, extra.rates);
    }
    for (const Extra& extra : row->outExtras) {
        extraFormat(t, kBulkPlacement.outInterface, 1, extra.channels, extra.rates);
    }
    return true;
}
