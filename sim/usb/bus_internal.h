// The bus's inside: the state it keeps per port and pipe, and the requests it holds.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <vector>

#include <usbdi.h>
#include <usbdlib.h>
#include <usbbusif.h>

#include "sim/usb/usb_bus.h"

namespace kxsim::usb {

// A request the bus holds until the bus time at which it completes.
struct Pending {
    PIRP irp;
    PURB urb;
    uint32_t submittedFrame;
    // Bytes of a bulk or interrupt transfer moved so far.
    ULONG done = 0;
};

// A request the bus is done with; it completes once the port's lock is released.
struct Finished {
    PIRP irp;
    PURB urb;
    NTSTATUS status;
    USBD_STATUS urbStatus;
};

struct Pipe {
    uint8_t interfaceNumber;
    uint8_t endpoint;
    uint8_t interval;
    uint16_t maxPacket;
    USBD_PIPE_TYPE type;
    bool halted = false;
    // The frame after the last one scheduled, for transfers that start as soon as possible.
    bool haveNextFrame = false;
    uint32_t nextFrame = 0;
    std::deque<Pending> queue;
};

// The extension of each physical device object the hub made. It outlives the port's current
// enumeration: once the device is gone, nothing here touches the port again, and the object goes
// away with its removal request.
struct PdoExtension {
    Bus* bus;
    Port* port;
    bool gone;
    bool removed;
    // References on the bus interface handed out through this object.
    LONG interfaceReferences;
    // Its deletion is left to the bus once the stack above lets go; a second removal finds it so.
    bool retired = false;
};

struct Port::State {
    State() { KeInitializeSpinLock(&lock); }

    // Guards the queues and pipes; taken at DISPATCH_LEVEL by the frame clock and the dispatch
    // routines, never held while a request completes.
    KSPIN_LOCK lock;
    // Requests on the default pipe and the pipe and configuration requests.
    std::deque<Pending> control;
    std::vector<std::unique_ptr<Pipe>> pipes;
    uint8_t configurationValue = 0;
    // The alternate setting selected for each interface, and its handle.
    struct Interface {
        uint8_t number;
        uint8_t alternate;
    };
    std::vector<std::unique_ptr<Interface>> interfaces;

    // Requests still to refuse on an endpoint's pipe, and how many were refused.
    std::map<uint8_t, unsigned> refusals;
    unsigned refused = 0;

    Pipe* findPipe(USBD_PIPE_HANDLE handle);
    size_t pending() const;
    // True when a request on the endpoint's pipe is to be refused; counts it.
    bool takeRefusal(uint8_t endpoint);
};

PdoExtension* extensionOf(PDEVICE_OBJECT pdo);

// port_requests.cpp
NTSTATUS dispatchInternalControl(PDEVICE_OBJECT pdo, PIRP irp);
// Completes every request the port holds; the caller holds no lock. At DISPATCH_LEVEL.
void failEverything(Port& port, NTSTATUS status, USBD_STATUS urbStatus);
// Under the port's lock: moves the request out of its queue into `done`, unless its cancel
// routine already runs (which then finds it there and completes it). False in that case.
bool finish(std::deque<Pending>& queue, std::deque<Pending>::iterator at,
            std::vector<Finished>& done, NTSTATUS status, USBD_STATUS urbStatus);
// Without the port's lock, at DISPATCH_LEVEL or below.
void completeAll(const std::vector<Finished>& done);
// The bytes of a transfer, through its MDL when it has no buffer address.
uint8_t* transferBytes(PVOID buffer, PMDL mdl);

// port_pnp.cpp
NTSTATUS dispatchPnp(PDEVICE_OBJECT pdo, PIRP irp);
NTSTATUS dispatchPower(PDEVICE_OBJECT pdo, PIRP irp);

// configuration.cpp, under the port's lock at bus time.
USBD_STATUS selectConfiguration(Port& port, _URB_SELECT_CONFIGURATION& request,
                                std::vector<Finished>& done);
void abortPipe(Pipe& pipe, std::vector<Finished>& done);
// After a port reset: the device gets its configuration and alternate settings back.
void restoreConfiguration(Port& port);

// control_requests.cpp: the default pipe's share of a frame, under the port's lock.
void runControl(Port& port, uint32_t frame, std::vector<Finished>& done);

// transfers.cpp: one frame of bus time for a port, at DISPATCH_LEVEL.
void runFrame(Port& port, uint32_t frame);
// Checks an isochronous request and fixes its frames when it is queued.
USBD_STATUS scheduleIsochronous(Pipe& pipe, _URB_ISOCH_TRANSFER& transfer, uint32_t frame,
                                bool highSpeed);

// Signed distance between frame numbers, which wrap.
inline int32_t framesBetween(uint32_t from, uint32_t to)
{
    return static_cast<int32_t>(to - from);
}

} // namespace kxsim::usb
