// The "Controls" tab's marks and events: the controls follow the record, and each change the
// user makes goes into the record, which is sent whole at once. The device's answer comes back
// into the record and may say that the change reconfigured the device.
#include "asio/panel/control_panel.h"

#include "asio/driver/device_manager.h"
#include "asio/driver/win_device.h"

#include <algorithm>

namespace {

int32_t groupsOf(const UacMixerBank& bank)
{
    return std::min<int32_t>(static_cast<int32_t>(bank.groupCount), kMixerGroups);
}

int32_t channelsOf(const UacChannelGroup& group)
{
    return group.channels == -1 ? 1 : std::clamp<int32_t>(group.channels, 0, kMixerGroupChannels);
}

int32_t maskIndex(uint8_t mask)
{
    for (int32_t i = 0; i < 8; ++i)
        if (mask == (1u << i))
            return i;
    return -1;
}

void hideStrip(PaneControls::Strip& strip)
{
    showControl(strip.mute, false);
    showControl(strip.gang, false);
    for (HWND slider : strip.sliders)
        showControl(slider, false);
}

} // namespace

void PaneControls::updateControls()
{
    if (!device())
        return;
    int32_t sync = maskIndex(mLayout.sync.current);
    comboSetSelection(mSyncCombo, sync);
    int32_t monitor = mLayout.InputMonitoringASIOControlled ? 2
                      : (mLayout.InputMonitoringOn & 0xFF)  ? 0
                                                            : 1;
    comboSetSelection(mMonitorCombo, monitor);
    updateBank(mLayout.monitor, mMonitor);
    updateBank(mLayout.in, mInput);
    updateBank(mLayout.out, mOutput);
}

void PaneControls::updateBank(const UacMixerBank& bank, Block& block)
{
    int32_t groups = groupsOf(bank);
    if (groups == 1) {
        updateStrip(bank.groups[0], block.strips[0]);
    } else if (bank.mode == 0) {
        int32_t shown = maskIndex(bank.selection);
        comboSetSelection(block.selector, shown);
        for (int32_t g = 0; g < groups; ++g) {
            if (g == shown)
                updateStrip(bank.groups[g], block.strips[g]);
            else
                hideStrip(block.strips[g]);
        }
    } else if (bank.mode == 1) {
        for (int32_t g = 0; g < groups; ++g)
            updateStrip(bank.groups[g], block.strips[g]);
    }
}

void PaneControls::updateStrip(const UacChannelGroup& group, Strip& strip)
{
    int32_t n = channelsOf(group);
    if (n == 0)
        return;
    if (group.mutePresent) {
        setCheck(strip.mute, group.mute == 1);
        enableWindow(strip.mute, true);
        showControl(strip.mute, true);
    } else {
        setCheck(strip.mute, false);
        enableWindow(strip.mute, false);
    }
    bool muted = getCheck(strip.mute);
    if (strip.gang) {
        setCheck(strip.gang, group.NotGang == 0);
        enableWindow(strip.gang, true);
        showControl(strip.gang, true);
    }
    for (int32_t c = 0; c < n; ++c) {
        HWND slider = strip.sliders[c];
        if (group.volumePresent) {
            const UacVolumeRange& range = group.volume[c];
            sliderSetValue(slider, muted ? range.minimum : range.current);
            enableWindow(slider, !muted);
            showControl(slider, true);
        } else {
            sliderSetValue(slider, 0);
            enableWindow(slider, false);
        }
    }
}

void PaneControls::onControl(uint32_t idWord, HWND control)
{
    uint32_t kind = idWord & 0xFFFF;
    if (kind == kKindCheckBox || kind == kKindCombo || kind == kKindSlider)
        onEvent(control);
}

bool PaneControls::topRowEvent(HWND control)
{
    if (control && control == mSyncCombo) {
        int32_t index = comboGetSelection(mSyncCombo);
        uint8_t mask = index >= 0 && index < 8 ? static_cast<uint8_t>(1u << index) : 0;
        if (mask == mLayout.sync.current)
            return false;
        mLayout.sync.current = mask;
        return true;
    }
    if (control && control == mMonitorCombo) {
        int32_t index = comboGetSelection(mMonitorCombo);
        int32_t shown = mLayout.InputMonitoringASIOControlled ? 2
                        : (mLayout.InputMonitoringOn & 0xFF)  ? 0
                                                              : 1;
        if (index == shown)
            return false;
        if (index == 0 || index == 1) {
            mLayout.InputMonitoringOn = index == 0 ? 1 : 0;
            mLayout.InputMonitoringASIOControlled = 0;
        } else if (index == 2) {
            mLayout.InputMonitoringASIOControlled = 1;
        }
        return true;
    }
    return false;
}

void PaneControls::onEvent(HWND control)
{
    bool changed = topRowEvent(control);
    if (!changed)
        changed = bankEvent(mLayout.monitor, mMonitor, control) ||
                  bankEvent(mLayout.in, mInput, control) ||
                  bankEvent(mLayout.out, mOutput, control);
    KxWinDevice* current = device();
    if (!changed || !current)
        return;
    mLayout.resetAnswer = 0;
    if (current->setMixerLayout(mLayout) && mLayout.resetAnswer != 0)
        mReconfigured = true;
    updateControls();
}

bool PaneControls::bankEvent(UacMixerBank& bank, Block& block, HWND control)
{
    int32_t groups = groupsOf(bank);
    if (groups <= 0)
        return false;
    if (groups == 1)
        return stripEvent(bank.groups[0], block.strips[0], control);
    if (bank.mode == 0) {
        if (control == block.selector) {
            int32_t index = std::min(comboGetSelection(block.selector), groups - 1);
            if (index >= 0 && index < 8)
                bank.selection = static_cast<uint8_t>(1u << index);
            return true;
        }
        int32_t shown = maskIndex(bank.selection);
        return shown >= 0 && shown < groups &&
               stripEvent(bank.groups[shown], block.strips[shown], control);
    }
    if (bank.mode == 1) {
        for (int32_t g = 0; g < groups; ++g)
            if (stripEvent(bank.groups[g], block.strips[g], control))
                return true;
    }
    return false;
}

bool PaneControls::stripEvent(UacChannelGroup& group, Strip& strip, HWND control)
{
    int32_t n = channelsOf(group);
    if (n == 0 || !control)
        return false;
    if (control == strip.mute && group.mutePresent) {
        group.mute = group.mute == 0 ? 1 : 0;
        return true;
    }
    if (control == strip.gang) {
        group.NotGang = group.NotGang == 0 ? 1 : 0;
        return true;
    }
    for (int32_t c = 0; c < n; ++c) {
        if (control != strip.sliders[c] || !group.volumePresent)
            continue;
        auto value = static_cast<int16_t>(sliderGetValue(control));
        group.volume[c].current = value;
        if (strip.gang && getCheck(strip.gang))
            for (int32_t k = 0; k < n; ++k)
                group.volume[k].current = value;
        return true;
    }
    return false;
}
