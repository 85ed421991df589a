// The mixer layout of a class-compliant device in its per-device registry subkey.
#include <cstring>

#include "kernel/device/device_settings_store.h"
#include "kernel/device/wide_text.h"
#include "shared/kernel/ke_registry.h"
#include "shared/version.h"

namespace {

struct BankName {
    UacMixerBank UacMixerLayout::*bank;
    const WCHAR* prefix;
};

constexpr BankName kBanks[] = {
    {&UacMixerLayout::out, L"Out"},
    {&UacMixerLayout::in, L"In"},
    {&UacMixerLayout::monitor, L"Monitor"},
};

// The words of the layout that are stored as they are.
struct LayoutWord {
    const WCHAR* name;
    uint32_t UacMixerLayout::*word;
};

constexpr LayoutWord kLayoutWords[] = {
    {L"InputMonitoringASIOControlled", &UacMixerLayout::InputMonitoringASIOControlled},
    {L"InputMonitoringOn", &UacMixerLayout::InputMonitoringOn},
    {L"RoutingAccess", &UacMixerLayout::RoutingAccess},
};

KeyPath mixerKey(const WCHAR* keyPrefix, USHORT idVendor, USHORT idProduct)
{
    KeyPath path(keyPrefix);
    path.append(L"\\_").appendHex(idVendor).append(L"_").appendHex(idProduct);
    return path;
}

ValueName groupName(const WCHAR* prefix, ULONG group, const WCHAR* what)
{
    ValueName name(prefix);
    name.appendDecimal(group).append(what);
    return name;
}

ValueName volumeName(const WCHAR* prefix, ULONG group, ULONG channel)
{
    ValueName name = groupName(prefix, group, L"Volume");
    name.appendDecimal(channel);
    return name;
}

ULONG readValue(const KeyPath& key, const WCHAR* name)
{
    return static_cast<ULONG>(registryGetLong(key.c_str(), name, 0));
}

void writeValue(const KeyPath& key, const WCHAR* name, LONG value)
{
    registrySetLong(key.c_str(), name, value);
}

void loadBank(UacMixerBank& bank, const KeyPath& key, const WCHAR* prefix)
{
    bank.selection =
        static_cast<UCHAR>(readValue(key, ValueName(prefix).append(L"Selection").c_str()));
    for (ULONG k = 0; k < kMixerGroups; ++k) {
        UacChannelGroup& group = bank.groups[k];
        group.mute = readValue(key, groupName(prefix, k, L"Mute").c_str()) == 1 ? 1 : 0;
        group.NotGang = readValue(key, groupName(prefix, k, L"NotGang").c_str());
        for (ULONG i = 0; i < kMixerGroupChannels; ++i) {
            ULONG volume = readValue(key, volumeName(prefix, k, i).c_str());
            group.volume[i].current = static_cast<int16_t>(volume & 0xFFFF);
        }
    }
}

void saveBank(const UacMixerBank& bank, const KeyPath& key, const WCHAR* prefix)
{
    writeValue(key, ValueName(prefix).append(L"Selection").c_str(), bank.selection);
    for (ULONG k = 0; k < kMixerGroups; ++k) {
        const UacChannelGroup& group = bank.groups[k];
        writeValue(key, groupName(prefix, k, L"Mute").c_str(), group.mute);
        writeValue(key, groupName(prefix, k, L"NotGang").c_str(), static_cast<LONG>(group.NotGang));
        for (ULONG i = 0; i < kMixerGroupChannels; ++i) {
            writeValue(key, volumeName(prefix, k, i).c_str(), group.volume[i].current);
        }
    }
}

} // namespace

void mixerLayoutLoad(UacMixerLayout& layout, const WCHAR* keyPrefix, USHORT idVendor,
                     USHORT idProduct)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        return;
    }
    KeyPath key = mixerKey(keyPrefix, idVendor, idProduct);
    layout.loaded = 1;
    if (readValue(key, L"Version") != KX_INTERFACE_VERSION) {
        layout.loaded = 0;
        return;
    }
    for (const BankName& bank : kBanks) {
        loadBank(layout.*bank.bank, key, bank.prefix);
    }
    layout.sync.current = static_cast<UCHAR>(readValue(key, L"SyncSelection"));
    for (const LayoutWord& word : kLayoutWords) {
        layout.*word.word = readValue(key, word.name);
    }
}

void mixerLayoutSave(const UacMixerLayout& layout, const WCHAR* keyPrefix, USHORT idVendor,
                     USHORT idProduct)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        return;
    }
    KeyPath key = mixerKey(keyPrefix, idVendor, idProduct);
    writeValue(key, L"Version", KX_INTERFACE_VERSION);
    for (const BankName& bank : kBanks) {
        saveBank(layout.*bank.bank, key, bank.prefix);
    }
    writeValue(key, L"SyncSelection", layout.sync.current);
    for (const LayoutWord& word : kLayoutWords) {
        writeValue(key, word.name, static_cast<LONG>(layout.*word.word));
    }
}
