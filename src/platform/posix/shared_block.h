// The registry block and its lock on Linux. The block is POSIX shared memory; every process
// that maps it holds a shared flock on it, so the first one to arrive when no other holds it
// knows that the last user has left and clears it, as Windows drops an unused paging-file block.
// The mutex is an exclusive flock on a lock object of its own, which the kernel releases when
// its holder dies.
#pragma once
#include <sys/stat.h>

#include "platform/posix/posix_objects.h"

namespace kav::platform::posix {

// The file of a kernel-object name: per user, as Windows names are per session, and where only
// the user can make it when the system gives the user such a place: "<dir>/<name>" in
// $XDG_RUNTIME_DIR, else in /run/user/<uid>, when that is a directory of this user that no one
// else may write to. Elsewhere the POSIX shared-memory object "/dev/shm/<name>.<uid>", where any
// user can make the name first (the library then refuses it, and getopenproblem() names it).
std::string sharedObjectPath(const std::string& name);

// Whether a shared-memory object is one to trust: a regular object of `user` that no group or
// other user may open. Another user can create a name in /dev/shm first; such an object, or one
// left open to others, is refused (the block and the lock report that they cannot be made).
bool isOwnPrivateObject(const struct stat& st, uid_t user);

// Removes the name of a block or lock (processes that have it open keep it). For tests, which
// each leave nothing behind.
void removeSharedObject(const std::string& name);

MappingHandle createSharedBlock(const std::string& name, std::uint32_t size, bool& alreadyExisted);
std::uint8_t* mapSharedBlock(MappingHandle mapping);
void unmapSharedBlock(std::uint8_t* view);
void closeSharedBlock(MappingHandle mapping);

MutexHandle createMutex(const std::string& name);
WaitOutcome waitMutex(MutexHandle mutex, std::uint32_t milliseconds);
bool releaseMutex(MutexHandle mutex);
void closeMutex(MutexHandle mutex);

// The owners of registry slots (Platform::markSlotOwner): the registry lock's object holds one
// byte per slot, 1 for a slot marked by a process of this library, and the marking process holds
// an open-file-description lock (F_OFD_SETLK) on that byte for as long as it lives. The kernel
// drops the lock with the process however it ends, so a byte that reads 1 with no lock on it is
// a slot whose owner has ended. The flock that is the mutex is a lock of another kind on the same
// object and does not meet these.
bool markSlotOwner(const std::string& mutexName, std::uint32_t slot);
void clearSlotOwner(const std::string& mutexName, std::uint32_t slot);
bool slotOwnerGone(const std::string& mutexName, std::uint32_t slot);

}  // namespace kav::platform::posix
