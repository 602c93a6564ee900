/*
 * Serves a message-mode named pipe to several clients from one thread and sends each outgoing
 * message to all of them. Other threads only queue commands and timed messages under mutex_ and
 * set wake_; run() picks them up, accepts clients, sends what is due and refills the listeners.
 * Reads and writes finish in completion routines, which run on that same thread while it waits
 * alertably, so sessions_ needs no lock. A session is first marked dropped and freed by reap()
 * only when its I/O has ended.
 */
#include "host/win32_pipe_server.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kav::sim {

namespace {
constexpr DWORD kMessageBuffer = 4096;  // larger than any report: a longer message is cut
constexpr DWORD kPipeBuffer = 65 * 64;
}  // namespace

// One connected client. Its I/O completes on the server thread (completion routines), and it is
// freed only once no read or send of it is outstanding.
struct PipeServer::Session {
  PipeServer* server;
  std::uint64_t id;
  HANDLE pipe;
  OVERLAPPED readOverlapped{};  // its hEvent carries the session to readDone
  std::uint8_t readBuffer[kMessageBuffer];
  bool reading = false;
  std::size_t sendsInFlight = 0;
  bool dropped = false;
};

// Owns the OVERLAPPED and the bytes of one write, which must both stay in place until sendDone.
struct PipeServer::Send {
  OVERLAPPED overlapped{};  // first: the completion routine gets its address
  Session* session;
  std::vector<std::uint8_t> message;
};

PipeServer::PipeServer(PipeServerOptions options, Handler handler, SessionEnded sessionEnded)
    : options_(std::move(options)),
      path_("\\\\.\\pipe\\" + options_.pipe),
      handler_(std::move(handler)),
      sessionEnded_(std::move(sessionEnded)),
      wake_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {
  // Manual-reset events, which accept() and listen() reset themselves; wake_ is auto-reset and
  // clears when a wait takes it.
  for (Listener& listener : listeners_)
    listener.connected = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  for (const Listener& listener : listeners_) {
    if (wake_ == nullptr || listener.connected == nullptr)
      throw std::runtime_error("PipeServer: no events");
  }
  thread_ = std::thread([this] { run(); });
  std::unique_lock<std::mutex> lock(mutex_);
  // Waits for the thread's first listen(), so that a pipe name already in use surfaces as an
  // exception here.
  changed_.wait(lock, [this] { return ready_; });
  if (startFailed_) {
    const DWORD error = firstInstanceError_;
    lock.unlock();
    thread_.join();
    // The destructor does not run when a constructor throws, so the thread and the handles are
    // released here.
    for (Listener& listener : listeners_) CloseHandle(listener.connected);
    CloseHandle(wake_);
    throw std::runtime_error(error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY
                                 ? "the pipe " + path_ + " exists already"
                                 : "cannot make the pipe " + path_ + " (error " +
                                       std::to_string(error) + ")");
  }
}

PipeServer::~PipeServer() {
  // The thread drops the live sessions while stopping and calls sessionEnded_ for them, so
  // whatever the callbacks use must still exist. The events are closed only after the join,
  // because the thread waits on them.
  post(Command::Stop);
  thread_.join();
  for (Listener& listener : listeners_) CloseHandle(listener.connected);
  CloseHandle(wake_);
}

void PipeServer::post(Command command) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back(command);
  }
  SetEvent(wake_);
}

void PipeServer::broadcast(std::vector<std::uint8_t> message, DWORD delayMs) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const ULONGLONG at = GetTickCount64() + delayMs;
    // Keeps due_ sorted by time, with equal times in call order: with 100 and 105 queued, another
    // message for 100 goes between them.
    auto place = std::find_if(due_.begin(), due_.end(), [at](const Due& d) { return d.at > at; });
    due_.insert(place, Due{at, std::move(message)});
  }
  SetEvent(wake_);
}

void PipeServer::unplug() { post(Command::Unplug); }
void PipeServer::plugIn() { post(Command::PlugIn); }

std::size_t PipeServer::sessionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sessionCount_;
}

std::uint64_t PipeServer::messagesReceived() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messagesReceived_;
}

bool PipeServer::waitForSessions(std::size_t count, DWORD timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return sessionCount_ >= count; });
}

bool PipeServer::waitForNoSessions(DWORD timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return sessionCount_ == 0; });
}

// The count runs from the start of the server: after 3 messages, a wait for 4 waits for the next.
// A message is counted before its handler runs, so the handler may still be busy when this
// returns.
bool PipeServer::waitForMessages(std::uint64_t count, DWORD timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return messagesReceived_ >= count; });
}

void PipeServer::publishCounts() {
  std::size_t live = 0;
  // Dropped sessions stay in the list until reap(), so they are left out of the count.
  for (const auto& s : sessions_) {
    if (!s->dropped) ++live;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sessionCount_ = live;
  }
  changed_.notify_all();
}

// Fresh instances waiting for the next opens.
void PipeServer::listen() {
  if (!accepting_) return;
  for (Listener& listener : listeners_) {
    if (listener.pipe != INVALID_HANDLE_VALUE) continue;
    // Only the very first instance may carry the flag; Windows refuses it once an instance of the
    // pipe exists.
    const DWORD first =
        firstInstanceMade_ || !options_.mustBeFirst ? 0 : FILE_FLAG_FIRST_PIPE_INSTANCE;
    const DWORD remote = options_.localClientsOnly ? PIPE_REJECT_REMOTE_CLIENTS : 0;
    listener.pipe =
        CreateNamedPipeA(path_.c_str(), options_.openMode | FILE_FLAG_OVERLAPPED | first,
                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | remote,
                         PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0, options_.security);
    if (listener.pipe == INVALID_HANDLE_VALUE) {
      // Failing to make the required first instance ends the start-up, and run() reports it. Any
      // other failure leaves the slot empty for the next pass to try again.
      if (!firstInstanceMade_ && options_.mustBeFirst) {
        firstInstanceError_ = GetLastError();
        return;
      }
      continue;
    }
    firstInstanceMade_ = true;
    listener.overlapped = OVERLAPPED{};
    listener.overlapped.hEvent = listener.connected;
    ResetEvent(listener.connected);
    if (!ConnectNamedPipe(listener.pipe, &listener.overlapped)) {
      const DWORD error = GetLastError();
      // A client can open the pipe between its creation and this call. No completion will signal
      // the event then, so it is set by hand.
      if (error == ERROR_PIPE_CONNECTED) {
        SetEvent(listener.connected);
      } else if (error != ERROR_IO_PENDING) {
        CloseHandle(listener.pipe);
        listener.pipe = INVALID_HANDLE_VALUE;
      }
    }
  }
}

void PipeServer::stopListening() {
  for (Listener& listener : listeners_) {
    if (listener.pipe == INVALID_HANDLE_VALUE) continue;
    // CancelIo reaches only I/O issued by the calling thread, so this must run on the server
    // thread. The blocking GetOverlappedResult then makes sure the system has finished with the
    // OVERLAPPED before it is reused.
    CancelIo(listener.pipe);
    DWORD ignored = 0;
    GetOverlappedResult(listener.pipe, &listener.overlapped, &ignored, TRUE);
    CloseHandle(listener.pipe);
    listener.pipe = INVALID_HANDLE_VALUE;
    ResetEvent(listener.connected);
  }
}

void PipeServer::accept(Listener& listener) {
  HANDLE pipe = listener.pipe;
  // Emptying the slot lets the next listen() put a fresh instance there; the event must be reset
  // or the wait would keep returning for it.
  listener.pipe = INVALID_HANDLE_VALUE;
  ResetEvent(listener.connected);
  DWORD ignored = 0;
  if (pipe == INVALID_HANDLE_VALUE) return;
  if (!GetOverlappedResult(pipe, &listener.overlapped, &ignored, FALSE) &&
      GetLastError() != ERROR_PIPE_CONNECTED) {
    CloseHandle(pipe);
    return;
  }
  auto session = std::make_unique<Session>();
  session->server = this;
  session->id = nextSessionId_++;
  session->pipe = pipe;
  Session& s = *session;
  // The list owns the session before its first read starts, since a failing read drops it at once.
  // The reference stays good because the session itself lives on the heap.
  sessions_.push_back(std::move(session));
  startRead(s);
  publishCounts();
}

void PipeServer::startRead(Session& session) {
  if (session.dropped) return;
  session.readOverlapped = OVERLAPPED{};
  session.readOverlapped.hEvent =
      reinterpret_cast<HANDLE>(&session);  // ReadFileEx leaves hEvent to us
  session.reading = ReadFileEx(session.pipe, session.readBuffer, kMessageBuffer,
                               &session.readOverlapped, readDone) != FALSE;
  if (!session.reading) dropSession(session);
}

void CALLBACK PipeServer::readDone(DWORD error, DWORD bytes, LPOVERLAPPED overlapped) {
  Session& session = *reinterpret_cast<Session*>(overlapped->hEvent);
  session.reading = false;
  PipeServer& server = *session.server;
  // ERROR_MORE_DATA means a message longer than the buffer: its first 4096 bytes are handed on and
  // the next read fetches more. A read cancelled by dropSession also arrives here as an error, and
  // dropping again does nothing.
  if (error != ERROR_SUCCESS && error != ERROR_MORE_DATA) {
    server.dropSession(session);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(server.mutex_);
    ++server.messagesReceived_;
  }
  server.changed_.notify_all();
  // Called without the mutex, so the handler may call broadcast(). The next read starts only
  // afterwards, so the buffer does not change under the handler.
  if (!session.dropped && server.handler_)
    server.handler_(server, session.id, session.readBuffer, bytes);
  server.startRead(session);
}

void PipeServer::sendNow(const std::vector<std::uint8_t>& message) {
  for (auto& session : sessions_) {
    // A session with maxQueuedSends writes unfinished misses this message, so a slow reader
    // neither delays the others nor piles up memory.
    if (session->dropped || session->sendsInFlight >= options_.maxQueuedSends) continue;
    auto* send = new Send{OVERLAPPED{}, session.get(), message};
    if (WriteFileEx(session->pipe, send->message.data(), static_cast<DWORD>(send->message.size()),
                    &send->overlapped, sendDone)) {
      // Counting after the call is early enough: sendDone cannot run before this thread's next
      // alertable wait. It frees the Send; after a failed call no routine runs, so it is deleted
      // here.
      ++session->sendsInFlight;
    } else {
      delete send;
    }
  }
}

void CALLBACK PipeServer::sendDone(DWORD, DWORD, LPOVERLAPPED overlapped) {
  // The result is not examined; a lost client shows up as a failed read.
  std::unique_ptr<Send> send(reinterpret_cast<Send*>(overlapped));
  --send->session->sendsInFlight;
}

// The session ends; its memory goes once its outstanding I/O has completed (reap()).
void PipeServer::dropSession(Session& session) {
  if (session.dropped) return;
  // Marking instead of erasing leaves sessions_ intact for the loop in run() that calls this, and
  // makes sessionEnded_ fire once per session.
  session.dropped = true;
  CancelIo(session.pipe);
  DisconnectNamedPipe(session.pipe);
  if (sessionEnded_) sessionEnded_(session.id);
  publishCounts();
}

void PipeServer::reap() {
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    Session& s = **it;
    if (s.dropped && !s.reading && s.sendsInFlight == 0) {
      CloseHandle(s.pipe);
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
}

DWORD PipeServer::nextTimeout() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (due_.empty()) return INFINITE;
  const ULONGLONG now = GetTickCount64();
  // The comparison comes first because the subtraction is unsigned: a message 30 ms ahead gives
  // 30, an overdue one 0.
  return due_.front().at <= now ? 0 : static_cast<DWORD>(due_.front().at - now);
}

void PipeServer::flushDue() {
  for (;;) {
    std::vector<std::uint8_t> message;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (due_.empty() || due_.front().at > GetTickCount64()) return;
      message = std::move(due_.front().message);
      due_.pop_front();
    }
    // Sent with the mutex released, so callers of broadcast() are not held up by the writes.
    sendNow(message);
  }
}

void PipeServer::run() {
  listen();
  const bool failed = options_.mustBeFirst && !firstInstanceMade_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_ = true;
    startFailed_ = failed;
  }
  changed_.notify_all();
  if (failed) {
    stopListening();
    return;
  }
  bool stopping = false;
  while (!stopping) {
    HANDLE waits[1 + kListeners] = {wake_};
    for (std::size_t i = 0; i < kListeners; ++i) waits[1 + i] = listeners_[i].connected;
    // The last argument makes the wait alertable, which lets readDone and sendDone run. A wake-up,
    // a time-out or a completed routine needs no branch of its own, as the rest of the pass covers
    // them.
    const DWORD outcome =
        WaitForMultipleObjectsEx(1 + kListeners, waits, FALSE, nextTimeout(), TRUE);
    // Index 0 is wake_, so outcome 2 means listeners_[1].
    if (outcome > WAIT_OBJECT_0 && outcome <= WAIT_OBJECT_0 + kListeners)
      accept(listeners_[outcome - WAIT_OBJECT_0 - 1]);
    std::deque<Command> commands;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The commands are taken out first because dropSession() locks the mutex again through
      // publishCounts().
      commands.swap(commands_);
    }
    for (Command command : commands) {
      if (command == Command::Stop) stopping = true;
      if (command == Command::Unplug || command == Command::Stop) {
        accepting_ = false;
        stopListening();
        for (auto& session : sessions_) dropSession(*session);
      }
      if (command == Command::PlugIn) accepting_ = true;
    }
    if (!stopping) {
      flushDue();
      listen();
    }
    // Runs on each pass, outside the loops over sessions_, since it erases from that list.
    reap();
  }
  // Every cancelled read and send completes (its routine runs in an alertable wait) before its
  // session's memory goes.
  reap();
  while (!sessions_.empty() && SleepEx(5000, TRUE) == WAIT_IO_COMPLETION) reap();
}

}  // namespace kav::sim
