/*
 * Small components for sound and input. One plays clips through an audio source on the "Game"
 * node, another hands its clip to the script's playAudioFunc when it starts or is enabled, and two
 * poll UiInput every update and run a callback on a key press or a jolt of the device.
 */
#include "shell/ui/audio_input_helpers.h"

#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/ui/event_system.h"
#include "shell/script_host/lua_manager.h"

namespace shell {

bool PlayAudioEffect::effectEnabled = true;

void PlayAudioEffect::OnCreate() {
  engine::Node* game = engine::Node::FindActive(GetWorld(), "Game");
  if (!game) return;
  auto sources = game->GetComponents<engine::AudioSource>();
  // The effects use the second source on "Game"; with fewer than two, audioSource is not set here
  // and PlayAudio returns without playing while it is empty.
  if (sources.size() > 1) audioSource = sources[1];
}

void PlayAudioEffect::PlayAudio(engine::AudioClip* clip) {
  engine::AudioSource* source = audioSource.Get();
  if (!effectEnabled || !GetNode()->ActiveInHierarchy() || !source) return;
  source->SetClip(clip);
  source->Play();
}

bool RevisedAudioSource::CanPlay() const {
  return LuaManager::playAudioFunc && audioClip;
}

// Tests neither the callback nor the clip, so OnStart and OnEnable check CanPlay first.
void RevisedAudioSource::Play() {
  auto play = LuaManager::playAudioFunc;  // the script may replace it while it runs
  play(engine::Ref<engine::Object>(audioClip.Get()));
}

void RevisedAudioSource::OnStart() {
  started_ = true;
  if (isFirst && CanPlay()) {
    isFirst = false;
    Play();
  }
}

void RevisedAudioSource::OnEnable() {
  // The very first enabling precedes the start and plays nothing.
  if (!started_ || !CanPlay()) return;
  isFirst = false;
  Play();
}

void KeyTouchListener::OnUpdate() {
  if (!GetWorld().Service<engine::UiInput>().State().AnyKeyDown() || !BackFunc) return;
  auto call = BackFunc;
  call();
}

void OpenGMControl::OnUpdate() {
  engine::Vec3 a = GetWorld().Service<engine::UiInput>().State().Acceleration();
  m_newAcceleration = a;
  m_detalAcceleration = a - m_oldAcceleration;
  m_oldAcceleration = a;
  const engine::Vec3& d = m_detalAcceleration;
  if ((d.y > m_checkValue || d.x > m_checkValue || d.z > m_checkValue) && OpenGMFunc) {
    auto call = OpenGMFunc;
    call();
  }
}

}  // namespace shell
