#include "shell/map_movement/walker_segments.h"

#include <algorithm>

#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/tween/tween.h"

namespace shell {

WalkerSegments::WalkerSegments(engine::World& world) : world_(world) {
  world_.Service<engine::Tweens>();  // its hook first: segments step after the tweens
  world_.AddPhaseHook(engine::FramePhase::Late, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.expired()) Step();
  });
}

WalkerSegments::Segment* WalkerSegments::Of(const Walker& walker) {
  return walker.segment_slot_ < 0 ? nullptr : &segments_[static_cast<size_t>(walker.segment_slot_)];
}

const WalkerSegments::Segment* WalkerSegments::Of(const Walker& walker) const {
  return walker.segment_slot_ < 0 ? nullptr : &segments_[static_cast<size_t>(walker.segment_slot_)];
}

bool WalkerSegments::Live(const Segment& s) const {
  return s.moving && !s.node->IsDestroyPending();
}

void WalkerSegments::Start(Walker& walker, engine::Node& node, engine::Vec3 to, double duration) {
  if (walker.segment_slot_ < 0) {
    walker.segment_slot_ = static_cast<int32_t>(segments_.size());
    segments_.emplace_back();
  }
  Segment& s = *Of(walker);
  s.node = &node;
  s.walker = &walker;
  s.from = node.GetTransform().LocalPosition();
  s.to = to;
  s.start_time = world_.Time().time;
  s.duration = duration;
  s.step_made = stepping_ ? step_ : 0;
  s.moving = true;
}

bool WalkerSegments::IsMoving(const Walker& walker) const {
  const Segment* s = Of(walker);
  return s && Live(*s);
}

void WalkerSegments::Kill(Walker& walker) {
  if (Segment* s = Of(walker)) s->moving = false;
}

void WalkerSegments::Complete(Walker& walker) {
  Segment* s = Of(walker);
  if (!s || !Live(*s)) return;
  s->moving = false;  // first: the callback may start the next segment
  s->node->GetTransform().SetLocalPosition(s->to);
  walker.OnSegmentDone();
}

void WalkerSegments::Remove(Walker& walker) {
  Segment* s = Of(walker);
  if (!s) return;
  size_t slot = static_cast<size_t>(walker.segment_slot_);
  walker.segment_slot_ = -1;
  if (stepping_) {
    // The step walks by index: the slot stays, empty, until the step is over.
    *s = Segment{};
    removed_ = true;
    return;
  }
  if (slot + 1 != segments_.size()) {
    segments_[slot] = segments_.back();
    segments_[slot].walker->segment_slot_ = static_cast<int32_t>(slot);
  }
  segments_.pop_back();
}

size_t WalkerSegments::MovingCount() const {
  return static_cast<size_t>(std::count_if(segments_.begin(), segments_.end(),
                                           [this](const Segment& s) { return s.walker && Live(s); }));
}

void WalkerSegments::Step() {
  ++step_;
  stepping_ = true;
  double now = world_.Time().time;
  // A segment that ends in this step is seen some segments ahead (the first ones before the pass):
  // its walker's lines are fetched then, and its callback's further lines in two rounds after
  // that (Walker::FetchTurnLines), each from lines the round before fetched. The ring lists those
  // slots in order and drops what it cannot hold; `due` is the index at which its next round is.
  constexpr size_t kAhead = 32, kRound0 = 20, kRound1 = 8, kRing = 8, kNone = SIZE_MAX;
  uint32_t ending[kRing];
  size_t listed = 0, round0 = 0, round1 = 0, due = kNone;
  auto next_due = [&] {
    due = kNone;
    if (round0 < listed) due = ending[round0 % kRing] > kRound0 ? ending[round0 % kRing] - kRound0 : 0;
    if (round1 < round0)
      due = std::min<size_t>(due, ending[round1 % kRing] > kRound1 ? ending[round1 % kRing] - kRound1 : 0);
  };
  auto look_ahead = [&](size_t j) {
    const Segment& ahead = segments_[j];
    // The node is the one visit away from this list (its destroy flag and its transform).
    if (const engine::Node* node = ahead.node) {
      __builtin_prefetch(node->DestroyFlagAddress());
      __builtin_prefetch(&node->GetTransform());
    }
    if (now - ahead.start_time >= ahead.duration && ahead.moving && ahead.step_made != step_ &&
        listed - round1 < kRing) {
      const char* walker = reinterpret_cast<const char*>(ahead.walker);
      for (int line = -1; line < 3; ++line)
        __builtin_prefetch(walker + line * engine::ObjectArena::kLineSize);
      ending[listed++ % kRing] = static_cast<uint32_t>(j);
      if (due == kNone) next_due();
    }
  };
  for (size_t j = 0, n = std::min(kAhead, segments_.size()); j < n; ++j) look_ahead(j);
  // By index: a callback may start segments (a new walker's is appended) or remove walkers.
  for (size_t i = 0, n = segments_.size(); i < n; ++i) {
    if (i + kAhead < n) look_ahead(i + kAhead);
    if (i >= due) {
      if (round0 < listed && ending[round0 % kRing] <= i + kRound0)
        if (const Walker* w = segments_[ending[round0++ % kRing]].walker) w->FetchTurnLines(0);
      if (round1 < round0 && ending[round1 % kRing] <= i + kRound1)
        if (const Walker* w = segments_[ending[round1++ % kRing]].walker) w->FetchTurnLines(1);
      next_due();
    }
    Segment& s = segments_[i];
    if (!s.moving || s.step_made == step_) continue;
    if (s.node->IsDestroyPending()) {
      s.moving = false;
      continue;
    }
    double elapsed = now - s.start_time;
    engine::Transform& transform = s.node->GetTransform();
    if (elapsed >= s.duration) {
      s.moving = false;
      transform.SetLocalPosition(s.to);
      s.walker->OnSegmentDone();  // may start this walker's next segment in this slot
    } else {
      float k = engine::Evaluate(engine::Ease::OutQuad, static_cast<float>(elapsed / s.duration));
      transform.SetLocalPosition(engine::Vec3::Lerp(s.from, s.to, k));
    }
  }
  stepping_ = false;
  if (removed_) Compact();
}

void WalkerSegments::Compact() {
  removed_ = false;
  size_t kept = 0;
  for (size_t i = 0; i < segments_.size(); ++i) {
    if (!segments_[i].walker) continue;
    if (kept != i) {
      segments_[kept] = segments_[i];
      segments_[kept].walker->segment_slot_ = static_cast<int32_t>(kept);
    }
    ++kept;
  }
  segments_.resize(kept);
}

}  // namespace shell
