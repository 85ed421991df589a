// The display names of the products whose strings are empty or unusable.
#include "kernel/device/uac_mixer.h"
#include "shared/usb_id.h"

namespace {

struct DisplayNameRow {
    UsbId product;
    const char* vendor; // null: the device's own
    const char* name;
};

constexpr DisplayNameRow kDisplayNames[] = {
    {{0x0DBA, 0x1000}, nullptr, "Quillo"},
    {{0x1290, 0x2100}, "sonavel", "Vocara"},
    {{0x0C45, 0x17EF}, "", "Sorvid"},
    {{0x0C45, 0x17FD}, "Wavenor", "Lirra 5.1 USB"},
    {{0x0CCD, 0x0028}, "Gorvath", "Solvane 5.1"},
    {{0x06F8, 0xC000}, "Baldrin", "Nilo Pocket"},
};

// The buffers are those of the description record, kDisplayNameLength characters each.
constexpr ULONG kNameBytes = 256;

void setName(char* destination, const char* text)
{
    ULONG i = 0;
    for (; text[i] && i < kNameBytes - 1; ++i)
        destination[i] = text[i];
    destination[i] = 0;
}

} // namespace

void fixDeviceDisplayNames(char* vendorName, char* productName, USHORT idVendor, USHORT idProduct)
{
    if (!vendorName[0])
        setName(vendorName, "Unknown vendor");
    if (!productName[0])
        setName(productName, "USB Device");
    for (const DisplayNameRow& row : kDisplayNames) {
        if (row.product != UsbId(idVendor, idProduct))
            continue;
        if (row.vendor)
            setName(vendorName, row.vendor);
        setName(productName, row.name);
    }
}
