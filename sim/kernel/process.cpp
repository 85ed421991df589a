// Simulated user processes: their memory, their threads and their requests to devices.
#include "machine.h"

#include <cstring>
#include <sys/mman.h>

namespace kxsim::detail {

void nodeClosed(DeviceNode* node);
PIRP allocateRequest(CCHAR stackSize, const void* module, bool mayFail = true);
IrpInfo& requestInfo(PIRP irp);

namespace {

// The test's thread acts for the process while it makes a request, as a thread of it would.
struct Acting {
    // The current thread is captured once. The destructor restores that same thread, whichever one
    // is current by then.
    explicit Acting(ProcessState* process) : thread(Machine::get().current), saved(thread->process)
    {
        thread->process = process;
    }
    // Runs on early returns and exceptions too, and nested scopes restore in reverse order.
    ~Acting() { thread->process = saved; }
    // Has to stay declared before saved: members are initialised in this order, and saved is read
    // through thread.
    SimThread* thread;
    ProcessState* saved;
};

// Keeps the file object and what it refers to in one allocation: file.FileName points into name,
// so both must live equally long. The file member must stay first, because fileOf turns a pointer
// to it back into a FileExtra.
struct FileExtra {
    FILE_OBJECT file{};
    std::u16string name;
    DeviceNode* node = nullptr;
};

// "\??\Name" names a device by its symbolic link, an interface's name its device's stack.
PDEVICE_OBJECT resolve(std::string_view path, std::string& rest)
{
    Machine& machine = Machine::get();
    std::string wanted = lower(path);
    for (auto& interface : machine.interfaces) {
        std::string link = lower(interface.link);
        if (interface.enabled && wanted.compare(0, link.size(), link) == 0) {
            // Cut from path and not from the lowered copy, so the driver sees the name in the
            // caller's own case.
            rest = std::string(path.substr(link.size()));
            // With reference "ref" and the remainder "\x", the driver gets "\ref\x".
            if (!interface.reference.empty())
                rest = "\\" + interface.reference + rest;
            return interface.pdo;
        }
    }
    for (auto& [link, device] : machine.symbolicLinks) {
        // The keys are compared as stored against a lowered path, so a link must be stored in
        // lower case to match.
        if (wanted.compare(0, link.size(), link) == 0) {
            auto named = machine.deviceNames.find(device);
            rest = std::string(path.substr(link.size()));
            // A matching link whose target has no device ends the search with null; later links
            // are not tried.
            return named == machine.deviceNames.end() ? nullptr : named->second;
        }
    }
    return nullptr;
}

// Gives null both for an unknown handle and for a handle of another type. close relies on this to
// pass threads and events on to closeObjectHandle.
FileExtra* fileOf(ProcessState* process, HANDLE handle)
{
    auto found = process->handles.find(uintptr_t(handle));
    if (found == process->handles.end() || found->second.type != ObType::File)
        return nullptr;
    return static_cast<FileExtra*>(found->second.object);
}

// Threads and events: the handle holds one reference of the object.
NTSTATUS closeObjectHandle(ProcessState* process, HANDLE handle)
{
    auto found = process->handles.find(uintptr_t(handle));
    if (found == process->handles.end())
        return STATUS_INVALID_HANDLE;
    // Read before the erase, which invalidates found.
    void* object = found->second.object;
    process->handles.erase(found);
    dereference(object, "Process::close");
    return STATUS_SUCCESS;
}

// Faults on a wrong handle, where the public eventObject returns null instead.
KEVENT* eventOf(ProcessState* process, HANDLE handle)
{
    auto found = process->handles.find(uintptr_t(handle));
    if (found == process->handles.end() || found->second.type != ObType::Event)
        fault("Process::eventSignalled of a handle that is not an event");
    return static_cast<KEVENT*>(found->second.object);
}

} // namespace
} // namespace kxsim::detail

namespace kxsim {

using namespace detail;

Process World::createProcess(std::string_view name)
{
    auto process = std::make_unique<ProcessState>();
    process->name = std::string(name);
    // The way back from a PEPROCESS to its state; KeStackAttachProcess follows it.
    process->object.state = process.get();
    // With no process yet the id is 100, with one it is 104, with two 108.
    process->id = 100 + 4 * machine_->processes.size();
    // The process's own reference lasts the whole run; a driver's reference left is reported.
    machine_->obCreate(&process->object, ObType::Process, nullptr);
    // Moving the unique_ptr leaves the ProcessState where it is, so the pointers stored above stay
    // valid. The local pointer is null afterwards, hence the back() below.
    machine_->processes.push_back(std::move(process));
    return Process(machine_->processes.back().get());
}

void* Process::allocate(size_t size)
{
    // Rounds up to whole pages, since release changes protection by page and must not touch a
    // neighbour. With 4096-byte pages, 1 becomes 4096 and 5000 becomes 8192; 0 counts as 1,
    // because mmap refuses an empty length.
    size_t bytes = (std::max<size_t>(size, 1) + PAGE_SIZE - 1) & ~size_t(PAGE_SIZE - 1);
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        detail::fault("no memory for a user block");
    std::memset(block, 0xCD, bytes);
    // The map keeps the size asked for, not the rounded one.
    Machine::get().userMemory[uintptr_t(block)] = UserBlock{size, state_, true, false};
    return block;
}

void Process::release(void* block)
{
    auto& memory = Machine::get().userMemory;
    auto found = memory.find(uintptr_t(block));
    if (found == memory.end() || !found->second.live || found->second.mapping)
        detail::fault("Process::release of " + describe(block) + ", which is not user memory");
    // The entry stays in the map, marked dead, so a second release of the same address is
    // reported. It also lets exit call release while it walks the map.
    found->second.live = false;
    size_t bytes = (found->second.size + PAGE_SIZE - 1) & ~size_t(PAGE_SIZE - 1);
    // The pages are made inaccessible but stay mapped: for a block of 5000 bytes, a later access
    // to either of its two pages traps, and mmap does not hand the range out again.
    mprotect(block, bytes, PROT_NONE);
}

HANDLE Process::open(std::string_view path, NTSTATUS* status)
{
    Machine& machine = Machine::get();
    // Lasts until the function returns, so a driver that asks for the current process while it
    // handles the create request sees this one.
    Acting acting(state_);
    std::string rest;
    PDEVICE_OBJECT device = resolve(path, rest);
    NTSTATUS result = STATUS_OBJECT_NAME_NOT_FOUND;
    // A device without a node is opened with no check of its state.
    DeviceNode* node = device ? machine.nodeOf(device) : nullptr;
    // Clearing device skips the whole create request below; the status then tells a device that is
    // not started from a name that is not found.
    if (node && node->state != DeviceState::Started)
        device = nullptr, result = STATUS_NO_SUCH_DEVICE;
    HANDLE handle = nullptr;
    if (device) {
        auto* extra = new FileExtra;
        extra->name = wide(rest);
        extra->node = node;
        extra->file.Type = 5;
        extra->file.Size = sizeof(FILE_OBJECT);
        extra->file.DeviceObject = device;
        RtlInitUnicodeString(&extra->file.FileName, reinterpret_cast<PCWSTR>(extra->name.c_str()));
        // The object starts with one reference, held by this function, and the callback deletes
        // the FileExtra when the last reference goes.
        machine.obCreate(&extra->file, ObType::File, [extra] { delete extra; });
        result = sendAndWait(device, IRP_MJ_CREATE, 0, nullptr, nullptr, &extra->file, UserMode);
        if (NT_SUCCESS(result)) {
            // The handle is made after the driver has accepted the create, so a refused open
            // leaves nothing to close and sends no cleanup or close request.
            handle = machine.handleCreate(state_->handles, &extra->file, ObType::File,
                                          GENERIC_READ | GENERIC_WRITE);
            if (node)
                node->openFiles++;
        }
        // Gives up the reference from obCreate. After success the handle's own reference keeps the
        // file alive; after a failure this is the one that lets it be deleted.
        dereference(&extra->file, "Process::open");
    }
    if (status)
        *status = result;
    return handle;
}

NTSTATUS Process::deviceIoControl(HANDLE file, ULONG code, const void* input, ULONG inputLength,
                                  void* output, ULONG outputLength, ULONG* returned)
{
    Acting acting(state_);
    FileExtra* extra = fileOf(state_, file);
    if (!extra)
        return STATUS_INVALID_HANDLE;
    // The request enters at the top of the device's stack, and its StackSize decides how many
    // stack locations the IRP gets.
    PDEVICE_OBJECT top = stackTop(extra->file.DeviceObject);
    PIRP irp = allocateRequest(top->StackSize, nullptr);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    IrpInfo& info = requestInfo(irp);
    info.built = true;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    next->FileObject = &extra->file;
    next->Parameters.DeviceIoControl = {outputLength, inputLength, code, nullptr};
    // With METHOD_NEITHER the driver gets the caller's own pointers, with no copy made in either
    // direction.
    if (METHOD_FROM_CTL_CODE(code) == METHOD_NEITHER) {
        next->Parameters.DeviceIoControl.Type3InputBuffer = const_cast<void*>(input);
        irp->UserBuffer = output;
    } else if (ULONG size = std::max(inputLength, outputLength)) {
        // One buffer carries input in and output back, so it has the larger of the two sizes:
        // input 8 and output 32 give 32 bytes. It comes from the simulated pool, so it takes an
        // allocation number and can be the one chosen to fail. When both lengths are 0 this branch
        // is skipped.
        irp->AssociatedIrp.SystemBuffer = ExAllocatePool(NonPagedPool, size);
        // As the I/O manager does, a request whose system buffer cannot be had fails at once.
        if (!irp->AssociatedIrp.SystemBuffer) {
            IoFreeIrp(irp);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        // Without input the buffer keeps the pool's fresh pattern.
        if (input)
            std::memcpy(irp->AssociatedIrp.SystemBuffer, input, inputLength);
        info.copyOut = output != nullptr;
        info.outputBuffer = output;
        info.outputLength = outputLength;
        // As on Windows: a driver that reads a record from the caller's output buffer finds it.
        irp->UserBuffer = output;
    }
    // The event and the status block live in this stack frame while the IRP points at them, so the
    // function may not return before the request completes. That is why the wait below has no
    // timeout.
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    irp->UserEvent = &done;
    irp->UserIosb = &status;
    irp->RequestorMode = UserMode;
    irp->Tail.Overlay.Thread = PsGetCurrentThread();
    irp->Tail.Overlay.OriginalFileObject = &extra->file;
    // Completed or not, the request sets the event when it is done.
    IoCallDriver(top, irp);
    KeWaitForSingleObject(&done, Executive, UserMode, FALSE, nullptr);
    // Results come from the local status block and not from the IRP, which completion may already
    // have freed.
    if (returned)
        *returned = ULONG(status.Information);
    return status.Status;
}

NTSTATUS Process::close(HANDLE file)
{
    Acting acting(state_);
    FileExtra* extra = fileOf(state_, file);
    if (!extra)
        return closeObjectHandle(state_, file);
    // The handle goes first, so it can no longer be found while the driver handles the two
    // requests below. The file itself lives on through the reference the handle held, which is
    // dropped at the end.
    state_->handles.erase(uintptr_t(file));
    PDEVICE_OBJECT device = extra->file.DeviceObject;
    // Cleanup comes before close, the order in which Windows drivers expect them.
    sendAndWait(device, IRP_MJ_CLEANUP, 0, nullptr, nullptr, &extra->file, UserMode);
    sendAndWait(device, IRP_MJ_CLOSE, 0, nullptr, nullptr, &extra->file, UserMode);
    if (extra->node)
        nodeClosed(extra->node);
    dereference(&extra->file, "Process::close");
    return STATUS_SUCCESS;
}

void Process::exit()
{
    Machine& machine = Machine::get();
    // Checked before anything is torn down, since a running thread could still use the handles and
    // memory.
    for (auto& thread : machine.threads)
        if (thread->process == state_ && thread->userThread &&
            thread->state != ThreadState::Finished)
            detail::fault("Process::exit of '" + state_->name + "' with a thread still running");
    // close erases the entry it is given, which would invalidate a running iterator, so each pass
    // starts again at begin().
    while (!state_->handles.empty())
        close(reinterpret_cast<HANDLE>(state_->handles.begin()->first));
    // Blocks already released and mappings are skipped, because release faults on both.
    for (auto& [address, block] : machine.userMemory)
        if (block.process == state_ && block.live && !block.mapping)
            release(reinterpret_cast<void*>(address));
}

PKTHREAD Process::startThread(std::function<void()> body)
{
    Machine& machine = Machine::get();
    SimThread* thread = machine.createThread(state_->name + " thread", std::move(body), 8);
    thread->process = state_;
    // Marks the thread as one that exit must find finished.
    thread->userThread = true;
    return &thread->object.Tcb;
}

HANDLE Process::openThread(PKTHREAD thread)
{
    Machine& machine = Machine::get();
    void* object = thread->sim ? &thread->sim->object : nullptr;
    if (!object)
        fault("Process::openThread of something that is not a thread");
    // The first open registers the thread as an object; later opens add just another handle to it.
    bool known = machine.objects.count(object) != 0;
    // No delete callback: the object is a member of its SimThread, which owns the storage.
    if (!known)
        machine.obCreate(object, ObType::Thread, nullptr);
    HANDLE handle =
        machine.handleCreate(state_->handles, object, ObType::Thread, THREAD_ALL_ACCESS);
    // A running thread keeps the reference made here until it ends, as a system thread does.
    if (!known && thread->sim->state == ThreadState::Finished)
        dereference(object, "Process::openThread");
    return handle;
}

HANDLE Process::createEvent()
{
    Machine& machine = Machine::get();
    auto* event = new KEVENT;
    KeInitializeEvent(event, NotificationEvent, FALSE);
    machine.obCreate(event, ObType::Event, [event] { delete event; });
    HANDLE handle = machine.handleCreate(state_->handles, event, ObType::Event, EVENT_ALL_ACCESS);
    // Leaves the handle's reference as the sole one, so closing the handle deletes the event
    // unless something else has referenced it since.
    dereference(event, "Process::createEvent");
    return handle;
}

bool Process::eventSignalled(HANDLE event) const
{
    return KeReadStateEvent(eventOf(state_, event)) != 0;
}

HANDLE Process::createEvent(bool manualReset, bool signalled)
{
    HANDLE handle = createEvent();
    KEVENT* event = eventObject(handle);
    // Setting the event up a second time does no harm here, since nobody else has seen the handle
    // and no thread can be waiting. A NotificationEvent stays signalled until it is reset; a
    // SynchronizationEvent resets when it satisfies one wait.
    KeInitializeEvent(event, manualReset ? NotificationEvent : SynchronizationEvent, signalled);
    return handle;
}

// The pointer is borrowed: no reference is added, so it is good while the handle or another
// reference keeps the event.
PKEVENT Process::eventObject(HANDLE handle) const
{
    auto found = state_->handles.find(uintptr_t(handle));
    if (found == state_->handles.end() || found->second.type != ObType::Event)
        return nullptr;
    return static_cast<PKEVENT>(found->second.object);
}

uint32_t Process::id() const
{
    return uint32_t(state_->id);
}

// The same address that createProcess registered, so KeStackAttachProcess accepts it.
PEPROCESS Process::object() const
{
    return &state_->object;
}

} // namespace kxsim

using namespace kxsim::detail;

extern "C" {

VOID NTAPI KeStackAttachProcess(PKPROCESS Process, PKAPC_STATE ApcState)
{
    Machine& machine = Machine::get();
    machine.yield();
    requireIrqlAtMost(APC_LEVEL, "KeStackAttachProcess");
    auto* process = reinterpret_cast<_EPROCESS*>(Process);
    // The address is looked up among the known objects before process->state is read through it.
    if (!process || !machine.objects.count(process))
        fault("KeStackAttachProcess to " + describe(Process) + ", which is not a process");
    ApcState->Process = Process;
    // The previous process is kept in the caller's ApcState, so attaches can nest if each has its
    // own state and they are undone in reverse order.
    ApcState->Saved = machine.current->process;
    machine.current->process = process->state;
}

VOID NTAPI KeUnstackDetachProcess(PKAPC_STATE ApcState)
{
    Machine& machine = Machine::get();
    machine.yield();
    if (!ApcState->Process)
        fault("KeUnstackDetachProcess without KeStackAttachProcess");
    machine.current->process = static_cast<ProcessState*>(ApcState->Saved);
    // A null Process marks the state as used, so a second detach with it faults.
    ApcState->Process = nullptr;
}

} // extern "C"
