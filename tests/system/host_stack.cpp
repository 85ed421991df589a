/*
 * Keeps a simulated machine, the port of its plugged-in model, the driver objects and the hosts
 * that use them. Drivers and hosts sit in separate lists, and a host is handed a bare driver
 * pointer, so teardown goes from hosts to drivers to port.
 */
#include "tests/system/host_stack.h"

#include <cstdlib>

namespace hoststack {

HostStack::HostStack(uint64_t seed, const char* model, double ppm)
    : mMachine(seed), mModel(model ? model : "")
{
    if (mMachine.ready() && !mModel.empty())
        mPort = mMachine.plug(mModel, ppm);
}

HostStack::~HostStack()
{
    endHosts();
    if (mPort)
        unplug();
}

void HostStack::endHosts()
{
    for (auto& host : mHosts) {
        host->stop();
        host->disposeBuffers();
    }
    mHosts.clear();
    mDrivers.clear();
    run(50);
}

std::string HostStack::error() const
{
    if (!mMachine.ready())
        return mMachine.error();
    return mPort || mModel.empty() ? std::string{} : "no model " + mModel;
}

IASIO& HostStack::newDriver()
{
    IASIO* driver = mMachine.createDriver();
    if (!driver) {
        // ADD_FAILURE records the failure but does not leave the function, and a reference cannot
        // be null, so the process ends here.
        ADD_FAILURE() << "no driver object: " << mMachine.asioError();
        std::abort();
    }
    mDrivers.emplace_back(driver);
    EXPECT_EQ(driver->init(nullptr), ASIOTrue);
    return *driver;
}

kzx8demo::AsioHost& HostStack::hostOn(IASIO& driver)
{
    mHosts.push_back(std::make_unique<kzx8demo::AsioHost>(&driver));
    kzx8demo::AsioHost& host = *mHosts.back();
    EXPECT_EQ(host.createBuffers(), ASE_OK);
    return host;
}

kzx8demo::AsioHost& HostStack::startHost()
{
    kzx8demo::AsioHost& host = hostOn(newDriver());
    EXPECT_EQ(host.start(), ASE_OK);
    return host;
}

void HostStack::runPumping(int64_t milliseconds)
{
    // Whole steps of 10 ms, so 25 runs 30 ms and pumps three times.
    for (int64_t t = 0; t < milliseconds; t += 10) {
        run(10);
        dispatch();
    }
}

void HostStack::unplug()
{
    // Needs a plugged port; the null afterwards keeps the destructor from unplugging it again.
    mMachine.unplug(*mPort);
    mPort = nullptr;
}

void HostStack::plugAgain()
{
    mPort = mMachine.plug(mModel);
}

} // namespace hoststack
