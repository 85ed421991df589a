// The root COM interface for kernel-mode interfaces of the port class.
#pragma once

#include <unknwn.h>

typedef IUnknown* PUNKNOWN;

#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define PURE = 0
