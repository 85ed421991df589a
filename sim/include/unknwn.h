// The root COM interface and the identifiers it needs.
#pragma once

#include <windows.h>

#define STDMETHODCALLTYPE

typedef GUID IID, CLSID;
#define REFIID const IID&
#define REFCLSID const CLSID&

// The order of these three methods fixes the first three vtable slots that COM interfaces share,
// so nothing may be inserted before or between them.
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef(void) = 0;
    virtual ULONG STDMETHODCALLTYPE Release(void) = 0;
};

#define S_OK ((HRESULT)0L)
// Not negative, so a sign test takes it for success; compare with S_OK where the difference
// matters.
#define S_FALSE ((HRESULT)1L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#define SELFREG_E_CLASS ((HRESULT)0x80040201L)
#define STDAPI extern "C" HRESULT STDMETHODCALLTYPE

// Inherits three slots, so CreateInstance is slot 3 and LockServer slot 4, counting from zero.
struct IClassFactory : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid,
                                                     void** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;
};
