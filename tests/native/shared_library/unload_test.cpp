// libkavrilo.so loaded with dlopen, used on a simulated board (reader thread and per-thread texts
// included), and unloaded: twice, and each time dlopen(RTLD_NOLOAD) shows it gone.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "host/simulated_board.h"
#include "kavrilo/helpers.h"
#include "run_directory.h"

namespace {

// Drives the shared library through dlsym alone: list, open, move a target, read it back, close,
// unload. LoadedLibrary owns the dlopen handle, and stillLoaded asks the loader whether the
// library is in the process. One simulated board outlives both rounds, so the second load meets a
// board that the first has already used.
constexpr const char* kSerial = "UNLOAD";
constexpr std::uint32_t T = 2000;

class LoadedLibrary {
 public:
  LoadedLibrary() : handle_(dlopen(KAVRILO_SO_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  ~LoadedLibrary() { unload(); }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  // Clearing the handle lets the destructor call this again after an explicit unload without a
  // second dlclose.
  void unload() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
  }
  // The export `name`, typed as its declaration in the headers.
  template <class Function>
  Function* get(const char* name) const {
    return reinterpret_cast<Function*>(dlsym(handle_, name));
  }

 private:
  void* handle_;
};

bool stillLoaded() {
  // RTLD_NOLOAD loads nothing, but a handle it returns counts as one more reference, so it must be
  // closed or the probe itself would keep the library in memory.
  void* handle = dlopen(KAVRILO_SO_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

TEST(SharedLibrary, LoadsWorksAndUnloadsTwice) {
  kav::test::TemporaryRunDirectory dir;
  kav::sim::HostOptions options;
  options.runDirectory = dir.path();
  options.identity.serial = kSerial;
  kav::sim::SimulatedBoard board(options);

  // A library already present here would make the checks after dlclose meaningless.
  ASSERT_FALSE(stillLoaded());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    LoadedLibrary library;
    ASSERT_TRUE(library.loaded()) << dlerror();
    ASSERT_GE(library.get<decltype(enumdevices)>("enumdevices")(), 1);
    ASSERT_EQ(library.get<decltype(opendevicebyserial)>("opendevicebyserial")(kSerial), SUCCESS);
    EXPECT_EQ(library.get<decltype(currentdeviceindex)>("currentdeviceindex")(), 0);
    std::uint8_t status = 0;
    // The target differs by round (1234, then 1235), so the second round cannot pass on the value
    // the first left in the board.
    ASSERT_EQ(library.get<decltype(setxtarget)>("setxtarget")(0, 1234 + round, &status, T), SUCCESS);
    std::int32_t target = 0;
    ASSERT_EQ(library.get<decltype(getxtarget)>("getxtarget")(0, &status, &target, T), SUCCESS);
    EXPECT_EQ(target, 1234 + round);
    EXPECT_STRNE(library.get<decltype(getproductversion)>("getproductversion")(0), "00.00");
    EXPECT_STREQ(library.get<decltype(kavrilo_version)>("kavrilo_version")(), KAVRILO_VERSION_STRING);
    ASSERT_EQ(library.get<decltype(closedevice)>("closedevice")(), 0);

    library.unload();
    EXPECT_FALSE(stillLoaded()) << "dlclose left the library loaded";
  }
}

}  // namespace
