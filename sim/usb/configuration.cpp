// Selecting a configuration: the interfaces and alternate settings a driver asks for, checked
// against the descriptor it hands in, become pipes with handles, and the device is told.
#include "sim/usb/bus_internal.h"

namespace kxsim::usb {

namespace {
// Builds a port's pipes and interfaces from a driver's select-configuration request. Each
// interface record is matched with a descriptor, filled in and given handles, which are the
// addresses of the objects kept in the port's state. The device is told only after all records are
// accepted, and a failure on the way drops what was built. After a port reset the same objects
// stay, and the device alone is configured again.
constexpr uint8_t kSetConfiguration = 0x09;
constexpr uint8_t kSetInterface = 0x0b;
constexpr uint8_t kToInterface = 0x01;
// The part of a record before its pipe array, and so the least length a record can have.
constexpr ULONG kInterfaceRecordHead = offsetof(USBD_INTERFACE_INFORMATION, Pipes);

// The descriptors of a configuration, walked without leaving its stated length.
class DescriptorWalk {
public:
    explicit DescriptorWalk(const USB_CONFIGURATION_DESCRIPTOR* configuration)
        : mBytes(reinterpret_cast<const uint8_t*>(configuration)),
          mLength(configuration->wTotalLength)
    {}

    const USB_INTERFACE_DESCRIPTOR* findInterface(uint8_t number, uint8_t alternate) const
    {
        // Each step is the descriptor's own length, which fits() requires to be at least 2, so the
        // walk moves forward and ends.
        for (ULONG at = 0; fits(at); at += mBytes[at]) {
            auto* found = reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(mBytes + at);
            // The type and length are tested before the later fields are read, as fits() vouches
            // only for the first two bytes.
            if (found->bDescriptorType == USB_INTERFACE_DESCRIPTOR_TYPE &&
                found->bLength >= sizeof(*found) && at + sizeof(*found) <= mLength &&
                found->bInterfaceNumber == number && found->bAlternateSetting == alternate)
                return found;
        }
        return nullptr;
    }

    // The n-th endpoint after an interface and before the next one.
    const USB_ENDPOINT_DESCRIPTOR* endpoint(const USB_INTERFACE_DESCRIPTOR* interface,
                                            ULONG n) const
    {
        ULONG at = static_cast<ULONG>(reinterpret_cast<const uint8_t*>(interface) - mBytes);
        for (at += interface->bLength; fits(at); at += mBytes[at]) {
            UCHAR type = mBytes[at + 1];
            if (type == USB_INTERFACE_DESCRIPTOR_TYPE)
                return nullptr;
            // Seven bytes is the size of a standard endpoint descriptor. n counts down on
            // endpoints alone, so class-specific descriptors in between are passed over.
            if (type == USB_ENDPOINT_DESCRIPTOR_TYPE && at + 7 <= mLength && n-- == 0)
                return reinterpret_cast<const USB_ENDPOINT_DESCRIPTOR*>(mBytes + at);
        }
        return nullptr;
    }

private:
    bool fits(ULONG at) const { return at + 2 <= mLength && mBytes[at] >= 2; }

    const uint8_t* mBytes;
    ULONG mLength;
};

// The low 11 bits are the packet size and the next two the extra transactions per microframe:
// 0x1400 gives 1024 * (1 + 2) = 3072 bytes.
USHORT packetSize(USHORT wMaxPacketSize)
{
    return static_cast<USHORT>((wMaxPacketSize & 0x7ff) * (1 + ((wMaxPacketSize >> 11) & 3)));
}

std::unique_ptr<Pipe> makePipe(uint8_t interfaceNumber, const USB_ENDPOINT_DESCRIPTOR& endpoint)
{
    auto pipe = std::make_unique<Pipe>();
    pipe->interfaceNumber = interfaceNumber;
    pipe->endpoint = endpoint.bEndpointAddress;
    pipe->interval = endpoint.bInterval;
    pipe->maxPacket = packetSize(endpoint.wMaxPacketSize);
    pipe->type = static_cast<USBD_PIPE_TYPE>(endpoint.bmAttributes & USB_ENDPOINT_TYPE_MASK);
    return pipe;
}

void describePipe(USBD_PIPE_INFORMATION& info, const Pipe& pipe)
{
    info.MaximumPacketSize = pipe.maxPacket;
    info.EndpointAddress = pipe.endpoint;
    info.Interval = pipe.interval;
    info.PipeType = pipe.type;
    // The handle is the pipe's address. Pipes are held by unique_ptr, so it stays the same while
    // the vector grows.
    info.PipeHandle = const_cast<Pipe*>(&pipe);
    // A size the driver filled in is kept; only zero gets the default.
    if (info.MaximumTransferSize == 0)
        info.MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
}

// Sends a request without a data stage and reports whether the device acknowledged it. Selecting
// alternate 1 of interface 2 passes request 0x0b, recipient 1, value 1 and index 2.
bool tellDevice(devices::Device& device, uint8_t request, uint8_t recipient, uint16_t value,
                uint16_t index)
{
    devices::SetupPacket setup{recipient, request, value, index, 0};
    return device.control(setup, {}).handshake == devices::Handshake::Ack;
}

// One interface record of the request: filled in, its pipes made.
USBD_STATUS selectInterface(Port& port, const DescriptorWalk& walk,
                            USBD_INTERFACE_INFORMATION& record)
{
    const USB_INTERFACE_DESCRIPTOR* interface =
        walk.findInterface(record.InterfaceNumber, record.AlternateSetting);
    if (!interface)
        return USBD_STATUS_INTERFACE_NOT_FOUND;
    // The driver sized the record, so it must have room for every pipe before any is written: two
    // endpoints need the head plus two pipe entries.
    if (record.Length <
        kInterfaceRecordHead + interface->bNumEndpoints * sizeof(USBD_PIPE_INFORMATION))
        return USBD_STATUS_BUFFER_TOO_SMALL;
    Port::State& state = port.state();
    state.interfaces.push_back(std::make_unique<Port::State::Interface>(
        Port::State::Interface{record.InterfaceNumber, record.AlternateSetting}));
    record.Class = interface->bInterfaceClass;
    record.SubClass = interface->bInterfaceSubClass;
    record.Protocol = interface->bInterfaceProtocol;
    record.InterfaceHandle = state.interfaces.back().get();
    record.NumberOfPipes = interface->bNumEndpoints;
    for (ULONG n = 0; n < interface->bNumEndpoints; ++n) {
        const USB_ENDPOINT_DESCRIPTOR* endpoint = walk.endpoint(interface, n);
        // The interface claims more endpoints than its descriptors hold. What was added so far is
        // left for selectConfiguration to drop.
        if (!endpoint)
            return USBD_STATUS_INVALID_PARAMETER;
        state.pipes.push_back(makePipe(record.InterfaceNumber, *endpoint));
        describePipe(record.Pipes[n], *state.pipes.back());
    }
    return USBD_STATUS_SUCCESS;
}

void dropConfiguration(Port::State& state, std::vector<Finished>& done)
{
    for (auto& pipe : state.pipes)
        abortPipe(*pipe, done);
    state.pipes.clear();
    state.interfaces.clear();
    state.configurationValue = 0;
}

USBD_STATUS selectInterfaces(Port& port, _URB_SELECT_CONFIGURATION& request)
{
    DescriptorWalk walk(request.ConfigurationDescriptor);
    auto* at = reinterpret_cast<uint8_t*>(&request.Interface);
    auto* end = reinterpret_cast<uint8_t*>(&request) + request.Hdr.Length;
    // One record per interface the driver asks for, up to the end of the request block.
    while (at < end) {
        auto* record = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(at);
        // The head must fit before Length is read. A Length below the head is refused too; with 0
        // the loop would stay on the same record.
        if (at + kInterfaceRecordHead > end || record->Length < kInterfaceRecordHead ||
            at + record->Length > end)
            return USBD_STATUS_BUFFER_TOO_SMALL;
        USBD_STATUS status = selectInterface(port, walk, *record);
        if (!USBD_SUCCESS(status))
            return status;
        at += record->Length;
    }
    return USBD_STATUS_SUCCESS;
}
} // namespace

void abortPipe(Pipe& pipe, std::vector<Finished>& done)
{
    for (auto at = pipe.queue.begin(); at != pipe.queue.end();) {
        // Removing an entry invalidates the deque's iterators, so the search starts over. An entry
        // whose cancel routine already runs is stepped over: with A, B, C queued and B being
        // cancelled, A and C are finished and B stays.
        if (finish(pipe.queue, at, done, STATUS_CANCELLED, USBD_STATUS_CANCELED))
            at = pipe.queue.begin();
        else
            ++at;
    }
    // The next transfer that starts as soon as possible must not line up behind the frames of the
    // aborted ones.
    pipe.haveNextFrame = false;
}

USBD_STATUS selectConfiguration(Port& port, _URB_SELECT_CONFIGURATION& request,
                                std::vector<Finished>& done)
{
    Port::State& state = port.state();
    // The old configuration goes before the new one is looked at, so a request that fails leaves
    // the port with no pipes and configuration value 0.
    dropConfiguration(state, done);
    const USB_CONFIGURATION_DESCRIPTOR* configuration = request.ConfigurationDescriptor;
    // A null descriptor is the driver's way to unconfigure the device, sent as configuration 0.
    if (!configuration) {
        tellDevice(port.device(), kSetConfiguration, 0, 0, 0);
        request.ConfigurationHandle = nullptr;
        return USBD_STATUS_SUCCESS;
    }
    if (configuration->bLength < sizeof(*configuration) ||
        configuration->wTotalLength < sizeof(*configuration))
        return USBD_STATUS_INVALID_PARAMETER;
    USBD_STATUS status = selectInterfaces(port, request);
    if (USBD_SUCCESS(status) &&
        !tellDevice(port.device(), kSetConfiguration, 0, configuration->bConfigurationValue, 0))
        status = USBD_STATUS_SET_CONFIG_FAILED;
    if (!USBD_SUCCESS(status)) {
        dropConfiguration(state, done);
        return status;
    }
    state.configurationValue = configuration->bConfigurationValue;
    for (auto& interface : state.interfaces) {
        // Setting a configuration puts every interface at alternate 0, so only the others need a
        // request. They come after it, or it would undo them.
        if (interface->alternate != 0)
            tellDevice(port.device(), kSetInterface, kToInterface, interface->alternate,
                       interface->number);
    }
    request.ConfigurationHandle = &state;
    return USBD_STATUS_SUCCESS;
}

// Pipes and interfaces are not rebuilt, so the handles the driver holds stay valid.
void restoreConfiguration(Port& port)
{
    Port::State& state = port.state();
    port.device().reset();
    for (auto& pipe : state.pipes)
        pipe->halted = false;
    // Nothing was selected before the reset, so the device stays unconfigured.
    if (state.configurationValue == 0)
        return;
    tellDevice(port.device(), kSetConfiguration, 0, state.configurationValue, 0);
    for (auto& interface : state.interfaces) {
        if (interface->alternate != 0)
            tellDevice(port.device(), kSetInterface, kToInterface, interface->alternate,
                       interface->number);
    }
}

} // namespace kxsim::usb
