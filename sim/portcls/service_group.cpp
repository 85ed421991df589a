// Service groups: a request for service runs every member's RequestService in a DPC.
#include "sim/portcls/port_class.h"

#include <algorithm>

namespace kxsim::portcls {

// Turns requests for service into calls on the members, made later from a DPC that carries the
// group as its context. Members are bare pointers without references, so a sink must be removed
// before it is destroyed.
ServiceGroup::ServiceGroup()
{
    KeInitializeDpc(&dpc_, serviceDpc, this);
}

ServiceGroup::~ServiceGroup()
{
    // A DPC left in the queue would run on a freed group.
    KeRemoveQueueDpc(&dpc_);
}

HRESULT ServiceGroup::QueryInterface(REFIID iid, void** object)
{
    *object = nullptr;
    if (!IsEqualGUID(iid, IID_IServiceGroup) && !IsEqualGUID(iid, IID_IServiceSink))
        return STATUS_INVALID_PARAMETER;
    *object = static_cast<IServiceGroup*>(this);
    AddRef();
    return STATUS_SUCCESS;
}

void ServiceGroup::RequestService()
{
    // Queuing a DPC that is already queued does nothing, so several requests before it runs give
    // one pass.
    KeInsertQueueDpc(&dpc_, nullptr, nullptr);
}

NTSTATUS ServiceGroup::AddMember(PSERVICESINK sink)
{
    members_.push_back(sink);
    return STATUS_SUCCESS;
}

void ServiceGroup::RemoveMember(PSERVICESINK sink)
{
    members_.erase(std::remove(members_.begin(), members_.end(), sink), members_.end());
}

void ServiceGroup::serviceDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    auto* group = static_cast<ServiceGroup*>(context);
    // Keeps the group alive if a member releases it during the loop.
    group->AddRef();
    // A copy, so members may join or leave while it is walked.
    std::vector<PSERVICESINK> members = group->members_;
    for (PSERVICESINK member : members)
        member->RequestService();
    group->Release();
}

} // namespace kxsim::portcls

PORTCLASSAPI NTSTATUS NTAPI PcNewServiceGroup(PSERVICEGROUP* OutServiceGroup, PUNKNOWN)
{
    *OutServiceGroup = new kxsim::portcls::ServiceGroup;
    return STATUS_SUCCESS;
}
