#include "asio/driver/com_base.h"

#include <new>

namespace {

std::atomic<LONG> gLiveObjects{0};
std::atomic<LONG> gServerLocks{0};

// Makes the objects of one template. Lives until its last reference is released.
class KxClassFactory : public IClassFactory {
public:
    explicit KxClassFactory(const KxFactoryTemplate& entry) : mTemplate(entry) { ++gLiveObjects; }
    virtual ~KxClassFactory() { --gLiveObjects; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualGUID(riid, kIidUnknown) && !IsEqualGUID(riid, kIidClassFactory))
            return E_NOINTERFACE;
        return KxComObject::answerInterface(this, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++mReferences; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        LONG left = --mReferences;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    // An outer unknown may only ask for the inner object's identity.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer && !IsEqualGUID(riid, kIidUnknown))
            return CLASS_E_NOAGGREGATION;
        HRESULT result = S_OK;
        KxComObject* created = mTemplate.create(outer, &result);
        if (!created)
            return E_OUTOFMEMORY;
        if (result == S_OK)
            result = created->NonDelegatingQueryInterface(riid, object);
        created->NonDelegatingRelease();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        lock ? ++gServerLocks : --gServerLocks;
        return S_OK;
    }

private:
    const KxFactoryTemplate& mTemplate;
    std::atomic<LONG> mReferences{1};
};

} // namespace

KxComObject::KxComObject(const wchar_t* name, IUnknown* outer)
    : mName(name),
      mOwner(outer ? outer : reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this)))
{
    ++gLiveObjects;
}

KxComObject::~KxComObject()
{
    --gLiveObjects;
}

HRESULT STDMETHODCALLTYPE KxComObject::NonDelegatingQueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(riid, kIidUnknown))
        return E_NOINTERFACE;
    // The object's own identity: its non-delegating unknown, whatever the owner is.
    NonDelegatingAddRef();
    *object = static_cast<INonDelegatingUnknown*>(this);
    return S_OK;
}

ULONG STDMETHODCALLTYPE KxComObject::NonDelegatingAddRef()
{
    return static_cast<ULONG>(++mReferences);
}

ULONG STDMETHODCALLTYPE KxComObject::NonDelegatingRelease()
{
    LONG left = --mReferences;
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

HRESULT KxComObject::answerInterface(IUnknown* unknown, void** object)
{
    unknown->AddRef();
    *object = unknown;
    return S_OK;
}

LONG KxComObject::liveObjects()
{
    return gLiveObjects;
}

HRESULT kxGetClassObject(REFCLSID classId, REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(riid, kIidUnknown) && !IsEqualGUID(riid, kIidClassFactory))
        return E_NOINTERFACE;
    for (int i = 0; i < kxFactoryTemplateCount; ++i) {
        if (!IsEqualGUID(classId, *kxFactoryTemplates[i].classId))
            continue;
        auto* factory = new (std::nothrow) KxClassFactory(kxFactoryTemplates[i]);
        if (!factory)
            return E_OUTOFMEMORY;
        *object = static_cast<IClassFactory*>(factory);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT kxCanUnloadNow()
{
    return gLiveObjects == 0 && gServerLocks == 0 ? S_OK : S_FALSE;
}
