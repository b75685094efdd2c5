/*
 * Simulates per-thread COM start-up and a Task Scheduler object tree over the world's task
 * folders. SimCom and every object it creates share one State through a shared_ptr: the world, the
 * fault injector, a count of live objects, a count of unmatched uninitializes and each thread's
 * apartment mode. A caller initializes COM on its thread, creates the task service, connects, gets
 * a folder by path, then walks task and folder collections down to single tasks, their definitions
 * and settings. Objects point into the world's folder nodes and tasks without owning them. Each
 * getter consults a fault point named after the call, keyed by the task or folder path.
 */
#include <map>
#include <thread>

#include "platform/sim/apis.hpp"
#include "platform/sim/text.hpp"

namespace quillmar::platform::sim {

namespace {
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr DWORD ERROR_ONLY_IF_CONNECTED = 1251;
}  // namespace

// Held through shared_ptr by SimCom and by every object, so objects released after SimCom still
// reach the faults and counters.
struct SimCom::State {
    explicit State(WorldResult w) : world(std::move(w)), faults(faults_of(world)) {}
    WorldResult world;
    FaultInjector faults;
    // `live` counts objects constructed and not yet deleted; `unbalanced` counts CoUninitialize
    // calls with no matching initialize.
    std::atomic<std::size_t> live{0};
    std::atomic<std::size_t> unbalanced{0};
    struct Thread {
        DWORD mode = 0;
        std::size_t count = 0;
    };
    mutable std::mutex mutex;
    // Each thread's apartment mode and initialize count; an entry is erased when its count returns
    // to 0.
    std::map<std::thread::id, Thread> threads;

    // One fault point: the call name, plus an optional target and index, go to the injector; a
    // fired fault's error becomes the HRESULT, otherwise S_OK.
    HRESULT fault(std::string_view call, std::u16string_view target = {},
                  std::optional<std::uint32_t> index = std::nullopt) {
        if (const Fault* f = faults.fire(call, target, index)) return static_cast<HRESULT>(f->error);
        return S_OK;
    }
};

namespace {

using State = SimCom::State;

// Reference counting shared by every task object; each counts as live while referenced.
template <class Iface>
class Object : public Iface {
public:
    // The constructor counts the object as live. References start at 1, so an object returned from
    // `new` already carries the caller's reference, and one Release deletes it.
    explicit Object(std::shared_ptr<State> state) : state_(std::move(state)) { ++state_->live; }
    virtual ~Object() { --state_->live; }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        // `left` is taken before the delete, and no member is touched after it.
        if (left == 0) delete this;
        return left;
    }

protected:
    std::shared_ptr<State> state_;

private:
    std::atomic<ULONG> refs_{1};
};

class Settings final : public Object<ITaskSettings> {
public:
    Settings(std::shared_ptr<State> s, const Task* t) : Object(std::move(s)), task_(t) {}
    HRESULT get_Hidden(VARIANT_BOOL* hidden) override {
        // A null out pointer fails before the fault point is consulted.
        if (hidden == nullptr) return E_POINTER;
        if (HRESULT hr = state_->fault("get_Hidden", task_->path); hr != S_OK) return hr;
        *hidden = task_->hidden ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

private:
    const Task* task_;
};

class Definition final : public Object<ITaskDefinition> {
public:
    Definition(std::shared_ptr<State> s, const Task* t) : Object(std::move(s)), task_(t) {}
    HRESULT get_Settings(ITaskSettings** settings) override {
        if (settings == nullptr) return E_POINTER;
        *settings = nullptr;
        if (HRESULT hr = state_->fault("get_Settings", task_->path); hr != S_OK) return hr;
        *settings = new Settings(state_, task_);
        return S_OK;
    }

private:
    const Task* task_;
};

class RegisteredTask final : public Object<IRegisteredTask> {
public:
    RegisteredTask(std::shared_ptr<State> s, const Task* t) : Object(std::move(s)), task_(t) {}
    HRESULT get_Name(std::u16string* name) override { return text("get_Name", name, task_->name); }
    HRESULT get_Path(std::u16string* path) override { return text("get_Path", path, task_->path); }
    HRESULT get_State(TASK_STATE* state) override {
        return value("get_State", state, static_cast<TASK_STATE>(task_->state));
    }
    HRESULT get_Enabled(VARIANT_BOOL* enabled) override {
        return value("get_Enabled", enabled, task_->enabled ? VARIANT_TRUE : VARIANT_FALSE);
    }
    HRESULT get_Definition(ITaskDefinition** definition) override {
        if (definition == nullptr) return E_POINTER;
        *definition = nullptr;
        if (HRESULT hr = state_->fault("get_Definition", task_->path); hr != S_OK) return hr;
        *definition = new Definition(state_, task_);
        return S_OK;
    }
    HRESULT get_LastRunTime(DATE* last_run) override { return value("get_LastRunTime", last_run, task_->last_run_time); }
    HRESULT get_NextRunTime(DATE* next_run) override { return value("get_NextRunTime", next_run, task_->next_run_time); }
    HRESULT get_LastTaskResult(LONG* result) override {
        return value("get_LastTaskResult", result, static_cast<LONG>(task_->last_result));
    }

private:
    // A null out pointer gives E_POINTER before the fault point is consulted; the fault point is
    // keyed by the call name and the task's path.
    HRESULT text(std::string_view call, std::u16string* out, const std::u16string& v) {
        if (out == nullptr) return E_POINTER;
        if (HRESULT hr = state_->fault(call, task_->path); hr != S_OK) return hr;
        *out = v;
        return S_OK;
    }
    template <class T>
    HRESULT value(std::string_view call, T* out, T v) {
        if (out == nullptr) return E_POINTER;
        if (HRESULT hr = state_->fault(call, task_->path); hr != S_OK) return hr;
        *out = v;
        return S_OK;
    }
    const Task* task_;
};

class TaskCollection final : public Object<IRegisteredTaskCollection> {
public:
    // The task list is fixed when GetTasks runs and is already filtered for hidden tasks.
    TaskCollection(std::shared_ptr<State> s, std::u16string folder, std::vector<const Task*> tasks)
        : Object(std::move(s)), folder_(std::move(folder)), tasks_(std::move(tasks)) {}
    HRESULT get_Count(LONG* count) override {
        if (count == nullptr) return E_POINTER;
        if (HRESULT hr = state_->fault("Tasks.get_Count", folder_); hr != S_OK) return hr;
        *count = static_cast<LONG>(tasks_.size());
        return S_OK;
    }
    HRESULT get_Item(VARIANT index, IRegisteredTask** task) override {
        if (task == nullptr) return E_POINTER;
        *task = nullptr;
        // Indexes are 1-based and must be VT_I4: 1 gives tasks_[0]; 0 or anything past the count
        // gives E_INVALIDARG without consulting the fault point.
        if (index.vt != VT_I4) return E_INVALIDARG;
        if (index.lVal < 1 || static_cast<std::size_t>(index.lVal) > tasks_.size()) return E_INVALIDARG;
        const auto i = static_cast<std::uint32_t>(index.lVal);
        // This fault point is keyed by the folder path and the 1-based index.
        if (HRESULT hr = state_->fault("Tasks.get_Item", folder_, i); hr != S_OK) return hr;
        *task = new RegisteredTask(state_, tasks_[i - 1]);
        return S_OK;
    }

private:
    std::u16string folder_;
    std::vector<const Task*> tasks_;
};

class Folder;

class FolderCollection final : public Object<ITaskFolderCollection> {
public:
    FolderCollection(std::shared_ptr<State> s, const TaskFolderNode* parent)
        : Object(std::move(s)), parent_(parent) {}
    HRESULT get_Count(LONG* count) override {
        if (count == nullptr) return E_POINTER;
        if (HRESULT hr = state_->fault("Folders.get_Count", parent_->path); hr != S_OK) return hr;
        *count = static_cast<LONG>(parent_->folders.size());
        return S_OK;
    }
    HRESULT get_Item(VARIANT index, ITaskFolder** folder) override;

private:
    const TaskFolderNode* parent_;
};

class Folder final : public Object<ITaskFolder> {
public:
    Folder(std::shared_ptr<State> s, const TaskFolderNode* node) : Object(std::move(s)), node_(node) {}
    // Name and path have no fault point and always succeed for a non-null pointer.
    HRESULT get_Name(std::u16string* name) override {
        if (name == nullptr) return E_POINTER;
        *name = node_->name;
        return S_OK;
    }
    HRESULT get_Path(std::u16string* path) override {
        if (path == nullptr) return E_POINTER;
        *path = node_->path;
        return S_OK;
    }
    HRESULT GetTasks(LONG flags, IRegisteredTaskCollection** tasks) override {
        if (tasks == nullptr) return E_POINTER;
        *tasks = nullptr;
        // TASK_ENUM_HIDDEN is the only flag accepted.
        if ((flags & ~TASK_ENUM_HIDDEN) != 0) return E_INVALIDARG;
        if (HRESULT hr = state_->fault("GetTasks", node_->path); hr != S_OK) return hr;
        std::vector<const Task*> list;
        for (const auto& t : node_->tasks) {
            // Hidden tasks are left out unless TASK_ENUM_HIDDEN is given.
            if (t.hidden && (flags & TASK_ENUM_HIDDEN) == 0) continue;
            list.push_back(&t);
        }
        *tasks = new TaskCollection(state_, node_->path, std::move(list));
        return S_OK;
    }
    HRESULT GetFolders(LONG flags, ITaskFolderCollection** folders) override {
        if (folders == nullptr) return E_POINTER;
        *folders = nullptr;
        // GetFolders accepts only 0 as its flags.
        if (flags != 0) return E_INVALIDARG;
        if (HRESULT hr = state_->fault("GetFolders", node_->path); hr != S_OK) return hr;
        *folders = new FolderCollection(state_, node_);
        return S_OK;
    }

private:
    const TaskFolderNode* node_;
};

HRESULT FolderCollection::get_Item(VARIANT index, ITaskFolder** folder) {
    if (folder == nullptr) return E_POINTER;
    *folder = nullptr;
    // Same 1-based VT_I4 rule as the task collection: 1 gives the first child folder.
    if (index.vt != VT_I4) return E_INVALIDARG;
    if (index.lVal < 1 || static_cast<std::size_t>(index.lVal) > parent_->folders.size()) return E_INVALIDARG;
    const auto i = static_cast<std::uint32_t>(index.lVal);
    if (HRESULT hr = state_->fault("Folders.get_Item", parent_->path, i); hr != S_OK) return hr;
    *folder = new Folder(state_, parent_->folders[i - 1].get());
    return S_OK;
}

class TaskServiceObject final : public Object<ITaskService> {
public:
    explicit TaskServiceObject(std::shared_ptr<State> s) : Object(std::move(s)) {}
    HRESULT Connect(VARIANT server, VARIANT user, VARIANT domain, VARIANT password) override {
        // Each of the four values must be VT_EMPTY or a null or empty BSTR; anything else gives
        // E_ACCESSDENIED.
        for (const VARIANT* v : {&server, &user, &domain, &password}) {
            // Only the local machine as the current user.
            if (v->vt != VT_EMPTY && !(v->vt == VT_BSTR && (v->bstrVal == nullptr || v->bstrVal[0] == 0)))
                return E_ACCESSDENIED;
        }
        // The world must have a task tree; this is checked before the fault point, so a scripted
        // Connect fault fires only when the service would otherwise be running.
        if (!state_->world || !(*state_->world)->tasks) return SCHED_E_SERVICE_NOT_RUNNING;
        if (HRESULT hr = state_->fault("Connect"); hr != S_OK) return hr;
        // `connected_` belongs to this object; each new service from CoCreateInstance must Connect
        // again.
        connected_ = true;
        return S_OK;
    }
    HRESULT GetFolder(const char16_t* path, ITaskFolder** folder) override {
        if (folder == nullptr) return E_POINTER;
        *folder = nullptr;
        // GetFolder fails until Connect has succeeded on this object.
        if (!connected_) return hresult_from_win32(ERROR_ONLY_IF_CONNECTED);
        std::u16string_view p = path == nullptr ? std::u16string_view() : std::u16string_view(path);
        if (HRESULT hr = state_->fault("GetFolder", p); hr != S_OK) return hr;
        const TaskFolderNode* node = state_->world.value()->tasks->get();
        std::size_t start = 0;
        // Splits the path on backslashes and skips empty parts, so null, "" and "\" all give the
        // root, and "\A\\B" walks A and then B.
        while (start < p.size()) {
            auto end = p.find(u'\\', start);
            if (end == std::u16string_view::npos) end = p.size();
            const auto part = p.substr(start, end - start);
            if (!part.empty()) {
                const TaskFolderNode* next = nullptr;
                // Names compare ignoring case; if two children match, the last one wins.
                for (const auto& f : node->folders) {
                    if (iequals(f->name, part)) next = f.get();
                }
                if (next == nullptr) return hresult_from_win32(ERROR_FILE_NOT_FOUND);
                node = next;
            }
            start = end + 1;
        }
        *folder = new Folder(state_, node);
        return S_OK;
    }

private:
    bool connected_ = false;
};

}  // namespace

SimCom::SimCom(WorldResult world) : state_(std::make_shared<State>(std::move(world))) {}
SimCom::~SimCom() = default;

HRESULT SimCom::CoInitializeEx(void* reserved, DWORD co_init) {
    // Both checks come before the lock, so a failed call is not counted and needs no
    // CoUninitialize.
    if (reserved != nullptr) return E_INVALIDARG;
    if (HRESULT hr = state_->fault("CoInitializeEx"); hr != S_OK) return hr;
    // Only the apartment-threaded bit is kept, so two calls that differ only in other bits count
    // as the same mode.
    const DWORD mode = co_init & COINIT_APARTMENTTHREADED;
    std::lock_guard lock(state_->mutex);
    auto& t = state_->threads[std::this_thread::get_id()];
    // A repeat call in the same mode adds to the count and returns S_FALSE; a different mode gives
    // RPC_E_CHANGED_MODE and is not counted.
    if (t.count > 0) {
        if (t.mode != mode) return RPC_E_CHANGED_MODE;
        ++t.count;
        return S_FALSE;
    }
    t.mode = mode;
    t.count = 1;
    return S_OK;
}

void SimCom::CoUninitialize() {
    std::lock_guard lock(state_->mutex);
    auto it = state_->threads.find(std::this_thread::get_id());
    // An uninitialize with no matching initialize is only counted.
    if (it == state_->threads.end() || it->second.count == 0) {
        ++state_->unbalanced;
        return;
    }
    // The entry is erased at zero, so the thread may initialize again in either mode.
    if (--it->second.count == 0) state_->threads.erase(it);
}

HRESULT SimCom::CoCreateInstance(const GUID& clsid, IUnknown* outer, DWORD, const GUID& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Checks run in order: thread initialized, no aggregation, the task scheduler class, the
    // ITaskService interface, then the fault point.
    if (!initialized_on_this_thread()) return CO_E_NOTINITIALIZED;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (!(clsid == CLSID_TaskScheduler)) return REGDB_E_CLASSNOTREG;
    if (!(iid == IID_ITaskService)) return E_NOINTERFACE;
    if (const Fault* f = state_->faults.fire("CoCreateInstance")) {
        // A fault with null_object reports success while leaving *object null.
        if (f->null_object) return S_OK;
        return static_cast<HRESULT>(f->error);
    }
    *object = static_cast<ITaskService*>(new TaskServiceObject(state_));
    return S_OK;
}

// Returns 0 once every created object has been released.
std::size_t SimCom::live_objects() const noexcept { return state_->live.load(); }
std::size_t SimCom::unbalanced_uninitializes() const noexcept { return state_->unbalanced.load(); }
bool SimCom::initialized_on_this_thread() const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->threads.find(std::this_thread::get_id());
    return it != state_->threads.end() && it->second.count > 0;
}

}  // namespace quillmar::platform::sim
