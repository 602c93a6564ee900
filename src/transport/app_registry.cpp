#include "transport/app_registry.h"

#include "kavrilo.h"
#include "base/process_state.h"
#include "transport/owned_handle.h"

namespace kav::transport {
namespace {

constexpr std::size_t kCountByte = 0;
constexpr std::size_t kFirstFlagByte = 1;

struct Registry {
  OwnedMapping mapping;
  std::uint8_t* view = nullptr;
  platform::Platform* viewOwner = nullptr;
  OwnedMutex lock;
  std::int16_t slot = -1;
  // Names given by useRegistryNames; empty: the registry's own. The own names are not copied
  // into strings: the registry outlives every static destructor, and a string of it would be
  // left behind when the shared library is unloaded.
  std::string blockNameGiven;
  std::string mutexNameGiven;
  std::string blockName() const {
    return blockNameGiven.empty() ? kRegistryBlockName : blockNameGiven;
  }
  std::string mutexName() const {
    return mutexNameGiven.empty() ? kRegistryMutexName : mutexNameGiven;
  }
};

Registry& registry() noexcept {
  static ProcessState<Registry> state;
  return state.get();
}

}  // namespace

// The caller holds the registry lock, and the block has at least 1 + kMaxAppSlots bytes. The flags
// alone decide: with flags 1, 0, 1 and a count of 2, slot 1 is taken through byte 2 and the count
// becomes 3. The count stops at 255 instead of wrapping to 0.
std::int16_t takeFreeSlot(std::uint8_t* block) noexcept {
  for (std::uint32_t i = 0; i < kMaxAppSlots; ++i) {
    std::uint8_t& flag = block[kFirstFlagByte + i];
    if (flag == 0) {
      flag = 1;
      if (block[kCountByte] < 0xFF) ++block[kCountByte];
      return static_cast<std::int16_t>(i);
    }
  }
  return -1;
}

void giveSlotBack(std::uint8_t* block, std::int16_t slot) noexcept {
  if (slot < 0 || static_cast<std::uint32_t>(slot) >= kMaxAppSlots) return;
  std::uint8_t& flag = block[kFirstFlagByte + static_cast<std::size_t>(slot)];
  // A slot given back twice must not lower the count twice.
  if (flag == 0) return;
  flag = 0;
  if (block[kCountByte] > 0) --block[kCountByte];
}

std::int32_t MapAppRegistry() noexcept {
  if (appRegistryMapped()) return SUCCESS;
  platform::Platform& os = platform::current();
  bool alreadyExisted = false;
  OwnedMapping mapping(os, madeOrNone([&] {
                         return os.createSharedBlock(registry().blockName(), kRegistrySize,
                                                     alreadyExisted);
                       }));
  if (!mapping) return ERR_CREATE_MMF_HANDLE;
  std::uint8_t* view = madeOrNone([&] { return os.mapSharedBlock(mapping.get()); });
  if (!view) return ERR_CREATE_MMF;  // the mapping handle closes with its owner
  registry().mapping = std::move(mapping);
  registry().view = view;
  registry().viewOwner = &os;
  return SUCCESS;
}

// Release the slot first: once the view is gone, ReleaseAppSlot only forgets the number, and the
// flag stays set for the other processes.
void UnmapAppRegistry() noexcept {
  if (registry().view) registry().viewOwner->unmapSharedBlock(registry().view);
  registry().view = nullptr;
  registry().viewOwner = nullptr;
  registry().mapping.reset();
}

bool appRegistryMapped() noexcept { return registry().view != nullptr && registry().mapping; }

std::int32_t LockAppRegistry() noexcept {
  platform::Platform& os = platform::current();
  OwnedMutex lock(os, madeOrNone([&] { return os.createMutex(registry().mutexName()); }));
  if (!lock) return ERR_CREATE_MMF_LOCK_HANDLE;
  switch (os.waitMutex(lock.get(), kRegistryLockWaitMs)) {
    case platform::WaitOutcome::Signalled:
    case platform::WaitOutcome::Abandoned: registry().lock = std::move(lock); return SUCCESS;
    case platform::WaitOutcome::TimedOut:
    case platform::WaitOutcome::Failed: break;
  }
  return ERR_LOCK_MMF;
}

// Call it on the thread that locked, since a Windows mutex belongs to a thread. The release comes
// before the reset, which gives up the handle it needs.
void UnlockAppRegistry() noexcept {
  if (!registry().lock) return;
  registry().lock.owner()->releaseMutex(registry().lock.get());
  registry().lock.reset();
}

namespace {

// Gives back, with the lock held, every taken slot whose owner is provably gone (a process of
// this library that ended without giving it back); slots whose owner cannot be told stay taken.
void giveBackSlotsOfEndedOwners(platform::Platform& os, std::uint8_t* block,
                                const std::string& lockName) noexcept {
  for (std::uint32_t i = 0; i < kMaxAppSlots; ++i) {
    if (block[kFirstFlagByte + i] == 0) continue;
    bool gone = false;
    try {
      gone = os.slotOwnerGone(lockName, i);
    } catch (...) {  // the name could not be made: the slot stays as it is
    }
    if (!gone) continue;
    giveSlotBack(block, static_cast<std::int16_t>(i));
    try {
      os.clearSlotOwner(lockName, i);
    } catch (...) {
    }
  }
}

}  // namespace

std::int32_t AllocateAppSlot(std::int16_t& slot) noexcept {
  if (!appRegistryMapped()) {
    slot = -1;
    return ERR_CREATE_MMF;
  }
  const std::int32_t locked = LockAppRegistry();
  if (locked != SUCCESS) {
    slot = -1;
    return locked;
  }
  platform::Platform& os = *registry().lock.owner();
  try {
    const std::string lockName = registry().mutexName();
    giveBackSlotsOfEndedOwners(os, registry().view, lockName);
    slot = takeFreeSlot(registry().view);
    // Unmarked, the slot is kept after a crash as another implementation's would be.
    if (slot >= 0) (void)os.markSlotOwner(lockName, static_cast<std::uint32_t>(slot));
  } catch (...) {  // no room for the name: the slot is taken unmarked
    if (slot < 0) slot = takeFreeSlot(registry().view);
  }
  UnlockAppRegistry();
  return slot < 0 ? ERR_MMF_MAX_APP_NUM_REACHED : SUCCESS;
}

std::int32_t ReleaseAppSlot(std::int16_t& slot) noexcept {
  if (!appRegistryMapped()) {
    slot = -1;
    return SUCCESS;
  }
  const std::int32_t locked = LockAppRegistry();
  if (locked != SUCCESS) return locked;
  giveSlotBack(registry().view, slot);
  if (slot >= 0) {
    try {
      registry().lock.owner()->clearSlotOwner(registry().mutexName(),
                                              static_cast<std::uint32_t>(slot));
    } catch (...) {  // no room for the name: the mark stays, on a slot that reads free
    }
  }
  slot = -1;
  UnlockAppRegistry();
  return SUCCESS;
}

std::int16_t& appSlot() noexcept { return registry().slot; }

// The names are read at the next mapping and at each lock, so change them only while unmapped;
// otherwise the mutex no longer matches the block in use.
void useRegistryNames(const std::string& blockName, const std::string& mutexName) {
  registry().blockNameGiven = blockName;
  registry().mutexNameGiven = mutexName;
}

std::string registryBlockName() { return registry().blockName(); }
std::string registryMutexName() { return registry().mutexName(); }

void useDefaultRegistryNames() {
  registry().blockNameGiven = std::string();
  registry().mutexNameGiven = std::string();
}

}  // namespace kav::transport
