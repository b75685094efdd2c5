#pragma once
// COM and the Task Scheduler 2.0 interfaces as the program reads them:
// CoInitializeEx, CoCreateInstance, CoUninitialize; ITaskService (Connect,
// GetFolder), ITaskFolder (GetTasks, GetFolders), the two collections
// (get_Count, get_Item with a 1-based VT_I4 index), IRegisteredTask and the
// definition's settings. Every call goes to the process's current ComApi: the
// simulated machine's unless a test installs another.
//
// Interfaces are reference counted as in COM: each one handed out holds one
// reference that the receiver gives back with Release (ComPtr does it once).
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/win_types.hpp"

namespace quillmar::platform {

using LONG = std::int32_t;
using ULONG = std::uint32_t;
using DATE = double;  // OLE Automation date: days since 1899-12-30 00:00 local time
using VARIANT_BOOL = std::int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// The few VARIANT kinds the calls take.
inline constexpr std::uint16_t VT_EMPTY = 0;
inline constexpr std::uint16_t VT_I4 = 3;
inline constexpr std::uint16_t VT_BSTR = 8;
struct VARIANT {
    std::uint16_t vt = VT_EMPTY;
    LONG lVal = 0;                      // VT_I4
    const char16_t* bstrVal = nullptr;  // VT_BSTR
};
constexpr VARIANT variant_i4(LONG value) noexcept { return VARIANT{VT_I4, value, nullptr}; }

// CoInitializeEx modes and CoCreateInstance contexts.
inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

// {0F87369F-A4E5-4CFC-BD3E-73E6154572DD}
inline constexpr GUID CLSID_TaskScheduler{0x0F87369F, 0xA4E5, 0x4CFC, {0xBD, 0x3E, 0x73, 0xE6, 0x15, 0x45, 0x72, 0xDD}};
// {2FABA4C7-4DA9-4013-9697-20CC3FD40F85}
inline constexpr GUID IID_ITaskService{0x2FABA4C7, 0x4DA9, 0x4013, {0x96, 0x97, 0x20, 0xCC, 0x3F, 0xD4, 0x0F, 0x85}};

// Registered task states.
enum TASK_STATE : LONG {
    TASK_STATE_UNKNOWN = 0,
    TASK_STATE_DISABLED = 1,
    TASK_STATE_QUEUED = 2,
    TASK_STATE_READY = 3,
    TASK_STATE_RUNNING = 4,
};
inline constexpr LONG TASK_ENUM_HIDDEN = 1;

// Task Scheduler status codes (successes) and errors.
inline constexpr HRESULT SCHED_S_TASK_READY = 0x00041300;
inline constexpr HRESULT SCHED_S_TASK_RUNNING = 0x00041301;
inline constexpr HRESULT SCHED_S_TASK_DISABLED = 0x00041302;
inline constexpr HRESULT SCHED_S_TASK_HAS_NOT_RUN = 0x00041303;
inline constexpr HRESULT SCHED_S_TASK_NO_MORE_RUNS = 0x00041304;
inline constexpr HRESULT SCHED_S_TASK_NOT_SCHEDULED = 0x00041305;
inline constexpr HRESULT SCHED_S_TASK_TERMINATED = 0x00041306;
inline constexpr HRESULT SCHED_S_TASK_NO_VALID_TRIGGERS = 0x00041307;
inline constexpr HRESULT SCHED_S_EVENT_TRIGGER = 0x00041308;

class IUnknown {
public:
    virtual ULONG AddRef() = 0;
    // Gives back one reference; the object goes away with the last.
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

class ITaskSettings : public IUnknown {
public:
    virtual HRESULT get_Hidden(VARIANT_BOOL* hidden) = 0;

protected:
    ~ITaskSettings() = default;
};

class ITaskDefinition : public IUnknown {
public:
    virtual HRESULT get_Settings(ITaskSettings** settings) = 0;

protected:
    ~ITaskDefinition() = default;
};

class IRegisteredTask : public IUnknown {
public:
    virtual HRESULT get_Name(std::u16string* name) = 0;
    virtual HRESULT get_Path(std::u16string* path) = 0;
    virtual HRESULT get_State(TASK_STATE* state) = 0;
    virtual HRESULT get_Enabled(VARIANT_BOOL* enabled) = 0;
    virtual HRESULT get_Definition(ITaskDefinition** definition) = 0;
    virtual HRESULT get_LastRunTime(DATE* last_run) = 0;
    virtual HRESULT get_NextRunTime(DATE* next_run) = 0;
    virtual HRESULT get_LastTaskResult(LONG* result) = 0;

protected:
    ~IRegisteredTask() = default;
};

class IRegisteredTaskCollection : public IUnknown {
public:
    virtual HRESULT get_Count(LONG* count) = 0;
    // index: VT_I4, 1-based. Out of range: E_INVALIDARG.
    virtual HRESULT get_Item(VARIANT index, IRegisteredTask** task) = 0;

protected:
    ~IRegisteredTaskCollection() = default;
};

class ITaskFolder;

class ITaskFolderCollection : public IUnknown {
public:
    virtual HRESULT get_Count(LONG* count) = 0;
    // index: VT_I4, 1-based. Out of range: E_INVALIDARG.
    virtual HRESULT get_Item(VARIANT index, ITaskFolder** folder) = 0;

protected:
    ~ITaskFolderCollection() = default;
};

class ITaskFolder : public IUnknown {
public:
    virtual HRESULT get_Name(std::u16string* name) = 0;
    virtual HRESULT get_Path(std::u16string* path) = 0;
    // flags: TASK_ENUM_HIDDEN lists hidden tasks too.
    virtual HRESULT GetTasks(LONG flags, IRegisteredTaskCollection** tasks) = 0;
    // flags must be 0.
    virtual HRESULT GetFolders(LONG flags, ITaskFolderCollection** folders) = 0;

protected:
    ~ITaskFolder() = default;
};

class ITaskService : public IUnknown {
public:
    // Four empty VARIANTs: the local machine as the current user.
    virtual HRESULT Connect(VARIANT server, VARIANT user, VARIANT domain, VARIANT password) = 0;
    // A folder by its path ("\" is the root); before Connect:
    // HRESULT_FROM_WIN32(ERROR_ONLY_IF_CONNECTED). Missing: HRESULT of ERROR_FILE_NOT_FOUND.
    virtual HRESULT GetFolder(const char16_t* path, ITaskFolder** folder) = 0;

protected:
    ~ITaskService() = default;
};

class ComApi {
public:
    virtual ~ComApi() = default;

    // Per thread, as in COM: the first call in a mode gives S_OK, a repeat in
    // the same mode S_FALSE, another mode RPC_E_CHANGED_MODE. reserved must be null.
    virtual HRESULT CoInitializeEx(void* reserved, DWORD co_init) = 0;
    // Gives back one successful CoInitializeEx of this thread.
    virtual void CoUninitialize() = 0;
    // Only CLSID_TaskScheduler / IID_ITaskService is registered; other classes
    // give REGDB_E_CLASSNOTREG, other interfaces E_NOINTERFACE. Without COM on
    // the thread: CO_E_NOTINITIALIZED.
    virtual HRESULT CoCreateInstance(const GUID& clsid, IUnknown* outer, DWORD cls_context, const GUID& iid,
                                     void** object) = 0;
};

// The process's current COM (the simulated machine's until one is installed).
std::shared_ptr<ComApi> com_api();
// Installs `api` for the whole process; null returns to the simulated machine.
void set_com_api(std::shared_ptr<ComApi> api);

// Test helper: installs `api` while alive, restores the previous one after.
class ScopedComApi {
public:
    explicit ScopedComApi(std::shared_ptr<ComApi> api);
    ~ScopedComApi();
    ScopedComApi(const ScopedComApi&) = delete;
    ScopedComApi& operator=(const ScopedComApi&) = delete;

private:
    std::shared_ptr<ComApi> previous_;
};

// Free functions shaped like ole32, forwarding to com_api().
HRESULT CoInitializeEx(void* reserved, DWORD co_init);
void CoUninitialize();
HRESULT CoCreateInstance(const GUID& clsid, IUnknown* outer, DWORD cls_context, const GUID& iid, void** object);

// Owner of one interface reference: releases it exactly once. Move-only.
//   ComPtr<ITaskFolder> root;  service->GetFolder(u"\\", root.put());
template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    explicit ComPtr(T* object) noexcept : object_(object) {}
    ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) reset(std::exchange(other.object_, nullptr));
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { reset(); }

    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    // Releases what it holds and hands out the slot for an out parameter.
    T** put() noexcept {
        reset();
        return &object_;
    }
    void reset(T* object = nullptr) noexcept {
        if (object_ != nullptr) object_->Release();
        object_ = object;
    }
    T* detach() noexcept { return std::exchange(object_, nullptr); }

private:
    T* object_ = nullptr;
};

}  // namespace quillmar::platform
