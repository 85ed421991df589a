// The entries of the interface choice: the removal check, the small families' pipes and the
// keep-alive pipe around the choice itself (interface_choice.cpp), and the release before the
// device is unconfigured.
//
// PASSIVE_LEVEL under the device mutex.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_kernel_device.h"

namespace {

// The keep-alive stream's packets are exactly this large.
constexpr USHORT kKeepAlivePacketBytes = 4;

} // namespace

bool KxDevice::findInterfacesInConfig()
{
    DbgPrint("KxDevice::findInterfacesInConfig\n");
    if (m_cKernelDevice->isSurpriseRemoved() || m_cKernelDevice->isRemoveInProgress()) {
        DbgPrint("...leave device removal in progress\n");
        return false;
    }
    if (!chooseInterfacesAndFormat()) {
        return false;
    }
    mWz.setPipes(m_cKernelDevice->lowerDriver());
    if (isBulkStreamingDevice() && mpInterfaceOut) {
        m_pcOutPipeKeepAlive =
            mpInterfaceOut->findIsocOutInRange(kKeepAlivePacketBytes, kKeepAlivePacketBytes);
        DbgPrint("m_pcOutPipeKeepAlive is %p\n", static_cast<void*>(m_pcOutPipeKeepAlive));
    }
    return true;
}

void KxDevice::releaseInterfaces()
{
    mWz.clearPipes();
    mpConfiguration = nullptr;
    mpInterfaceAC = nullptr;
    mpInterfaceIn = nullptr;
    mpInterfaceOut = nullptr;
    mpInterfaceHid = nullptr;
    mpInterfaceMidi = nullptr;
    m_pcInPipeBulk = nullptr;
    m_pcOutPipeBulk = nullptr;
    m_pcInPipeIsoc = nullptr;
    m_pcInPipeFeedback = nullptr;
    m_pcOutPipeKeepAlive = nullptr;
    m_pcOutPipe = nullptr;
    m_pcInPipeHid = nullptr;
}
