// The slot registry shared by every process that uses the library: a 257-byte named block,
// byte 0 the number of slots taken, bytes 1..256 one flag per slot, guarded by a named mutex.
// A process takes the first free slot at its first open and gives it back at unload, or at once
// when that open fails; the slot number makes the names of its connection's events unique. Where
// the platform can tell (Linux), the slots of a process that ended without giving them back are
// given back at the next allocation; the slots of owners it cannot tell stay taken.
#pragma once
#include <cstdint>
#include <string>

namespace kav::transport {

inline constexpr std::uint32_t kRegistrySize = 257;
inline constexpr std::uint32_t kMaxAppSlots = 255;  // slots 0..254; the last flag stays 0
inline constexpr std::uint32_t kRegistryLockWaitMs = 1000;
inline constexpr const char* kRegistryBlockName = "HALVERN_MMFDATA_TessaneDLL";
inline constexpr const char* kRegistryMutexName = "HALVERN_MMFMUTEX_TessaneDLL";

// The slot logic on a mapped block, with the lock held.
// The first free slot among 0..254, marked taken and counted; -1 when none is free.
std::int16_t takeFreeSlot(std::uint8_t* block) noexcept;
// Gives `slot` back: clears its flag if set, and lowers a count above 0 only then.
void giveSlotBack(std::uint8_t* block, std::int16_t slot) noexcept;

std::int32_t MapAppRegistry() noexcept;
void UnmapAppRegistry() noexcept;
bool appRegistryMapped() noexcept;
std::int32_t LockAppRegistry() noexcept;
void UnlockAppRegistry() noexcept;
std::int32_t AllocateAppSlot(std::int16_t& slot) noexcept;
std::int32_t ReleaseAppSlot(std::int16_t& slot) noexcept;

// This process's slot, -1 when it holds none.
std::int16_t& appSlot() noexcept;

// The names of the block and its mutex; tests point them at private objects.
void useRegistryNames(const std::string& blockName, const std::string& mutexName);
std::string registryBlockName();
std::string registryMutexName();
void useDefaultRegistryNames();

}  // namespace kav::transport
