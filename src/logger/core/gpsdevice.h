#pragma once
// One open connection to the logger: the serial port, a reader thread that frames
// and dispatches the logger's sentences and sends queued ones at a controlled
// pace, and the operations on top (settings, erase, download).
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "logger/core/gpsprotocol.h"
#include "logger/core/loggerclock.h"
#include "logger/core/loggertypes.h"
#include "plat/serialport.h"

// States of a transfer.
enum LoggerTransfer : int {
  TRANSFER_IDLE = 0,
  TRANSFER_READING = 2,
  TRANSFER_REREQUEST = 3,  // after a gap or a wrong-sized reply
  TRANSFER_ERASING = 4,
};

class gpsDevice_C {
 public:
  // Time constants of the link, in milliseconds of the device's clock.
  static constexpr int kReaderPassMs = 30;
  static constexpr int kPollMs = 50;
  static constexpr int kSendGapMs = 80;
  static constexpr int kFirstSentenceMs = 5000;
  static constexpr int kIdentifyMs = 5000;
  static constexpr int kStaleCommandMs = 5000;
  static constexpr int kSettingsReadMs = 10000;
  static constexpr int kQueueDrainMs = 5000;
  static constexpr int kStallMs = 20000;
  static constexpr int kEraseMs = 100000;
  static constexpr int kHighBaud = 460800;
  static constexpr int kLowBaud = 115200;

  // An acknowledgement whose flag was not "done" (0 invalid, 1 unsupported,
  // 2 failed).
  struct AckReject_S {
    std::string command;
    int flag;
  };

  gpsDevice_C(int deviceType, const std::string& port);
  ~gpsDevice_C();
  gpsDevice_C(const gpsDevice_C&) = delete;
  gpsDevice_C& operator=(const gpsDevice_C&) = delete;

  // Opens the port at 115200 baud, starts the reader thread and identifies the
  // logger: 0, 1 (the port cannot be opened) or 14 (no sentence within 5 s, or
  // the logger is not of the expected type).
  int Open(DeviceProgress_S* progress);
  // The same port at another line speed, without identification: 0, 1 or 14.
  int Reopen(int baud);
  // Stops and joins the reader thread, then closes the port.
  void Close();
  bool IsOpen() const;
  // True once a port call failed while the connection was open (cable pulled).
  bool IsLost() const;
  std::string LostReason() const;
  bool Identify();

  // Operations; each reports its stage at its start and at its end.
  void QuerySettings();
  bool IsSettingsComplete() const;
  int CountSettingsAnswered() const;
  // 0, 1 no connection, 2 incomplete after 10 s, 12 cancelled.
  int ReadSettings(DeviceProgress_S* progress, LoggerSettings_S* out);
  // 0, 1 no connection, 2 (not read first, not sent within 5 s, or a write the
  // logger refused). An empty request name leaves the logger's name alone.
  int WriteSettings(const LoggerSettings_S& request, DeviceProgress_S* progress);
  // 0 erased, 1 no connection, 2 refused or not confirmed within 100 s.
  int EraseLog(DeviceProgress_S* progress);
  // Appends the log memory up to the end of the last sector in use to image:
  // 0, 1 no connection, 2 or 14 (settings or reopen), 3 failed or stalled,
  // 12 cancelled. deviceName (may be null) receives the logger's name.
  int DownloadLog(std::vector<uint8_t>* image, DeviceProgress_S* progress, std::string* deviceName);
  bool SupportsHighSpeed() const;
  // Sends PMTK182,14,baud at once, bypassing the queue.
  void SendBaudRate(int baud);

  // A copy of what the logger has reported, taken under the device's lock.
  LoggerSettings_S Settings() const;
  const std::string& Port() const { return m_port; }
  int Baud() const { return m_baud; }
  int DeviceType() const { return m_deviceType; }
  // Acknowledgements with a failure flag since the last operation began.
  std::vector<AckReject_S> RejectedAcks() const;

  // Engine steps; the reader thread and the operations run them, the engine's
  // tests call them directly.
  std::string FrameSentence(std::string_view body) const { return FrameSentenceText(body); }
  void SendSentence(const std::string& framed);
  void SendNow(const std::string& framed);
  void WritePort(const std::string& text);
  void RemoveUnanswered(const std::string& command);
  void SendNextQueued();
  void Service();
  int ReadInput();
  void DispatchSentence();
  void OnAck();
  void OnLoggerReply();
  void ClearFields();
  void ClearUnanswered();
  void ClearQueue();
  void RequestChunks();
  void RequestChunk(uint32_t address, uint32_t size);
  void ResumeRequests();
  void OnLogData(const std::string& hexData, const std::string& address);
  void AbortTransfer();
  // Sets up the bookkeeping of a download into image up to lastAddress.
  void BeginDownload(std::vector<uint8_t>* image, int64_t lastAddress);
  // Enters download mode and lets the reader thread issue the requests.
  void StartReading();

  // Test plumbing: the clock (not owned) and the maker of transports.
  void SetClock(LoggerClock_I* clock) { m_clock = clock ? clock : &DefaultLoggerClock(); }
  void SetTransportFactory(SerialTransportFactory factory) { m_factory = std::move(factory); }
  // Called over and over while the thread that sets it waits (a pause of the
  // protocol), so the command's progress dialog keeps painting; null: none.
  void SetWaitHook(std::function<void()> hook);
  // Takes an open transport without starting the reader thread, so that tests
  // can run Service passes themselves.
  void Attach(std::unique_ptr<SerialTransport_I> transport);
  // Inspection for tests and the controller.
  std::vector<std::string> Unanswered() const;
  std::vector<std::string> Queued() const;
  int TransferState() const;
  bool InputSeen() const;
  void SetInputSeen(bool seen);
  void SetDownloadMode(bool on);
  int64_t ReceivedCount() const;

 private:
  friend void DeviceThreadProc(gpsDevice_C* device);

  bool OpenPort(int baud);
  void ResetLinkState();
  void StartThread();
  bool WaitFirstSentence();
  // At a deadline: true while input that had come in by then is still unread.
  // A reply that came in time may wait behind other sentences (the reader
  // thread takes one a pass, and runs late on a loaded machine); it is no
  // silence of the logger. `mark` starts at -1 and keeps the byte count to
  // be read.
  bool InputStillUnread(int64_t& mark);
  void ThreadLoop();
  void MarkLost(const std::string& reason);
  void SetLastSentence();
  int64_t Now() const { return m_clock->NowMs(); }
  void Sleep(int64_t ms) const;
  static int Clip(int position, const DeviceProgress_S* p);

  // Fixed at construction.
  const int m_deviceType;
  const std::string m_port;
  const int m_baud = kLowBaud;
  LoggerClock_I* m_clock;
  SerialTransportFactory m_factory;
  std::function<void()> m_waitHook;
  std::thread::id m_waitHookThread;

  // Guards everything below that both threads touch.
  mutable std::recursive_mutex m_lock;
  std::unique_ptr<SerialTransport_I> m_serial;
  LoggerSettings_S m_settings;
  int m_transfer = TRANSFER_IDLE;
  bool m_inputSeen = false;
  bool m_downloadMode = false;
  bool m_probePending = false;
  bool m_complete = false;
  bool m_lost = false;
  std::string m_lostReason;
  std::vector<AckReject_S> m_rejected;
  // Download bookkeeping.
  int64_t m_firstAddress = 0;
  int64_t m_lastAddress = -1;
  int64_t m_requestAddress = 0;
  int64_t m_received = 0;
  int m_chunkSize = kLoggerChunkSize;
  int m_requestsAhead = 0;
  std::vector<uint8_t>* m_image = nullptr;
  // Times; 0 = never.
  int64_t m_nextSend = 0;
  int64_t m_lastSentence = 0;
  int64_t m_lastActivity = 0;
  std::deque<std::string> m_unanswered;
  std::deque<std::string> m_queue;
  uint8_t m_data[kLoggerDataReplyMax];

  // Reader-thread side.
  SentenceFramer_C m_framer;
  uint8_t m_rx[kLoggerReceiveSize];
  int m_rxCount = 0;
  int m_rxPos = 0;
  std::atomic<int64_t> m_taken{0};   // bytes read from the port
  std::atomic<int64_t> m_framed{0};  // of those, bytes framed and dispatched
  int64_t m_pushed = 0;              // bytes framed in this pass
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_pauseAfterData{false};
  std::thread m_thread;
};

// The reader thread's body: a Service pass every 30 ms until asked to stop.
void DeviceThreadProc(gpsDevice_C* device);
