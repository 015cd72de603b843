// Component hosting: class factories, the in-process class table, object creation by ProgID
// and the server libraries loaded for it.
#include "automation/Component.h"

#include "automation/Error.h"
#include "automation/HostText.h"
#include "automation/Text.h"

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <new>

namespace automation {

namespace {

// Turns a ProgID into a live object, from a class linked into the process or from a shared library
// named in the registry file. CreateObject asks the in-process table first by ProgID, then the
// registry, then the table again by the CLSID found there, and only then loads a server. Two
// process-wide tables hold the state, each behind its own mutex. loadServer counts a creation as
// begun and ServerPin counts it as ended; FreeUnusedLibraries reads that count before it closes a
// library. The remaining functions find a module's own path and run a library's registration entry
// points.
constexpr char16_t kCreateSource[] = u"CreateObject";

std::string statusText(HRESULT hr) {
  char buf[16];
  // The cast to unsigned prints a negative status as its bit pattern: E_FAIL gives 0x80004005, ten
  // characters that fit the buffer with their terminator.
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

class ClassFactory final : public IClassFactory {
public:
  ClassFactory(std::function<Ref<IDispatch>()> create, ModuleLifeCount* life)
      : create_(std::move(create)), life_(life) {}

  HRESULT QueryInterface(const Guid& iid, void** out) noexcept override {
    if (out == nullptr)
      return E_POINTER;
    // The reference added here belongs to the caller, who must Release it. A refused interface
    // leaves a null pointer in *out.
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() noexcept override { return refs_.fetch_add(1) + 1; }
  uint32_t Release() noexcept override {
    // fetch_sub returns the count before the subtraction, hence the extra - 1. The result is kept
    // in a local because refs_ no longer exists once the object has deleted itself.
    const uint32_t left = refs_.fetch_sub(1) - 1;
    if (left == 0)
      delete this;
    return left;
  }

  HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) noexcept override {
    if (out == nullptr)
      return E_POINTER;
    *out = nullptr;
    if (outer != nullptr)
      return CLASS_E_NOAGGREGATION;
    // The method is noexcept, so an exception escaping the creation function would end the
    // process; each one becomes a status here.
    try {
      Ref<IDispatch> obj = create_();
      if (!obj)
        return E_FAIL;
      // obj drops its own reference on return, so the caller is left with the one QueryInterface
      // added for the requested interface.
      return obj->QueryInterface(iid, out);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (const Error& e) {
      // Only a negative number counts as a failed status. An error such as 13 (type mismatch) is
      // positive and would read as success, so it is reported as E_FAIL.
      return e.Number() < 0 ? e.Number() : E_FAIL;
    } catch (...) {
      return E_FAIL;
    }
  }

  // Without a life count there is no module to keep loaded, and the call succeeds without effect.
  HRESULT LockServer(bool lock) noexcept override {
    if (life_ != nullptr) {
      if (lock)
        life_->Lock();
      else
        life_->Unlock();
    }
    return S_OK;
  }

private:
  // Private, so the factory cannot live on the stack or be deleted from outside; Release is the
  // one way to destroy it.
  ~ClassFactory() = default;

  // Starts at zero: the first holder has to call AddRef, as the Ref made in MakeClassFactory must.
  std::atomic<uint32_t> refs_{0};
  std::function<Ref<IDispatch>()> create_;
  // Not owned and possibly null; it must outlive the factory.
  ModuleLifeCount* life_;
};

struct InProcessClass {
  ClassRegistration reg;
  Ref<IClassFactory> factory;
};

struct ClassTable {
  std::mutex mutex;
  std::vector<InProcessClass> classes;
};

ClassTable& classTable() {
  // Built on first use, so a registration made during static initialization of another source file
  // already finds a constructed table.
  static ClassTable table;
  return table;
}

// A server library CreateObject loaded; it stays loaded until FreeUnusedLibraries finds that
// its DllCanUnloadNow allows unloading and has allowed it long enough. `creating` counts
// creations under way: until the new object exists the server's life count is 0, so the
// library must not be unloaded meanwhile.
struct LoadedServer {
  std::string path;
  void* handle;
  DllGetClassObjectFn getClassObject;
  DllCanUnloadNowFn canUnloadNow; // may be missing: then the library stays loaded
  int creating = 0;               // guarded by the table's mutex
  // When a FreeUnusedLibraries call first found it unused; empty while it is in use or an
  // object was created from it since (guarded by the table's mutex).
  std::optional<std::chrono::steady_clock::time_point> unusedSince;
};

struct ServerTable {
  std::mutex mutex;
  // Shared pointers let a ServerPin keep using its record while the vector grows or other entries
  // are erased.
  std::vector<std::shared_ptr<LoadedServer>> servers;
};

ServerTable& serverTable() {
  static ServerTable table;
  return table;
}

[[noreturn]] void raiseCannotCreate(std::u16string_view progId, std::string_view cause) {
  std::u16string text(StandardDescription(kErrCannotCreateObject));
  text += u" '";
  text += progId;
  text += u"': ";
  text += host::DiagnosticText(cause);
  Error::Raise(kErrCannotCreateObject, kCreateSource, text);
}

Ref<IDispatch> createFrom(IClassFactory& factory, std::u16string_view progId,
                          std::string_view where) {
  void* out = nullptr;
  const HRESULT hr = factory.CreateInstance(nullptr, IID_IDispatch, &out);
  // A factory that reports success but hands out no object is treated as a failure too.
  if (Failed(hr) || out == nullptr)
    raiseCannotCreate(progId, "the class factory of " + std::string(where) + " failed with " +
                                  statusText(hr));
  return Ref<IDispatch>::adopt(static_cast<IDispatch*>(out));
}

// With a CLSID the ProgID is ignored; without one the ProgID is compared regardless of ASCII case.
// The returned Ref is a separate reference, so the factory stays usable if the class is
// unregistered after the lock is released.
Ref<IClassFactory> findInProcess(std::u16string_view progId, const Guid* clsid) {
  ClassTable& t = classTable();
  std::lock_guard lock(t.mutex);
  for (const InProcessClass& c : t.classes)
    if ((clsid != nullptr && c.reg.clsid == *clsid) ||
        (clsid == nullptr && host::EqualsIgnoreAsciiCase(c.reg.progId, progId)))
      return c.factory;
  return nullptr;
}

// Holds a loaded server in place while an object is being created from it.
class ServerPin {
public:
  // Expects a server whose `creating` loadServer has already raised; the constructor adds nothing,
  // and the destructor takes that one count back, also when an error unwinds.
  explicit ServerPin(std::shared_ptr<LoadedServer> s) : server_(std::move(s)) {}
  ServerPin(const ServerPin&) = delete;
  ServerPin& operator=(const ServerPin&) = delete;
  ~ServerPin() {
    std::lock_guard lock(serverTable().mutex);
    --server_->creating;
  }
  DllGetClassObjectFn getClassObject() const { return server_->getClassObject; }

private:
  std::shared_ptr<LoadedServer> server_;
};

// Loads the server once and keeps it; the lock is held while loading so that two threads do
// not load and register the same library twice.
std::shared_ptr<LoadedServer> loadServer(const std::string& path, std::u16string_view progId) {
  ServerTable& t = serverTable();
  std::lock_guard lock(t.mutex);
  for (const std::shared_ptr<LoadedServer>& s : t.servers)
    if (s->path == path) {
      // Raised under the same lock as the lookup, so no unload can slip in between finding the
      // server and pinning it.
      ++s->creating;
      s->unusedSince.reset();
      return s;
    }
  // RTLD_NOW makes unresolved symbols fail here, where the cause can be reported, and not in a
  // later call. RTLD_LOCAL keeps one server's symbols from satisfying those of libraries loaded
  // after it, which matters as servers export the same entry point names.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    raiseCannotCreate(progId, "cannot load the server library '" + path +
                                  "': " + (why != nullptr ? why : "unknown dlopen failure"));
  }
  auto get = reinterpret_cast<DllGetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
  // The library is not in the table yet, so nothing else would close the handle.
  if (get == nullptr) {
    ::dlclose(handle);
    raiseCannotCreate(progId,
                      "the server library '" + path + "' does not export DllGetClassObject");
  }
  auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(handle, "DllCanUnloadNow"));
  // The record enters the table with `creating` at 1, which is the caller's own creation.
  t.servers.push_back(
      std::make_shared<LoadedServer>(LoadedServer{path, handle, get, canUnload, 1, std::nullopt}));
  return t.servers.back();
}

} // namespace

Ref<IClassFactory> MakeClassFactory(std::function<Ref<IDispatch>()> create, ModuleLifeCount* life) {
  return {new ClassFactory(std::move(create), life)};
}

void RegisterInProcessClass(const ClassRegistration& reg, Ref<IClassFactory> factory) {
  ClassTable& t = classTable();
  std::lock_guard lock(t.mutex);
  // Either match removes an entry, so one registration can displace two: with (A, "X.One") and (B,
  // "X.Two") present, adding (A, "x.two") leaves only the new one.
  std::erase_if(t.classes, [&reg](const InProcessClass& c) {
    return c.reg.clsid == reg.clsid || host::EqualsIgnoreAsciiCase(c.reg.progId, reg.progId);
  });
  t.classes.push_back({reg, std::move(factory)});
}

void UnregisterInProcessClass(const Guid& clsid) {
  ClassTable& t = classTable();
  // Dropping the last reference destroys the factory and whatever its creation function captured.
  // That code may come back to this table, whose mutex is not recursive.
  std::vector<InProcessClass> removed; // released outside the lock
  {
    std::lock_guard lock(t.mutex);
    for (auto it = t.classes.begin(); it != t.classes.end();) {
      if (it->reg.clsid == clsid) {
        removed.push_back(std::move(*it));
        it = t.classes.erase(it);
      } else {
        ++it;
      }
    }
  }
}

Ref<IDispatch> CreateObject(std::u16string_view progId) {
  if (progId.empty())
    raiseCannotCreate(progId, "the ProgID is empty");
  if (Ref<IClassFactory> f = findInProcess(progId, nullptr))
    return createFrom(*f, progId, "the class linked into this process");

  std::optional<ClassRegistration> reg;
  std::filesystem::path file;
  // The registry object is constructed inside the try as well, so an Error from either step is
  // raised again as the creation error naming the ProgID.
  try {
    RegistryFile registry;
    file = registry.Path();
    reg = registry.FindByProgId(progId);
  } catch (const Error& e) {
    raiseCannotCreate(progId, "the registry cannot be read: " + ToUtf8(e.Description()));
  }
  if (!reg)
    raiseCannotCreate(progId, "no class of this ProgID is linked into this process or "
                              "registered in '" +
                                  file.string() + "'");
  // A class registered by file that is also linked in is taken from the process.
  if (Ref<IClassFactory> f = findInProcess(progId, &reg->clsid))
    return createFrom(*f, progId, "the class linked into this process");

  const std::string clsid = reg->clsid.ToString();
  if (reg->serverPath.empty())
    raiseCannotCreate(progId, "the registration of " + clsid + " in '" + file.string() +
                                  "' names no server library");
  // A relative path would load whatever library the current folder holds.
  if (!std::filesystem::path(reg->serverPath).is_absolute())
    raiseCannotCreate(progId, "the server path '" + reg->serverPath + "' registered for " + clsid +
                                  " is not absolute");

  // Declared before the factory, so it is destroyed after it: the factory's Release still runs in
  // a library that cannot be unloaded.
  const ServerPin pin(loadServer(reg->serverPath, progId));
  void* out = nullptr;
  const HRESULT hr = pin.getClassObject()(reg->clsid, IID_IClassFactory, &out);
  if (Failed(hr) || out == nullptr)
    raiseCannotCreate(progId, "DllGetClassObject of '" + reg->serverPath + "' failed for " + clsid +
                                  " with " + statusText(hr));
  const Ref<IClassFactory> factory = Ref<IClassFactory>::adopt(static_cast<IClassFactory*>(out));
  return createFrom(*factory, progId, host::Quote(reg->serverPath));
}

size_t FreeUnusedLibraries(std::chrono::milliseconds delay) {
  ServerTable& t = serverTable();
  // Held through the unload question and dlclose, so loadServer cannot start a creation between
  // the two. DllCanUnloadNow therefore must not call anything that locks this table.
  std::lock_guard lock(t.mutex);
  const auto now = std::chrono::steady_clock::now();
  size_t unloaded = 0;
  for (auto it = t.servers.begin(); it != t.servers.end();) {
    LoadedServer& s = **it;
    // `creating` is tested first, so a server with a creation under way is not even asked. A
    // library in use loses its earlier mark, and its waiting time starts afresh.
    if (s.creating != 0 || s.canUnloadNow == nullptr || s.canUnloadNow() != S_OK) {
      s.unusedSince.reset();
      ++it;
      continue;
    }
    if (!s.unusedSince)
      s.unusedSince = now;
    // With a delay of 10000 ms, a library first found unused at 0 s stays at 9 s and goes at 10 s,
    // if still unused. With a delay of 0 the first call unloads it.
    if (delay.count() > 0 && now - *s.unusedSince < delay) {
      ++it;
      continue;
    }
    ::dlclose(s.handle);
    it = t.servers.erase(it);
    ++unloaded;
  }
  return unloaded;
}

std::filesystem::path ModulePath(const void* address) {
  Dl_info info{};
  // dladdr reports failure by returning 0, unlike calls that return 0 on success.
  if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fname == nullptr ||
      *info.dli_fname == '\0')
    return {};
  std::error_code ec;
  // Resolves symbolic links where it can; if that fails, the plain absolute path is used, and ec
  // then tells whether that second step worked.
  std::filesystem::path p = std::filesystem::weakly_canonical(info.dli_fname, ec);
  if (ec)
    p = std::filesystem::absolute(info.dli_fname, ec);
  return ec ? std::filesystem::path{} : p;
}

namespace {

// The error information of a thread, in a block of fixed size: a thread-local object with a
// destructor would keep a server library that set one loaded until the thread ends (the C
// library does not unload code whose thread-local destructors are still due). A longer text is
// cut short.
struct ThreadErrorInfo {
  bool set;
  int32_t number;
  uint16_t sourceLength;
  uint16_t descriptionLength;
  char16_t source[128];
  char16_t description[4096];
};
thread_local ThreadErrorInfo t_errorInfo;

template <size_t N> uint16_t keep(char16_t (&to)[N], std::u16string_view text) noexcept {
  const size_t n = std::min(text.size(), N);
  std::copy_n(text.data(), n, to);
  return static_cast<uint16_t>(n);
}

} // namespace

void SetErrorInfo(ExcepInfo info) noexcept {
  ThreadErrorInfo& t = t_errorInfo;
  t.set = true;
  t.number = info.number;
  t.sourceLength = keep(t.source, info.source);
  t.descriptionLength = keep(t.description, info.description);
}

bool GetErrorInfo(ExcepInfo& out) noexcept {
  ThreadErrorInfo& t = t_errorInfo;
  if (!t.set)
    return false;
  t.set = false;
  try {
    out.number = t.number;
    out.source.assign(t.source, t.sourceLength);
    out.description.assign(t.description, t.descriptionLength);
  } catch (...) {
    return false; // no memory for the texts
  }
  return true;
}

HRESULT RunServerRegistration(std::u16string_view source,
                              const std::function<void()>& work) noexcept {
  t_errorInfo.set = false;
  try {
    try {
      work();
      return S_OK;
    } catch (const Error& e) {
      SetErrorInfo({e.Number(), e.Source(), e.Description()});
    } catch (const std::bad_alloc&) {
      SetErrorInfo({E_OUTOFMEMORY, std::u16string(source), u"Out of memory"});
      return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
      SetErrorInfo({SELFREG_E_CLASS, std::u16string(source), host::DiagnosticText(e.what())});
    } catch (...) {
      SetErrorInfo({SELFREG_E_CLASS, std::u16string(source), u"An unknown failure"});
    }
  } catch (...) {
    // Memory ran out while the reason was being kept: the status alone has to say it.
  }
  return SELFREG_E_CLASS;
}

HRESULT CallServerRegistration(const std::filesystem::path& library, bool unregister,
                               std::string* diagnostic) {
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto say = [diagnostic](std::string text) {
    if (diagnostic != nullptr)
      *diagnostic = std::move(text);
  };
  // A path with a folder part is taken as the file it names, not searched for.
  std::filesystem::path file = library;
  std::error_code ec;
  if (file.has_parent_path() || std::filesystem::exists(file, ec))
    file = std::filesystem::absolute(file, ec);
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    say("cannot load '" + file.string() + "': " + (why != nullptr ? why : "unknown failure"));
    return CO_E_DLLNOTFOUND;
  }
  auto fn = reinterpret_cast<DllRegisterServerFn>(::dlsym(handle, entry));
  if (fn == nullptr) {
    ::dlclose(handle);
    say(host::Quote(file.string()) + " does not export " + entry);
    return CO_E_ERRORINDLL;
  }
  const HRESULT hr = fn();
  if (Failed(hr)) {
    std::string text =
        std::string(entry) + " of '" + file.string() + "' failed with " + statusText(hr);
    // The server's reason, asked before the library goes.
    ExcepInfo why;
    if (auto info = reinterpret_cast<DllGetErrorInfoFn>(::dlsym(handle, "DllGetErrorInfo"));
        info != nullptr && info(&why) == S_OK && !why.description.empty())
      text += ": " + ToUtf8Lenient(why.description);
    say(std::move(text));
  } else {
    say({});
  }
  ::dlclose(handle);
  return hr;
}

} // namespace automation
