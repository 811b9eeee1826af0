#include <cmath>
#include "engine/tween/tween.h"

#include <algorithm>

#include "engine/core/node.h"
#include "engine/core/world.h"

namespace engine {
namespace {

bool LinkGone(const detail::TweenState& s) {
  return s.linked && (!s.link || s.link->IsDestroyPending());
}

void Apply(detail::TweenState& s, float k) {
  if (s.apply) {
    s.apply(k);
  } else if (Object* o = s.link.Get()) {
    static_cast<Node*>(o)->GetTransform().SetLocalPosition(k >= 1 ? s.to : Vec3::Lerp(s.from, s.to, k));
  }
}

}  // namespace

bool Tween::IsActive() const {
  return state_ && !state_->done && !LinkGone(*state_);
}

void Tween::Kill() {
  if (state_) state_->done = true;
}

void Tween::Complete() {
  if (!IsActive()) return;
  // Marked done first: the callbacks may look at (or restart) this tween.
  state_->done = true;
  Apply(*state_, 1);
  if (state_->on_complete) state_->on_complete();
}

Tween& Tween::SetEase(Ease ease) {
  if (state_) state_->ease = ease;
  return *this;
}

Tween& Tween::OnComplete(std::function<void()> callback) {
  if (state_) state_->on_complete = std::move(callback);
  return *this;
}

Tween& Tween::SetLink(Object* object) {
  if (state_) {
    state_->link = Ref<Object>(object);
    state_->linked = true;
  }
  return *this;
}

Tweens::Tweens(World& world) : world_(world) {
  // The hook outlives this service when a test replaces it.
  world_.AddPhaseHook(FramePhase::Late, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.expired()) Step();
  });
}

Tween Tweens::Start(double duration, std::function<void(float)> apply) {
  std::shared_ptr<detail::TweenState> state;
  if (!spare_.empty()) {
    state = std::move(spare_.back());
    spare_.pop_back();
    *state = detail::TweenState{};
  } else {
    state = std::make_shared<detail::TweenState>();
  }
  state->start_time = world_.Time().time;
  state->duration = duration;
  state->apply = std::move(apply);
  tweens_.push_back(state);
  return Tween(state);
}

Tween Tweens::To(float from, float to, double duration, std::function<void(float)> setter) {
  return Start(duration, [from, to, setter = std::move(setter)](float k) {
    setter(k >= 1 ? to : from + (to - from) * k);
  });
}

Tween Tweens::IntTo(int from, int to, double duration, std::function<void(int)> setter) {
  return Start(duration, [from, to, setter = std::move(setter)](float k) {
    double v = k >= 1 ? to : from + (static_cast<double>(to) - from) * k;
    setter(static_cast<int>(std::lround(v)));
  });
}

Tween Tweens::To(Vec3 from, Vec3 to, double duration, std::function<void(Vec3)> setter) {
  return Start(duration, [from, to, setter = std::move(setter)](float k) {
    setter(k >= 1 ? to : Vec3::Lerp(from, to, k));
  });
}

Tween Tweens::LocalMove(Node& node, Vec3 to, double duration) {
  Tween t = Start(duration, nullptr);
  detail::TweenState& s = *tweens_.back();
  s.from = node.GetTransform().LocalPosition();
  s.to = to;
  t.SetLink(&node);
  return t;
}

size_t Tweens::ActiveCount() const {
  return static_cast<size_t>(
      std::count_if(tweens_.begin(), tweens_.end(), [](const auto& s) { return Tween(s).IsActive(); }));
}

void Tweens::KillAll() {
  for (auto& s : tweens_) s->done = true;
  tweens_.clear();
}

void Tweens::Step() {
  double now = world_.Time().time;
  // By index over the tweens there are now: tweens made by callbacks during this step are
  // appended and join the next one. A tween whose callbacks run is held meanwhile (one may kill
  // them all); a local move runs none and needs no hold.
  bool finished = false;
  for (size_t i = 0, n = tweens_.size(); i < n && i < tweens_.size(); ++i) {
    // Each tween is a chain of three visits (state, its link's record, the node): the states
    // some steps ahead are fetched in stages while this one runs.
    if (i + 16 < n) __builtin_prefetch(tweens_[i + 16].get());
    if (i + 8 < n) __builtin_prefetch(tweens_[i + 8]->link.RecordAddress());
    if (i + 4 < n && !tweens_[i + 4]->apply)
      if (Object* ahead = tweens_[i + 4]->link.Get()) {
        __builtin_prefetch(ahead);
        __builtin_prefetch(&static_cast<Node*>(ahead)->GetTransform());
      }
    detail::TweenState* s = tweens_[i].get();
    if (s->done) {
      finished = true;
      continue;
    }
    if (LinkGone(*s)) {
      s->done = finished = true;
      continue;
    }
    double elapsed = now - s->start_time;
    if (elapsed >= s->duration) {
      std::shared_ptr<detail::TweenState> held = tweens_[i];
      s->done = finished = true;
      Apply(*s, 1);
      if (s->on_complete) s->on_complete();
    } else if (s->apply) {
      std::shared_ptr<detail::TweenState> held = tweens_[i];
      s->apply(Evaluate(s->ease, static_cast<float>(elapsed / s->duration)));
    } else {
      Apply(*s, Evaluate(s->ease, static_cast<float>(elapsed / s->duration)));
    }
  }
  if (!finished) return;
  size_t kept = 0;
  for (size_t i = 0; i < tweens_.size(); ++i) {
    std::shared_ptr<detail::TweenState>& s = tweens_[i];
    if (!s->done) {
      if (kept != i) tweens_[kept] = std::move(s);
      ++kept;
    } else if (s.use_count() == 1 && spare_.size() < tweens_.size()) {
      // Only the list holds it: kept for the next tween, without the callbacks' captures.
      s->apply = nullptr;
      s->on_complete = nullptr;
      s->link = nullptr;
      spare_.push_back(std::move(s));
    }
  }
  tweens_.resize(kept);
}

}  // namespace engine
