// Objects, references and handles; system threads and the current thread and process.
#include "machine.h"

namespace kxsim::detail {

const char* obTypeName(ObType type)
{
    constexpr const char* names[] = {"thread", "process", "event", "file", "device", "key"};
    return names[int(type)];
}

void Machine::obCreate(void* object, ObType type, std::function<void()> destroy)
{
    objects[object] = ObEntry{type, 1, std::move(destroy)};
}

HANDLE Machine::handleCreate(std::map<uintptr_t, HandleEntry>& table, void* object, ObType type,
                             ACCESS_MASK access)
{
    uintptr_t value = nextHandle;
    nextHandle += 4;
    table[value] = HandleEntry{object, type, access};
    objects.at(object).references++;
    return HANDLE(value);
}

// User requests use the handles of the caller's process, kernel code the kernel's own.
std::map<uintptr_t, HandleEntry>& Machine::handleTable(KPROCESSOR_MODE mode)
{
    ProcessState* process = current->process;
    return mode == UserMode && process ? process->handles : kernelHandles;
}

void dereference(void* object, const char* what)
{
    Machine& machine = Machine::get();
    auto found = machine.objects.find(object);
    if (found == machine.objects.end())
        fault(std::string(what) + " of " + describe(object) + ", which is not an object");
    if (--found->second.references > 0)
        return;
    auto destroy = std::move(found->second.destroy);
    machine.objects.erase(found);
    if (destroy)
        destroy();
}

} // namespace kxsim::detail

using namespace kxsim::detail;

struct _OBJECT_TYPE {
    ObType type;
};

namespace {

_OBJECT_TYPE eventType{ObType::Event}, fileType{ObType::File}, threadType{ObType::Thread},
    processType{ObType::Process};
POBJECT_TYPE eventTypePointer = reinterpret_cast<POBJECT_TYPE>(&eventType);
POBJECT_TYPE fileTypePointer = reinterpret_cast<POBJECT_TYPE>(&fileType);
POBJECT_TYPE threadTypePointer = reinterpret_cast<POBJECT_TYPE>(&threadType);
POBJECT_TYPE processTypePointer = reinterpret_cast<POBJECT_TYPE>(&processType);

} // namespace

extern "C" {

POBJECT_TYPE* ExEventObjectType = &eventTypePointer;
POBJECT_TYPE* IoFileObjectType = &fileTypePointer;
POBJECT_TYPE* PsThreadType = &threadTypePointer;
POBJECT_TYPE* PsProcessType = &processTypePointer;

NTSTATUS NTAPI ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK, POBJECT_TYPE ObjectType,
                                         KPROCESSOR_MODE AccessMode, PVOID* Object,
                                         POBJECT_HANDLE_INFORMATION HandleInformation)
{
    Machine& machine = Machine::get();
    machine.yield();
    requireIrqlAtMost(APC_LEVEL, "ObReferenceObjectByHandle");
    auto& table = machine.handleTable(AccessMode);
    auto found = table.find(uintptr_t(Handle));
    if (found == table.end())
        return STATUS_INVALID_HANDLE;
    auto* type = reinterpret_cast<_OBJECT_TYPE*>(ObjectType);
    if (type && type->type != found->second.type)
        return STATUS_OBJECT_TYPE_MISMATCH;
    machine.objects.at(found->second.object).references++;
    *Object = found->second.object;
    if (HandleInformation) {
        HandleInformation->HandleAttributes = 0;
        HandleInformation->GrantedAccess = found->second.access;
    }
    return STATUS_SUCCESS;
}

LONG_PTR FASTCALL ObfReferenceObject(PVOID Object)
{
    Machine& machine = Machine::get();
    machine.yield();
    auto found = machine.objects.find(Object);
    if (found == machine.objects.end())
        fault("ObReferenceObject of " + describe(Object) + ", which is not an object");
    return ++found->second.references;
}

LONG_PTR FASTCALL ObfDereferenceObject(PVOID Object)
{
    Machine::get().yield();
    requireIrqlAtMost(DISPATCH_LEVEL, "ObDereferenceObject");
    dereference(Object, "ObDereferenceObject");
    return 0;
}

NTSTATUS NTAPI ZwClose(HANDLE Handle)
{
    Machine& machine = Machine::get();
    machine.yield();
    requireIrqlAtMost(PASSIVE_LEVEL, "ZwClose");
    auto& table = machine.kernelHandles;
    auto found = table.find(uintptr_t(Handle));
    if (found == table.end())
        fault("ZwClose of " + describe(Handle) + ", which is not an open handle");
    void* object = found->second.object;
    table.erase(found);
    dereference(object, "ZwClose");
    return STATUS_SUCCESS;
}

PKTHREAD NTAPI KeGetCurrentThread(VOID)
{
    return &Machine::get().current->object.Tcb;
}

PETHREAD NTAPI PsGetCurrentThread(VOID)
{
    return &Machine::get().current->object;
}

PEPROCESS NTAPI IoGetCurrentProcess(VOID)
{
    ProcessState* process = Machine::get().current->process;
    return process ? &process->object : nullptr;
}

PEPROCESS NTAPI PsGetCurrentProcess(VOID)
{
    return IoGetCurrentProcess();
}

HANDLE NTAPI PsGetCurrentProcessId(VOID)
{
    ProcessState* process = Machine::get().current->process;
    return HANDLE(uintptr_t(process ? process->id : 4));
}

HANDLE NTAPI PsGetCurrentThreadId(VOID)
{
    return HANDLE(uintptr_t(Machine::get().current->id * 4));
}

KPRIORITY NTAPI KeSetPriorityThread(PKTHREAD Thread, KPRIORITY Priority)
{
    Machine::get().yield();
    requireIrqlAtMost(DISPATCH_LEVEL, "KeSetPriorityThread");
    KPRIORITY old = Thread->sim->priority;
    Thread->sim->priority = Priority;
    return old;
}

KPRIORITY NTAPI KeQueryPriorityThread(PKTHREAD Thread)
{
    return Thread->sim->priority;
}

NTSTATUS NTAPI PsCreateSystemThread(PHANDLE ThreadHandle, ULONG DesiredAccess, POBJECT_ATTRIBUTES,
                                    HANDLE, PCLIENT_ID ClientId, PKSTART_ROUTINE StartRoutine,
                                    PVOID StartContext)
{
    Machine& machine = Machine::get();
    machine.yield();
    requireIrqlAtMost(PASSIVE_LEVEL, "PsCreateSystemThread");
    auto name = "system thread " + std::to_string(machine.threads.size() + 1);
    SimThread* thread = machine.createThread(
        name, [=] { StartRoutine(StartContext); }, 8);
    thread->module = KX_CALLER;
    // The running thread holds one reference, released when the World ends.
    machine.obCreate(&thread->object, ObType::Thread, nullptr);
    *ThreadHandle =
        machine.handleCreate(machine.kernelHandles, &thread->object, ObType::Thread, DesiredAccess);
    if (ClientId) {
        ClientId->UniqueProcess = HANDLE(4);
        ClientId->UniqueThread = HANDLE(uintptr_t(thread->id * 4));
    }
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI PsTerminateSystemThread(NTSTATUS)
{
    Machine& machine = Machine::get();
    if (machine.current->isTest || machine.current->isDpc)
        fault("PsTerminateSystemThread outside a system thread");
    throw ThreadExit{};
}

VOID NTAPI KeEnterCriticalRegion(VOID)
{
    Machine::get().current->criticalRegion++;
}

VOID NTAPI KeLeaveCriticalRegion(VOID)
{
    SimThread* me = Machine::get().current;
    if (--me->criticalRegion < 0)
        fault("KeLeaveCriticalRegion without KeEnterCriticalRegion");
}

} // extern "C"

namespace kxsim {

uint32_t threadIdOf(PKTHREAD thread)
{
    return uint32_t(thread->sim->id * 4);
}

} // namespace kxsim
