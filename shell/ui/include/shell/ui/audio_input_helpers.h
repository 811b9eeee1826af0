#pragma once
// Small components around the UI: the shared sound-effect channel, a clip played each time a
// node is shown, key presses and device jolts reported to script callbacks. Frame-loop thread only.

#include <functional>
#include <string>

#include "engine/core/assets.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/media/audio_source.h"

namespace shell {

// Plays effects on the second sound source of the node "Game" (index 1).
class PlayAudioEffect : public engine::Component {
 public:
  std::string TypeName() const override { return "PlayAudioEffect"; }
  static bool effectEnabled;
  engine::Ref<engine::AudioSource> audioSource;
  // Restarts the channel with `clip` when effects are on, this node is active and the channel exists.
  void PlayAudio(engine::AudioClip* clip);

 protected:
  void OnCreate() override;
};

// Asks the scripts (LuaManager::playAudioFunc) to play `audioClip` once per appearance of its
// node. A node that first started before the scripts set the callback plays at its first
// enabling after the callback exists.
class RevisedAudioSource : public engine::Component {
 public:
  std::string TypeName() const override { return "RevisedAudioSource"; }
  engine::Ref<engine::AudioClip> audioClip;
  bool isFirst = true;

 protected:
  void OnStart() override;
  void OnEnable() override;

 private:
  bool CanPlay() const;
  void Play();
  bool started_ = false;
};

// Calls BackFunc in each frame in which a key went down (the back key among them; taps do not count).
class KeyTouchListener : public engine::Component {
 public:
  std::string TypeName() const override { return "KeyTouchListener"; }
  std::function<void()> BackFunc;
  void SetAction(std::function<void()> act) { BackFunc = std::move(act); }

 protected:
  void OnUpdate() override;
};

// Calls OpenGMFunc in each frame in which the acceleration rose by more than m_checkValue (g)
// on the y, x or z axis since the previous frame.
class OpenGMControl : public engine::Component {
 public:
  std::string TypeName() const override { return "OpenGMControl"; }
  std::function<void()> OpenGMFunc;
  float m_checkValue = 2;
  engine::Vec3 m_detalAcceleration;
  engine::Vec3 m_oldAcceleration;
  engine::Vec3 m_newAcceleration;
  void SetAction(std::function<void()> act) { OpenGMFunc = std::move(act); }

 protected:
  void OnUpdate() override;
};

}  // namespace shell
