// How a user-mode library names the functions it exports: the Windows build exports them from
// the DLL (the link drops the decoration), the native module makes them visible to dlsym.
#pragma once

#if defined(_WIN32)
#define KX_DLL_EXPORT __declspec(dllexport)
#else
#define KX_DLL_EXPORT __attribute__((visibility("default")))
#endif
