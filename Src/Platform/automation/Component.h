// Component hosting: class factories, the in-process class table, the registration store file,
// creation of objects by ProgID (in-process first, then registered servers through dlopen and
// DllGetClassObject), and the life count that DllCanUnloadNow reports.
#pragma once

#include "automation/Ref.h"
#include "automation/Unknown.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace automation {

class IClassFactory : public IUnknown {
public:
  virtual HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) noexcept = 0;
  virtual HRESULT LockServer(bool lock) noexcept = 0;

protected:
  ~IClassFactory() = default;
};

// Live objects and server locks of one server module; DllCanUnloadNow is S_OK when both are 0.
class ModuleLifeCount {
public:
  void ObjectCreated() noexcept { objects_.fetch_add(1); }
  void ObjectDestroyed() noexcept { objects_.fetch_sub(1); }
  void Lock() noexcept { locks_.fetch_add(1); }
  void Unlock() noexcept { locks_.fetch_sub(1); }
  bool CanUnload() const noexcept { return objects_.load() == 0 && locks_.load() == 0; }
  long Objects() const noexcept { return objects_.load(); }

private:
  std::atomic<long> objects_{0};
  std::atomic<long> locks_{0};
};

// A class factory over a creation function (for servers and for the in-process class table).
// The factory counts LockServer calls in the module's life count.
Ref<IClassFactory> MakeClassFactory(std::function<Ref<IDispatch>()> create,
                                    ModuleLifeCount* life = nullptr);

// One class a process or server offers.
struct ClassRegistration {
  Guid clsid;
  std::u16string progId;
  std::string threadingModel = "Apartment";
  Guid libid{};
  std::string typeLibVersion; // "3.0"
  std::string serverPath;     // shared library path (registry file only)
};

// In-process class table: classes linked into this process. Registering a ProgID twice keeps
// the last registration.
void RegisterInProcessClass(const ClassRegistration& reg, Ref<IClassFactory> factory);
void UnregisterInProcessClass(const Guid& clsid);

// The registration store: a plain-text file at $KVORN_REGISTRY, else
// $XDG_CONFIG_HOME/kvorn/registry, else ~/.config/kvorn/registry. Only a regular file (or a
// symbolic link to one) serves: a folder, a device or a FIFO at the path is an error, never
// read, waited on or replaced. Every failure raises an Error (75) naming the file and the cause.
class RegistryFile {
public:
  // The most a registry file may hold; a larger one is refused as unreadable.
  static constexpr size_t kMaxBytes = size_t{16} << 20;

  static std::filesystem::path DefaultPath();
  explicit RegistryFile(std::filesystem::path path = DefaultPath());

  // Reads the file; a missing file is an empty registry. A malformed line is skipped (one
  // server's broken entry does not hide the others) and, when `problems` is given, reported
  // there as "FILE:LINE: what is wrong". A file that exists but cannot be read raises an Error
  // naming the file and the cause.
  std::vector<ClassRegistration> Read(std::vector<std::string>* problems = nullptr) const;
  // Adds or replaces the entry with the same CLSID (and drops other entries with its ProgID).
  // Updates by several processes or threads at once follow one another (an advisory lock on
  // "<registry>.lock" is held from the read to the write), so none is lost. Writes go to
  // "<registry>.tmp" that then replaces the registry, so readers see the old or the new file,
  // never a half-written one; lines this code does not understand are kept.
  void Add(const ClassRegistration& reg) const;
  // Removes the entry, as Add updates; true when it was there.
  bool Remove(const Guid& clsid) const;
  std::optional<ClassRegistration> FindByProgId(std::u16string_view progId) const;
  const std::filesystem::path& Path() const { return path_; }

private:
  std::filesystem::path path_;
};

// Creates an object by ProgID: the in-process class table first, then the registry file (the
// server is loaded once with dlopen and asked for its class factory). Failures raise error 429
// "Cannot create object" with a description that names the ProgID and the
// cause (unknown ProgID, registry unreadable, library missing, entry point missing, ...).
Ref<IDispatch> CreateObject(std::u16string_view progId);

// How long a server library must stay unused before FreeUnusedLibraries unloads it. When an
// object's count falls to zero on one thread, that thread still runs the last instructions of
// the object's Release in the library; unloading under it would crash. A library is therefore
// unloaded only by a call made at least this long after a call that first found it unused,
// with no object created from it in between.
inline constexpr std::chrono::milliseconds kUnloadDelay{10000};
// Unloads at once: for a caller that knows no other thread runs a server's code (the threads
// that used it have finished).
inline constexpr std::chrono::milliseconds kUnloadNow{0};

// Asks every server library CreateObject loaded whether it can be unloaded (DllCanUnloadNow)
// and unloads those that answer S_OK and have been found unused for `delay` (see
// kUnloadDelay). Returns how many were unloaded.
size_t FreeUnusedLibraries(std::chrono::milliseconds delay = kUnloadDelay);

// The file of the shared library or executable that contains `address` (a server uses it to
// register its own path); empty when it cannot be told.
std::filesystem::path ModulePath(const void* address);

// The four entry points a server module exports with C linkage, and a fifth, optional one:
// DllGetErrorInfo hands the host the error information of the calling thread in the server
// (what its last failing entry point said), S_OK with `out` filled, S_FALSE when there is none.
using DllGetClassObjectFn = HRESULT (*)(const Guid& clsid, const Guid& iid, void** out);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
using DllGetErrorInfoFn = HRESULT (*)(ExcepInfo* out);

// The error information of the calling thread: why the last entry point that failed on it
// failed. Each module that links this layer keeps its own, which is why a server exports
// DllGetErrorInfo (GetErrorInfo of its module) for its host. The source is kept up to 128
// characters and the description up to 4096.
void SetErrorInfo(ExcepInfo info) noexcept;
// Takes the thread's error information into `out` and clears it; false when there is none.
bool GetErrorInfo(ExcepInfo& out) noexcept;

// Runs the work of a server's DllRegisterServer or DllUnregisterServer: S_OK when `work`
// returns; when it throws, SELFREG_E_CLASS (E_OUTOFMEMORY when memory ran out) with the thread's
// error information set to what failed (an Error's number, source and description; `source`
// for other failures).
HRESULT RunServerRegistration(std::u16string_view source,
                              const std::function<void()>& work) noexcept;

// Loads a server library and calls one of its registration entry points (tool support). On
// failure `diagnostic` says what failed: the entry point and the library, and the reason the
// server gave in its error information when it exports DllGetErrorInfo.
HRESULT CallServerRegistration(const std::filesystem::path& library, bool unregister,
                               std::string* diagnostic = nullptr);

} // namespace automation
