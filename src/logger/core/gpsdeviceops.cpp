// The operations on an open logger: settings read and write, erase, download.
#include <algorithm>
#include <cstring>

#include "logger/core/gpsdevice.h"

using Guard = std::lock_guard<std::recursive_mutex>;

namespace {

// Progress record for a caller that passes none.
struct ProgressRef {
  DeviceProgress_S none;
  DeviceProgress_S& p;
  // The reference binds to the caller's record or to the member declared before it, so operations
  // can use p without null checks. A copy of this object would still refer to the record of its
  // source.
  explicit ProgressRef(DeviceProgress_S* given) : p(given ? *given : none) {}
};

// Also used on failure and cancellation, so the caller's progress reaches its end whatever the
// result.
void ReportEnd(DeviceProgress_S& p, int stage) {
  p.current = p.end;
  p.Report(stage);
}

// Characters that would break the sentence a name travels in.
bool NameIsSendable(std::string_view name) {
  for (char c : name) {
    // Without the cast, bytes from 0x80 up could be negative and fail the test for control
    // characters. They are accepted, and so is an empty name.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == ',' || c == '*' || c == '$') return false;
  }
  return true;
}

}  // namespace

// Returns before the answers are in: the sentences are mostly queued, the reader thread sends them
// at its own pace, and the replies fill m_settings.
void gpsDevice_C::QuerySettings() {
  SendSentence(FrameSentence(BodyQuery(2)));
  SendSentence(FrameSentence(BodyQueryFlashId()));
  SendSentence(FrameSentence(BodyQueryFirmware()));
  SendSentence(FrameSentence(BodyQueryVersion()));
  SendSentence(FrameSentence(BodyQueryName()));
  for (int item : {7, 3, 4, 5, 8, 10, 6}) SendSentence(FrameSentence(BodyQuery(item)));
}

int gpsDevice_C::CountSettingsAnswered() const {
  Guard g(m_lock);
  const LoggerSettings_S& s = m_settings;
  // Each comparison adds 1 once a field no longer holds its "not answered" value. The logger's
  // name is not counted, so a logger without name support can still be complete.
  return (s.formatMask != 0xFFFFFFFFu) + (s.loggingOn != 255) + (s.interval != -1) +
         (s.speed != -1) + (s.distance != -1) + (s.memoryUsed != -1) + (s.recordCount != -1) +
         (s.recordMethod != 255) + (s.flashId != -1) + !s.loggerVersion.IsEmpty() +
         !s.firmware.IsEmpty();
}

bool gpsDevice_C::IsSettingsComplete() const {
  // This number must match the terms summed in CountSettingsAnswered.
  return CountSettingsAnswered() == 11;
}

int gpsDevice_C::ReadSettings(DeviceProgress_S* progress, LoggerSettings_S* out) {
  ProgressRef ref(progress);
  DeviceProgress_S& p = ref.p;
  p.Report(STAGE_READ_STATUS);
  int result = LOGGER_OK;
  if (!IsOpen()) {
    result = LOGGER_NO_CONNECT;
  } else {
    {
      Guard g(m_lock);
      m_settings.port = m_port;
    }
    QuerySettings();
    const int start = p.current;
    const int64_t began = Now();
    int64_t unread = -1;
    bool cancelled = false;
    while (!IsSettingsComplete()) {
      Sleep(kPollMs);
      // Each answer moves progress by a tenth of the range: from 0 to 100, three answers give 30,
      // and ten or more are clipped to 99.
      p.current = Clip(start + (p.end - start) / 10 * CountSettingsAnswered(), &p);
      if (!p.Report(STAGE_READ_STATUS)) {
        cancelled = true;
        break;
      }
      // A lost link ends the wait at once; the time limit is stretched only for input that had
      // already arrived.
      if ((Now() - began >= kSettingsReadMs && !InputStillUnread(unread)) || IsLost()) break;
    }
    // Completeness is tested again after the loop, so answers that came in during the last poll
    // still count. The output is written only on success.
    if (cancelled) {
      result = LOGGER_CANCELLED;
    } else if (IsSettingsComplete()) {
      if (out) *out = Settings();
    } else {
      result = LOGGER_WRITE_FAILED;
    }
  }
  ReportEnd(p, STAGE_READ_STATUS);
  return result;
}

// The current settings are read first and compared with the request, so that apart from the
// logging commands only differing values are sent.
int gpsDevice_C::WriteSettings(const LoggerSettings_S& request, DeviceProgress_S* progress) {
  ProgressRef ref(progress);
  DeviceProgress_S& p = ref.p;
  p.Report(STAGE_CONFIG_LOG);
  // The nested read reports into a silent record, which keeps it from driving the caller's
  // progress to its end early.
  DeviceProgress_S quiet;
  LoggerSettings_S cur;
  int result = ReadSettings(&quiet, &cur);
  std::string name = request.deviceName.c_str();
  // An unusable name is refused before anything has been sent, so the logger is not left half
  // configured.
  if (result == LOGGER_OK && !NameIsSendable(name)) result = LOGGER_WRITE_FAILED;
  if (result != LOGGER_OK) {
    ReportEnd(p, STAGE_CONFIG_LOG);
    return result;
  }
  {
    Guard g(m_lock);
    // Cleared after the read, so a refused query does not count as a refused write.
    m_rejected.clear();
  }
  const bool wasLogging = cur.loggingOn == 1;
  std::vector<std::string> sent;
  auto send = [&](const std::string& body) {
    // The bodies are kept so that refusals can be matched to this write at the end.
    sent.push_back(body);
    SendSentence(FrameSentence(body));
  };
  send(BodyStopLogging());

  // An empty name in a request means "unchanged": the configuration dialog
  // never carries one, and clearing the user's name on every write loses it.
  if (cur.nameSupported == 1 && !name.empty() && name != cur.deviceName.c_str()) {
    if (name.size() > 31) name.resize(31);
    send(BodyWriteName(name));
  }
  if (request.interval != -1 && request.interval != cur.interval) {
    // The value -1 means "leave unchanged". Values are clamped and sent in tenths: an interval of
    // 5 goes out as 50, and 0 is raised to 1 and goes out as 10.
    int v = std::clamp(request.interval, 1, 999);
    send(BodyWriteItem(3, v * 10));
  }
  if (request.distance != -1 && request.distance != cur.distance) {
    // Unlike the interval, distance and speed may be 0; a distance of 25 is sent as 250.
    int v = std::clamp(request.distance, 0, 9999);
    send(BodyWriteItem(4, v * 10));
  }
  if (request.speed != -1 && request.speed != cur.speed) {
    int v = std::clamp(request.speed, 0, 999);
    send(BodyWriteItem(5, v * 10));
  }
  // The value 255 means "not given"; every value other than 1 is written as 2.
  if (request.recordMethod != 255 && request.recordMethod != cur.recordMethod)
    send(BodyWriteItem(6, request.recordMethod == 1 ? 1 : 2));
  // The new mask is built from the logger's current one, so a request without changes yields the
  // same mask and no write.
  uint32_t mask =
      ApplyMaskFlags(cur.formatMask, request.heightFlag, request.speedFlag, request.buttonFlag);
  if (mask != cur.formatMask) send(BodyWriteMask(MaskForWrite(mask)));
  // Leave the logger logging only when it was logging before.
  if (wasLogging) send(BodyStartLogging());

  // The reader thread empties the queue. The lock is released between looks, since the reader
  // needs it to send.
  const int64_t began = Now();
  bool drained = false;
  for (;;) {
    {
      Guard g(m_lock);
      if (m_queue.empty()) {
        drained = true;
        break;
      }
      if (m_lost) break;
    }
    if (Now() - began > kQueueDrainMs) break;
    Sleep(100);
  }
  if (!drained) {
    result = LOGGER_WRITE_FAILED;
  } else {
    // An empty queue means sent, not accepted, so the acknowledgements get a second to arrive.
    Sleep(1000);
    // Give late acknowledgements a little longer: a refused write must not
    // pass for a written one.
    const int64_t ackWait = Now();
    while (!Unanswered().empty() && !IsLost() && Now() - ackWait < 2000) Sleep(kPollMs);
    bool refused = false;
    // A refusal of any command of this write fails the whole write, including the stop and start
    // of logging.
    for (const AckReject_S& r : RejectedAcks())
      for (const std::string& body : sent) refused = refused || IsSentenceOf(body, r.command);
    if (IsLost() || refused) result = LOGGER_WRITE_FAILED;
  }
  ReportEnd(p, STAGE_CONFIG_LOG);
  return result;
}

int gpsDevice_C::EraseLog(DeviceProgress_S* progress) {
  ProgressRef ref(progress);
  DeviceProgress_S& p = ref.p;
  p.Report(STAGE_CLEAR_LOG);
  int result = LOGGER_OK;
  if (!IsOpen()) {
    result = LOGGER_NO_CONNECT;
  } else {
    {
      Guard g(m_lock);
      m_complete = false;
      m_rejected.clear();
    }
    const std::string erase = BodyErase();
    // This must be sent before the state becomes TRANSFER_ERASING: in that state SendSentence only
    // queues and SendNextQueued sends nothing. The pause below also gives a queued erase command
    // time to leave.
    SendSentence(FrameSentence(erase));
    {
      Guard g(m_lock);
      m_lastActivity = Now();
    }
    Sleep(1000);
    auto refused = [&] {
      for (const AckReject_S& r : RejectedAcks())
        if (IsSentenceOf(erase, r.command)) return true;
      return false;
    };
    {
      Guard g(m_lock);
      // If the link is lost or the erase refused, the state stays as it is, the loop below is
      // skipped and m_complete remains false. The lambda locks again, which the recursive mutex
      // permits.
      if (!m_lost && !refused()) m_transfer = TRANSFER_ERASING;
    }
    p.current = Clip(p.current + 5, &p);
    p.Report(STAGE_CLEAR_LOG);
    const int64_t began = Now();
    while (TransferState() == TRANSFER_ERASING) {
      if (refused()) break;
      // The queue stands still during an erase, so the status query goes out directly.
      // OnLoggerReply returns the state to idle when the logger reports status 1.
      SendNow(FrameSentence(BodyQuery(1)));
      p.current = Clip(p.current + 3, &p);
      p.Report(STAGE_CLEAR_LOG);  // an erase cannot be cancelled
      if (Now() - began >= kEraseMs) break;
      Sleep(1000);
    }
    Guard g(m_lock);
    // The loop also ends on a lost link, a refusal or the time limit; m_complete separates success
    // from these.
    result = m_complete ? LOGGER_OK : LOGGER_WRITE_FAILED;
    m_complete = false;
    m_transfer = TRANSFER_IDLE;
  }
  ReportEnd(p, STAGE_CLEAR_LOG);
  return result;
}

bool gpsDevice_C::SupportsHighSpeed() const {
  Guard g(m_lock);
  return FirmwareAllowsHighSpeed(m_settings.firmware.c_str());
}

void gpsDevice_C::SendBaudRate(int baud) {
  // Sent at once because the caller reopens the port next, and reopening clears the queue.
  SendNow(FrameSentence(BodyBaudRate(baud)));
}

int gpsDevice_C::DownloadLog(std::vector<uint8_t>* image, DeviceProgress_S* progress,
                             std::string* deviceName) {
  ProgressRef ref(progress);
  DeviceProgress_S& p = ref.p;
  const int start = p.current;
  // Without a callback the range is 0, and the loop below neither reports nor can be cancelled
  // through progress.
  const int range = p.callback ? p.end - start : 0;
  p.Report(STAGE_READ_LOG);
  int result = LOGGER_OK;
  bool cancelled = false;
  bool switched = false;  // the line speed may have been changed
  if (!IsOpen() || !image) {
    // Nothing was read: an empty image must not pass for an empty log.
    result = LOGGER_NO_CONNECT;
  } else {
    DeviceProgress_S quiet;
    LoggerSettings_S cur;
    result = ReadSettings(&quiet, &cur);
    if (result == LOGGER_OK) {
      if (deviceName && cur.nameSupported == 1 && !cur.deviceName.IsEmpty())
        *deviceName = cur.deviceName.c_str();
      const int64_t last = LastLogAddress(cur.nextWriteAddress);
      // Done before the line speed changes, since Reopen keeps this bookkeeping.
      BeginDownload(image, last);
      if (last < 0) {
        // Empty log: nothing to read.
      } else if (last >= kLoggerMemoryMax) {
        result = LOGGER_READ_FAILED;
      } else {
        const bool high = SupportsHighSpeed();
        SetDownloadMode(high);
        // Set before Reopen is known to succeed: the logger may already have changed speed, so the
        // restoring steps must run after a failure too.
        switched = high;
        if (high) {
          SendBaudRate(kHighBaud);
          result = Reopen(kHighBaud);
        }
        if (result == LOGGER_OK) {
          switched = true;
          // Reading starts only after the reopen, which would have cleared requests issued
          // earlier.
          StartReading();
          double best = 0;
          int64_t lastProgress = Now();
          for (;;) {
            double fraction;
            int received;
            bool complete;
            {
              Guard g(m_lock);
              fraction = static_cast<double>(m_received - m_firstAddress) /
                         static_cast<double>(m_lastAddress - m_firstAddress);
              received = static_cast<int>(m_received);
              // Taken under the same lock as the counts, so the three values belong together.
              complete = m_complete;
            }
            if (fraction > best) {
              best = fraction;
              lastProgress = Now();
            }
            if (range) {
              // With a start of 10 and a range of 80, half the log gives position 50.
              p.current = Clip(start + static_cast<int>(fraction * range), &p);
              // The total is a count of bytes: the last address is one less.
              if (!p.Report(STAGE_RETRIEVE, received, static_cast<int>(last) + 1)) {
                AbortTransfer();
                result = LOGGER_CANCELLED;
                cancelled = true;
                break;
              }
            }
            // The transfer counts as stalled when the received share has not grown for more than
            // 20 seconds, however long the whole download takes.
            if (Now() - lastProgress > kStallMs && fraction == best) {
              AbortTransfer();
              result = complete ? LOGGER_OK : LOGGER_READ_FAILED;
              break;
            }
            Sleep(500);
            if (TransferState() == TRANSFER_IDLE) {
              Guard g(m_lock);
              // Idle follows both the last byte and a lost link, so m_complete decides the result.
              result = m_complete ? LOGGER_OK : LOGGER_READ_FAILED;
              break;
            }
          }
        }
      }
    }
  }
  if (switched) {
    // Put the logger and the line back to the connection's speed.
    if (cancelled) {
      // Requests already sent may still be answered; the speed command waits up to five seconds
      // for them to clear.
      const int64_t began = Now();
      while (!Unanswered().empty() && Now() - began < kFirstSentenceMs) Sleep(kPollMs);
    }
    for (int i = 0; i < 2; ++i) {
      SendBaudRate(m_baud);
      Sleep(100);
    }
    if (Reopen(m_baud) != LOGGER_OK && Reopen(kHighBaud) == LOGGER_OK) {
      for (int i = 0; i < 2; ++i) {
        SendBaudRate(m_baud);
        Sleep(100);
      }
    }
    // Switched off last, so the speed commands above are still written in small pieces.
    SetDownloadMode(false);
  }
  {
    Guard g(m_lock);
    // The image belongs to the caller, so the pointer must not outlast this call.
    m_image = nullptr;
    m_complete = false;
    m_transfer = TRANSFER_IDLE;
  }
  ReportEnd(p, STAGE_READ_LOG);
  return result;
}

void gpsDevice_C::BeginDownload(std::vector<uint8_t>* image, int64_t lastAddress) {
  Guard g(m_lock);
  m_image = image;
  m_firstAddress = 0;
  m_lastAddress = lastAddress;
  m_requestAddress = 0;
  // Counting starts at zero, but the image is not cleared: the log is appended to what it holds.
  m_received = 0;
  m_chunkSize = kLoggerChunkSize;
  m_requestsAhead = 0;
  m_complete = false;
}

void gpsDevice_C::StartReading() {
  Guard g(m_lock);
  // Download mode makes WritePort feed sentences slowly and SendNextQueued wait for each answer.
  m_downloadMode = true;
  m_lastActivity = Now();
  m_transfer = TRANSFER_READING;
}

void gpsDevice_C::AbortTransfer() {
  {
    Guard g(m_lock);
    // In the idle state OnLogData discards replies. The pause lets data already requested arrive
    // and be dropped, and it runs without the lock so that the reader can work.
    m_transfer = TRANSFER_IDLE;
  }
  Sleep(1500);
}

// Reader-thread side of the download.

void gpsDevice_C::RequestChunks() {
  Guard g(m_lock);
  // The state is tested again on each round because a failed send inside RequestChunk marks the
  // link lost and sets it to idle.
  while (m_transfer == TRANSFER_READING || m_transfer == TRANSFER_REREQUEST) {
    // The last address is inclusive: with 5000 as the last address and 4096 as the next request,
    // 905 bytes remain.
    int64_t remaining = m_lastAddress - m_requestAddress + 1;
    if (m_transfer == TRANSFER_READING) {
      // With no requests ahead, the next chunk waits for the previous one. For chunks of 2048, the
      // first request moves m_requestAddress to 2048, and the second follows once m_received
      // reaches 2048.
      if (m_requestAddress > m_received + int64_t{m_requestsAhead} * m_chunkSize ||
          m_requestAddress > m_lastAddress)
        break;
    } else {
      // A re-request asks for one piece at the first missing byte and no more until data arrives.
      if (m_requestAddress > m_received) break;
      remaining = std::min<int64_t>(remaining, kLoggerDataReplyMax);
      if (m_requestAddress > m_lastAddress) break;
    }
    int64_t size = std::min<int64_t>(remaining, m_chunkSize);
    RequestChunk(static_cast<uint32_t>(m_requestAddress), static_cast<uint32_t>(size));
    m_requestAddress += size;
    if (m_transfer == TRANSFER_REREQUEST) break;
  }
}

void gpsDevice_C::RequestChunk(uint32_t address, uint32_t size) {
  SendSentence(FrameSentence(BodyReadMemory(address, size)));
}

void gpsDevice_C::ResumeRequests() {
  Guard g(m_lock);
  // Everything requested past the last stored byte is asked for again, because data out of order
  // is not kept.
  m_requestAddress = m_received;
  RequestChunks();
}

void gpsDevice_C::OnLogData(const std::string& hexData, const std::string& addressText) {
  Guard g(m_lock);
  if (m_transfer != TRANSFER_READING && m_transfer != TRANSFER_REREQUEST) return;
  uint32_t address = 0;
  // Replies for addresses outside this download are not ours.
  if (!HexToInt(addressText, &address) || address > m_lastAddress) return;
  // A late duplicate of data already stored.
  if (address < m_received) return;
  if (address > m_received) {
    // A gap: ask again from the first missing byte once the line is quiet
    // (Service resumes), and only once however many replies follow.
    m_requestAddress = m_received;
    m_transfer = TRANSFER_REREQUEST;
    return;
  }
  // Only data starting exactly at m_received gets this far, which keeps the image free of holes.
  int count = HexToBytes(hexData, m_data, kLoggerDataReplyMax);
  if (count <= 0) {
    // Over-long, empty or not hexadecimal: refused like a wrong-sized reply.
    m_requestAddress = m_received;
    m_transfer = TRANSFER_REREQUEST;
    return;
  }
  // A usable reply ends a re-request and brings back normal reading; the size check below can
  // still undo this.
  m_transfer = TRANSFER_READING;
  // Besides a full reply or a full chunk, a shorter one is accepted if it ends where the requests
  // end: with 4096 stored and 905 requested, 905 bytes pass and 700 are asked for again.
  if (count == kLoggerDataReplyMax || count == m_chunkSize ||
      m_received + count == m_requestAddress) {
    // Bytes past the last address are cut off, so m_received ends at exactly one more than
    // m_lastAddress.
    int64_t keep = std::min<int64_t>(count, m_lastAddress + 1 - m_received);
    if (m_image) m_image->insert(m_image->end(), m_data, m_data + keep);
    m_received += keep;
  } else {
    m_requestAddress = m_received;
    m_transfer = TRANSFER_REREQUEST;
    return;
  }
  if (m_received > m_lastAddress) {
    m_complete = true;
    m_transfer = TRANSFER_IDLE;
    m_pauseAfterData = true;
  } else {
    // The next request is issued in the same pass, without waiting for the reader's next one.
    RequestChunks();
  }
}
