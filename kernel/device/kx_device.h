// The per-device object of the kernel driver: everything that belongs to the
// USB function rather than to the Windows device object. Grouped by concern;
// each group names the file that defines it.
//
// Created and destroyed at PASSIVE_LEVEL by the kernel device's add-device and
// removal paths. All other access is serialised by the kernel device's device
// mutex, except the real-time thread and the completion routines: what they may
// touch is said at each member.
#pragma once

#include <atomic>

#include "kernel/convert/dma_converter.h"
#include "kernel/convert/iso_converter.h"
#include "kernel/convert/riaa_filter.h"
#include "kernel/device/channel_routing.h"
#include "kernel/device/dev_io.h"
#include "kernel/device/device_controls.h"
#include "kernel/device/mixer_matrix.h"
#include "kernel/device/usb_descriptors.h"
#include "kernel/frame/kernel_thread_bank.h"
#include "kernel/streaming/audio_bulk_irp.h"
#include "kernel/streaming/frame_pattern.h"
#include "kernel/streaming/kx_isoc_rb.h"
#include "kernel/streaming/rts_file_list.h"
#include "kernel/streaming/wz.h"
#include "platform/kernel.h"
#include "shared/audio_sm.h"
#include "shared/control_interface.h"
#include "shared/device_info.h"
#include "shared/device_settings.h"
#include "shared/device_specific.h"
#include "shared/kernel/ke_atomic_counter.h"
#include "shared/kernel/ke_byte_reader.h"
#include "shared/kernel/ke_object.h"
#include "shared/mixer_layout.h"
#include "shared/property_request.h"

class KxDeviceFile;
class KxKernelDevice;
struct KeFile;
struct KxDriverSM;

inline constexpr ULONG kDisplayNameLength = 256;
inline constexpr ULONG kFirmwareTextBytes = 16;
inline constexpr ULONG kPeakChannels = 64; // 32 inputs, then 32 outputs
inline constexpr ULONG kMixBufferBytes = 0x40000;
inline constexpr ULONG kInputConversionBytes = 0x10000;
inline constexpr ULONG kIsocOutPacketSizes = 40;
inline constexpr ULONG kMaxOpenFiles = 64;
inline constexpr ULONG kOutputMatrixChannels = 6;
inline constexpr ULONG kRtsFramesPerRequestDefault = 5;
inline constexpr ULONG kSmallestBufferDefault = 1024;

// How a device takes a new stream format.
enum class FormatChange { None, RateInPlace, Restart, Reset };

class KxDevice : public KxPoolObject {
public:
    // --- Life (kx_device.cpp) ---
    KxDevice(KxDriverSM* driverSM, KxKernelDevice* kernelDevice, bool driverSetupActive);
    virtual ~KxDevice();
    KxDevice(const KxDevice&) = delete;
    KxDevice& operator=(const KxDevice&) = delete;
    // Stops the thread, writes the CPLD byte back and frees the transfer slots.
    void release();
    // Waits on a private event; returns at once above PASSIVE_LEVEL.
    void sleep(ULONG milliseconds);
    bool setClockRegister(UCHAR code);
    KxKernelDevice* kernelDevice() const { return m_cKernelDevice; }
    KxDriverSM* driverSM() const { return mpDriverSM; }

    // --- Device descriptor and identity (kx_device.cpp) ---
    void setDeviceDescriptor(KeByteReader& reader);
    const USBDeviceDescriptor& deviceDescriptor() const { return mDeviceDescriptor; }
    UsbId usbId() const { return UsbId(mDeviceDescriptor.idVendor, mDeviceDescriptor.idProduct); }
    bool isProduct(USHORT idVendor, USHORT idProduct) const
    {
        return usbId().isProduct(idVendor, idProduct);
    }
    bool isVendorProtocolDevice() const { return usbId().isVendorProtocolDevice(); }
    bool isLenientStreamDevice() const { return usbId().isLenientStreamDevice(); }
    bool hasStreamMidi() const { return usbId().hasStreamMidi(); }
    bool hasMidiInterface() const { return usbId().hasMidiInterface(); }
    bool isBulkStreamingDevice() const
    {
        return usbId().isBulkStreamingDevice(mDeviceSpecific.mHighSpeed != 0);
    }
    bool usesFixedStreamingInterfaces() const
    {
        return usbId().usesFixedStreamingInterfaces(mDeviceSpecific.mHighSpeed != 0);
    }
    void setHighSpeed() { mDeviceSpecific.setHighSpeed(); }
    bool isHighSpeed() const { return mDeviceSpecific.mHighSpeed != 0; }
    const DeviceSpecific& deviceSpecific() const { return mDeviceSpecific; }
    DeviceSpecific& deviceSpecific() { return mDeviceSpecific; }

    // --- Descriptor model (config_descriptor.cpp, device_fixups*.cpp) ---
    bool parseConfigDescriptor(KeByteReader& reader, ULONG index);
    USBConfiguration* getConfiguration(LONG index) const;
    LONG configurationCount() const { return mConfigurations.count(); }
    void removeFormatsWithBits(UCHAR bits);
    void removeFormatsWithChannels(UCHAR channels);
    void removeRate(ULONG rate);
    void monoToStereo();

    // --- Description record for user mode (device_description.cpp) ---
    USBDeviceInfo* getDeviceInfo() const { return mpDeviceInfo; }
    bool initDeviceInfo();
    void fillDeviceInfo(USBDeviceInfo& record) const;
    bool addSupportedFormat(ULONG rate, ULONG inChannels, ULONG inBits, ULONG outChannels,
                            ULONG outBits);
    char* vendorName() { return mVendorName; }
    char* productName() { return mProductName; }
    char* thirdName() { return mThirdName; }

    // --- Interface selection and negotiation (interface_selection.cpp, interface_choice.cpp,
    // negotiation.cpp, negotiation_rules.cpp) ---
    bool findInterfacesInConfig();
    bool negotiateFormat(USBInterface** in, USBInterface** out, ULONG* rate, ULONG* inChannels,
                         ULONG* outChannels, ULONG* inResolution, ULONG* outResolution);
    void releaseInterfaces();
    // The choice without the pipes: configuration, interfaces, and the negotiated format written
    // back into the settings. False without a configuration.
    bool chooseInterfacesAndFormat();
    // The selected configuration's objects, which the kernel device's select step
    // fills in.
    USBConfiguration*& configuration() { return mpConfiguration; }
    USBInterface*& interfaceAC() { return mpInterfaceAC; }
    USBInterface*& interfaceIn() { return mpInterfaceIn; }
    USBInterface*& interfaceOut() { return mpInterfaceOut; }
    USBInterface*& interfaceHid() { return mpInterfaceHid; }
    USBInterface*& interfaceMidi() { return mpInterfaceMidi; }
    USBEndpoint*& inPipeBulk() { return m_pcInPipeBulk; }
    USBEndpoint*& outPipeBulk() { return m_pcOutPipeBulk; }
    USBEndpoint*& inPipeIsoc() { return m_pcInPipeIsoc; }
    USBEndpoint*& inPipeFeedback() { return m_pcInPipeFeedback; }
    USBEndpoint*& outPipeKeepAlive() { return m_pcOutPipeKeepAlive; }
    USBEndpoint*& outPipe() { return m_pcOutPipe; }
    USBEndpoint*& inPipeHid() { return m_pcInPipeHid; }

    // --- Configure: sample layouts and converters (configure.cpp, sample_layout.cpp,
    // converter_choice.cpp, input_postprocess.cpp) ---
    void configure(CCHAR stackSize);
    void chooseIsoOutEncoder();
    void chooseIsoInDecoder();
    void postprocessInput();
    const DevIO& devIOIn() const { return mDevIOIn; }
    const DevIO& devIOOut() const { return mDevIOOut; }
    // Both layouts from the current format and, for the LX50, its switch mode.
    void buildSampleLayouts();
    IsoConverterFunc isoOutEncoder() const { return mIsoOutEncoder; }
    IsoConverterFunc isoInDecoder() const { return mIsoInDecoder; }
    TgQuadPoleFilterFunction inputFilter1() const { return mInputFilter1; }
    TgQuadPoleFilterFunction inputFilter2() const { return mInputFilter2; }

    // --- Device start, rate and format (device_start.cpp, format_change.cpp, format_plan.cpp,
    // clock_requests.cpp, packet_size.cpp, stream_interfaces.cpp) ---
    void startDevice();
    void setSampleRate(ULONG rate);
    // Ignores a rate of 0 and channel counts above 32.
    void setFormat(const StreamFormat& format);
    // The format a request becomes and how the device takes it; None leaves everything alone.
    FormatChange planFormatChange(const StreamFormat& requested, StreamFormat& next) const;
    bool setPacketSizeForRate(USBEndpoint* pipe, ULONG rate);
    // 0 for a rate without a packet size or a pipe without a format.
    ULONG packetBytesForRate(const USBEndpoint& pipe, ULONG rate) const;
    void initFramePattern();
    void setClockSourceRequest();
    void selectStreamingInterfaces();
    void deselectStreamingInterfaces();
    ULONG setBehindUsb2Hub() { return 2; }
    bool isReconfiguring() const { return mbReconfiguring != 0; }
    void setReconfiguring() { mbReconfiguring = TRUE; }

    // --- Settings (kx_device.cpp, mixer_state.cpp) ---
    StreamFormat* currentFormat() { return &mSettings.format; }
    ClockSettings* clockSettings() { return &mSettings.clock; }
    DeviceSettings& settings() { return mSettings; }
    void saveSettings();
    void getDeviceSettings(DeviceSettings* out);
    void getMixerLayout(UacMixerLayout* out) const;
    // In place: the record's answer word tells whether the device was reset to
    // apply it.
    void setMixerLayout(UacMixerLayout* layout);
    UacMixerLayout& mixerLayout() { return mMixerLayout; }
    ChannelRouting& routingIn() { return mRoutingIn; }
    ChannelRouting& routingOut() { return mRoutingOut; }

    // --- Property requests (property_request.cpp, property_handlers.cpp) ---
    NTSTATUS onOBXRequest(OBXRequest* request);
    ULONG getDigitalOutSelector() const { return mSettings.clock.DigitalOutSelector; }
    UCHAR getCPLDByte() const { return mCPLDByte; }
    void setDigitalOutSelector(ULONG value);
    void setCPLDByte(UCHAR value);
    void scanFirmwareVersion();
    bool updateWzInputSelector(UCHAR* selector);
    void readInterruptPipe(OBXInterruptPipePayload* payload);

    // --- Switches, digital formats and control files (switches.cpp,
    // control_files.cpp) ---
    ULONG setClockSource(ULONG value);
    ULONG setUSB1Mode(ULONG value);
    ULONG setDigitalOutMode(ULONG value);
    NTSTATUS writeDigitalFormat();
    void writeDigitalOutSelector();
    NTSTATUS setPerformanceMode(ULONG mode);
    void applySettings();
    // Any level up to DISPATCH_LEVEL: every used slot of the shared block and
    // every control file.
    void stcNotify(ULONG what, ULONG value);
    KxControlFile* allocControlFile();
    void freeControlFile(KxControlFile* file);
    void waitForControlFileReaders();
    void readInterruptByte(KxStatusByteAnswer* answer);

    // --- WM8776 codec registers (wm8776.cpp) ---
    void WM8776Load();
    void WM8776SetDefault(ULONG codec, ULONG reg, ULONG value);
    NTSTATUS WM8776Write(ULONG codec, ULONG reg, ULONG value, bool refresh);
    NTSTATUS WM8776Get(WM8776Request* request);
    NTSTATUS WM8776Set(const WM8776Request* request);

    // --- DSP matrix (output_matrix.cpp) ---
    // Real-time thread: the six-channel source through the matrix into
    // mpMixBuffer2, computed in 64 bits before it is clipped.
    const int32_t* applyOutputMatrix(const int32_t* source, ULONG frames);
    MixerMatrix& mixerMatrix() { return mMixerMatrix; }

    // --- LX50 switch state (lx50_switches.cpp) ---
    bool pollLX50Switches();
    void setLX50InputSelector(USHORT value);
    void updateLX50Switches(UCHAR switches, bool breakStreamOnLayoutChange);
    void resumeAfterSwitchPoll(bool wasRunning, UCHAR layoutBefore);
    Lx5xData& lx5xData() { return mLx5xData; }

    // --- Stream start and processing modes (stream_start.cpp) ---
    void startStream();
    void primeIsochronous(bool pure);
    void startWzPipes();
    void stopWzPipes();
    bool isStreamingStarted() const { return m_bStreamingStarted.load(); }
    bool isStreamingSuspended() const { return mbStreamingSuspended.load(); }
    bool hasHardwareFailure() const { return mbDeviceHardwareFailure.load(); }
    NTSTATUS hardwareFailureStatus() const { return mHardwareFailureStatus; }

    // --- Service pass (service_pass.cpp); the service functions run on the
    // real-time thread ---
    static void rtsServiceIsocInIsocOut(KxDevice* device);
    static void rtsServiceIsocIn(KxDevice* device);
    static void rtsServiceIsocOutBulkIn(KxDevice* device);
    static void rtsServiceBulkOutBulkIn(KxDevice* device);
    // The pure OUT mode's pass, inside the building of an OUT request.
    void rtsServiceIsocOutPure(KxIsocRB* slot, ULONG bytes);
    bool rtsPrepareService(AudioSM** inputRing, bool force);
    void rtsServeClients(AudioSM* inputRing);
    void rtsPaceForSmallestBuffer(ULONG smallest);
    ULONG smallestAttachedTrigger();

    // --- Isochronous slots, requests and completions (isoc_pools.cpp,
    // isoc_requests.cpp) --- PASSIVE_LEVEL, at every Plug and Play start; a
    // repeated start keeps the slots.
    bool initIsocPoolsForStream(CCHAR stackSize);
    void requestIsocIn();
    void requestIsocOut();
    void requestIsocOut_Pure();
    void requestIsocOut_CallbackBased();
    void initNextTransactionIn();
    void initNextTransactionOut();
    // DISPATCH_LEVEL, from the kernel device's completion routines.
    void onIsocInComplete(KxIsocRB* slot);
    void onIsocOutComplete(KxIsocRB* slot);
    void onIsocOutComplete_Pure(KxIsocRB* slot);
    void onIsocOutComplete_CallbackBased(KxIsocRB* slot);

    // --- Feedback and keep-alive (feedback.cpp) ---
    void requestIOFeedback();
    void requestIOKeepAlive();
    void initNextTransactionFeedback();
    void initNextTransactionKeepAlive();
    // DISPATCH_LEVEL.
    void isocReadCompleteFeedback(KxIsocRB* slot, const ULONG* values, ULONG count);
    void onKeepAliveComplete(KxIsocRB* slot);
    // The feedback completion's reading of its packets; false when the device stopped
    // responding.
    bool readFeedbackWords(PIRP irp, const KxIsocRB* slot, ULONG* values, ULONG* count);

    // --- Bulk audio (bulk_audio.cpp, bulk_process.cpp) ---
    bool allocAudioBulkIRPs(CCHAR stackSize);
    ULONG setBulkFormatRegister(ULONG inChannels);
    bool chooseDMADecoder();
    bool chooseDMAEncoder();
    void startBulkStreaming();
    void submitInitialBulk();
    void bulkAudioIn();
    void bulkAudioOut();
    // DISPATCH_LEVEL.
    void bulkInpEvent(AudioBulkIRP* slot, NTSTATUS status);
    void bulkOutEvent(AudioBulkIRP* slot, NTSTATUS status);
    static NTSTATUS NTAPI bulkComplete(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context);
    ULONG rtsProcessBulkIn(AudioSM* inputRing);
    ULONG rtsProcessBulkOut();
    void rtsProcessBulkOutMIDI();

    // --- Client files (client_files.cpp, file_attach.cpp) ---
    KxDeviceFile* createFile(KeFile* keFile, bool singleInstance);
    void deleteFile(KxDeviceFile* file);
    void attachToRts(KxDeviceFile* file);
    void detachFromRts(KxDeviceFile* file);
    // Real-time thread.
    void attachWaitingFiles(AudioSM* inputRing);
    void detachOtherRtsFiles(KxDeviceFile* keep);
    void closeAllFiles();
    NTSTATUS onFilePropertyRequest(KxDeviceFile* file, OBXRequest* request);
    bool isFileRegistered(const KxDeviceFile* file) const;
    ULONG countFilesInGroup(const KxDeviceFile* file) const;
    ULONG getFileCount() const;
    ULONG getRtsFileCount() const;
    KeObjectList* openFiles() const { return mpOpenFiles; }
    // What the real-time side walks instead of mRtsFiles (take a KxRtsFileView of it).
    KxRtsFileList& rtsFileSnapshot() { return mRtsFileSnapshot; }

    // --- Output mixing, input delivery and levels (output_mix.cpp,
    // input_delivery.cpp,
    //     levels.cpp); the rts* operations run on the real-time thread ---
    void mixOutFilesRaw(KeObjectList& files, int32_t* buffer, ULONG readPosition, ULONG frames,
                        ULONG channels, KxDeviceFile* only);
    void mixOutFiles(KeObjectList& files, int32_t* destination, ULONG readPosition, ULONG frames,
                     ULONG channels, KxDeviceFile* master);
    void rtsSmallestAvailable(ULONG readPosition, LONG* smallest, ULONG* readyClients);
    ULONG rtsRenderIsocOut(UCHAR* destination, ULONG frames);
    ULONG rtsRenderIsocOutMatrix(UCHAR* destination, ULONG frames);
    void rtsDeliverInput(AudioSM* inputRing, int32_t* samples, ULONG frames);
    void onLevelinfoExAttach(LONG count);
    void onLevelinfoExDetach(LONG count);
    void getPeakLevels(UCHAR* levels);
    void getLevelInfoEx(LONG* levels);

    // --- Stop, suspend and failure (stream_stop.cpp) ---
    void stopStreaming(bool wait);
    void stopAudioRequests();
    bool suspendStreaming();
    // Runs `step` with the stream suspended and starts the stream again if it was running.
    template <typename Step>
    void whileSuspended(Step step)
    {
        const bool wasRunning = suspendStreaming();
        step();
        if (wasRunning)
            startStream();
    }
    // DISPATCH_LEVEL.
    void irqlOnStreamBroken(const char* source);
    void onHardwareDeviceFailure(NTSTATUS status);
    void checkDeviceConnected();
    // Safe to run twice; a start after a Plug and Play stop runs the thread
    // again.
    void stopRtsThreadBank();
    bool startRtsThreadBank();
    KernelThreadBank& threadBank() { return mThreadBank; }

    // --- Isochronous input and output rendering (isoc_input.cpp,
    // isoc_render.cpp) ---
    ULONG rtsProcessIsocOut(ULONG* framesRendered);
    void rtsProcessIsocOutDirect(KxIsocRB* slot, ULONG* framesRendered, ULONG bytes);
    ULONG rtsProcessIsocIn(AudioSM* inputRing, ULONG* framesDelivered);
    ULONG rtsIsocInput(AudioSM* inputRing, KxIsocPacket* packets, ULONG count, UCHAR* buffer);
    void rtsProcessIsocInWithRB(AudioSM* inputRing, KxIsocRB* slot);

    // --- Small families' pipes (wz_*.cpp) ---
    void onWzInPipeHalted();
    Wz& wz() { return mWz; }
    ULONG rtsBulkOutFramesPerBlock() const { return mRtsBulkOutFramesPerBlock; }

private:
    friend struct KxPropertyHandlers; // the property request table (property_request.cpp)

    // Descriptor model helpers (device's files).
    void releaseConfigurations();
    UCHAR* patchedCopy(const KeByteReader& reader) const;
    void applyProductFixups(bool firstConfiguration);
    void fixupChannelsOf03EB();
    void fixupFormatsOf0CCD();
    void fixupMidiOf041E();
    template <typename Visit>
    void forEachStreamingFormat(Visit visit);
    void addSupportedFormatsOf0A92();

    // Bulk audio helpers (bulk_audio.cpp, bulk_submit.cpp, bulk_process.cpp, bulk_midi.cpp).
    bool isQ48() const;
    void setBulkFraming(ULONG rate);
    bool chooseEncoderSlot(ULONG channels, ULONG& slot);
    AudioBulkIRP* reserveBulkSlot(bool out);
    bool mayStartBulk(USBEndpoint* pipe, const char* name);
    void passBulkDown(AudioBulkIRP& slot);
    AudioBulkIRP* oldestBulkSlot(bool out);
    LONG arrivedBulkPackets(const AudioBulkIRP& slot);
    void decodeBulkPackets(AudioSM* inputRing, AudioBulkIRP& slot, LONG until);
    LONG renderableBulkBlocks(const AudioBulkIRP& slot, ULONG framesPerBlock);
    void encodeBulkBlocks(AudioBulkIRP& slot, LONG until, ULONG framesPerBlock);
    AudioBulkIRP* bulkSlotWithMidiSequence(LONG sequence);
    LONG placeBulkMidi(AudioBulkIRP& slot, LONG position, LONG minimum, LONG optional,
                       bool& carrying);

    // Mixing and level helpers (output_mix.cpp, input_delivery.cpp).
    void collectOutputPeaks(const int32_t* samples, ULONG frames, ULONG channels);
    void collectInputPeaks(const int32_t* samples, ULONG frames, ULONG channels);
    ULONG outputChunkFrames() const;
    ULONG silenceIsocOut(UCHAR* destination, ULONG frames);
    ULONG encodeIsocOut(UCHAR* destination, const int32_t* source, ULONG frames);

    // Life (kx_device.cpp).
    void constructBulkSlots();

    // Interface choice and negotiation steps (interface_choice.cpp, negotiation.cpp).
    struct NegotiationValues {
        ULONG rate;
        ULONG inChannels;
        ULONG outChannels;
        ULONG inResolution;
        ULONG outResolution;
    };
    bool takeConfiguration();
    USBInterface* chooseMidiInterface() const;
    void chooseStreamingInterfaces();
    void negotiateStoredFormat(USBInterface** in, USBInterface** out);
    bool negotiate(USBInterface** in, USBInterface** out, NegotiationValues& v);
    bool isNegotiated(const USBInterface* in, const USBInterface* out, ULONG inChannels,
                      ULONG outChannels) const;
    static void dropMissingDirection(const USBInterface* alternate, const USBInterface* iface,
                                     ULONG& channels, ULONG& resolution);
    void applyChannelRules(NegotiationValues& v) const;
    bool retryForProduct(USBInterface** in, USBInterface** out, NegotiationValues& v);
    bool sweepChannels(USBInterface** in, USBInterface** out, NegotiationValues& v);

    // Configure steps (sample_layout.cpp, converter_choice.cpp, input_postprocess.cpp,
    // configure.cpp).
    struct WireLayout {
        ULONG in;
        ULONG out;
    };
    WireLayout lx50WireChannels() const;
    IsoConverterFunc choose24BitEncoder(IsoConverterFunc encoder) const;
    IsoConverterFunc chooseLx50Encoder(IsoConverterFunc plain) const;
    IsoConverterFunc choose24BitDecoder(IsoConverterFunc decoder) const;
    IsoConverterFunc chooseLx50Decoder() const;
    void silenceDigitalInputs();
    void chooseRiaaFilters();
    bool isPhonoSwitchOn(ULONG codec) const;
    void bindTransferPools(CCHAR stackSize);
    void unmuteAtConfiguration();
    void configureMixer();
    void sendRateAtConfiguration();
    void rewriteCPLDByte();
    void resumeSuspendedStreaming();

    // Start, rate and format steps (device_start.cpp, plinkit_settings.cpp, clock_requests.cpp,
    // stream_interfaces.cpp, format_change.cpp).
    void sendStartFrequency();
    void sendProductStartRequests();
    void sendPlinkitSettings();
    void setClockRegisterForRate(ULONG rate);
    bool setFrequencyIn(ULONG rate);
    bool setFrequencyOut(ULONG rate);
    void classSetCur(USHORT wValue, USHORT wIndex, void* data, ULONG length);
    void switchVendorStream(UCHAR value);
    void followDigitalRate(StreamFormat& next) const;
    void applyFormatChange(FormatChange change);
    void resetForFormat();
    void resendSampleRate(ULONG rate);
    // Stream start steps (stream_start.cpp).
    void resetEngineForStart();
    void announceStreamStart();
    void startProcessingMode();
    void startIsocInIsocOut();

    // Request building (isoc_requests.cpp, feedback.cpp).
    bool canBuildRequests() const;
    bool isBusHighSpeed() const;
    ULONG packetsForFrames(ULONG frames) const;
    KxIsocRB* reserveOutRequest(ULONG frames, const char* noSlotText, ULONG* bytes);
    void dropUnsentRequest(KxIsocRB* slot);
    ULONG frameForNextTransaction();

    // Isochronous input and output (isoc_input.cpp, isoc_render.cpp).
    ULONG takePassedInPackets(AudioSM* inputRing, KxIsocRB& slot, ULONG* framesDelivered);
    ULONG decodeInput(AudioSM* inputRing, const KxIsocPacket* packets, ULONG count,
                      const UCHAR* buffer);
    ULONG deliverDecoded(AudioSM* inputRing, ULONG samples, ULONG channels);
    void applyInputErrorPolicy();
    void renderOutSlot(KxIsocRB& slot, ULONG& groups, ULONG* framesRendered);
    ULONG renderFrames(UCHAR* destination, ULONG frames, ULONG bytes, bool haveClients);

    // Stop paths (stream_stop.cpp).
    ULONG isocSlotsInUse() const;
    void cancelBulkRequests();

    // Output, levels and matrix.
    TgQuadPoleFilterData mRiaaFilter[2]; // inputs 1+2 and 3+4
    MixerMatrix mMixerMatrix;
    BlubberData mBlubberData;
    Lx5xData mLx5xData;
    // Swapped whole by the configuration code; the real-time side loads each once
    // per pass.
    std::atomic<TgQuadPoleFilterFunction> mInputFilter1;
    std::atomic<TgQuadPoleFilterFunction> mInputFilter2;
    WM8776RegisterCache mWM8776Registers;
    KxDriverSM* mpDriverSM;
    DevIO mDevIOIn;
    DevIO mDevIOOut;
    DeviceSpecific mDeviceSpecific{};
    ULONG mSupportedFormatCount = 0;
    SupportedFormat mSupportedFormats[kMaxSupportedFormats]{};
    KernelThreadBank mThreadBank;
    LONG mLevelInfoExCount;
    LONG mPeaks[kPeakChannels];
    std::atomic<bool> m_bStreamingStarted;
    IsoConverterFunc mIsoOutEncoder;
    IsoConverterFunc mIsoInDecoder;
    int32_t* mpMixBuffer;
    int32_t* mpMixBuffer2;
    USBDeviceDescriptor mDeviceDescriptor{};

    // Pipes and frames of the streams.
    USBEndpoint* m_pcInPipeBulk = nullptr;
    USBEndpoint* m_pcOutPipeBulk = nullptr;
    USBEndpoint* m_pcInPipeIsoc = nullptr;
    USBEndpoint* m_pcInPipeFeedback = nullptr;
    USBEndpoint* m_pcOutPipeKeepAlive = nullptr;
    LONG mIsocErrorCounts[2]; // the input frame pattern, the feedback stream
    USBEndpoint* m_pcOutPipe = nullptr;
    USBEndpoint* m_pcInPipeHid = nullptr;
    ULONG mNextFrameIn;
    // Real-time thread: set when a late IN request asked for a restart of this stream, so the
    // other late ones of the same burst do not queue one each.
    bool mbRestartPosted = false;
    ULONG mNextFrameOut;
    ULONG mNextFrameFeedback;
    ULONG mNextFrameKeepAlive;
    std::atomic<bool> mbStreamingSuspended;

    // Descriptor model and selection.
    USBConfiguration* mpConfiguration = nullptr;
    USBInterface* mpInterfaceAC = nullptr;
    USBInterface* mpInterfaceIn = nullptr;
    USBInterface* mpInterfaceOut = nullptr;
    USBInterface* mpInterfaceHid = nullptr;
    USBInterface* mpInterfaceMidi = nullptr;
    BOOLEAN mbFrequencySet;
    bool mbFirstDescriptor = true;
    bool mbMixerBuilt; // the configuration built mMixerLayout since the last descriptor
    KeObjectList mConfigurations;
    KxFramePatternObserver mFramePattern;
    KxKernelDevice* m_cKernelDevice;
    BOOLEAN mbReconfiguring;
    ULONG mFirmwareVersion;
    UCHAR mFirmwareText[kFirmwareTextBytes];
    std::atomic<bool> mbDeviceHardwareFailure;
    NTSTATUS mHardwareFailureStatus;
    USBDeviceInfo* mpDeviceInfo = nullptr;
    BOOLEAN mbCallbackBasedProcessing;
    char mVendorName[kDisplayNameLength]{};
    char mProductName[kDisplayNameLength]{};
    char mThirdName[kDisplayNameLength]{};
    LONG mPacketSizes[kIsocOutPacketSizes];

    // Settings and mixer state.
    DeviceSettings mSettings{};
    UacMixerLayout mMixerLayout{};

    // Client files. The lists change under the device mutex; the real-time thread
    // walks mRtsFiles only through the snapshot that the attach and detach paths
    // publish.
    KeObjectList* mpOpenFiles;
    KeObjectList mRtsFiles;
    KxRtsFileList mRtsFileSnapshot; // the copy of mRtsFiles that the real-time side walks
    KeAtomicCounter mActiveFiles;
    KxDeviceFile* mpMasterFile;
    KxDeviceFile* mpSingleInstanceFile;

    // Small families' pipes and the transfer slots.
    Wz mWz;
    KxIsocRBPool mFeedbackPool;
    KxIsocRBPool mKeepAlivePool;
    KxIsocRBPool mInPool;
    KxIsocRBPool mOutPool;
    ULONG mInSequence;
    ULONG mOutSequence;
    ULONG mFeedbackSequence;
    ULONG mKeepAliveSequence;
    AudioBulkIRP mBulkIRPs[kBulkSlots]; // 0..7 IN, 8..15 OUT
    ULONG mBulkInSequence;
    ULONG mBulkOutSequence;
    ULONG mDmaLaneBits; // 16 or 32
    DMAConverterFunc mDmaDecoder;
    DMAConverterFunc mDmaEncoder;
    ChannelRouting mRoutingIn{};
    ChannelRouting mRoutingOut{};
    uint32_t mDmaEncoderState; // carried between bulk OUT packets
    uint32_t mDmaEncoderState2;
    UCHAR mCPLDByte;
    BOOLEAN mbCPLDBusy;
    // Changed under the device mutex; read without it by the notification, which counts itself
    // in mControlFileReaders so that a close frees its holder only once no walk can reach it.
    std::atomic<KxControlFile*> mControlFiles[kControlFileSlots];
    volatile LONG mControlFileReaders;
    int32_t* mpDMAAudioInBuffer; // 64 KB input conversion buffer
    BOOLEAN mbStreamStarting;
    bool mbDriverSetupActive;

    // The streaming engine's state, set by every stream start.
    ULONG mRtsOutFramePos;
    ULONG mBulkOutBlocksPerSecond;
    ULONG mRtsBulkInFramesPerPacket;
    ULONG mRtsBulkOutFramesPerBlock;
    ULONG mReserved1;
    ULONG mReserved2;
    ULONG mRtsLastFrame;
    LONG mRtsCurrentFrame;
    ULONG mLastBulkOutFrame;
    ULONG mLastBulkOutSequence;
    std::atomic<bool> mbAttachPending;
    ULONG mSmallestBufferSize;
    ULONG mFramesPerRequest;
    ULONG mFramesAhead;
    ULONG mBulkStartFrame;

    // The private event that sleep waits on.
    KEVENT mSleepEvent;
};
