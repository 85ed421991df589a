/*
 * Answers questions about one device from its stored USB identity, names and last format, and
 * works its input-monitor switch. Product lookups compare vid() and pid() with small constant
 * tables. The monitor methods fetch the mixer layout through the virtual transport at every call
 * and cache nothing. The name getters write into the members that describe() copies, so the order
 * of these calls decides which names a host sees.
 */
#include "asio/driver/device_proxy.h"

#include "shared/usb_id.h"

#include <cstring>
#include <memory>

namespace {

struct DisplayName {
    uint16_t vid;
    uint16_t pid;
    const char* vendor;
    const char* product;
};
constexpr DisplayName kDisplayNames[] = {
    {0x0C45, 0x17EF, "", "Sorvid"},
    {0x0C45, 0x17FD, "Wavenor", "Lirra 5.1 USB"},
    {0x0C45, 0x167F, "Preddon", "Preddon 5.1 USB"},
    {0x0CCD, 0x0028, "Gorvath", "Solvane 5.1"},
};

struct FamilyMember {
    uint32_t family;
    uint16_t vid;
    uint16_t pid;
};
// Each product stands in one family only: 0x0A92/0x0053 answers true for family 3 and false for
// the others. A product without a row belongs to no family.
constexpr FamilyMember kModelFamilies[] = {
    {0, 0x0A92, 0x0011}, {1, 0x0A92, 0x0061}, {2, 0x0948, 0x1105}, {2, 0x0C7D, 0x000A},
    {2, 0x0C7D, 0x000B}, {2, 0x0948, 0x1110}, {3, 0x0A92, 0x0021}, {3, 0x0A92, 0x0031},
    {3, 0x0A92, 0x0053}, {3, 0x0A92, 0x0051}, {3, 0x0A92, 0x0071}, {4, 0x0CCD, 0x0014},
};

// The one product whose monitor switch is inverted: 0 is on.
constexpr uint16_t kInvertedMonitorVid = 0x0A4E, kInvertedMonitorPid = 0x4040;

const DisplayName* displayNameOf(uint16_t vid, uint16_t pid)
{
    for (const DisplayName& entry : kDisplayNames)
        if (entry.vid == vid && entry.pid == pid)
            return &entry;
    return nullptr;
}

void copyName(char (&destination)[256], const KxString& name)
{
    // Clearing all 256 bytes and copying at most 255 keeps the last byte zero, so a 300-character
    // name is cut to 255 and still terminated.
    std::memset(destination, 0, sizeof(destination));
    std::strncpy(destination, name.c_str(), sizeof(destination) - 1);
}

} // namespace

KxDeviceProxy::KxDeviceProxy(uint32_t devInst) : mDevInst(devInst) {}

uint32_t KxDeviceProxy::extraLatency(uint32_t, uint32_t)
{
    return 0;
}

bool KxDeviceProxy::initialize()
{
    return true;
}

bool KxDeviceProxy::isDevice(uint16_t vidWanted, uint16_t pidWanted) const
{
    return mInfo.idVendor == vidWanted && mInfo.idProduct == pidWanted;
}

const KxString& KxDeviceProxy::vendorName()
{
    if (const DisplayName* entry = displayNameOf(vid(), pid()))
        mVendorName.assign(entry->vendor);
    return mVendorName;
}

const KxString& KxDeviceProxy::productName()
{
    if (const DisplayName* entry = displayNameOf(vid(), pid()))
        mProductName.assign(entry->product);
    return mProductName;
}

// Being const, it copies the stored strings as they are; a display name is among them only once
// vendorName() or productName() has put it there.
void KxDeviceProxy::describe(KxDeviceDescription& description) const
{
    description.devInst = mDevInst;
    description.idVendor = vid();
    description.idProduct = pid();
    copyName(description.vendorName, mVendorName);
    copyName(description.productName, mProductName);
    copyName(description.deviceName, mDeviceName);
}

bool KxDeviceProxy::isBulkStreamingDevice() const
{
    return UsbId{vid(), pid()}.isBulkStreamingDevice(mHighSpeed);
}

bool KxDeviceProxy::isModelFamily(uint32_t family) const
{
    for (const FamilyMember& member : kModelFamilies)
        if (member.family == family && isDevice(member.vid, member.pid))
            return true;
    return false;
}

bool KxDeviceProxy::canInputMonitor()
{
    UacMixerLayout layout;
    // The layout fields are looked at only after a successful read, and both must be set: the
    // switch exists and ASIO controls it.
    return getMixerLayout(layout) && layout.monitoringSwitchPresent != 0 &&
           layout.InputMonitoringASIOControlled != 0;
}

// The switch is one for the whole device: the input is not looked at.
void KxDeviceProxy::setInputMonitor(int32_t, bool on)
{
    UacMixerLayout layout;
    if (!getMixerLayout(layout) || layout.monitoringSwitchPresent == 0 ||
        layout.InputMonitoringASIOControlled == 0)
        return;
    uint8_t value = on ? 1 : 0;
    if (isDevice(kInvertedMonitorVid, kInvertedMonitorPid))
        value = on ? 0 : 0xC0;
    // Only the low byte changes. From 0x1234, on gives 0x1201 and off 0x1200; on the inverted
    // product on gives 0x1200 and off 0x12C0. The rest of the layout goes back as it was read.
    layout.InputMonitoringOn = (layout.InputMonitoringOn & ~0xFFu) | value;
    setMixerLayout(layout);
}

void KxDeviceProxy::saveLastFormat(const AsioRegistry& settingsKey) const
{
    char name[32];
    // One subkey for each rate, such as "Last_48000"; rememberedFormat() builds the same name and
    // needs all five values below.
    formatToBuffer(name, sizeof(name), "Last_%u", mFormat.Frequency);
    std::unique_ptr<AsioRegistry> subkey = settingsKey.subkey(name);
    subkey->setNumber("IN_CHA", mFormat.InChannels);
    subkey->setNumber("IN_RES", mFormat.InResolution);
    subkey->setNumber("OUT_CHA", mFormat.OutChannels);
    subkey->setNumber("OUT_RES", mFormat.OutResolution);
    subkey->setNumber("CONFIG", mFormat.Configuration);
}
