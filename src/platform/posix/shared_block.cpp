#include "platform/posix/shared_block.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/process_state.h"

namespace kav::platform::posix {
namespace {

using kav::ProcessState;

struct SharedBlock {
  Fd fd;  // holds the shared flock that marks this process a user of the block
  std::uint32_t size = 0;
};

struct MutexObject {
  Fd fd;
  bool held = false;
};

// Views and their lengths, for unmapping by address alone.
std::mutex viewsLock;
std::map<std::uint8_t*, std::size_t>& viewLengths() {
  static ProcessState<std::map<std::uint8_t*, std::size_t>> views;
  return views.get();
}

constexpr auto kLockPollStep = std::chrono::milliseconds(1);
// As long as the registry waits for its lock.
constexpr auto kBlockLockWait = std::chrono::milliseconds(1000);

// Opens (or creates) the shared-memory object of `name`, but only one that this user owns and
// that no one else may open: one made by another user first could be read, written or locked by
// that user. An invalid descriptor when it cannot be had or is not trusted.
Fd openOwnObject(const std::string& name) {
  Fd fd(::open(sharedObjectPath(name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return fd;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !isOwnPrivateObject(st, ::geteuid())) return Fd();
  // The umask may have narrowed the mode further; it can never have widened it.
  return fd;
}

// Takes `operation` (LOCK_SH or LOCK_EX) on `fd`, waiting at most `wait`.
WaitOutcome lockWithin(int fd, int operation, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, operation | LOCK_NB) == 0) return WaitOutcome::Signalled;
    if (errno != EWOULDBLOCK && errno != EINTR) return WaitOutcome::Failed;
    if (std::chrono::steady_clock::now() >= deadline) return WaitOutcome::TimedOut;
    std::this_thread::sleep_for(kLockPollStep);
  }
}

// The open file of each registry lock's object on which this process holds its slots' locks, and
// which slots it marks there: kept open while it marks any, so that each lock lives exactly as
// long as the process or until its slot is given back.
struct OwnerFile {
  Fd fd;
  std::bitset<256> marked;
};
std::mutex ownerFilesLock;
std::map<std::string, OwnerFile>& ownerFiles() {
  static ProcessState<std::map<std::string, OwnerFile>> files;
  return files.get();
}

// The one byte of `slot`, as a lock of `type` on it.
struct flock slotByte(std::uint32_t slot, short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(slot);
  range.l_len = 1;
  return range;
}

bool lockSlotByte(int fd, std::uint32_t slot, short type) {
  struct flock range = slotByte(slot, type);
  return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

bool writeSlotByte(int fd, std::uint32_t slot, std::uint8_t value) {
  return ::pwrite(fd, &value, 1, static_cast<off_t>(slot)) == 1;
}

}  // namespace

bool markSlotOwner(const std::string& mutexName, std::uint32_t slot) {
  const std::lock_guard<std::mutex> guard(ownerFilesLock);
  OwnerFile& file = ownerFiles()[mutexName];
  if (!file.fd) file.fd = openOwnObject(mutexName);
  if (slot >= file.marked.size() || !file.fd) return false;
  if (!lockSlotByte(file.fd.get(), slot, F_WRLCK)) {
    writeSlotByte(file.fd.get(), slot, 0);  // a mark left by an ended owner would not be ours
    return false;
  }
  file.marked.set(slot);
  return writeSlotByte(file.fd.get(), slot, 1);
}

void clearSlotOwner(const std::string& mutexName, std::uint32_t slot) {
  const std::lock_guard<std::mutex> guard(ownerFilesLock);
  auto& files = ownerFiles();
  const auto found = files.find(mutexName);
  if (found == files.end()) {
    // A slot of an owner that ended: its mark goes, there is no lock of ours on it.
    const Fd fd = openOwnObject(mutexName);
    if (fd) writeSlotByte(fd.get(), slot, 0);
    return;
  }
  OwnerFile& file = found->second;
  writeSlotByte(file.fd.get(), slot, 0);
  if (slot < file.marked.size() && file.marked.test(slot)) {
    lockSlotByte(file.fd.get(), slot, F_UNLCK);
    file.marked.reset(slot);
    if (file.marked.none()) files.erase(found);
  }
}

bool slotOwnerGone(const std::string& mutexName, std::uint32_t slot) {
  {
    const std::lock_guard<std::mutex> guard(ownerFilesLock);
    const auto found = ownerFiles().find(mutexName);
    if (found != ownerFiles().end() && slot < found->second.marked.size() &&
        found->second.marked.test(slot))
      return false;  // this process's own
  }
  const Fd fd = openOwnObject(mutexName);
  if (!fd) return false;
  std::uint8_t marked = 0;
  if (::pread(fd.get(), &marked, 1, static_cast<off_t>(slot)) != 1 || marked != 1) return false;
  struct flock range = slotByte(slot, F_WRLCK);
  return ::fcntl(fd.get(), F_OFD_GETLK, &range) == 0 && range.l_type == F_UNLCK;
}

std::string sharedObjectPath(const std::string& name) {
  const auto ownPlace = [](const std::string& dir) {
    struct stat st {};
    return !dir.empty() && dir.front() == '/' && ::lstat(dir.c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  };
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && ownPlace(runtime)) return std::string(runtime) + "/" + name;
  const std::string perUser = "/run/user/" + std::to_string(::geteuid());
  if (ownPlace(perUser)) return perUser + "/" + name;
  return "/dev/shm/" + name + "." + std::to_string(::getuid());
}

bool isOwnPrivateObject(const struct stat& st, uid_t user) {
  return S_ISREG(st.st_mode) && st.st_uid == user && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

void removeSharedObject(const std::string& name) { ::unlink(sharedObjectPath(name).c_str()); }

MappingHandle createSharedBlock(const std::string& name, std::uint32_t size, bool& alreadyExisted) {
  auto block = std::make_unique<SharedBlock>();
  block->fd = openOwnObject(name);
  if (!block->fd) return MappingHandle::None;
  block->size = size;
  const int fd = block->fd.get();
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // No other process uses the block: what it holds was left by processes that have gone.
    alreadyExisted = false;
    if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, size) != 0) return MappingHandle::None;
  } else {
    alreadyExisted = true;
  }
  // Converting to shared waits while a newcomer clears the block under its exclusive lock, which
  // takes it no time; a holder that keeps it longer than the registry's lock wait is not waited for.
  if (lockWithin(fd, LOCK_SH, kBlockLockWait) != WaitOutcome::Signalled) return MappingHandle::None;
  return handleOf<MappingHandle>(block.release());
}

std::uint8_t* mapSharedBlock(MappingHandle mapping) {
  auto* block = reinterpret_cast<SharedBlock*>(static_cast<std::uintptr_t>(mapping));
  // A block made by another process may not have its size yet.
  if (::ftruncate(block->fd.get(), block->size) != 0) return nullptr;
  void* view = ::mmap(nullptr, block->size, PROT_READ | PROT_WRITE, MAP_SHARED, block->fd.get(), 0);
  if (view == MAP_FAILED) return nullptr;
  auto* address = static_cast<std::uint8_t*>(view);
  try {
    const std::lock_guard<std::mutex> guard(viewsLock);
    viewLengths()[address] = block->size;
  } catch (...) {  // a view that could not be recorded could never be unmapped
    ::munmap(view, block->size);
    throw;
  }
  return address;
}

void unmapSharedBlock(std::uint8_t* view) {
  std::size_t length = 0;
  {
    const std::lock_guard<std::mutex> guard(viewsLock);
    auto it = viewLengths().find(view);
    if (it == viewLengths().end()) return;
    length = it->second;
    viewLengths().erase(it);
  }
  ::munmap(view, length);
}

void closeSharedBlock(MappingHandle mapping) {
  delete reinterpret_cast<SharedBlock*>(static_cast<std::uintptr_t>(mapping));
}

MutexHandle createMutex(const std::string& name) {
  auto mutex = std::make_unique<MutexObject>();
  mutex->fd = openOwnObject(name);
  if (!mutex->fd) return MutexHandle::None;
  return handleOf<MutexHandle>(mutex.release());
}

WaitOutcome waitMutex(MutexHandle handle, std::uint32_t milliseconds) {
  auto& mutex = *reinterpret_cast<MutexObject*>(static_cast<std::uintptr_t>(handle));
  const WaitOutcome outcome =
      lockWithin(mutex.fd.get(), LOCK_EX, std::chrono::milliseconds(milliseconds));
  mutex.held = outcome == WaitOutcome::Signalled;
  return outcome;
}

bool releaseMutex(MutexHandle handle) {
  auto& mutex = *reinterpret_cast<MutexObject*>(static_cast<std::uintptr_t>(handle));
  if (!mutex.held) return false;
  mutex.held = false;
  return ::flock(mutex.fd.get(), LOCK_UN) == 0;
}

void closeMutex(MutexHandle handle) {
  delete reinterpret_cast<MutexObject*>(static_cast<std::uintptr_t>(handle));
}

}  // namespace kav::platform::posix
