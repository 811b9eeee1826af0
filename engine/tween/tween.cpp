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

}  // namespace

float Evaluate(Ease ease, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  switch (ease) {
    case Ease::Linear:
      return t;
    case Ease::InQuad:
      return t * t;
    case Ease::OutQuad:
      return t * (2 - t);
    case Ease::InOutQuad:
      return t < 0.5f ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
  }
  return t;
}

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
  state_->apply(1);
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
  auto state = std::make_shared<detail::TweenState>();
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
  Ref<Node> target(&node);
  Tween t = To(node.GetTransform().LocalPosition(), to, duration, [target](Vec3 p) {
    if (Node* n = target.Get()) n->GetTransform().SetLocalPosition(p);
  });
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
  // appended and join the next one. Each is held while it runs (a callback may kill them all).
  bool finished = false;
  for (size_t i = 0, n = tweens_.size(); i < n && i < tweens_.size(); ++i) {
    std::shared_ptr<detail::TweenState> s = tweens_[i];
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
      s->done = finished = true;
      s->apply(1);
      if (s->on_complete) s->on_complete();
    } else {
      s->apply(Evaluate(s->ease, static_cast<float>(elapsed / s->duration)));
    }
  }
  if (finished) std::erase_if(tweens_, [](const auto& s) { return s->done; });
}

}  // namespace engine
