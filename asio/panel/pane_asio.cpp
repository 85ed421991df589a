// The "ASIO" tab: the ASIO resolution (always 32 bits), the host process's priority class, which
// takes effect at once, and the performance mode with the latencies it gives at the current or
// chosen rate, which the driver applies when the panel closes.
#include "asio/panel/control_panel.h"

#include "asio/driver/asio_driver.h"
#include "asio/driver/device_manager.h"

#include <cstdio>

namespace {

// Shows the host process's priority class and the performance mode, and turns that mode and a
// sample rate into the two latency texts. The constructor makes the controls, takes the mode from
// the device manager if there is one, and then fills in the values. Later a priority choice goes
// straight to the process, while a mode choice is kept in mMode and refreshes the texts. The combo
// boxes are filled in table order, so a selection index is also a table index.
struct PriorityRow {
    const char* item;
    DWORD priorityClass;
};
constexpr PriorityRow kPriorities[] = {
    {"Low", IDLE_PRIORITY_CLASS},      {"Below Normal", BELOW_NORMAL_PRIORITY_CLASS},
    {"Normal", NORMAL_PRIORITY_CLASS}, {"Above Normal", ABOVE_NORMAL_PRIORITY_CLASS},
    {"High", HIGH_PRIORITY_CLASS},
};
// Must stay the position of the "Normal" row in the table above.
constexpr int32_t kNormalPriorityIndex = 2;

// The mode number is the index here plus one: "Normal", at index 3, is mode 4, the value mMode
// starts with.
constexpr const char* kModes[] = {"Highspeed", "Rapid",          "Fast",
                                  "Normal",    "Relaxed Normal", "Relaxed"};

} // namespace

PaneASIO::PaneASIO(ControlPanel* panel, HWND tabControl, KxAsioDriver* driver)
    : KxTabPane(tabControl, "ASIO"), mDriver(driver), mPanel(panel)
{
    mResolutionGroup = createGroupBox({10, 74, 150, 100}, "ASIO resolution");
    const char* resolutions[] = {"16 Bit", "24 Bit", "32 Bit"};
    for (int i = 0; i < 3; ++i)
        mResolutions[i] = createRadioButton({14, 88 + 20 * i, 80, 20}, resolutions[i]);
    enableWindow(mResolutions[0], false);
    enableWindow(mResolutions[1], false);
    mPriorityLabel = createLabel({170, 98, 110, 18}, "Application priority:");
    mPriorityCombo = createComboBox({285, 94, 130, 21});
    for (const PriorityRow& row : kPriorities)
        comboAddString(mPriorityCombo, row.item);
    mPerformanceGroup = createGroupBox({10, 178, 340, 81}, "System performance");
    mPerformanceCombo = createComboBox({14, 194, 132, 21});
    for (const char* mode : kModes)
        comboAddString(mPerformanceCombo, mode);
    mOutputLatency = createLabel({14, 217, 332, 18}, "Output latency:");
    mInputLatency = createLabel({14, 237, 332, 18}, "Input latency:");
    showPriority();
    // Without a manager the mode stays at 4. It has to be set before updateLatencies(), which
    // selects the combo row from it.
    if (KxDeviceManager* manager = driver->deviceManager())
        mMode = static_cast<int32_t>(manager->performanceMode());
    updateLatencies();
}

// Classes without a row of their own (real time among them) show as "Normal".
void PaneASIO::showPriority()
{
    DWORD current = GetPriorityClass(GetCurrentProcess());
    int32_t index = kNormalPriorityIndex;
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kPriorities)); ++i)
        if (kPriorities[i].priorityClass == current)
            index = i;
    comboSetSelection(mPriorityCombo, index);
}

void PaneASIO::onControl(uint32_t, HWND control)
{
    if (control == mPriorityCombo) {
        int32_t index = comboGetSelection(mPriorityCombo);
        if (index >= 0 && index < static_cast<int32_t>(std::size(kPriorities)))
            SetPriorityClass(GetCurrentProcess(), kPriorities[index].priorityClass);
        // Reading the class back keeps the box on what the process really has, even if the call
        // above changed nothing.
        showPriority();
    } else if (control == mPerformanceCombo) {
        mMode = comboGetSelection(mPerformanceCombo) + 1;
        updateLatencies();
    }
}

void PaneASIO::onShow(bool shown)
{
    // The rate on the USB tab may have changed while this tab was hidden.
    if (shown)
        updateLatencies();
}

// A rate of 0, which the driver never reports, shows 0 ms rather than dividing by it.
void PaneASIO::updateLatencies()
{
    setCheck(mResolutions[0], false);
    setCheck(mResolutions[1], false);
    setCheck(mResolutions[2], true);
    comboSetSelection(mPerformanceCombo, mMode - 1);
    double current = 0;
    mDriver->getSampleRate(&current);
    auto rate = static_cast<uint32_t>(current);
    // A nonzero rate chosen on the USB tab wins over the driver's current one. ControlPanel
    // creates that pane first, so it exists even for the call from this pane's constructor.
    if (PaneDevices* devices = mPanel->devicesPane(); devices && devices->rate != 0)
        rate = static_cast<uint32_t>(devices->rate);
    KxLatencies latencies = mDriver->computeLatencies(static_cast<uint32_t>(mMode), rate);
    char text[96];
    // Whole milliseconds, cut and not rounded: 512 samples at 44100 Hz are 512000 / 44100, shown
    // as 11 ms.
    std::snprintf(text, sizeof(text), "Output latency: %d samples / %d ms",
                  static_cast<int>(latencies.output),
                  static_cast<int>(rate ? latencies.output * 1000u / rate : 0));
    setText(mOutputLatency, text);
    std::snprintf(text, sizeof(text), "Input latency: %d samples / %d ms",
                  static_cast<int>(latencies.input),
                  static_cast<int>(rate ? latencies.input * 1000u / rate : 0));
    setText(mInputLatency, text);
}
