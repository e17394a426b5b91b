/*
 * Keeps a serial link to a logger going between the calling thread and a reader thread. A reader
 * pass advances the running transfer, frames at most one sentence, dispatches it to the settings,
 * acknowledgement or log-data handlers, then sends one queued sentence if the pacing allows.
 * Callers send through SendSentence and learn the outcome by polling fields the reader fills under
 * m_lock, which is recursive because locked methods call each other. Opening follows a fixed
 * order: close, open the port, reset the link state, start the thread, wait for a first sentence.
 * An exception from the port marks the link lost.
 */
#include "logger/core/gpsdevice.h"

#include <algorithm>
#include <cctype>

using Guard = std::lock_guard<std::recursive_mutex>;

// Trailing number of a device path ("/dev/ttyUSB3" -> 3), shown as the port
// being tried.
static int PortNumber(const std::string& path) {
  size_t i = path.size();
  while (i > 0 && isdigit(static_cast<unsigned char>(path[i - 1]))) --i;
  // No digits at the end, or more than six of them, gives 0. The limit also keeps std::stoi within
  // int, since the largest accepted number is 999999.
  if (i == path.size() || path.size() - i > 6) return 0;
  return std::stoi(path.substr(i));
}

gpsDevice_C::gpsDevice_C(int deviceType, const std::string& port)
    : m_deviceType(deviceType),
      m_port(port),
      m_clock(&DefaultLoggerClock()),
      m_factory(MakeSerialPort) {
  m_settings.Reset();
}

gpsDevice_C::~gpsDevice_C() {
  // Close joins the reader thread first, so the clearing below cannot meet a running pass; the
  // framer is cleared without the lock.
  Close();
  Guard g(m_lock);
  ClearUnanswered();
  ClearQueue();
  ClearFields();
  m_settings.Reset();
}

bool gpsDevice_C::IsOpen() const {
  Guard g(m_lock);
  return m_serial && m_serial->IsOpen();
}

bool gpsDevice_C::IsLost() const {
  Guard g(m_lock);
  return m_lost;
}

std::string gpsDevice_C::LostReason() const {
  Guard g(m_lock);
  return m_lostReason;
}

void gpsDevice_C::MarkLost(const std::string& reason) {
  Guard g(m_lock);
  // The first reason stays until the link is opened again, so a follow-up failure does not hide
  // the cause.
  if (!m_lost) m_lostReason = reason;
  m_lost = true;
  // Whatever was running cannot go on: waits see the idle state and fail.
  m_transfer = TRANSFER_IDLE;
}

bool gpsDevice_C::OpenPort(int baud) {
  // The port is opened through a local pointer and outside the lock; m_serial changes only after
  // success. An open that returns false and one that throws CSerialException end the same way.
  std::unique_ptr<SerialTransport_I> port = m_factory ? m_factory() : MakeSerialPort();
  if (!port) return false;
  try {
    if (!port->Open(m_port, baud)) return false;
  } catch (const CSerialException&) {
    return false;
  }
  Guard g(m_lock);
  m_serial = std::move(port);
  m_lost = false;
  m_lostReason.clear();
  return true;
}

// Call this only while the reader thread is stopped: the framer and the receive positions are used
// by ReadInput without the lock. The byte counters go back to zero together because
// InputStillUnread compares them, and a zero m_lastSentence makes WaitFirstSentence wait for a
// sentence of the new connection.
void gpsDevice_C::ResetLinkState() {
  Guard g(m_lock);
  m_framer.Reset();
  m_rxCount = m_rxPos = 0;
  m_taken = m_framed = 0;
  m_pushed = 0;
  m_nextSend = m_lastSentence = m_lastActivity = 0;
  m_stop = false;
  m_pauseAfterData = false;
  ClearUnanswered();
  ClearQueue();
}

void gpsDevice_C::StartThread() {
  m_thread = std::thread(DeviceThreadProc, this);
}

bool gpsDevice_C::WaitFirstSentence() {
  int64_t start = Now();
  int64_t unread = -1;
  for (;;) {
    {
      Guard g(m_lock);
      if (m_lastSentence) return true;
      if (m_lost) return false;
    }
    // InputStillUnread is reached only past the deadline, so its mark covers what had come in by
    // then and later traffic cannot prolong the wait.
    if (Now() - start >= kFirstSentenceMs && !InputStillUnread(unread)) {
      // The last unread sentence may have been dispatched since the look above.
      Guard g(m_lock);
      return m_lastSentence != 0;
    }
    Sleep(kPollMs);
  }
}

bool gpsDevice_C::InputStillUnread(int64_t& mark) {
  Guard g(m_lock);
  // Without a running reader thread nothing would raise m_framed, and the caller would wait
  // forever.
  if (m_lost || !m_serial || !m_thread.joinable()) return false;
  if (mark < 0) {
    // The reader thread reads and counts under the lock held here.
    const int64_t taken = m_taken;
    size_t waiting = 0;
    try {
      waiting = m_serial->BytesWaiting();
    } catch (const std::exception&) {
      return false;
    }
    // With 400 bytes read and 60 waiting the mark is 460, and the answer stays true until m_framed
    // reaches 460.
    mark = taken + static_cast<int64_t>(waiting);
  }
  return m_framed < mark;
}

int gpsDevice_C::Open(DeviceProgress_S* progress) {
  Close();
  const int portArg = PortNumber(m_port);
  if (progress) progress->Report(STAGE_SCAN_PORT, portArg);
  if (!OpenPort(m_baud)) {
    Close();
    return LOGGER_NO_CONNECT;
  }
  {
    Guard g(m_lock);
    m_settings.Reset();
    // Until the reader has seen input, SendSentence only queues.
    m_inputSeen = false;
    m_downloadMode = false;
    m_probePending = false;
    m_complete = false;
    m_transfer = TRANSFER_IDLE;
    m_firstAddress = m_requestAddress = m_received = 0;
    m_lastAddress = -1;
    m_chunkSize = kLoggerChunkSize;
    m_requestsAhead = 0;
    m_image = nullptr;
    m_rejected.clear();
  }
  ResetLinkState();
  ClearFields();
  StartThread();
  if (!WaitFirstSentence() || !Identify()) {
    Close();
    return LOGGER_NO_DEVICE;
  }
  if (progress) {
    progress->current = progress->end;
    progress->Report(STAGE_SCAN_PORT, portArg);
  }
  return LOGGER_OK;
}

// Settings and download bookkeeping are left alone here, unlike in Open: DownloadLog sets up its
// transfer first and then changes the line speed through this call.
int gpsDevice_C::Reopen(int baud) {
  Close();
  if (!OpenPort(baud)) {
    Close();
    return LOGGER_NO_CONNECT;
  }
  ResetLinkState();
  StartThread();
  if (!WaitFirstSentence()) {
    Close();
    return LOGGER_NO_DEVICE;
  }
  return LOGGER_OK;
}

void gpsDevice_C::Close() {
  // The join must happen without m_lock held, because the reader needs the lock to finish its
  // pass. It must also come before m_serial is moved away, because ReadInput works with a raw
  // pointer to the port.
  if (m_thread.joinable()) {
    m_stop = true;
    m_thread.join();
    m_stop = false;
  }
  std::unique_ptr<SerialTransport_I> port;
  {
    Guard g(m_lock);
    port = std::move(m_serial);
  }
  if (port) port->Close();
}

void gpsDevice_C::Attach(std::unique_ptr<SerialTransport_I> transport) {
  Close();
  Guard g(m_lock);
  m_serial = std::move(transport);
  m_lost = false;
  ResetLinkState();
}

bool gpsDevice_C::Identify() {
  {
    Guard g(m_lock);
    // An identification left from earlier would end the wait below at once.
    m_settings.idText.Free();
    if (m_deviceType == DEVICE_PELUMAR) m_probePending = true;
  }
  SendSentence(FrameSentence(m_deviceType == DEVICE_PELUMAR ? BodyProbe() : BodyIdentify()));
  int64_t start = Now();
  int64_t unread = -1;
  AStr_C id;
  for (;;) {
    {
      Guard g(m_lock);
      if (!m_settings.idText.IsEmpty() || m_lost) {
        id = m_settings.idText;
        break;
      }
    }
    // As in WaitFirstSentence, a reply already received at the deadline is still waited for.
    if (Now() - start >= kIdentifyMs && !InputStillUnread(unread)) break;
    Sleep(kPollMs);
  }
  {
    Guard g(m_lock);
    m_probePending = false;
    // An answer dispatched between the look above and the time-out's came in time.
    if (id.IsEmpty()) id = m_settings.idText;
  }
  if (id.IsEmpty()) return false;
  // Any non-empty answer satisfies DEVICE_ANY; the other types need their mark somewhere in the
  // text, and index 0 counts as found.
  switch (m_deviceType) {
    case DEVICE_ANY:
      return true;
    case DEVICE_KWL:
      return id.Find("KWL") >= 0;
    case DEVICE_VRN:
      return id.Find("VRN") >= 0;
    case DEVICE_PELUMAR:
      return id.Find("Pelumar") >= 0;
    default:
      return false;
  }
}

// Reader thread.

void DeviceThreadProc(gpsDevice_C* device) {
  device->ThreadLoop();
}

void gpsDevice_C::ThreadLoop() {
  while (!m_stop) {
    // An exception leaving a std::thread function would terminate the process, so both handlers
    // turn it into a lost link. The ended thread stays joinable until Close.
    try {
      Service();
    } catch (const std::exception& e) {
      // A pulled cable: the connection is lost, the process goes on.
      MarkLost(e.what());
      return;
    } catch (...) {
      MarkLost("unknown error");
      return;
    }
    // The exchange reads and clears the flag in one step, so one finished download causes one
    // pause.
    if (m_pauseAfterData.exchange(false)) {
      // Give the logger a moment after the last data, but stay stoppable.
      int64_t until = Now() + 1500;
      while (!m_stop && Now() < until) Sleep(kReaderPassMs);
    }
    Sleep(kReaderPassMs);
  }
}

void gpsDevice_C::Service() {
  {
    Guard g(m_lock);
    if (m_stop) return;
    if (!m_serial) {
      m_transfer = TRANSFER_IDLE;
      return;
    }
    if (m_lost) return;
    // A re-request waits until nothing is unanswered or queued. Replies to older requests would
    // otherwise arrive beyond the missing byte and look like new gaps.
    if (m_transfer == TRANSFER_READING)
      RequestChunks();
    else if (m_transfer == TRANSFER_REREQUEST && m_unanswered.empty() && m_queue.empty())
      ResumeRequests();
    else if (m_transfer == TRANSFER_ERASING && m_complete)
      m_transfer = TRANSFER_IDLE;
  }
  if (ReadInput() > 0) {
    Guard g(m_lock);
    DispatchSentence();
  }
  // Bytes count as read once the sentence they end is dispatched.
  m_framed += m_pushed;
  m_pushed = 0;
  Guard g(m_lock);
  SendNextQueued();
}

// Returns the field count of a completed sentence, or 0. A pass reads the port at most once and
// stops at the first sentence end; bytes left in m_rx serve the next passes, so three sentences
// read together take three passes.
int gpsDevice_C::ReadInput() {
  SerialTransport_I* port;
  {
    Guard g(m_lock);
    port = m_serial.get();
  }
  if (!port) return 0;
  m_framer.BeginPass();
  bool readDone = false;
  for (;;) {
    if (m_rxPos >= m_rxCount) {
      if (readDone) break;
      readDone = true;
      size_t n = 0;
      {
        // Under the lock: a look at what was read and what waits
        // (InputStillUnread) then finds every byte in one of them.
        Guard g(m_lock);
        // Read is called only when bytes are waiting, and for no more than are waiting or fit into
        // m_rx.
        size_t waiting = port->BytesWaiting();
        if (!waiting) break;
        n = port->Read(m_rx, std::min<size_t>(waiting, sizeof m_rx));
        m_taken += static_cast<int64_t>(n);
        m_inputSeen = true;
      }
      m_rxCount = static_cast<int>(n);
      m_rxPos = 0;
      if (!n) break;
    }
    // While a probe is pending, its answer is taken from the field still being collected, without
    // waiting for the framer to report a complete sentence.
    if (m_framer.GetState() == SentenceFramer_C::LINE_END && m_rxPos < 25) {
      Guard g(m_lock);
      if (m_probePending && m_framer.CurrentField().find("Pelumar") != std::string::npos)
        m_settings.idText.Assign("Pelumar");
    }
    ++m_pushed;
    if (m_framer.Push(m_rx[m_rxPos++])) break;
  }
  return m_framer.GetState() == SentenceFramer_C::COMPLETE
             ? static_cast<int>(m_framer.Fields().size())
             : 0;
}

void gpsDevice_C::SetLastSentence() {
  int64_t now = Now();
  // Zero means that no sentence has arrived, so a clock reading of 0 is stored as 1.
  m_lastSentence = now > 0 ? now : 1;
}

void gpsDevice_C::DispatchSentence() {
  Guard g(m_lock);
  const std::vector<std::string>& f = m_framer.Fields();
  if (f.empty()) return;
  // Every sentence with a field counts as a sign of life, including kinds not handled below;
  // WaitFirstSentence relies on this.
  SetLastSentence();
  const std::string& first = f[0];
  if (first.rfind("PKWL", 0) == 0) {
    int number = SentenceNumber(first);
    if (number == 1 && f.size() >= 2) {
      m_settings.idText.Assign(f[1].c_str());
    } else if (number == 2 && f.size() >= 2) {
      int code = 0;
      // A non-zero number is a status without a name, of which 3 still marks names as supported.
      // An empty or zero field means the name follows: the fields "" and " Trip " after the
      // sentence type store "Trip".
      if (!f[1].empty() && DecimalToInt(f[1], &code) && code != 0) {
        if (code == 3) m_settings.nameSupported = 1;
      } else if (f[1].empty() || code == 0) {
        m_settings.nameSupported = 1;
        if (f.size() >= 3) {
          // The name comes from the logger: keep it to what a write may set.
          AStr_C name = AStr_C::FromLeftA(f[2].c_str(), 64);
          name.TrimLeft();
          name.TrimRight();
          if (std::string_view(name.c_str()) == "0") name.Free();
          m_settings.deviceName = name;
        }
      }
    }
  } else if (first.rfind("Pelumar", 0) == 0) {
    m_settings.idText.Assign("Pelumar");
  } else if (first.rfind("PMTK", 0) == 0) {
    switch (SentenceNumber(first)) {
      case 1:
        OnAck();
        break;
      case 182:
        OnLoggerReply();
        break;
      case 705:
        if (f.size() >= 2) m_settings.firmware.Assign(f[1].c_str());
        // This query is settled by its own reply, so it is taken off the list here and not in
        // OnAck.
        RemoveUnanswered(BodyQueryFirmware());
        break;
      default:
        break;
    }
  }
}

void gpsDevice_C::OnAck() {
  Guard g(m_lock);
  std::string command;
  int flag = -1;
  if (!AckCommand(m_framer.Fields(), &command, &flag)) return;
  // This must be looked up before RemoveUnanswered erases the entry. A failure flag for a command
  // that was not waiting is not recorded.
  bool known = std::any_of(m_unanswered.begin(), m_unanswered.end(),
                           [&](const std::string& s) { return IsSentenceOf(s, command); });
  RemoveUnanswered(command);
  // 3 is "done"; 0 invalid, 1 unsupported, 2 failed: the command did not take.
  if (known && flag != 3) m_rejected.push_back({command, flag});
}

void gpsDevice_C::OnLoggerReply() {
  Guard g(m_lock);
  const std::vector<std::string>& f = m_framer.Fields();
  // Even a reply of the wrong shape restarts the time after which SendNextQueued gives up on an
  // old command.
  m_lastActivity = Now();
  if (f.size() != 4) return;
  if (f[1] == "3") {
    int item = 0;
    if (!DecimalToInt(f[2], &item)) return;
    if (item == 1) {
      int status = 0;
      // Only status 1 during an erase finishes it. m_complete tells EraseLog that the idle state
      // means success and not a lost link.
      if (m_transfer == TRANSFER_ERASING && DecimalToInt(f[3], &status) && status == 1) {
        m_transfer = TRANSFER_IDLE;
        m_complete = true;
      }
      return;
    }
    ApplySettingsReply(m_settings, item, f[3]);
  } else if (f[1] == "8") {
    // The sentence carries the address before the data, while OnLogData takes the data first.
    OnLogData(f[3], f[2]);
  }
}

// Sending and pacing.

void gpsDevice_C::SendSentence(const std::string& framed) {
  Guard g(m_lock);
  // A sentence goes out directly only when input has been seen, no erase runs and nothing is
  // unanswered; otherwise the reader thread sends it later from the queue.
  if (m_inputSeen && m_transfer != TRANSFER_ERASING && m_unanswered.empty()) {
    if (Now() >= m_nextSend)
      SendNow(framed);
    else
      m_queue.push_back(framed);
    return;
  }
  if (m_unanswered.size() >= 10) return;  // the logger is not keeping up: drop it
  m_queue.push_back(framed);
}

void gpsDevice_C::SendNow(const std::string& framed) {
  Guard g(m_lock);
  // Nothing goes to a port that is closed or gone.
  if (!m_serial || !m_serial->IsOpen() || m_lost) return;
  int64_t now = Now();
  m_lastActivity = now;
  // Only these commands are tracked as unanswered; an identification sentence with another prefix
  // does not hold up the queue.
  if (framed.compare(0, 5, "$PMTK") == 0) m_unanswered.push_back(framed);
  try {
    WritePort(framed);
  } catch (const std::exception& e) {
    MarkLost(e.what());
    return;
  }
  // The gap counts from the end of the write, which can itself be slow in download mode: a write
  // finished at 1000 lets the next sentence go at 1080.
  m_nextSend = Now() + kSendGapMs;
  if (!m_downloadMode && m_unanswered.size() > 10) m_unanswered.pop_front();
}

void gpsDevice_C::WritePort(const std::string& text) {
  Guard g(m_lock);
  if (!m_serial) return;
  if (m_downloadMode && text.size() > 6) {
    // The logger's receiver overruns at high speed: feed it slowly.
    for (size_t i = 0; i < text.size(); i += 6) {
      m_serial->Write(text.data() + i, std::min<size_t>(6, text.size() - i));
      Sleep(100);
    }
    return;
  }
  m_serial->Write(text.data(), text.size());
}

void gpsDevice_C::RemoveUnanswered(const std::string& command) {
  Guard g(m_lock);
  auto it = std::find_if(m_unanswered.begin(), m_unanswered.end(),
                         [&](const std::string& s) { return IsSentenceOf(s, command); });
  // Everything older than the match goes too: with A, B and C unanswered, an acknowledgement of B
  // leaves only C.
  if (it != m_unanswered.end()) m_unanswered.erase(m_unanswered.begin(), it + 1);
}

void gpsDevice_C::SendNextQueued() {
  Guard g(m_lock);
  if (m_transfer == TRANSFER_ERASING) return;
  int64_t now = Now();
  // After five seconds of silence one command is given up, and restarting the time gives the next
  // one its own five seconds.
  if (!m_unanswered.empty() && now - m_lastActivity >= kStaleCommandMs) {
    m_unanswered.pop_front();
    m_lastActivity = now;
  }
  if (m_queue.empty() || now < m_nextSend) return;
  // Download mode has one command outstanding at a time; otherwise a fourth may still be sent
  // while three are unanswered.
  if (m_downloadMode ? !m_unanswered.empty() : m_unanswered.size() > 3) return;
  std::string next = std::move(m_queue.front());
  m_queue.pop_front();
  SendNow(next);
}

// Takes no lock, so the reader thread must not be running.
void gpsDevice_C::ClearFields() {
  m_framer.ClearFields();
}

void gpsDevice_C::ClearUnanswered() {
  Guard g(m_lock);
  m_unanswered.clear();
}

void gpsDevice_C::ClearQueue() {
  Guard g(m_lock);
  m_queue.clear();
}

// Inspection.

LoggerSettings_S gpsDevice_C::Settings() const {
  Guard g(m_lock);
  return m_settings;
}

std::vector<gpsDevice_C::AckReject_S> gpsDevice_C::RejectedAcks() const {
  Guard g(m_lock);
  return m_rejected;
}

std::vector<std::string> gpsDevice_C::Unanswered() const {
  Guard g(m_lock);
  return {m_unanswered.begin(), m_unanswered.end()};
}

std::vector<std::string> gpsDevice_C::Queued() const {
  Guard g(m_lock);
  return {m_queue.begin(), m_queue.end()};
}

int gpsDevice_C::TransferState() const {
  // Idle says only that a transfer has ended; whether it succeeded is in m_complete.
  Guard g(m_lock);
  return m_transfer;
}

bool gpsDevice_C::InputSeen() const {
  Guard g(m_lock);
  return m_inputSeen;
}

void gpsDevice_C::SetInputSeen(bool seen) {
  Guard g(m_lock);
  m_inputSeen = seen;
}

void gpsDevice_C::SetDownloadMode(bool on) {
  Guard g(m_lock);
  m_downloadMode = on;
}

int64_t gpsDevice_C::ReceivedCount() const {
  Guard g(m_lock);
  return m_received;
}

void gpsDevice_C::SetWaitHook(std::function<void()> hook) {
  m_waitHook = std::move(hook);
  // The hook belongs to the thread that sets it, so pauses of the reader thread do not run it.
  m_waitHookThread = std::this_thread::get_id();
}

void gpsDevice_C::Sleep(int64_t ms) const {
  if (!m_waitHook || std::this_thread::get_id() != m_waitHookThread) {
    m_clock->SleepMs(ms);
    return;
  }
  // In slices: the command's dialog paints between them.
  constexpr int64_t kSliceMs = 25;
  // Time spent in the hook counts towards the pause. With 100 ms asked for and a hook taking 10
  // ms, three rounds of 35 ms end it at 105 ms.
  const int64_t end = Now() + ms;
  for (int64_t left = ms; left > 0; left = end - Now()) {
    m_waitHook();
    m_clock->SleepMs(std::min(left, kSliceMs));
  }
}

int gpsDevice_C::Clip(int position, const DeviceProgress_S* p) {
  // Keeps running progress below the end, which is reported on completion: with an end of 100,
  // position 100 becomes 99 and 40 stays.
  return position > p->end - 1 ? p->end - 1 : position;
}
