#pragma once
// A sound channel. There is no sound device: what a source records is what scripts and tests
// observe. Play (re)starts the clip from its beginning, so the channel plays one clip at a time;
// the source counts as playing for the clip's length in game time after the last Play, or until
// Stop. Frame-loop thread only.

#include <cstdint>

#include "engine/core/assets.h"
#include "engine/core/component.h"
#include "engine/core/object.h"

namespace engine {

class AudioSource : public Component {
 public:
  AudioClip* Clip() const { return clip_.Get(); }
  void SetClip(AudioClip* clip) { clip_ = clip; }
  // Starts the clip from its beginning; without a clip nothing plays and nothing is counted.
  void Play();
  void Stop() { playing_ = false; }
  bool IsPlaying() const;
  // Plays counted since creation.
  int64_t PlayCount() const { return play_count_; }
  // The clip of the last Play; null before the first.
  AudioClip* LastPlayedClip() const { return last_played_.Get(); }

 private:
  Ref<AudioClip> clip_;
  Ref<AudioClip> last_played_;
  double started_at_ = 0;
  bool playing_ = false;
  int64_t play_count_ = 0;
};

}  // namespace engine
