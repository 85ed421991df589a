// A small COM base for in-process servers: reference-counted objects with an optional outer
// unknown, one class factory per registered class, and the counts that decide whether the
// library may be unloaded.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <cstdint>

// The identity of an aggregatable object. Same slot layout as IUnknown, so a pointer to it can
// be handed out as an IUnknown.
struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

inline constexpr GUID kIidUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID kIidClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Counts itself among the server's live objects from construction to destruction. The owner
// unknown is the outer one when aggregated, else the object's own non-delegating unknown.
class KxComObject : public INonDelegatingUnknown {
public:
    KxComObject(const wchar_t* name, IUnknown* outer);
    KxComObject(const KxComObject&) = delete;
    KxComObject& operator=(const KxComObject&) = delete;
    virtual ~KxComObject();

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    // Deletes the object when the count reaches 0.
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    IUnknown* owner() const { return mOwner; }
    const wchar_t* objectName() const { return mName; }

    // Hands out `unknown` with one more reference on it.
    static HRESULT answerInterface(IUnknown* unknown, void** object);
    static LONG liveObjects();

private:
    const wchar_t* mName;
    IUnknown* mOwner;
    std::atomic<LONG> mReferences{1};
};

// One class the server can make.
struct KxFactoryTemplate {
    const wchar_t* name;
    const GUID* classId;
    // Answers the new object's non-delegating unknown, or null when it could not be made.
    KxComObject* (*create)(IUnknown* outer, HRESULT* result);
};

// The server's classes; filled before any host call.
extern const KxFactoryTemplate kxFactoryTemplates[];
extern const int kxFactoryTemplateCount;

// The two entry points a COM host looks for, over the template list.
HRESULT kxGetClassObject(REFCLSID classId, REFIID riid, void** object);
HRESULT kxCanUnloadNow();
