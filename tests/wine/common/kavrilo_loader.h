// Loads Kavrilo.dll the way a client program does and resolves its exports by name, typed from
// the prototypes in kavrilo.h. Test programs of the Wine tier link nothing of the library:
//
//   kav::test::KavriloLibrary dll;                         // LoadLibraryA("Kavrilo.dll"), beside us
//   auto enumdevices = KAVRILO_EXPORT_OF(dll, enumdevices);   // int32_t (__stdcall*)() noexcept
//   EXPECT_EQ(enumdevices(), 0);
//
// A missing export throws std::runtime_error naming it, which GoogleTest reports as a failure of
// the running test. Destroying the object (or unload()) runs FreeLibrary, so a test can show what
// the library's unload does.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

#include "kavrilo.h"

namespace kav::test {

class KavriloLibrary {
 public:
  explicit KavriloLibrary(const char* path = "Kavrilo.dll") : module_(LoadLibraryA(path)) {
    if (module_ == nullptr) {
      throw std::runtime_error(std::string("LoadLibraryA failed for ") + path + ", error " +
                               std::to_string(GetLastError()));
    }
  }
  ~KavriloLibrary() { unload(); }
  KavriloLibrary(const KavriloLibrary&) = delete;
  KavriloLibrary& operator=(const KavriloLibrary&) = delete;

  HMODULE handle() const noexcept { return module_; }

  // Runs the library's unload steps now; later resolve() calls throw.
  void unload() noexcept {
    if (module_ != nullptr) {
      FreeLibrary(module_);
      module_ = nullptr;
    }
  }

  // The export `name` as a pointer to the function type F (take F from kavrilo.h with decltype).
  template <class F>
  F* resolve(const char* name) const {
    FARPROC proc = module_ != nullptr ? GetProcAddress(module_, name) : nullptr;
    if (proc == nullptr) throw std::runtime_error(std::string("Kavrilo.dll has no export ") + name);
    // Through void(*)(): the one function pointer type GCC lets any other convert from silently.
    return reinterpret_cast<F*>(reinterpret_cast<void (*)()>(proc));
  }

 private:
  HMODULE module_;
};

}  // namespace kav::test

// The export `name` of `library`, typed as its prototype in kavrilo.h declares it.
#define KAVRILO_EXPORT_OF(library, name) ((library).resolve<decltype(::name)>(#name))
