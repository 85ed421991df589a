// The MME child's link, with a stand-in for the outside audio driver: connect, attach and
// detach, the per-pass service, the format request, and the states that refuse.
#include "kernel/device/kx_device.h"
#include "kernel/frame/kx_driver_sm.h"
#include "kernel/streaming/kx_device_file.h"
#include "shared/kernel/ke_alloc.h"
#include "shared/version.h"
#include "tests/kernel/frame/child_rig.h"

#include <gtest/gtest.h>

namespace {

class MmeLink : public ::testing::Test {
protected:
    MmeLink() : client(), rig(31, false)
    {
        rig.plug();
        rig.world.runFor(50);
    }

    NTSTATUS request(ULONG code, KxMmeLink* record)
    {
        return sendInternal(rig.mmeChild(), code, record, nullptr);
    }
    NTSTATUS connect(ULONG version = KX_INTERFACE_VERSION)
    {
        client.prepare(version);
        return request(KXMME_CONNECT, &client.record);
    }
    ULONG slotsInUse()
    {
        ULONG used = 0;
        for (const KeFile& file : rig.kernel()->driverSM()->mFiles)
            used += file.mbInUse ? 1 : 0;
        return used;
    }

    MmeTestClient client; // outlives the rig, whose removal still tells it
    ChildRig rig;
};

TEST_F(MmeLink, ConnectAnswersTheDeviceAndItsCurrentFormat)
{
    ASSERT_NE(rig.mmeChild(), nullptr);
    ASSERT_EQ(connect(), STATUS_SUCCESS);
    KxDevice* device = rig.kernel()->device();
    EXPECT_EQ(client.record.mIdVendor, 0x0A4Au);
    EXPECT_EQ(client.record.mIdProduct, 0xAA03u);
    EXPECT_EQ(client.record.mpSettings, &device->settings());
    EXPECT_EQ(client.record.mpDeviceInfo, device->getDeviceInfo());
    EXPECT_EQ(client.record.mFormat.Frequency, device->currentFormat()->Frequency);
    EXPECT_EQ(client.record.mAttached, 0);
}

TEST_F(MmeLink, AnotherVersionStaysUnconnectedAndCannotAttach)
{
    ASSERT_EQ(connect(KX_INTERFACE_VERSION + 1), STATUS_SUCCESS);
    EXPECT_EQ(client.record.mpSettings, nullptr);
    EXPECT_EQ(client.record.mpDeviceInfo, nullptr);
    EXPECT_EQ(request(KXMME_ATTACH, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(rig.kernel()->mmeAttachment().mpFile, nullptr);
    EXPECT_TRUE(client.notifications.empty());
    EXPECT_EQ(request(KXMME_ATTACH_WITH_FORMAT, &client.record), STATUS_INVALID_DEVICE_STATE);
}

TEST_F(MmeLink, RequestsThatNeedTheRecordRefuseWithoutIt)
{
    for (ULONG code : {KXMME_CONNECT, KXMME_ATTACH_WITH_FORMAT, KXMME_SET_FORMAT})
        EXPECT_EQ(request(code, nullptr), STATUS_INVALID_PARAMETER) << code;
    EXPECT_EQ(request(77, nullptr), STATUS_INVALID_PARAMETER);
}

// Attached, the client's block is served on every pass and its trigger is the smallest.
TEST_F(MmeLink, AttachedClientIsServedEveryPass)
{
    ASSERT_EQ(connect(), STATUS_SUCCESS);
    ASSERT_EQ(request(KXMME_ATTACH, nullptr), STATUS_SUCCESS);
    MmeAttachment& mme = rig.kernel()->mmeAttachment();
    ASSERT_NE(mme.mpFile, nullptr);
    ASSERT_EQ(client.notifications, std::vector<ULONG>{KXMME_NOTIFY_ATTACHED});
    EXPECT_EQ(client.blocks[0], mme.mpClientBlock);
    EXPECT_EQ(mme.mpClientBlock->mTriggerFrames, 256);
    int before = client.services;
    rig.world.runFor(200);
    EXPECT_GT(client.services - before, 20);
    AudioSM ring{};
    EXPECT_EQ(rig.kernel()->getSmallestBufferSize(&ring), 256u);
}

TEST_F(MmeLink, TwentyAttachesAndDetachesLeaveTheSlotsAsTheyWere)
{
    ASSERT_EQ(connect(), STATUS_SUCCESS);
    ULONG before = slotsInUse();
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(request(KXMME_ATTACH, nullptr), STATUS_SUCCESS);
        ASSERT_NE(rig.kernel()->mmeAttachment().mpFile, nullptr);
        rig.world.runFor(5);
        ASSERT_EQ(request(KXMME_DISCONNECT, nullptr), STATUS_SUCCESS);
        ASSERT_EQ(connect(), STATUS_SUCCESS);
    }
    EXPECT_EQ(slotsInUse(), before);
}

// The slot claimed for an attach goes back when no file can be made for it.
TEST_F(MmeLink, AttachWithoutMemoryGivesItsSlotBack)
{
    ASSERT_EQ(connect(), STATUS_SUCCESS);
    ULONG before = slotsInUse();
    StreamFormat format = client.record.mFormat;
    rig.world.failAllocation(1); // the client file
    EXPECT_FALSE(rig.kernel()->attachWDM(format));
    EXPECT_EQ(slotsInUse(), before);
    EXPECT_EQ(rig.kernel()->mmeAttachment().mLink.mAttached, 0);
    EXPECT_EQ(request(KXMME_ATTACH, nullptr), STATUS_SUCCESS);
    EXPECT_NE(rig.kernel()->mmeAttachment().mpFile, nullptr);
}

// With the client as the only streaming client the format changes; the answer is the format.
TEST_F(MmeLink, FormatRequestOfTheOnlyClientChangesTheRate)
{
    ASSERT_EQ(connect(), STATUS_SUCCESS);
    ASSERT_EQ(request(KXMME_ATTACH, nullptr), STATUS_SUCCESS);
    client.record.mFormat.Frequency = 48000;
    EXPECT_EQ(request(KXMME_SET_FORMAT, &client.record), STATUS_SUCCESS);
    EXPECT_EQ(client.record.mFormat.Frequency, 48000u);
    EXPECT_EQ(rig.kernel()->device()->currentFormat()->Frequency, 48000u);
}

TEST_F(MmeLink, FormatRequestBesideAnotherStreamingClientIsRefused)
{
    ASSERT_EQ(connect(), STATUS_SUCCESS);
    KxDevice* device = rig.kernel()->device();
    ULONG rate = device->currentFormat()->Frequency;
    {
        KeDispatchLock lock;
        lock.lock(rig.kernel(), "test");
        KeFile* slot = rig.kernel()->driverSM()->fileCreate();
        KxDeviceFile* other = device->createFile(slot, false);
        auto* block = static_cast<AudioSMClient*>(kxAllocZeroed(sizeof(AudioSMClient)));
        KxStreamAttach attach{1, {}, reinterpret_cast<uint64_t>(block)};
        other->attachStream(attach, KernelMode);
        client.record.mFormat.Frequency = rate == 48000 ? 44100 : 48000;
        lock.unlock();
        EXPECT_EQ(request(KXMME_SET_FORMAT, &client.record), STATUS_INVALID_DEVICE_STATE);
        EXPECT_EQ(client.record.mFormat.Frequency, rate);
        lock.lock(rig.kernel(), "test");
        other->detach();
        device->deleteFile(other);
        rig.kernel()->driverSM()->fileClose(slot);
        kxFree(block, sizeof(AudioSMClient));
    }
}

TEST_F(MmeLink, TimedAttachIsAnsweredFromTheWorkThread)
{
    ASSERT_EQ(connect(), STATUS_SUCCESS);
    EXPECT_EQ(request(KXMME_TIMED_ATTACH, nullptr), STATUS_SUCCESS);
    rig.world.runFor(50);
    EXPECT_EQ(client.notifications, std::vector<ULONG>{KXMME_NOTIFY_TIMED_ATTACH});
}

// Removal tells the client to release, then that it is detached; it is not served after.
TEST_F(MmeLink, RemovalReleasesAndDetachesTheClient)
{
    ASSERT_EQ(connect(), STATUS_SUCCESS);
    ASSERT_EQ(request(KXMME_ATTACH, nullptr), STATUS_SUCCESS);
    rig.world.runFor(20);
    client.notifications.clear();
    ASSERT_TRUE(rig.world.pnp().remove(rig.world.pnp().find(kMmeHardwareId)));
    EXPECT_EQ(client.notifications,
              (std::vector<ULONG>{KXMME_NOTIFY_RELEASE, KXMME_NOTIFY_DETACHED}));
    int served = client.services;
    rig.world.runFor(50);
    EXPECT_EQ(client.services, served);
    EXPECT_TRUE(rig.world.logContains("...REMOVE WDM"));
}

// After a broken stream the client is asked; an answer of 1 has it detached and attached again.
TEST_F(MmeLink, ClientThatAsksIsAttachedAgainAfterABrokenStream)
{
    ASSERT_EQ(connect(), STATUS_SUCCESS);
    ASSERT_EQ(request(KXMME_ATTACH, nullptr), STATUS_SUCCESS);
    rig.world.runFor(20);
    client.notifications.clear();
    client.resumeAnswer = 1;
    rig.kernel()->dispatchHandleStreamBroken();
    EXPECT_TRUE(rig.world.logContains("WORK_RESUME_MME"));
    EXPECT_EQ(client.notifications,
              (std::vector<ULONG>{KXMME_NOTIFY_DETACHED, KXMME_NOTIFY_ATTACHED}));
    ASSERT_NE(rig.kernel()->mmeAttachment().mpFile, nullptr);
    int served = client.services;
    rig.world.runFor(100);
    EXPECT_GT(client.services, served);
}

TEST_F(MmeLink, ChildThatIsNotStartedOrSurpriseRemovedRefuses)
{
    KxSubDeviceExtension* child = rig.extensionOf(rig.mmeChild());
    child->setState(false, false);
    EXPECT_EQ(request(KXMME_ATTACH, nullptr), STATUS_INVALID_DEVICE_STATE);
    child->setState(true, false);
    child->mbSurpriseRemoved = TRUE;
    EXPECT_EQ(request(KXMME_ATTACH, nullptr), STATUS_DEVICE_REMOVED);
    child->mbSurpriseRemoved = FALSE;
}

// The settings query reaches the client at the end of every configuration.
TEST_F(MmeLink, EveryConfigurationAsksTheClientAboutTheSettings)
{
    ASSERT_EQ(connect(), STATUS_SUCCESS);
    KeDispatchLock lock;
    lock.lock(rig.kernel(), "test");
    rig.kernel()->unconfigureDevice();
    EXPECT_EQ(rig.kernel()->configureDevice(false), STATUS_SUCCESS);
    EXPECT_EQ(client.settingsQueries, 1u);
}

} // namespace
