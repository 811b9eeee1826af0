/*
 * Playback is pure game-time bookkeeping: Play records the clip and the start time, and IsPlaying
 * compares the time elapsed since then with that clip's length, so no step has to mark the end.
 */
#include "engine/media/audio_source.h"

#include "engine/core/world.h"

namespace engine {

void AudioSource::Play() {
  AudioClip* clip = clip_.Get();
  if (!clip) return;
  last_played_ = clip;
  started_at_ = GetWorld().Time().time;
  playing_ = true;
  ++play_count_;
}

bool AudioSource::IsPlaying() const {
  AudioClip* clip = last_played_.Get();
  if (!playing_ || !clip || !IsActiveAndEnabled()) return false;
  return GetWorld().Time().time - started_at_ < clip->length;
}

}  // namespace engine
