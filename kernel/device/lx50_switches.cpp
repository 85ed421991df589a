// The LX50's hardware switches: the channel layout, the input selector and the control-panel
// button, polled from a vendor register or parsed from the device's MIDI stream.
#include "kernel/device/control_products.h"
#include "kernel/device/device_requests.h"
#include "kernel/device/kx_device.h"
#include "shared/notifications.h"

namespace {

constexpr USHORT kSwitchRegisterIndex = 1;
constexpr UCHAR kButtonReleased = 0x02;
constexpr UCHAR kLayoutBits = 0x18;
constexpr UCHAR kButtonIdle = 0;
constexpr UCHAR kButtonArmed = 1;
constexpr UCHAR kButtonHeld = 2;

} // namespace

// PASSIVE_LEVEL, from the input-selector update.
bool KxDevice::pollLX50Switches()
{
    if (!listContains(ControlProducts::kLX50, usbId()))
        return true;
    if (hasHardwareFailure())
        return false;
    // A failed read leaves the byte as it was.
    UCHAR switches = mLx5xData.mSwitches;
    vendorRequest(m_cKernelDevice, KX_REQUEST_IN, VREQ_CONTROL_BYTE, 0, kSwitchRegisterIndex,
                  &switches, 1, kSwitchRequestTries);
    if (hasHardwareFailure())
        return false;
    setLX50InputSelector(mLx5xData.mControlValue);
    updateLX50Switches(switches, false);
    return true;
}

// Also at DISPATCH_LEVEL from the MIDI control events.
void KxDevice::setLX50InputSelector(USHORT value)
{
    if (value == mLx5xData.mControlValue)
        return;
    mLx5xData.mControlValue = value;
    stcNotify(KXNOTIFY_SETTINGS_CHANGED, value);
}

// Also at DISPATCH_LEVEL from the MIDI control events, which ask for a stream break on a layout
// change: the configuration's channel layout follows the switches, and the recovery from the
// break configures the device again.
void KxDevice::updateLX50Switches(UCHAR switches, bool breakStreamOnLayoutChange)
{
    bool pressed = (switches & kButtonReleased) == 0;
    if (mLx5xData.mButtonState == kButtonArmed && pressed)
        mLx5xData.mButtonState = kButtonHeld;
    UCHAR old = mLx5xData.mSwitches;
    if (switches == old)
        return;
    mLx5xData.mSwitches = switches;
    DbgPrint("Switches changed to:%02X\n", switches);
    if (!pressed) {
        DbgPrint("open cpl released\n");
        mLx5xData.mButtonState = kButtonIdle;
    } else {
        DbgPrint("open cpl pressed\n");
        if (mLx5xData.mButtonState == kButtonIdle) {
            DbgPrint("open cpl armed\n");
            mLx5xData.mButtonState = kButtonArmed;
            stcNotify(KXNOTIFY_OPEN_CPL, 0);
        }
    }
    if (((old ^ switches) & kLayoutBits) == 0)
        return;
    stcNotify(KXNOTIFY_SWITCHES_CHANGED, 0);
    if (breakStreamOnLayoutChange)
        irqlOnStreamBroken("LX50 SWITCHES");
}

// PASSIVE_LEVEL under the device mutex, after a clock choice suspended the stream and the input
// selector polled the switches. A layout that changed meanwhile is now on the wire (the selector
// the device took names it), so the stream must not resume with the old layout's converters:
// it is declared broken, as for a layout switch from the MIDI stream, and the recovery
// configures the device for the new layout. With no stream to resume the layouts and converters
// are made for it at once.
void KxDevice::resumeAfterSwitchPoll(bool wasRunning, UCHAR layoutBefore)
{
    if (mLx5xData.layoutBits() == layoutBefore) {
        if (wasRunning)
            startStream();
        return;
    }
    if (wasRunning || mbStreamingSuspended) {
        mbStreamingSuspended = false;
        irqlOnStreamBroken("LX50 SWITCHES");
        return;
    }
    buildSampleLayouts();
    chooseIsoOutEncoder();
    postprocessInput();
    chooseIsoInDecoder();
}
