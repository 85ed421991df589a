// How a user-mode library names the functions it exports: the Windows build exports them from
// the DLL (the link drops the decoration), the native module makes them visible to dlsym.
#pragma once

//
// The library's entry for its load and unload: the Windows loader finds it through the DLL's
// start-up code; the native module makes it visible, so that whoever loads the module can call it
// as that loader would.
#if defined(_WIN32)
#define KX_DLL_EXPORT __declspec(dllexport)
#define KX_DLL_ENTRY
#else
#define KX_DLL_EXPORT __attribute__((visibility("default")))
#define KX_DLL_ENTRY __attribute__((visibility("default")))
#endif
