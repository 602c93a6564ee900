#include "platform/posix/events.h"

#include <chrono>

#include "base/process_state.h"

namespace kav::platform::posix {
namespace {

using kav::ProcessState;

// Named events live while a handle refers to them, as named kernel objects do.
struct NamedEvents {
  std::mutex lock;
  std::map<std::string, std::weak_ptr<Event>> byName;
};
NamedEvents& namedEvents() {
  static ProcessState<NamedEvents> events;  // outlives every handle, at exit too
  return events.get();
}

}  // namespace

EventHandle createEvent(const std::string& name, bool manualReset, bool initiallySignalled) {
  auto ref = std::make_unique<EventRef>();
  if (name.empty()) {
    ref->event = std::make_shared<Event>(manualReset, initiallySignalled);
  } else {
    NamedEvents& named = namedEvents();
    const std::lock_guard<std::mutex> guard(named.lock);
    std::weak_ptr<Event>& slot = named.byName[name];
    ref->event = slot.lock();
    if (!ref->event) {
      ref->event = std::make_shared<Event>(manualReset, initiallySignalled);
      slot = ref->event;
    }
  }
  return handleOf<EventHandle>(ref.release());
}

bool setEvent(EventHandle handle) {
  Event& e = asEvent(handle);
  // Notified under the lock: once a waiter sees the event set it may close it at once (the
  // reader's last act), so the setter must not touch it after unlocking.
  const std::lock_guard<std::mutex> guard(e.lock);
  e.isSignalled = true;
  if (e.manualReset)
    e.changed.notify_all();
  else
    e.changed.notify_one();
  return true;
}

bool resetEvent(EventHandle handle) {
  Event& e = asEvent(handle);
  const std::lock_guard<std::mutex> guard(e.lock);
  e.isSignalled = false;
  return true;
}

WaitOutcome waitEvent(EventHandle handle, std::uint32_t milliseconds) {
  Event& e = asEvent(handle);
  std::unique_lock<std::mutex> guard(e.lock);
  if (!e.changed.wait_for(guard, std::chrono::milliseconds(milliseconds),
                          [&] { return e.isSignalled; }))
    return WaitOutcome::TimedOut;
  if (!e.manualReset) e.isSignalled = false;
  return WaitOutcome::Signalled;
}

void closeEvent(EventHandle handle) {
  std::unique_ptr<EventRef> ref(reinterpret_cast<EventRef*>(static_cast<std::uintptr_t>(handle)));
  NamedEvents& named = namedEvents();
  const std::lock_guard<std::mutex> guard(named.lock);
  ref.reset();
  for (auto it = named.byName.begin(); it != named.byName.end();) {
    if (it->second.expired())
      it = named.byName.erase(it);
    else
      ++it;
  }
}

bool eventExists(const std::string& name) {
  NamedEvents& named = namedEvents();
  const std::lock_guard<std::mutex> guard(named.lock);
  auto it = named.byName.find(name);
  return it != named.byName.end() && !it->second.expired();
}

}  // namespace kav::platform::posix
