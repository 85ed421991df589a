// The control interface of the kernel driver as user mode sees it: the device interface, the
// names that choose the kind of an open, the buffered request codes and the request records.
// Byte-exact between the 64-bit kernel driver and the 32-bit ASIO driver.
#pragma once

#include <cstddef>
#include <cstdint>

// {5C564559-57C6-4CA4-94F0-F209D4693EF4}. Each side instantiates it with its own GUID type:
//     inline constexpr GUID GUID_KXDEVICE_INTERFACE = kxDeviceInterfaceGuid<GUID>();
template <typename Guid>
constexpr Guid kxDeviceInterfaceGuid()
{
    return Guid{0x5C564559, 0x57C6, 0x4CA4, {0x94, 0xF0, 0xF2, 0x09, 0xD4, 0x69, 0x3E, 0xF4}};
}

// What follows the interface path, compared whole and case-sensitively. An empty name is a
// generic open.
inline constexpr wchar_t KX_OPEN_NAME_IO_ASIO[] = L"\\IO_ASIO";
inline constexpr wchar_t KX_OPEN_NAME_SINGLE_INSTANCE[] = L"\\IO_SINGLE_INSTANCE";
inline constexpr wchar_t KX_OPEN_NAME_CONTROL[] = L"\\CONTROL";
inline constexpr wchar_t KX_OPEN_NAME_FW_UPDATE[] = L"\\FW_UPDATE";

// CTL_CODE(FILE_DEVICE_UNKNOWN, function, METHOD_BUFFERED, FILE_ANY_ACCESS).
constexpr uint32_t kxControlCode(uint32_t function)
{
    return 0x220000u + 4u * function;
}

inline constexpr uint32_t KXIOCTL_GET_VENDOR_STRING = kxControlCode(0x00);
inline constexpr uint32_t KXIOCTL_GET_PRODUCT_STRING = kxControlCode(0x01);
inline constexpr uint32_t KXIOCTL_STD_VENDOR_REQUEST = kxControlCode(0x02);
inline constexpr uint32_t KXIOCTL_GET_DEVICE_DESCRIPTION = kxControlCode(0x03);
inline constexpr uint32_t KXIOCTL_GENERIC_REQUEST = kxControlCode(0x04);
inline constexpr uint32_t KXIOCTL_GET_DEVICE_SETTINGS = kxControlCode(0x05);
inline constexpr uint32_t KXIOCTL_CYCLE_PORT = kxControlCode(0x07);
inline constexpr uint32_t KXIOCTL_SET_STREAM_FORMAT = kxControlCode(0x09);
inline constexpr uint32_t KXIOCTL_ATTACH_STREAM = kxControlCode(0x0C);
inline constexpr uint32_t KXIOCTL_GET_NOTIFICATION = kxControlCode(0x0E);
inline constexpr uint32_t KXIOCTL_GET_INTERFACE_VERSION = kxControlCode(0x13);
inline constexpr uint32_t KXIOCTL_SET_MIXER_STATE = kxControlCode(0x19);
inline constexpr uint32_t KXIOCTL_GET_MIXER_STATE = kxControlCode(0x1A);
inline constexpr uint32_t KXIOCTL_SET_HUB_MODE = kxControlCode(0x1C);
inline constexpr uint32_t KXIOCTL_UNCONFIGURE_DEVICE = kxControlCode(0x25);
inline constexpr uint32_t KXIOCTL_GET_DEVICE_DESCRIPTOR = kxControlCode(0x26);
inline constexpr uint32_t KXIOCTL_GET_HIGH_SPEED = kxControlCode(0x27);
inline constexpr uint32_t KXIOCTL_RECONFIGURE_DEVICE = kxControlCode(0x28);
inline constexpr uint32_t KXIOCTL_GET_DRIVER_VERSION = kxControlCode(0x29);
inline constexpr uint32_t KXIOCTL_SET_CLIENT_ID = kxControlCode(0x2C);
inline constexpr uint32_t KXIOCTL_COUNT_CLIENT_FILES = kxControlCode(0x2D);
inline constexpr uint32_t KXIOCTL_GET_FILE_COUNT = kxControlCode(0x2E);
inline constexpr uint32_t KXIOCTL_READ_STATUS_BYTE = kxControlCode(0x2F);
inline constexpr uint32_t KXIOCTL_WZ_WRITE_BYTES = kxControlCode(0x30);
inline constexpr uint32_t KXIOCTL_WZ_SET_PARAMETERS = kxControlCode(0x31);
inline constexpr uint32_t KXIOCTL_WZ_GET_PARAMETERS = kxControlCode(0x32);
inline constexpr uint32_t KXIOCTL_GET_PEAK_LEVELS = kxControlCode(0x33);
inline constexpr uint32_t KXIOCTL_OBX_REQUEST = kxControlCode(0x34);
inline constexpr uint32_t KXIOCTL_OBX_FILE_REQUEST = kxControlCode(0x35);
inline constexpr uint32_t KXIOCTL_IoInvalidateDeviceRelations = kxControlCode(0x38);
inline constexpr uint32_t KXIOCTL_REGISTER_APC_BS = kxControlCode(0x39);
inline constexpr uint32_t KXIOCTL_REGISTER_APC_Notify = kxControlCode(0x3A);
inline constexpr uint32_t KXIOCTL_LEVELINFO_EX_ATTACH = kxControlCode(0x3B);
inline constexpr uint32_t KXIOCTL_LEVELINFO_EX_DETACH = kxControlCode(0x3C);
inline constexpr uint32_t KXIOCTL_GET_LEVELINFO_EX = kxControlCode(0x3D);

// Every code the driver serves; anything else is refused.
inline constexpr uint32_t kControlRequestCodes[] = {
    KXIOCTL_GET_VENDOR_STRING,
    KXIOCTL_GET_PRODUCT_STRING,
    KXIOCTL_STD_VENDOR_REQUEST,
    KXIOCTL_GET_DEVICE_DESCRIPTION,
    KXIOCTL_GENERIC_REQUEST,
    KXIOCTL_GET_DEVICE_SETTINGS,
    KXIOCTL_CYCLE_PORT,
    KXIOCTL_SET_STREAM_FORMAT,
    KXIOCTL_ATTACH_STREAM,
    KXIOCTL_GET_NOTIFICATION,
    KXIOCTL_GET_INTERFACE_VERSION,
    KXIOCTL_SET_MIXER_STATE,
    KXIOCTL_GET_MIXER_STATE,
    KXIOCTL_SET_HUB_MODE,
    KXIOCTL_UNCONFIGURE_DEVICE,
    KXIOCTL_GET_DEVICE_DESCRIPTOR,
    KXIOCTL_GET_HIGH_SPEED,
    KXIOCTL_RECONFIGURE_DEVICE,
    KXIOCTL_GET_DRIVER_VERSION,
    KXIOCTL_SET_CLIENT_ID,
    KXIOCTL_COUNT_CLIENT_FILES,
    KXIOCTL_GET_FILE_COUNT,
    KXIOCTL_READ_STATUS_BYTE,
    KXIOCTL_WZ_WRITE_BYTES,
    KXIOCTL_WZ_SET_PARAMETERS,
    KXIOCTL_WZ_GET_PARAMETERS,
    KXIOCTL_GET_PEAK_LEVELS,
    KXIOCTL_OBX_REQUEST,
    KXIOCTL_OBX_FILE_REQUEST,
    KXIOCTL_IoInvalidateDeviceRelations,
    KXIOCTL_REGISTER_APC_BS,
    KXIOCTL_REGISTER_APC_Notify,
    KXIOCTL_LEVELINFO_EX_ATTACH,
    KXIOCTL_LEVELINFO_EX_DETACH,
    KXIOCTL_GET_LEVELINFO_EX,
};
static_assert(sizeof(kControlRequestCodes) / sizeof(kControlRequestCodes[0]) == 35);

constexpr bool kxControlCodesDistinct()
{
    for (uint32_t a : kControlRequestCodes) {
        int seen = 0;
        for (uint32_t b : kControlRequestCodes)
            seen += a == b;
        if (seen != 1)
            return false;
    }
    return true;
}
static_assert(kxControlCodesDistinct());
static_assert(KXIOCTL_GENERIC_REQUEST == 0x220010 && KXIOCTL_SET_STREAM_FORMAT == 0x220024);
static_assert(KXIOCTL_ATTACH_STREAM == 0x220030 && KXIOCTL_SET_MIXER_STATE == 0x220064);
static_assert(KXIOCTL_GET_MIXER_STATE == 0x220068 && KXIOCTL_OBX_REQUEST == 0x2200D0);
static_assert(KXIOCTL_IoInvalidateDeviceRelations == 0x2200E0);
static_assert(KXIOCTL_GET_LEVELINFO_EX == 0x2200F4);

// The generic request of a generic open.
inline constexpr uint32_t TGIOCTL_MAP_TO_USER = 1;
inline constexpr uint32_t TGIOCTL_GET_NOTIFICATION_CODE = 2;
inline constexpr uint32_t TGIOCTL_MEMORY_TYPE_SHARED_BLOCK = 1;
// The part of the shared block that a client maps: version word, padding and the input ring.
inline constexpr uint32_t KX_SHARED_VIEW_BYTES = 528576;

struct TgIOCTL {
    uint32_t mSize; // must be sizeof(TgIOCTL)
    uint32_t mRequest;
    uint32_t mParam1; // map: the memory type
    uint32_t mParam2; // map: the view size
    // Map: the user address of the view. Notification code: bits (low word) and value (high).
    uint64_t mResult;
};
static_assert(sizeof(TgIOCTL) == 24);
static_assert(offsetof(TgIOCTL, mRequest) == 4 && offsetof(TgIOCTL, mParam1) == 8);
static_assert(offsetof(TgIOCTL, mParam2) == 12 && offsetof(TgIOCTL, mResult) == 16);

// The head of a KXIOCTL_STD_VENDOR_REQUEST buffer; the request's data follows it.
struct VENDOR_OR_CLASS_REQUEST {
    uint8_t bmRequestType; // bit 7 direction, bits 5-6 type, bits 0-4 recipient
    uint8_t bRequest;
    uint16_t wValue;
    uint16_t wIndex;
    uint16_t reserved; // not read
};
static_assert(sizeof(VENDOR_OR_CLASS_REQUEST) == 8);
static_assert(offsetof(VENDOR_OR_CLASS_REQUEST, wValue) == 2);
static_assert(offsetof(VENDOR_OR_CLASS_REQUEST, wIndex) == 4);

// The request of KXIOCTL_ATTACH_STREAM.
struct KxStreamAttach {
    uint8_t mAttach; // non-zero attaches, 0 detaches
    uint8_t mReserved[7];
    uint64_t mClientBlock; // the AudioSMClient in the caller's process; 0 = none
};
static_assert(sizeof(KxStreamAttach) == 16 && offsetof(KxStreamAttach, mClientBlock) == 8);

// Answers of the reading requests whose records are not defined elsewhere.
struct KxStatusByteAnswer {
    uint32_t mStatus;
    uint8_t mByte;
    uint8_t mReserved[3];
};
static_assert(sizeof(KxStatusByteAnswer) == 8 && offsetof(KxStatusByteAnswer, mByte) == 4);

inline constexpr uint32_t KX_PEAK_LEVEL_BYTES = 64;     // one byte per channel, 32 in, 32 out
inline constexpr uint32_t KX_LEVEL_INFO_EX_BYTES = 256; // one 32-bit peak per channel
