// The control panel an ASIO host opens: a modal window with the "USB", "ASIO", "Credits" and, while
// a device reports a mixer, "Controls" tabs. The USB pane switches devices and the Controls pane
// sends mixer changes at once; the stream format and performance mode chosen are read by the
// driver when the panel closes.
#pragma once

#include "asio/panel/ui_toolkit.h"
#include "shared/mixer_layout.h"

#include <cstdint>

class KxAsioDriver;
class KxDeviceManager;
class KxWinDevice;
class ControlPanel;

// The "USB" tab: device, directions with their channel layouts, rate, resolution, configuration.
class PaneDevices : public KxTabPane {
public:
    PaneDevices(HWND tabControl, KxDeviceManager* manager, ControlPanel* panel,
                KxAsioDriver* driver);

    void fillDeviceList();
    void resetChoice();
    void update();
    void onControl(uint32_t idWord, HWND control) override;
    void onShow(bool shown) override;

    // The choice, read by the ASIO pane and by the driver after the panel closes.
    int32_t rate = 0;
    int32_t resolution = 0;
    int32_t outputCount = 0;
    int32_t inputCount = 0;
    bool outputEnabled = false;
    bool inputEnabled = false;
    int32_t configuration = -1;

private:
    static constexpr int kRates = 7;
    static constexpr int kResolutions = 4;
    static constexpr int kChannels = 32;
    using Table = bool[kRates][kResolutions][kChannels];

    void buildControls();
    KxWinDevice* device() const;
    bool fillFromSettings();
    bool runBulkBranch();
    void runStandardBranch(bool settingsRead);
    void buildAvailability();
    void correctDirection(bool output);
    void fillChannelLists();
    int32_t largestAvailable(bool output) const;
    void fillDirection(bool output, int32_t& largest);
    void showDirection(bool output, int32_t largest);
    void fallBackRate();
    void fallBackResolution();
    void checkBandwidth(bool outputSwitchedOn);
    void switchOff(bool output);
    void setOutputChannels(int32_t count);
    void setInputChannels(int32_t count);
    void fitRateToChannels(int32_t count);
    void fitChannelsToRate();
    void onDirectionBox(bool output);
    void onRadio(HWND control);
    void onChannelCombo(bool output);
    bool isTiedDevice() const;
    HWND rateRadio(int index) const
    {
        return index >= 0 && index < kRates ? mRates[index] : nullptr;
    }
    HWND resolutionRadio(int32_t bits) const;

    HWND mDeviceLabel = nullptr;
    HWND mDeviceCombo = nullptr;
    HWND mOutputLabel = nullptr;
    HWND mInputLabel = nullptr;
    HWND mOutputCombo = nullptr;
    HWND mInputCombo = nullptr;
    HWND mOutputBox = nullptr;
    HWND mInputBox = nullptr;
    HWND mRateGroup = nullptr;
    HWND mRates[kRates] = {}; // 176.4 and 192 kHz have no radio
    HWND mResolutionGroup = nullptr;
    HWND mResolutions[kResolutions] = {};
    HWND mConfigurationCombo = nullptr;
    ControlPanel* mPanel;
    KxDeviceManager* mManager;
    KxAsioDriver* mDriver;
    int32_t mSettingsConfiguration = 0; // the device's, 0 when its settings cannot be read
    Table mOutputTable = {};
    Table mInputTable = {};
};

// The "ASIO" tab: the fixed ASIO resolution, the host process's priority class, and the
// performance mode with the latencies it gives.
class PaneASIO : public KxTabPane {
public:
    PaneASIO(ControlPanel* panel, HWND tabControl, KxAsioDriver* driver);

    void showPriority();
    void updateLatencies();
    void onControl(uint32_t idWord, HWND control) override;
    void onShow(bool shown) override;
    int32_t performanceMode() const { return mMode; }

private:
    int32_t mMode = 4;
    HWND mPerformanceGroup = nullptr;
    HWND mPerformanceCombo = nullptr;
    HWND mOutputLatency = nullptr;
    HWND mInputLatency = nullptr;
    HWND mResolutionGroup = nullptr;
    HWND mResolutions[3] = {};
    HWND mPriorityCombo = nullptr;
    HWND mPriorityLabel = nullptr;
    KxAsioDriver* mDriver;
    ControlPanel* mPanel;
};

// The "Credits" tab: one block of text.
class PaneCredits : public KxTabPane {
public:
    explicit PaneCredits(HWND tabControl);

private:
    HWND mText = nullptr;
};

// The "Controls" tab: the current device's mixer as strips of mute boxes, gang boxes and
// sliders in up to three banks, with the sync source and input monitoring.
class PaneControls : public KxTabPane {
public:
    PaneControls(HWND tabControl, KxDeviceManager* manager);

    void reload();
    void onControl(uint32_t idWord, HWND control) override;
    bool deviceReconfigured() const { return mReconfigured; }

    struct Strip {
        HWND mute;
        HWND sliders[kMixerGroupChannels];
        HWND gang;
    };
    struct Block {
        HWND group;
        HWND selector;
        HWND names[kMixerGroups];
        Strip strips[kMixerGroups];
    };

private:
    void destroyControls();
    void build();
    void buildTopRow(int32_t& x);
    int32_t stripCount(const UacMixerBank& bank) const;
    void buildBank(const UacMixerBank& bank, Block& block, const char* title);
    void buildStrip(const UacChannelGroup& group, Strip& strip, int32_t x, int32_t y,
                    int32_t height);
    void updateControls();
    void updateBank(const UacMixerBank& bank, Block& block);
    void updateStrip(const UacChannelGroup& group, Strip& strip);
    void onEvent(HWND control);
    bool topRowEvent(HWND control);
    bool bankEvent(UacMixerBank& bank, Block& block, HWND control);
    bool stripEvent(UacChannelGroup& group, Strip& strip, HWND control);
    KxWinDevice* device() const;

    bool mReconfigured = false;
    Block mMonitor{};
    Block mInput{};
    Block mOutput{};
    HWND mSyncLabel = nullptr;
    HWND mSyncCombo = nullptr;
    HWND mMonitorLabel = nullptr;
    HWND mMonitorCombo = nullptr;
    KxDeviceManager* mManager;
    UacMixerLayout mLayout{};
    int32_t mAvailableWidth = 0;
    int32_t mAvailableHeight = 0;
    int32_t mStripTop = 0;
    int32_t mStripHeight = 0;
    int32_t mStripWidth = 40;
    int32_t mNextBankX = 5;
};

class ControlPanel : public KxModalDialog {
public:
    ControlPanel(HWND owner, KxDeviceManager* manager, KxAsioDriver* driver);

    void onControl(uint32_t, HWND) override {}
    void refresh();
    void onDeviceListChanged();
    int32_t selectedPerformanceMode() const;

    PaneDevices* devicesPane() const { return mDevices; }
    PaneControls* controlsPane() const { return mControls; }

private:
    void buildPanes();
    void updateControlsPane();
    void enableControlsForCurrentDevice();
    void updatePanes(bool resetChoice);

    PaneDevices* mDevices = nullptr;
    PaneControls* mControls = nullptr;
    PaneASIO* mAsio = nullptr;
    HWND mTabs = nullptr;
    PaneCredits* mCredits = nullptr;
    KxDeviceManager* mManager;
    KxAsioDriver* mDriver;
};
