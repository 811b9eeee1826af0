/*
 * Moves a play head through one current state per layer and raises the clip events it passes.
 * States are found by the hash of their name, and Play picks the state and the start time. Update
 * first advances all layers while CollectEvents queues what is due, then calls the receivers on
 * the node, so a receiver that calls Play is not overwritten by the same update. The queue due_
 * and the list receivers_ are shared by nested updates, which work as on a stack.
 */
#include "engine/animation/animator.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"

namespace engine {

bool AnimatorStateInfo::IsName(std::string_view name) const {
  return valid && name_hash == Animator::StringToHash(name);
}

int Animator::StringToHash(std::string_view name) {
  // FNV-1a, 32 bits: stable across runs and builds, so scripts may keep hashes.
  uint32_t h = 2166136261u;
  // Iterating as unsigned char matters: a signed byte above 0x7f would be sign-extended and change
  // the hash.
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return static_cast<int>(h);
}

int Animator::AddLayer() {
  layers_.emplace_back();
  return LayerCount() - 1;
}

bool Animator::AddState(int layer, AnimatorState state) {
  if (layer < 0 || layer >= LayerCount()) return false;
  Layer& l = layers_[static_cast<size_t>(layer)];
  // The hash is taken before the state is moved from.
  int hash = StringToHash(state.name);
  if (!std::isfinite(state.length) || state.length < 0) state.length = 0;
  for (auto& s : l.states)
    if (s.hash == hash) {
      // Replacing a state in place keeps its index, so a layer playing it stays on it at the same
      // time.
      s.def = std::move(state);
      return true;
    }
  l.states.push_back({std::move(state), hash});
  // The first state added to a layer becomes its current one, with fresh set so that an event at
  // time 0 can fire.
  if (l.current < 0) {
    l.current = 0;
    l.time = 0;
    l.fresh = true;
  }
  return true;
}

bool Animator::AddEvent(int layer, std::string_view state, AnimationEvent event) {
  if (layer < 0 || layer >= LayerCount()) return false;
  int hash = StringToHash(state);
  for (auto& s : layers_[static_cast<size_t>(layer)].states)
    if (s.hash == hash) {
      s.def.events.push_back(std::move(event));
      // The stable sort keeps events with equal times in the order they were added.
      std::stable_sort(s.def.events.begin(), s.def.events.end(),
                       [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
      return true;
    }
  return false;
}

bool Animator::HasState(int layer, int hash) const {
  if (layer < 0 || layer >= LayerCount()) return false;
  for (const auto& s : layers_[static_cast<size_t>(layer)].states)
    if (s.hash == hash) return true;
  return false;
}

void Animator::Play(std::string_view state, int layer, float normalized_time) {
  int hash = StringToHash(state);
  // A negative layer means any layer will do. The check is made here so that the warning can show
  // the name, where the hash overload could only show a number.
  if (layer >= 0 ? !HasState(layer, hash) : [&] {
        for (int i = 0; i < LayerCount(); ++i)
          if (HasState(i, hash)) return false;
        return true;
      }()) {
    Log::Warning("Animator.Play: state '" + std::string(state) + "' could not be found");
    return;
  }
  Play(hash, layer, normalized_time);
}

void Animator::Play(int hash, int layer, float normalized_time) {
  if (layer < 0)
    for (int i = 0; i < LayerCount() && layer < 0; ++i)
      if (HasState(i, hash)) layer = i;
  if (layer < 0 || !HasState(layer, hash)) {
    Log::Warning("Animator.Play: state hash " + std::to_string(hash) + " could not be found");
    return;
  }
  Layer& l = layers_[static_cast<size_t>(layer)];
  int index = 0;
  while (l.states[static_cast<size_t>(index)].hash != hash) ++index;
  // NaN stands for "no start time given": a state already playing goes on, while a different one
  // starts from 0 below.
  if (std::isnan(normalized_time) && l.current == index) return;  // goes on where it is
  l.current = index;
  float start = std::isfinite(normalized_time) ? normalized_time : 0.0f;
  // The start is a fraction of the length: 0.5 in a 2 second clip puts the play head at 1 second.
  l.time = static_cast<double>(start) * l.states[static_cast<size_t>(index)].def.length;
  l.fresh = true;
}

const Animator::State* Animator::Current(const Layer& layer) const {
  return layer.current >= 0 ? &layer.states[static_cast<size_t>(layer.current)] : nullptr;
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) const {
  AnimatorStateInfo info;
  if (layer < 0 || layer >= LayerCount()) return info;
  const Layer& l = layers_[static_cast<size_t>(layer)];
  const State* s = Current(l);
  if (!s) return info;
  info.valid = true;
  info.name_hash = s->hash;
  info.length = s->def.length;
  info.loop = s->def.loop;
  // In a looping state this grows past 1: 5 seconds into a 2 second loop is 2.5. A clip of zero
  // length counts as finished.
  info.normalized_time = s->def.length > 0 ? static_cast<float>(l.time / s->def.length) : 1.0f;
  return info;
}

std::string Animator::CurrentStateName(int layer) const {
  if (layer < 0 || layer >= LayerCount()) return {};
  const State* s = Current(layers_[static_cast<size_t>(layer)]);
  return s ? s->def.name : std::string();
}

// Queues the events in the window after from, up to and including to. include_from also admits an
// event exactly at from, needed for the first step after a state starts. Indices are stored, not
// pointers, since states may be added before the events are raised.
void Animator::CollectEvents(int index, double from, double to, bool include_from) {
  const Layer& layer = layers_[static_cast<size_t>(index)];
  const State& s = *Current(layer);
  const auto& events = s.def.events;
  auto due = [&](size_t e) { due_.push_back({index, layer.current, e}); };
  if (events.empty()) return;
  double len = s.def.length;
  auto in = [&](double t) { return (include_from ? t >= from : t > from) && t <= to; };
  if (!s.def.loop || len <= 0) {
    for (size_t e = 0; e < events.size(); ++e)
      if (in(std::min<double>(events[e].time, len))) due(e);
    return;
  }
  if (to - from >= len) {  // a whole loop or more in one step: each event once
    for (size_t e = 0; e < events.size(); ++e) due(e);
    return;
  }
  // A step shorter than the loop touches at most two passes. With length 2, an event at 1 and a
  // step from 1.5 to 3.2, the first pass tests 1 and misses, the second tests 3 and hits.
  double cycle = std::floor(from / len) * len;
  for (int pass = 0; pass < 2; ++pass, cycle += len)
    for (size_t e = 0; e < events.size(); ++e)
      if (in(cycle + events[e].time)) due(e);
}

void Animator::Update(float delta_time) {
  // A receiver may update again from inside an event (to pose at once): nested calls append after
  // the entries being raised and remove only their own.
  const size_t first = due_.size();
  for (int i = 0; i < LayerCount(); ++i) {
    Layer& l = layers_[static_cast<size_t>(i)];
    const State* s = Current(l);
    if (!s) continue;
    double step = static_cast<double>(delta_time) * speed_ * s->def.speed;
    // The play head never runs backwards: a negative or non-finite step counts as no movement.
    if (!std::isfinite(step) || step < 0) step = 0;
    double from = l.time;
    double to = from + step;
    // A clip that does not loop stops at its end: from 0.4 with a step of 0.3 and length 0.5 gives
    // 0.5. The max keeps a start beyond the end where it is instead of pulling it back.
    if (!s->def.loop) to = std::min<double>(to, std::max<double>(from, s->def.length));
    CollectEvents(i, from, to, l.fresh);
    l.time = to;
    l.fresh = false;
  }
  const size_t end = due_.size();
  if (end == first || !GetNode()) {
    due_.resize(first);
    return;
  }
  // The receivers are fixed before the first call, so a component added by a receiver gets no
  // events from this update.
  const size_t rfirst = receivers_.size();
  for (const auto& c : GetNode()->Components())
    if (dynamic_cast<AnimationEventReceiver*>(c.get()) && !c->IsDestroyPending()) receivers_.emplace_back(c.get());
  const size_t rend = receivers_.size();
  // Looked up again and copied before each call: a receiver may add states or events meanwhile.
  for (size_t i = first; i < end; ++i) {
    const Due d = due_[i];
    const auto& states = layers_[static_cast<size_t>(d.layer)].states;
    if (static_cast<size_t>(d.state) >= states.size() || d.event >= states[static_cast<size_t>(d.state)].def.events.size())
      continue;
    AnimationEvent event = states[static_cast<size_t>(d.state)].def.events[d.event];
    for (size_t r = rfirst; r < rend; ++r)
      if (Component* c = receivers_[r].Get(); c && !c->IsDestroyPending())
        dynamic_cast<AnimationEventReceiver*>(c)->OnAnimationEvent(event);
  }
  due_.resize(first);
  receivers_.resize(rfirst);
}

void Animator::OnUpdate() { Update(static_cast<float>(GetWorld().Time().delta_time)); }

}  // namespace engine
