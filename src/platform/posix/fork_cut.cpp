#include "platform/posix/fork_cut.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <mutex>

namespace kav::platform::posix {
namespace {

// More than the open files of every board a process may hold open at once. Lock-free, since the
// child's handler may not take a lock that a thread of the parent held at the fork.
// Each slot holds its descriptor plus one; 0 is a free slot, so that the zeroed array is empty.
constexpr std::size_t kSlots = 256;
std::array<std::atomic<int>, kSlots>& cutDescriptors() {
  static std::array<std::atomic<int>, kSlots> fds{};
  return fds;
}

void cutInChild() {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  for (auto& slot : cutDescriptors()) {
    const int fd = slot.load() - 1;
    if (fd >= 0 && fd != null) ::dup3(null, fd, O_CLOEXEC);
  }
  ::close(null);
}

std::once_flag handlerInstalled;

}  // namespace

ForkCut::ForkCut(int fd) noexcept {
  if (fd < 0) return;
  std::call_once(handlerInstalled, [] { ::pthread_atfork(nullptr, nullptr, &cutInChild); });
  auto& fds = cutDescriptors();
  for (std::size_t i = 0; i < fds.size(); ++i) {
    int free = 0;
    if (fds[i].compare_exchange_strong(free, fd + 1)) {
      slot_ = static_cast<int>(i);
      return;
    }
  }
}

ForkCut::~ForkCut() { reset(); }

ForkCut& ForkCut::operator=(ForkCut&& other) noexcept {
  if (this != &other) {
    reset();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

void ForkCut::reset() noexcept {
  if (slot_ >= 0) cutDescriptors()[static_cast<std::size_t>(slot_)].store(0);
  slot_ = -1;
}

}  // namespace kav::platform::posix
