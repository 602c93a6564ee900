// Descriptors that a child forked without exec must not share. A board's open files are the
// parent's: a child that kept them would keep the board locked after the parent has gone, and
// what it wrote to the board would be answered into the parent's replies. In the child, right
// after the fork, each registered descriptor is made to refer to /dev/null (dup3), so its number
// stays valid for the library state the child inherited, and the board's open files are the
// parent's alone.
#pragma once

namespace kav::platform::posix {

// Registers `fd` for as long as it lives; movable, and empty after a move.
class ForkCut {
 public:
  ForkCut() noexcept = default;
  explicit ForkCut(int fd) noexcept;
  ~ForkCut();
  ForkCut(ForkCut&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
  ForkCut& operator=(ForkCut&& other) noexcept;
  ForkCut(const ForkCut&) = delete;
  ForkCut& operator=(const ForkCut&) = delete;

 private:
  void reset() noexcept;
  int slot_ = -1;  // the registry slot, -1 for none (also when the registry is full)
};

}  // namespace kav::platform::posix
