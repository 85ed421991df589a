// Pins opened on a DirectMusic subdevice, as the system's MIDI service would open them: each has
// its own event allocator, a master clock on virtual time and, for capture, a sink that keeps
// what arrives and gives the events back.
#include "sim/portcls/port_class.h"

#include <map>
#include <set>

namespace kxsim::dmusic {

using portcls::Counted;

namespace {

// Opens a pin by having the subdevice's miniport create a stream, and hands that stream the pin's
// own allocator and clock. Written bytes become chains of allocator events that pass to the
// stream, which gives them back through the allocator's PutMessage. Captured events arrive at
// PinState::PutMessage, are copied out and go back the same way. The allocator records each event
// from GetMessage until its return, so close() can tell whether the stream kept one. close() must
// leave the service group and flush DPCs before the stream and the state go.
constexpr USHORT kPackageEvent = 0x0002;
constexpr USHORT kBufferBytes = 240;

// Up to a pointer's size the data lies in the event itself, beyond that in a buffer: with 8-byte
// pointers, 3 bytes are inline and 9 are not. It reads cbEvent, so that must be set first.
bool inlineData(const DMUS_KERNEL_EVENT* event)
{
    return event->cbEvent <= sizeof(PBYTE);
}

} // namespace

// The events handed out and not yet back.
class Allocator : public Counted<IAllocatorMXF> {
public:
    ~Allocator() override
    {
        for (auto* event : held_)
            freeEvent(event);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return STATUS_INVALID_PARAMETER;
    }
    NTSTATUS STDMETHODCALLTYPE SetState(KSSTATE) override { return STATUS_SUCCESS; }
    // Takes a whole chain. Null is an empty chain, which is what an empty package passes in.
    NTSTATUS STDMETHODCALLTYPE PutMessage(PDMUS_KERNEL_EVENT events) override
    {
        while (events) {
            // Read first, because giveBack deletes the event.
            PDMUS_KERNEL_EVENT next = events->pNextEvt;
            giveBack(events);
            events = next;
        }
        return STATUS_SUCCESS;
    }
    NTSTATUS STDMETHODCALLTYPE ConnectOutput(PMXF) override { return STATUS_UNSUCCESSFUL; }
    NTSTATUS STDMETHODCALLTYPE DisconnectOutput(PMXF) override { return STATUS_UNSUCCESSFUL; }
    // The event comes zeroed, so its link is null and it carries no flags; makeEvents relies on
    // that for the end of its chain.
    NTSTATUS STDMETHODCALLTYPE GetMessage(PDMUS_KERNEL_EVENT* event) override
    {
        *event = new DMUS_KERNEL_EVENT{};
        (*event)->cbStruct = sizeof(DMUS_KERNEL_EVENT);
        held_.insert(*event);
        return STATUS_SUCCESS;
    }
    USHORT STDMETHODCALLTYPE GetBufferSize() override { return kBufferBytes; }
    // Buffers are not recorded in held_. One attached to an event is deleted along with it in
    // freeEvent.
    NTSTATUS STDMETHODCALLTYPE GetBuffer(PBYTE* buffer) override
    {
        *buffer = new BYTE[kBufferBytes];
        return STATUS_SUCCESS;
    }
    NTSTATUS STDMETHODCALLTYPE PutBuffer(PBYTE buffer) override
    {
        delete[] buffer;
        return STATUS_SUCCESS;
    }

    size_t held() const { return held_.size(); }

private:
    // The set is keyed by address, so a foreign event or one given back twice erases nothing and
    // is reported.
    void giveBack(PDMUS_KERNEL_EVENT event)
    {
        if (!held_.erase(event))
            detail::fault("kxsim: a DirectMusic event given back that the allocator does not hold");
        freeEvent(event);
    }
    void freeEvent(PDMUS_KERNEL_EVENT event)
    {
        // The package flag is tested first: a package made by writePackage has cbEvent 0 and would
        // pass for inline data, losing the events under it.
        if (event->usFlags & kPackageEvent)
            PutMessage(event->uData.pPackageEvt);
        else if (!inlineData(event))
            delete[] event->uData.pbData;
        delete event;
    }

    // A package and the events inside it count separately: 10 bytes packaged by 4 make 4 entries,
    // three events and the package.
    std::set<PDMUS_KERNEL_EVENT> held_;
};

class Clock : public Counted<IMasterClock> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return STATUS_INVALID_PARAMETER;
    }
    NTSTATUS STDMETHODCALLTYPE GetTime(REFERENCE_TIME* time) override
    {
        *time = World::current().now();
        return STATUS_SUCCESS;
    }
};

// The capture sink and the pin's member of the stream's service group.
class PinState : public Counted<IMXF>, public IServiceSink {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return STATUS_INVALID_PARAMETER;
    }
    // Both bases bring their own AddRef and Release; these overrides send the calls through either
    // one to the same count.
    ULONG STDMETHODCALLTYPE AddRef() override { return Counted<IMXF>::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return Counted<IMXF>::Release(); }
    NTSTATUS STDMETHODCALLTYPE SetState(KSSTATE) override { return STATUS_SUCCESS; }
    NTSTATUS STDMETHODCALLTYPE PutMessage(PDMUS_KERNEL_EVENT event) override
    {
        while (event) {
            PDMUS_KERNEL_EVENT next = event->pNextEvt;
            // The allocator frees everything linked to an event, so the event is cut loose before
            // it goes back; otherwise the rest of the chain would be freed under this loop.
            event->pNextEvt = nullptr;
            const BYTE* data = inlineData(event) ? event->uData.abData : event->uData.pbData;
            received.push_back({std::vector<uint8_t>(data, data + event->cbEvent),
                                event->usChannelGroup, event->ullPresTime100ns});
            allocator->PutMessage(event);
            event = next;
        }
        return STATUS_SUCCESS;
    }
    NTSTATUS STDMETHODCALLTYPE ConnectOutput(PMXF) override { return STATUS_UNSUCCESSFUL; }
    NTSTATUS STDMETHODCALLTYPE DisconnectOutput(PMXF) override { return STATUS_UNSUCCESSFUL; }
    // The port's service: a capture stream is asked for what it has.
    void STDMETHODCALLTYPE RequestService() override
    {
        if (stream)
            stream->PutMessage(nullptr);
    }

    // The allocator and clock start with one reference each, which close() or a failed open()
    // drops by hand; there is no destructor here to do it.
    Allocator* allocator = new Allocator;
    Clock* clock = new Clock;
    IMXF* stream = nullptr;
    PSERVICEGROUP group = nullptr;
    bool capture = false;
    std::vector<ReceivedEvent> received;
};

// Returns null when the miniport refuses the stream, with the reason in *status if the caller
// passed one. An unknown subdevice is a fault instead.
std::unique_ptr<Pin> Pin::open(std::string_view subdevice, ULONG pinId, DMUS_STREAM_TYPE type,
                               NTSTATUS* status)
{
    portcls::PortDMus* port = portcls::findPort(subdevice);
    if (!port || !port->miniport())
        detail::fault("kxsim: no DirectMusic subdevice " + std::string(subdevice));
    auto* state = new PinState;
    state->capture = type == DMUS_STREAM_MIDI_CAPTURE;
    KSDATAFORMAT format = {};
    ULONGLONG prefetch = 0;
    NTSTATUS result =
        port->miniport()->NewStream(&state->stream, nullptr, NonPagedPool, pinId, type, &format,
                                    &state->group, state->allocator, state->clock, &prefetch);
    if (status)
        *status = result;
    if (!NT_SUCCESS(result)) {
        state->allocator->Release();
        state->clock->Release();
        state->Release();
        return nullptr;
    }
    // A stream need not supply a group. The group stores the bare sink pointer without a
    // reference, so close() must take the same pointer out again.
    if (state->group)
        state->group->AddMember(static_cast<IServiceSink*>(state));
    if (state->capture)
        state->stream->ConnectOutput(state);
    return std::unique_ptr<Pin>(new Pin(state));
}

Pin::~Pin()
{
    close();
}

NTSTATUS Pin::setState(KSSTATE state)
{
    return state_->stream->SetState(state);
}

namespace {

// Cuts the bytes into a linked chain: 10 bytes by 4 give events of 4, 4 and 2. Empty input gives
// null.
PDMUS_KERNEL_EVENT makeEvents(Allocator* allocator, const std::vector<uint8_t>& bytes,
                              size_t eventBytes)
{
    PDMUS_KERNEL_EVENT first = nullptr;
    // Points at the place where the next event's address goes, so the first event needs no special
    // case.
    PDMUS_KERNEL_EVENT* link = &first;
    for (size_t at = 0; at < bytes.size(); at += eventBytes) {
        size_t count = std::min(eventBytes, bytes.size() - at);
        PDMUS_KERNEL_EVENT event;
        allocator->GetMessage(&event);
        event->cbEvent = static_cast<USHORT>(count);
        BYTE* data = event->uData.abData;
        if (!inlineData(event)) {
            allocator->GetBuffer(&event->uData.pbData);
            data = event->uData.pbData;
        }
        std::copy(bytes.begin() + at, bytes.begin() + at + count, data);
        *link = event;
        link = &event->pNextEvt;
    }
    return first;
}

} // namespace

void Pin::write(const std::vector<uint8_t>& bytes, size_t eventBytes)
{
    // A size of 0 would never advance the loop in makeEvents, and one above 240 would overrun the
    // allocator's buffer.
    eventBytes = std::clamp<size_t>(eventBytes, 1, kBufferBytes);
    PDMUS_KERNEL_EVENT events = makeEvents(state_->allocator, bytes, eventBytes);
    // Empty input sends nothing, since a null message is how RequestService asks a stream for its
    // data.
    if (events)
        state_->stream->PutMessage(events);
}

// Sends one event with the whole chain beneath it. Unlike write(), empty input still sends the
// package, with a null chain.
void Pin::writePackage(const std::vector<uint8_t>& bytes, size_t eventBytes)
{
    eventBytes = std::clamp<size_t>(eventBytes, 1, kBufferBytes);
    PDMUS_KERNEL_EVENT package;
    state_->allocator->GetMessage(&package);
    package->usFlags = kPackageEvent;
    package->uData.pPackageEvt = makeEvents(state_->allocator, bytes, eventBytes);
    state_->stream->PutMessage(package);
}

// Don't keep the reference across close(), which moves the events from the pin's state to
// keptAtClose_.
const std::vector<ReceivedEvent>& Pin::received() const
{
    return state_ ? state_->received : keptAtClose_;
}

std::vector<uint8_t> Pin::receivedBytes() const
{
    std::vector<uint8_t> bytes;
    for (auto& event : received())
        bytes.insert(bytes.end(), event.bytes.begin(), event.bytes.end());
    return bytes;
}

size_t Pin::eventsHeld() const
{
    return state_ ? state_->allocator->held() : 0;
}

// Adds no reference; the pin's own one ends in close().
IMXF* Pin::stream() const
{
    return state_->stream;
}

// As the port closes a pin: stop, disconnect, let the stream go. Every event must be back then.
void Pin::close()
{
    // Makes a second call harmless, as when the destructor follows an explicit close().
    if (!state_)
        return;
    PinState* state = state_;
    state_ = nullptr;
    state->stream->SetState(KSSTATE_STOP);
    if (state->capture)
        state->stream->DisconnectOutput(state);
    if (state->group) {
        state->group->RemoveMember(static_cast<IServiceSink*>(state));
        state->group->Release();
    }
    // A service DPC already queued may still reach this state and its stream, so it has to finish
    // before either is released.
    KeFlushQueuedDpcs();
    state->stream->Release();
    state->stream = nullptr;
    keptAtClose_ = std::move(state->received);
    // Counted before the Release below, which can delete the allocator, and reported only once
    // every reference is dropped.
    size_t held = state->allocator->held();
    state->allocator->Release();
    state->clock->Release();
    state->Release();
    if (held)
        detail::fault("kxsim: a closed DirectMusic pin's stream kept " + std::to_string(held) +
                      " events of the allocator");
}

std::vector<std::string> subdevices()
{
    std::vector<std::string> names;
    for (auto& subdevice : portcls::subdevices())
        names.push_back(subdevice.name);
    return names;
}

const PCFILTER_DESCRIPTOR* filter(std::string_view subdevice)
{
    portcls::PortDMus* port = portcls::findPort(subdevice);
    return port ? port->filter() : nullptr;
}

// Null for an unknown name and also once the port is disconnected. The pointer is borrowed.
IMiniportDMus* miniport(std::string_view subdevice)
{
    portcls::PortDMus* port = portcls::findPort(subdevice);
    return port ? port->miniport() : nullptr;
}

} // namespace kxsim::dmusic
