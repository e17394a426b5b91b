#pragma once
// The replay slider's logic: positions 0 to 1,000 stand for the current
// track's time from its start to its last point. A move finds the track
// point at that time and publishes it so the maps and charts follow; a point
// selected elsewhere moves the slider to its time. The widget (a QSlider on
// the track list page) only mirrors the position.
#include <QtCore/QString>
#include <cstdint>
#include <functional>

class kdzLine_C;
class kdzWayPoint_C;

class CTrackSlider {
 public:
  static constexpr int kMaxPos = 1000;

  CTrackSlider();
  ~CTrackSlider();
  CTrackSlider(const CTrackSlider&) = delete;
  CTrackSlider& operator=(const CTrackSlider&) = delete;

  // Makes the track current and takes its times; the position stays. A track
  // without a start time or a timed last point has no span: nothing is
  // replayed or published for it and the label stays empty.
  void SetTrack(kdzLine_C* track);
  kdzLine_C* GetTrack() const { return m_pTrack; }
  // A current track with a start and an end time.
  bool HasSpan() const { return m_pTrack && m_bTimed; }

  // Time offset of the current position: (span / 1,000) x position.
  int64_t TimeOffset() const;
  // Position of a UTC FILETIME, always 0 to 1,000: 0 without a span or before
  // the start; 1,000 at or after the end (a track whose start is its end
  // reaches 1,000 at its start).
  int TimeToPos(uint64_t time) const;
  // The track point at the current position, or null.
  kdzWayPoint_C* PointAtPos() const;
  // Forward by step, at most to 1,000; false (no move) when already there.
  bool Advance(int step);
  // NTF_TRACKPT_SELECTED, then NTF_POSITION, of the point at the position.
  void PublishPosition();
  // The elapsed time into the label ("%dhr %.2dmin %.2dsec"); empty
  // without a span.
  void UpdateTimeLabel();
  // Moves to a point's time, when it lies within the span; publishes nothing.
  void ShowPoint(const kdzWayPoint_C* point);

  int GetPos() const { return m_nPos; }
  // Clamped to 0 to 1,000.
  void SetPos(int pos);

  uint64_t StartTime() const { return m_tStart; }
  uint64_t EndTime() const { return m_tEnd; }
  int64_t Span() const { return m_tSpan; }
  int HubId() const { return m_nNotifyId; }

  // Where the label text goes, and who mirrors the position.
  void SetTimeLabel(std::function<void(const QString&)> label) { m_timeLabel = std::move(label); }
  void SetPosSink(std::function<void(int)> sink) { m_posSink = std::move(sink); }
  // Called when the current track was deleted and dropped (the replay must
  // stop: its points are gone).
  void SetTrackGone(std::function<void()> gone) { m_trackGone = std::move(gone); }

  // Forgets the current track at once (it was deleted or its project
  // closed).
  void DropTrack();

 private:
  static void OnHubEvent(int sender, int event, void* data, void* user);

  kdzLine_C* m_pTrack = nullptr;
  uint32_t m_trackId = 0;
  bool m_bTimed = false;
  uint64_t m_tStart = 0;
  uint64_t m_tEnd = 0;
  int64_t m_tSpan = 0;
  int m_nPos = 0;
  int m_nNotifyId = 0;
  std::function<void(const QString&)> m_timeLabel;
  std::function<void(int)> m_posSink;
  std::function<void()> m_trackGone;
};

// Stored time strictly earlier than the given one (unsigned).
bool IsTimeBefore(uint64_t stored, uint64_t given);
// Stored time earlier than or equal to the given one (unsigned).
bool IsTimeNotAfter(uint64_t stored, uint64_t given);
