// The adapter of a started MIDI child and the DirectMusic subdevice through which the system's
// MIDI reaches it.
#include "midi/dmus_miniport.h"
#include "midi/midi_driver.h"
#include "midi/midi_ids.h"
#include "midi/usb_midi_adapter.h"

namespace {
WCHAR kSubdeviceName[] = L"MERAVON_KZX8_MIDI";
constexpr ULONG kCableBase = 0;
} // namespace

// Passive level. A device whose subdevice could not be installed keeps its adapter: it is still
// linked, though no MIDI pin exists.
USBMidiAdapter* USBMidiAdapter::create(PDEVICE_OBJECT functionalDevice,
                                       PDEVICE_OBJECT physicalDevice, PIRP startIrp)
{
    auto* adapter = new USBMidiAdapter;
    if (!adapter)
        return nullptr;
    adapter->init(functionalDevice, physicalDevice);
    adapter->addRef(); // the creation reference, given back by the start
    PUNKNOWN unknown = nullptr;
    installDMusSubdevice(functionalDevice, startIrp, kSubdeviceName, MidiIds::kPortDMus,
                         createDMusMiniport, &unknown, nullptr);
    if (!unknown)
        return adapter;
    DMusMiniport* miniport = nullptr;
    NTSTATUS status =
        unknown->QueryInterface(IID_KxMidiMiniport, reinterpret_cast<PVOID*>(&miniport));
    unknown->Release();
    if (!NT_SUCCESS(status) || !miniport) {
        adapter->release(); // the creation reference
        adapter->release(); // the link's, since no link is made
        return nullptr;
    }
    miniport->setAdapter(adapter, kCableBase);
    miniport->Release();
    return adapter;
}

NTSTATUS installDMusSubdevice(PDEVICE_OBJECT device, PIRP irp, PWCHAR name, REFCLSID portClass,
                              MiniportCreator createMiniport, PUNKNOWN* miniportUnknown,
                              PUNKNOWN adapterUnknown)
{
    PPORT port = nullptr;
    NTSTATUS status = PcNewPort(&port, portClass);
    if (!NT_SUCCESS(status))
        return status;
    PUNKNOWN miniport = nullptr;
    if (createMiniport)
        status = createMiniport(&miniport, portClass, nullptr, NonPagedPool);
    else
        status = PcNewMiniport(reinterpret_cast<PMINIPORT*>(&miniport), portClass);
    if (NT_SUCCESS(status) && port && miniport) {
        status = port->Init(device, irp, miniport, adapterUnknown, nullptr);
        if (NT_SUCCESS(status))
            status = PcRegisterSubdevice(device, name, port);
    }
    if (miniport && miniportUnknown) {
        *miniportUnknown = miniport;
        miniport->AddRef();
    }
    if (miniport)
        miniport->Release();
    if (port)
        port->Release();
    return status;
}
