/*
 * Maps positions 0 to 1,000 onto one track's time span and back. SetTrack has to supply the times
 * first; until then both conversions give 0 and no point is found. SetPos informs only the
 * position sink, so a caller that moves the slider asks for PublishPosition and UpdateTimeLabel
 * itself. Hub events come in through OnHubEvent, where a selected point moves the position and a
 * removed track is dropped.
 */
#include "app/prod/pages/trackslider.h"

#include <algorithm>

#include "settings/notify.h"
#include "store/model/kdzmodel.h"
#include "store/model/linegeom.h"
#include "store/project/prjfolder.h"

bool IsTimeBefore(uint64_t stored, uint64_t given) {
  return stored < given;
}

bool IsTimeNotAfter(uint64_t stored, uint64_t given) {
  return stored <= given;
}

CTrackSlider::CTrackSlider() {
  m_nNotifyId = NotifySubscribe(&CTrackSlider::OnHubEvent, this);
}

CTrackSlider::~CTrackSlider() {
  NotifyUnsubscribe(m_nNotifyId);
}

void CTrackSlider::SetTrack(kdzLine_C* track) {
  m_pTrack = track;
  // Kept so that a removal notice can be matched by number, without reading the track.
  m_trackId = ObjId(track);
  // A track without times must not replay on the previous track's times.
  m_bTimed = false;
  m_tStart = m_tEnd = 0;
  m_tSpan = 0;
  if (!track) return;
  uint64_t start = 0, end = 0;
  if (!GetTrackStart(track, &start) || !GetTrackEnd(track, &end)) return;
  m_tStart = start;
  m_tEnd = end;
  // Signed: an end before the start gives a negative span, which TimeToPos and ShowPoint test for.
  m_tSpan = int64_t(end - start);
  m_bTimed = true;
}

void CTrackSlider::DropTrack() {
  SetTrack(nullptr);
  if (m_timeLabel) m_timeLabel(QString());
}

int64_t CTrackSlider::TimeOffset() const {
  if (!HasSpan()) return 0;
  // Divides first, so the remainder is lost: a span of 12,345 at position 500 gives 12 x 500 =
  // 6,000.
  return (m_tSpan / kMaxPos) * m_nPos;
}

int CTrackSlider::TimeToPos(uint64_t time) const {
  if (!HasSpan() || time < m_tStart) return 0;
  const uint64_t diff = time - m_tStart;
  // Also keeps a zero span out of the division below.
  if (m_tSpan <= 0 || diff >= uint64_t(m_tSpan)) return kMaxPos;
  // 128 bits: the difference times 1,000 may pass 64 bits for odd clocks.
  const __int128 pos = __int128(diff) * kMaxPos / m_tSpan;
  return int(std::clamp<__int128>(pos, 0, kMaxPos));
}

kdzWayPoint_C* CTrackSlider::PointAtPos() const {
  if (!HasSpan() || !IsLiveObj(m_pTrack)) return nullptr;
  const uint64_t t = m_tStart + uint64_t(TimeOffset());
  const lineSeg_S* group = m_pTrack->GetGroup();
  if (!group) return nullptr;
  // Takes the first run whose end times enclose t, and in it the first point at or after t: with
  // points at 10, 20 and 30, t = 21 gives 30. A time in the gap between two runs gives null.
  for (const lineSeg_S* run = group->firstChild; run; run = run->next) {
    uint64_t first = 0, last = 0;
    if (!GetPointTime(run->firstPoint, &first) || !GetPointTime(run->lastPoint, &last)) continue;
    if (first > t || last < t) continue;
    ptrList_T<kdzWayPoint_C> points;
    GetLineSegWayPoints(run, points, -1);
    for (auto* n = points.head; n; n = n->next) {
      uint64_t pt = 0;
      if (GetPointTime(n->data, &pt) && pt >= t) return n->data;
    }
    return points.GetTailData();
  }
  return nullptr;
}

bool CTrackSlider::Advance(int step) {
  if (m_nPos >= kMaxPos) return false;
  // From 995 a step of 10 stops at 1,000 and still returns true; the next call returns false. A
  // negative step counts as 0.
  SetPos(m_nPos + std::max(step, 0));
  return true;
}

void CTrackSlider::SetPos(int pos) {
  pos = std::clamp(pos, 0, kMaxPos);
  // Ends the echo when the sink's widget reports the same position back.
  if (pos == m_nPos) return;
  m_nPos = pos;
  if (m_posSink) m_posSink(pos);
}

void CTrackSlider::PublishPosition() {
  kdzWayPoint_C* point = PointAtPos();
  if (!point) return;
  kdzWayPoint_C* var = point;
  NotifyBroadcast(m_nNotifyId, NTF_TRACKPT_SELECTED, &var);
  NtfPosition_S pos{point, point->fLongitude, point->fLatitude};
  NotifyBroadcast(m_nNotifyId, NTF_POSITION, &pos);
}

void CTrackSlider::UpdateTimeLabel() {
  if (!m_timeLabel) return;
  m_timeLabel(HasSpan() ? QString::fromStdU16String(FormatDuration(TimeOffset())) : QString());
}

void CTrackSlider::ShowPoint(const kdzWayPoint_C* point) {
  uint64_t t = 0;
  if (!HasSpan() || !GetPointTime(point, &t)) return;
  if (t < m_tStart || t > m_tEnd || m_tSpan <= 0) return;
  SetPos(TimeToPos(t));
  UpdateTimeLabel();
}

void CTrackSlider::OnHubEvent(int sender, int event, void* data, void* user) {
  auto* self = static_cast<CTrackSlider*>(user);
  // Skips this object's own broadcasts, so PublishPosition cannot shift the position it started
  // from.
  if (sender == self->m_nNotifyId || !data) return;
  if (event == NTF_TRACKPT_SELECTED) {
    self->ShowPoint(*static_cast<kdzWayPoint_C**>(data));
  } else if (event == NTF_OBJS_CHANGED) {
    const auto* change = static_cast<NtfObjChange_S*>(data);
    // The track's points are freed with it: stop using them at once, whether
    // or not the page is shown.
    if (change->subCode == OBJCHG_TRACK_REMOVED && self->m_pTrack &&
        change->id == self->m_trackId) {
      // Dropped before the callback, which therefore finds no current track.
      self->DropTrack();
      if (self->m_trackGone) self->m_trackGone();
    }
  }
}
