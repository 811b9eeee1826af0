// The Lua surface of map movement: shell.Scripts.CityWaypoint.WaypointNav2D,
// shell.Scripts.Sprite2dAnimator.*, shell.ZombieNav, shell.AnimatorExtention,
// shell.TransformExtention, shell.RectTransformExtention, shell.HeroAnimtionEvent,
// shell.RouglikeAnimtionEvent, and the engine media types they take (engine.Sprite,
// engine.SpriteRenderer, engine.Bounds, engine.Animator, engine.PolygonCollider2D, engine.Random).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/animation/animator.h"
#include "engine/core/component_registry.h"
#include "engine/core/random.h"
#include "engine/core/world.h"
#include "engine/media/sprite_renderer.h"
#include "engine/physics2d/polygon_collider_2d.h"
#include "engine/ui/canvas.h"
#include "lua/classes.h"
#include "shell/map_movement/animation_event_relays.h"
#include "shell/map_movement/base_animator.h"
#include "shell/map_movement/fight_helpers.h"
#include "shell/map_movement/map_movement.h"
#include "shell/map_movement/waypoint_nav_2d.h"
#include "shell/map_movement/zombie_nav.h"

namespace shell {
namespace {

namespace anim = Scripts::Sprite2dAnimator;
using Scripts::CityWaypoint::WaypointNav2D;

// Asks for the current world on each call instead of keeping a pointer, so scripts draw from
// whichever world is current at that moment. The result is null when there is no world, and
// callers have to test for it: InitState then does nothing and Range returns its min.
engine::Random* WorldRandom() {
  engine::World* world = engine::World::Current();
  return world ? &world->Service<engine::Random>() : nullptr;
}

// Three forms recur in these bindings. Field hands over a member pointer that scripts can read and
// assign, Property with one function can be read but not assigned, and Property with two routes
// assignments through the second. When a class has work to do on a change, bind its setter and not
// the raw field, or scripts will bypass that work.
void BindEngineMedia(luab::Binder& b) {
  // width and height have getters but no setter, so a script settles the size when it creates the
  // sprite; name and pixelsPerUnit stay assignable afterwards.
  b.Class<engine::SpriteFrame>("engine.Sprite")
      .Static("new",
              [](std::string name, std::optional<float> width, std::optional<float> height) {
                auto s = std::make_shared<engine::SpriteFrame>();
                s->name = std::move(name);
                // Each side falls back to 100 on its own: new('a', 64) gives 64 by 100, and
                // new('a') gives 100 by 100.
                s->size = {width.value_or(100), height.value_or(100)};
                return s;
              })
      .Field("name", &engine::SpriteFrame::name)
      .Field("pixelsPerUnit", &engine::SpriteFrame::pixels_per_unit)
      .Property("width", [](engine::SpriteFrame& s) { return s.size.x; })
      .Property("height", [](engine::SpriteFrame& s) { return s.size.y; });
  b.Class<engine::Bounds>("engine.Bounds")
      .Field("center", &engine::Bounds::center)
      .Field("size", &engine::Bounds::size)
      .Property("extents", [](engine::Bounds& v) { return v.Extents(); });
  using SR = engine::SpriteRenderer;
  // The renderer hands out its sprite as a pointer to const, and the getter casts that away so
  // that Lua receives the type bound as engine.Sprite. The cast shares the same object, so a
  // script that assigns name or pixelsPerUnit on the result changes the frame the renderer holds.
  b.Class<SR, engine::Component>("engine.SpriteRenderer")
      .Property("sprite", [](SR& r) { return std::const_pointer_cast<engine::SpriteFrame>(r.GetSprite()); },
                [](SR& r, std::shared_ptr<engine::SpriteFrame> s) { r.SetSprite(std::move(s)); })
      .Property("flipX", &SR::FlipX, &SR::SetFlipX)
      .Property("flipY", &SR::FlipY, &SR::SetFlipY)
      .Property("sortingOrder", &SR::SortingOrder, &SR::SetSortingOrder)
      .Property("bounds", &SR::GetBounds);
  b.Class<engine::Canvas, engine::Component>("engine.Canvas")
      .Property("sortingOrder", &engine::Canvas::SortingOrder, &engine::Canvas::SetSortingOrder)
      .Property("overrideSorting", &engine::Canvas::OverrideSorting, &engine::Canvas::SetOverrideSorting);
  using A = engine::Animator;
  b.Class<A, engine::Component>("engine.Animator")
      .Static("StringToHash", [](std::string name) { return A::StringToHash(name); })
      .Method("AddLayer", &A::AddLayer)
      .Method("AddState",
              [](A& a, int32_t layer, std::string name, float length, bool loop) {
                // Scripts choose the name, length and loop flag; the last two fields of the state
                // are fixed at 1 and empty, so a clip's events have to come through AddEvent.
                return a.AddState(layer, {std::move(name), length, loop, 1, {}});
              })
      .Method("AddEvent",
              [](A& a, int32_t layer, std::string state, float time, std::string function) {
                // The event's third field stays empty, so a script event carries just its time and
                // the function name that the relays answer to.
                return a.AddEvent(layer, state, {time, std::move(function), {}});
              })
      .Method("Play", [](A& a, std::string state) { a.Play(state); })
      .Method("Play", [](A& a, std::string state, int32_t layer, std::optional<float> t) {
        // An omitted time is sent as kNoTime and not as 0, so the animator can tell a call without
        // a time from one that asks for the start of the clip.
        a.Play(state, layer, t.value_or(A::kNoTime));
      })
      .Method("Play", [](A& a, int32_t hash, int32_t layer, std::optional<float> t) {
        // Takes the number that StringToHash returns in place of the name, with the same rule for
        // an omitted time.
        a.Play(hash, layer, t.value_or(A::kNoTime));
      })
      .Method("Update", &A::Update)
      .Method("CurrentStateName", &A::CurrentStateName)
      .Method("IsName", [](A& a, int32_t layer, std::string name) {
        // The state info is fetched anew on each call, here and in NormalizedTime, so a script
        // that wants both answers for one moment must not call Play or Update between them.
        return a.GetCurrentAnimatorStateInfo(layer).IsName(name);
      })
      .Method("NormalizedTime",
              [](A& a, int32_t layer) { return a.GetCurrentAnimatorStateInfo(layer).normalized_time; })
      .Property("speed", &A::Speed, &A::SetSpeed)
      .Property("layerCount", &A::LayerCount);
  using PC = engine::PolygonCollider2D;
  // Path indices are handed to the collider as they come, without a shift from Lua's habit of
  // counting from one. TransformPointsNative, by contrast, does shift, because it writes into a
  // Lua table.
  b.Class<PC, engine::Component>("engine.PolygonCollider2D")
      .Property("pathCount", &PC::PathCount, &PC::SetPathCount)
      .Method("GetPath", [](PC& c, int32_t i) { return c.GetPath(i); })
      .Method("SetPath", [](PC& c, int32_t i, std::vector<engine::Vec2> points) { c.SetPath(i, std::move(points)); });
  b.Static("engine.Random")
      .Static("InitState",
              [](int64_t seed) {
                // The cast keeps the low 32 bits of the seed, so 4294967303 seeds the same
                // sequence as 7, and -1 becomes 4294967295.
                if (auto* r = WorldRandom()) r->Seed(static_cast<uint32_t>(seed));
              })
      .Static("Range", [](int32_t min, int32_t max) { return WorldRandom() ? WorldRandom()->Range(min, max) : min; })
      .Static("Range", [](float min, float max) { return WorldRandom() ? WorldRandom()->Range(min, max) : min; });
}

void BindSpriteAnimator(luab::Binder& b) {
  // Several values appear under two names. The lower-case ones (fps, animationName, frames,
  // framesDuration) can be assigned, while Name, FPS, Frames and FramesDuration are read-only
  // views of the same data. Frames and FramesDuration return by value, so a script that changes
  // what it got from them leaves the animation untouched and has to assign to the lower-case name
  // instead.
  b.Class<anim::SpriteAnimation>("shell.Scripts.Sprite2dAnimator.SpriteAnimation")
      .Constructor<>()
      .Property("fps", &anim::SpriteAnimation::FPS, &anim::SpriteAnimation::setFps)
      .Property(
          "animationName", [](anim::SpriteAnimation& a) { return a.Name(); },
          [](anim::SpriteAnimation& a, std::string name) { a.setAnimationName(std::move(name)); })
      .Field("frames", &anim::SpriteAnimation::frames)
      .Field("framesDuration", &anim::SpriteAnimation::framesDuration)
      .Method("getFrame", &anim::SpriteAnimation::getFrame)
      .Method("getFrameDuration", &anim::SpriteAnimation::getFrameDuration)
      .Property("Name", [](anim::SpriteAnimation& a) { return a.Name(); })
      .Property("FPS", &anim::SpriteAnimation::FPS)
      .Property("FramesCount", &anim::SpriteAnimation::FramesCount)
      .Property("Frames", [](anim::SpriteAnimation& a) { return a.frames; })
      .Property("FramesDuration", [](anim::SpriteAnimation& a) { return a.framesDuration; });
  b.Class<anim::AnimationFrame>("shell.Scripts.Sprite2dAnimator.AnimationFrame")
      .Static("new", [](std::shared_ptr<engine::SpriteFrame> sprite, int32_t duration) {
        return std::make_shared<anim::AnimationFrame>(std::move(sprite), duration);
      })
      .Field("frame", &anim::AnimationFrame::frame)
      .Field("duration", &anim::AnimationFrame::duration);
  b.Class<anim::SpriteAnimatorEventInfo>("shell.Scripts.Sprite2dAnimator.SpriteAnimatorEventInfo")
      .Constructor<>()
      .Field("strAnimation", &anim::SpriteAnimatorEventInfo::strAnimation)
      .Field("frame", &anim::SpriteAnimatorEventInfo::frame);
  using Ev = anim::SpriteAnimatorEvent;
  // AddListener is wrapped to hide its tag parameter, so listeners added from scripts carry the
  // default tag. The id it returns is what RemoveListener needs, so a script that means to
  // unsubscribe must keep it.
  b.Class<Ev>("shell.Scripts.Sprite2dAnimator.SpriteAnimatorEvent")
      .Constructor<>()
      .Method("AddListener", [](Ev& e, Ev::Listener f) { return e.AddListener(std::move(f)); })
      .Method("RemoveListener", &Ev::RemoveListener)
      .Method("RemoveAllListeners", &Ev::RemoveAllListeners)
      .Method("Invoke", &Ev::Invoke)
      .Property("listenerCount", &Ev::ListenerCount);

  using BA = anim::BaseAnimator;
  // Scripts see both raw state and guarded setters here, and the spelling decides which they get.
  // Assigning disableRendererOnFinish, randomAnimation, delayBetweenLoops or startAtRandomFrame
  // writes the field directly, while the capitalised twin calls the animator's method.
  // ignoreTimeScale and IgnoreTimeScale both use the method. m_bPlaying, m_bWaitingLoop,
  // m_animationTimer and m_currSpriAnimation look like fields but go through setters, so keep them
  // as properties. bPlaying, frameIndex and currentAnimation are the read-only counterparts.
  b.Class<BA, engine::Component>("shell.Scripts.Sprite2dAnimator.BaseAnimator")
      .Field("listSpriAnimation", &BA::listSpriAnimation)
      .Field("onFinish", &BA::onFinish)
      .Field("onStop", &BA::onStop)
      .Field("onPlay", &BA::onPlay)
      .Field("playOnAwake", &BA::playOnAwake)
      .Property("ignoreTimeScale", &BA::ignoresTimeScale, &BA::IgnoreTimeScale)
      .Field("delayBetweenLoops", &BA::delayBetweenLoops)
      .Field("oneShot", &BA::oneShot)
      .Field("backwards", &BA::backwards)
      .Field("randomAnimation", &BA::randomAnimation)
      .Field("disableRendererOnFinish", &BA::disableRendererOnFinish)
      .Field("startAtRandomFrame", &BA::startAtRandomFrame)
      .Field("minDelayBetweenLoops", &BA::minDelayBetweenLoops)
      .Field("maxDelayBetweenLoops", &BA::maxDelayBetweenLoops)
      .Field("startAnimation", &BA::startAnimation)
      .Property("m_bPlaying", &BA::bPlaying, &BA::setPlaying)
      .Property("m_bWaitingLoop", &BA::waitingLoop, &BA::setWaitingLoop)
      .Field("m_bRandomStartFrameApplied", &BA::m_bRandomStartFrameApplied)
      .Field("m_frameIndex", &BA::m_frameIndex)
      .Field("m_framesInAnimation", &BA::m_framesInAnimation)
      .Field("m_frameDurationCounter", &BA::m_frameDurationCounter)
      .Property("m_animationTimer", &BA::animationTimer, &BA::setAnimationTimer)
      .Field("m_loopTimer", &BA::m_loopTimer)
      .Property(
          "m_currSpriAnimation", [](BA& a) { return a.currentAnimation(); },
          [](BA& a, anim::AnimationPtr v) { a.setCurrentAnimation(std::move(v)); })
      .Method("initialize",
              [](BA& a, std::vector<anim::AnimationPtr> list, std::string start, bool playOnAwake) {
                a.initialize(std::move(list), std::move(start), playOnAwake);
              })
      .Method("play",
              [](BA& a, std::string name, bool oneShot, bool backwards) { a.play(name, oneShot, backwards); })
      .Method("play", [](BA& a, bool oneShot, bool backwards) { a.play(oneShot, backwards); })
      .Method("playRandom", &BA::playRandom)
      .Method("stop", &BA::stop)
      .Method("resume", &BA::resume)
      .Method("restart", &BA::restart)
      .Method("addCustomEvent", [](BA& a, int32_t frame) { return a.addCustomEvent(frame); })
      .Method("addCustomEvent",
              [](BA& a, std::string name, int32_t frame) { return a.addCustomEvent(name, frame); })
      .Method("addCustomEventAtEnd", [](BA& a, std::string name) { return a.addCustomEventAtEnd(name); })
      .Method("getCustomEvent", [](BA& a, int32_t frame) { return a.getCustomEvent(frame); })
      .Method("getCustomEvent",
              [](BA& a, std::string name, int32_t frame) { return a.getCustomEvent(name, frame); })
      .Method("getCustomEventAtEnd", [](BA& a, std::string name) { return a.getCustomEventAtEnd(name); })
      .Method("getAnimation", [](BA& a, std::string name) { return a.getAnimation(name); })
      .Method("setRandomDelayBetweenLoops", &BA::setRandomDelayBetweenLoops)
      .Method("setDelayBetweenLoops", &BA::setDelayBetweenLoops)
      .Property("bPlaying", &BA::bPlaying)
      .Property("frameIndex", &BA::frameIndex)
      .Property("currentAnimation", [](BA& a) { return a.currentAnimation(); })
      .Property("fps", &BA::fps, &BA::setFps)
      .Property(
          "DisableRendererOnFinish", [](BA& a) { return a.disableRendererOnFinish; },
          &BA::DisableRendererOnFinish)
      .Property(
          "RandomAnimation", [](BA& a) { return a.randomAnimation; }, &BA::RandomAnimation)
      .Property(
          "DelayBetweenLoops", [](BA& a) { return a.delayBetweenLoops; }, &BA::DelayBetweenLoops)
      .Property("IgnoreTimeScale", &BA::ignoresTimeScale, &BA::IgnoreTimeScale)
      .Property(
          "StartAtRandomFrame", [](BA& a) { return a.startAtRandomFrame; }, &BA::StartAtRandomFrame);
  using SA = anim::SpriteAnimator;
  // Naming BaseAnimator as the base lets scripts call play, stop and the rest on a SpriteAnimator.
  // Both renderer names read the same accessor, and neither can be assigned.
  b.Class<SA, BA>("shell.Scripts.Sprite2dAnimator.SpriteAnimator")
      .Property("spriteRenderer", [](SA& a) { return a.spriteRenderer(); })
      .Property("m_spriteRenderer", [](SA& a) { return a.spriteRenderer(); })
      .Property("spriteBounds", &SA::spriteBounds)
      .Property("halfHeight", &SA::halfHeight);
}

// transformPoints(points, node): the points of the Lua table itself are replaced.
int TransformPointsNative(lua_State* L) {
  // The list is converted into a separate vector, so transforming it does not touch the script's
  // table; the loop at the end has to copy the results back. That need is why this is a raw Lua
  // function and not an ordinary binding.
  std::vector<engine::Vec2> points;
  engine::Node* node = nullptr;
  // The explicit type test matters because the results are later stored with lua_rawseti into
  // stack slot 1, which must hold a real table.
  if (lua_type(L, 1) != LUA_TTABLE || !luab::Get(L, 1, points))
    return luab::Fail(L, "bad argument #1 to 'transformPoints' (list<engine.Vec2> expected)");
  // Both arguments are checked before the first write, so a refused call leaves the script's table
  // as it was. A null node has to stop here because the next step dereferences it.
  if (!luab::Get(L, 2, node) || node == nullptr)
    return luab::Fail(L, "bad argument #2 to 'transformPoints' (engine.Node expected)");
  WaypointNav2D::transformPoints(points, node->GetTransform());
  for (size_t i = 0; i < points.size(); ++i) {
    luab::Push(L, points[i]);
    // lua_rawseti pops the point just pushed, so the stack stays level however long the list is,
    // and it bypasses metamethods. The + 1 turns C++ index 0 into Lua key 1: three points land on
    // keys 1, 2 and 3.
    lua_rawseti(L, 1, static_cast<lua_Integer>(i + 1));
  }
  // Returns the argument table itself and not a new one, so the result and the caller's list are
  // the same object.
  lua_pushvalue(L, 1);
  return 1;
}

void BindWaypoints(luab::Binder& b) {
  using W = WaypointNav2D;
  // arrWaypoint differs from the plain fields above it: reading and assigning both go through
  // methods, so a script replaces the whole list in one assignment. transformPoints is bound as a
  // native function because it must write into the table it was given.
  b.Class<W, engine::Component>("shell.Scripts.CityWaypoint.WaypointNav2D")
      .Field("polygonCollider2D", &W::polygonCollider2D)
      .Field("bShowGizmos", &W::bShowGizmos)
      .Field("strSpriAniName", &W::strSpriAniName)
      .Field("spriAniScale", &W::spriAniScale)
      .Field("spriAniSpeed", &W::spriAniSpeed)
      .Field("selectIndex", &W::selectIndex)
      .Field("bNotMoved", &W::bNotMoved)
      .Field("spriIdleDepth", &W::spriIdleDepth)
      .Field("arrDepth", &W::arrDepth)
      .Field("arrTileId", &W::arrTileId)
      .Field("bAddEffect", &W::bAddEffect)
      .Field("strEffectName", &W::strEffectName)
      .Field("vecEffectProp", &W::vecEffectProp)
      .Field("bAddFollow", &W::bAddFollow)
      .Field("strFollowName", &W::strFollowName)
      .Field("arrFollowVisible", &W::arrFollowVisible)
      .Field("m_colorSelected", &W::m_colorSelected)
      .Property("arrWaypoint", [](W& w) { return w.arrWaypoint(); },
                [](W& w, std::vector<engine::Vec2> points) { w.setArrWaypoint(std::move(points)); })
      .NativeStatic("transformPoints", TransformPointsNative)
      .Method("debugDrawPolygon", [](W& w, std::vector<engine::Vec2> points) { w.debugDrawPolygon(points); });

  // The walker's m_ members have getters alone, so scripts can watch its state but steer it
  // through methods such as setWaypoints, setSpriSpeed, show and hide. Keep it so when adding
  // members, because a direct write would go round those methods. The two animation setters are
  // wrapped in lambdas that return nothing to Lua. bShowGizmos is the one member that can be
  // assigned.
  b.Class<ZombieNav, engine::Component>("shell.ZombieNav")
      .StaticProperty("MOVE_SPEED", [] { return ZombieNav::MOVE_SPEED; })
      .StaticProperty("DEFAULT_MAX_DEPTH", [] { return ZombieNav::DEFAULT_MAX_DEPTH; })
      .StaticProperty("DEFAULT_MIN_DEPTH", [] { return ZombieNav::DEFAULT_MIN_DEPTH; })
      .Field("bShowGizmos", &ZombieNav::bShowGizmos)
      .Method("setWaypoints", &ZombieNav::setWaypoints)
      .Method("setDicTransTile", &ZombieNav::setDicTransTile)
      .Method("setSpriDepth", &ZombieNav::setSpriDepth)
      .Method("setSpriAnimations", [](ZombieNav& z, anim::AnimationPtr a) { z.setSpriAnimations(a); })
      .Method("setSpriFollowAnimations",
              [](ZombieNav& z, anim::AnimationPtr a) { z.setSpriFollowAnimations(a); })
      .Method("setSpriSpeed", &ZombieNav::setSpriSpeed)
      .Method("show", &ZombieNav::show)
      .Method("hide", &ZombieNav::hide)
      .Method("navPath", &ZombieNav::navPath)
      .Property("m_spriAnimator", [](ZombieNav& z) { return z.m_spriAnimator; })
      .Property("m_vecCurrPos", [](ZombieNav& z) { return z.m_vecCurrPos; })
      .Property("m_waypointIndex", [](ZombieNav& z) { return z.m_waypointIndex; })
      .Property("m_spriSpeed", [](ZombieNav& z) { return z.m_spriSpeed; })
      .Property("m_bShow", [](ZombieNav& z) { return z.m_bShow; })
      .Property("m_bNotMoved", [](ZombieNav& z) { return z.m_bNotMoved; })
      .Property("m_posZ", [](ZombieNav& z) { return z.m_posZ; })
      .Property("m_spriteDepth", [](ZombieNav& z) { return z.m_spriteDepth; })
      .Property("m_gameObjFollow", [](ZombieNav& z) { return z.m_gameObjFollow; })
      .Property("m_spriAnimatorFollow", [](ZombieNav& z) { return z.m_spriAnimatorFollow; })
      .Property("waypointCount", [](ZombieNav& z) { return static_cast<int32_t>(z.m_listWaypoint.size()); })
      .Property("moving", &ZombieNav::moving);
}

void BindFightHelpers(luab::Binder& b) {
  // aniNames is copied into a fresh vector on each read, so editing the table in Lua does not
  // alter the C++ list. Mind the offset between them: FightPlayAni counts from 0 and a Lua table
  // from 1, so index 2 plays 'Attack01', which a script finds at aniNames[3].
  b.Static("shell.AnimatorExtention")
      .StaticProperty("aniNames",
                      [] { return std::vector<std::string>(AnimatorExtention::aniNames.begin(), AnimatorExtention::aniNames.end()); })
      .Static("FightPlayAni", &AnimatorExtention::FightPlayAni)
      .Static("FightSoldierPlayDead", &AnimatorExtention::FightSoldierPlayDead)
      .Static("bDoFirstSkill", &AnimatorExtention::bDoFirstSkill);
  // getPosition gives a script three separate numbers, while getPositionArray gives one table of
  // three. A nil node is refused with a 'bad argument' error before the helper runs.
  b.Static("shell.TransformExtention")
      .Static("getPosition", &TransformExtention::getPosition)
      .Static("getPositionArray", &TransformExtention::getPositionArray)
      .Static("setPosition", &TransformExtention::setPosition)
      .Static("AddPosition", &TransformExtention::AddPosition)
      .Static("setLocalPosition", &TransformExtention::setLocalPosition)
      .Static("AddLocalPositionOffest", &TransformExtention::AddLocalPositionOffest)
      .Static("LookAtPoint", &TransformExtention::LookAtPoint);
  // These names repeat two of shell.TransformExtention but bind RectTransformExtention's own
  // functions, so check which table a script uses before changing either.
  b.Static("shell.RectTransformExtention")
      .Static("setPosition", &RectTransformExtention::setPosition)
      .Static("AddLocalPositionOffest", &RectTransformExtention::AddLocalPositionOffest);
  // The last three method names double as clip event names: an animator event whose function is
  // 'EffectStart' ends up in the method of that name. Renaming one would cut off clips that use
  // it. Scripts may pass nil for a callback they do not need.
  b.Class<HeroAnimtionEvent, engine::Component>("shell.HeroAnimtionEvent")
      .Method("SetAnimCallback", &HeroAnimtionEvent::SetAnimCallback)
      .Method("EffectStart", &HeroAnimtionEvent::EffectStart)
      .Method("EffectEnd", &HeroAnimtionEvent::EffectEnd)
      .Method("AnimationOver", &HeroAnimtionEvent::AnimationOver);
  // The callbacks are not in the order icons open and close: the first answers animationFinish,
  // the second openIcon and the third closeIcon.
  b.Class<RouglikeAnimtionEvent, engine::Component>("shell.RouglikeAnimtionEvent")
      .Method("SetAnimCallback", &RouglikeAnimtionEvent::SetAnimCallback)
      .Method("animationFinish", &RouglikeAnimtionEvent::animationFinish)
      .Method("openIcon", &RouglikeAnimtionEvent::openIcon)
      .Method("closeIcon", &RouglikeAnimtionEvent::closeIcon);
}

// Engine types are bound first, ahead of the shell classes whose members take and return them, and
// BaseAnimator comes before SpriteAnimator, which names it as its base.
void BindMapMovement(luab::Binder& b) {
  BindEngineMedia(b);
  BindSpriteAnimator(b);
  BindWaypoints(b);
  BindFightHelpers(b);
}

// Hands the function to the Lua layer. Nothing here calls BindMapMovement directly, and a newly
// created runtime already has these classes without being told about them.
LUAB_BINDINGS(BindMapMovement);

}  // namespace

// Maps component names, and the property names under them, to setters in C++. This list is
// separate from the Lua bindings: a field added to one does not appear in the other, so a new
// setting may need an entry in both.
void RegisterMapMovementComponents(engine::ComponentRegistry& registry) {
  registry.Register<ZombieNav>("ZombieNav");
  // Just the start settings are listed; the animations themselves have to be supplied in code or
  // by a script.
  registry.Register<anim::SpriteAnimator>("SpriteAnimator")
      .Bool("playOnAwake", [](anim::SpriteAnimator& a, bool v) { a.playOnAwake = v; })
      .String("startAnimation", [](anim::SpriteAnimator& a, const std::string& v) { a.startAnimation = v; });
  // Numbers arrive as double and are narrowed to the float fields. The list members, such as
  // arrDepth, arrTileId and arrFollowVisible, have no entry and are reached from Lua instead.
  registry.Register<WaypointNav2D>("WaypointNav2D")
      .Bool("bShowGizmos", [](WaypointNav2D& w, bool v) { w.bShowGizmos = v; })
      .String("strSpriAniName", [](WaypointNav2D& w, const std::string& v) { w.strSpriAniName = v; })
      .Number("spriAniScale", [](WaypointNav2D& w, double v) { w.spriAniScale = static_cast<float>(v); })
      .Number("spriAniSpeed", [](WaypointNav2D& w, double v) { w.spriAniSpeed = static_cast<float>(v); })
      .Integer("selectIndex", [](WaypointNav2D& w, int v) { w.selectIndex = v; })
      .Bool("bNotMoved", [](WaypointNav2D& w, bool v) { w.bNotMoved = v; })
      .Integer("spriIdleDepth", [](WaypointNav2D& w, int v) { w.spriIdleDepth = v; })
      .NodeRef("polygonCollider2D", [](WaypointNav2D& w, engine::Node* n) {
        // The reference names a node, not a component, so the collider is looked up on that node.
        // A null node clears the field instead of keeping an earlier collider.
        w.polygonCollider2D = n ? n->GetComponent<engine::PolygonCollider2D>() : nullptr;
      });
  registry.Register<HeroAnimtionEvent>("HeroAnimtionEvent");
  registry.Register<RouglikeAnimtionEvent>("RouglikeAnimtionEvent");
}

}  // namespace shell
