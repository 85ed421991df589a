// The root COM interface and the identifiers it needs.
#pragma once

#include <windows.h>

#define STDMETHODCALLTYPE

typedef GUID IID, CLSID;
#define REFIID const IID&
#define REFCLSID const CLSID&

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef(void) = 0;
    virtual ULONG STDMETHODCALLTYPE Release(void) = 0;
};
