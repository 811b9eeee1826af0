/*
 * Drives a World frame by frame and checks what its nodes, components, tasks, hooks and services
 * do. Most cases use a fixture whose Step moves a manual clock and then ticks the world, so one
 * Step is one frame of known length. Recorder components append the callbacks they get to a shared
 * journal, and tests compare it, or plain counters, with the expected order. Coroutines write to
 * variables owned by the test, which shows how far they got. Teardown cases build a world in an
 * inner block, so the closing brace destroys it ahead of the checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/world.h"

namespace engine {
namespace {

// Shared by recorders and noted services, so neither needs a log passed in. It points at a vector
// the running test owns and must be reset before that vector goes; while it is null, notes are
// dropped.
std::vector<std::string>* journal = nullptr;

// Turns each engine callback into a "tag:what" entry, so the order of entries is the order of
// calls. The tag tells several recorders in one journal apart.
class Recorder : public Component {
 public:
  explicit Recorder(std::string tag) : tag_(std::move(tag)) {}
  std::string tag_;
  int updates = 0;
  // Runs last in OnUpdate, after the count and the note, so whatever it changes shows up in the
  // journal behind this component's own "update" entry.
  std::function<void()> on_update;

 protected:
  void Note(const char* what) {
    if (journal) journal->push_back(tag_ + ":" + what);
  }
  void OnCreate() override { Note("create"); }
  void OnEnable() override { Note("enable"); }
  void OnStart() override { Note("start"); }
  void OnUpdate() override {
    ++updates;
    Note("update");
    if (on_update) on_update();
  }
  void OnLateUpdate() override { Note("late"); }
  void OnDisable() override { Note("disable"); }
  void OnDestroy() override { Note("destroy"); }
  void OnAppPause(bool paused) override { Note(paused ? "pause" : "resume"); }
};

// Members are destroyed in reverse order, so the world goes before the clock and the log. By then
// TearDown has reset the journal, and callbacks from the world's destructor note nothing.
class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override { journal = &log_; }
  void TearDown() override { journal = nullptr; }
  void Step(double seconds = 0.1) {
    // The clock must move before the tick: the world reads its frame time from it, so the other
    // order would put the advance into the next frame.
    clock_->Advance(seconds);
    world_.Tick();
  }
  std::vector<std::string> log_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  World world_{WorldOptions{clock_}};
};

TEST_F(WorldTest, LifecycleRunsInOrderAndDestroyIsDeferred) {
  Node* node = Node::Create(world_, "a");
  auto* rec = node->AddComponent<Recorder>("r");
  // Create and enable run inside AddComponent itself; start waits for the first tick, and comes
  // ahead of the first update in it.
  EXPECT_EQ(log_, (std::vector<std::string>{"r:create", "r:enable"}));
  Step();
  Step();
  EXPECT_EQ(log_, (std::vector<std::string>{"r:create", "r:enable", "r:start", "r:update", "r:late", "r:update",
                                            "r:late"}));
  log_.clear();
  Ref<Recorder> handle(rec);
  // The request hides the component from lookups at once but frees it only in the next tick, which
  // gives it no further update: the log then holds just disable and destroy.
  Object::Destroy(rec);
  EXPECT_TRUE(handle);  // still there until the end of the frame
  EXPECT_EQ(node->GetComponent<Recorder>(), nullptr);
  Step();
  EXPECT_EQ(log_, (std::vector<std::string>{"r:disable", "r:destroy"}));
  EXPECT_TRUE(handle == nullptr);
  // A handle whose target was freed compares equal to null, yet WasSet still tells that it once
  // pointed at something.
  EXPECT_TRUE(handle.WasSet());
}

TEST_F(WorldTest, ComponentAddedDuringUpdateStartsNextFrame) {
  Node* node = Node::Create(world_, "a");
  auto* first = node->AddComponent<Recorder>("first");
  Recorder* second = nullptr;
  first->on_update = [&] {
    // first updates in both frames, so without this guard the second frame would add another
    // component and overwrite the pointer.
    if (!second) second = node->AddComponent<Recorder>("second");
  };
  Step();
  // Added in the middle of the update walk, second is not picked up by that same walk; its first
  // update comes a frame later.
  EXPECT_EQ(second->updates, 0);
  Step();
  EXPECT_EQ(second->updates, 1);
}

TEST_F(WorldTest, ChildrenAreDestroyedBeforeParentsAndHandlesGoNull) {
  Node* parent = Node::Create(world_, "parent");
  Node* child = Node::Create(world_, "child", parent);
  parent->AddComponent<Recorder>("p");
  child->AddComponent<Recorder>("c");
  Ref<Node> child_ref(child);
  Step();
  log_.clear();
  Object::Destroy(parent);
  Step();
  // Only the last four entries matter here. The order inside them shows the child torn down
  // completely before the parent's own component is disabled.
  std::vector<std::string> tail(log_.end() - 4, log_.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"c:disable", "c:destroy", "p:disable", "p:destroy"}));
  EXPECT_TRUE(child_ref == nullptr);
  EXPECT_EQ(world_.ActiveScene().RootCount(), 0u);
}

TEST_F(WorldTest, DeactivationDisablesSubtreeAndStopsUpdates) {
  Node* parent = Node::Create(world_, "parent");
  Node* child = Node::Create(world_, "child", parent);
  auto* rec = child->AddComponent<Recorder>("c");
  Step();
  // Switching the parent off leaves the child's own flag on, which is why switching it back on
  // revives the child without touching it.
  parent->SetActive(false);
  EXPECT_FALSE(child->ActiveInHierarchy());
  EXPECT_TRUE(child->ActiveSelf());
  int before = rec->updates;
  Step();
  EXPECT_EQ(rec->updates, before);
  parent->SetActive(true);
  Step();
  EXPECT_EQ(rec->updates, before + 1);
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "c:disable"), 1);
  // One enable comes from AddComponent and the second from the parent coming back on, with a
  // single disable between them.
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "c:enable"), 2);
}

// Tags that got OnUpdate in the logged frames, and the same for OnLateUpdate.
std::pair<std::vector<std::string>, std::vector<std::string>> UpdatedAndLate(const std::vector<std::string>& log) {
  std::pair<std::vector<std::string>, std::vector<std::string>> out;
  for (const std::string& line : log) {
    // Splits at the first colon, so "r0:update" yields the tag "r0"; tags must hold no colon
    // themselves. Entries other than update and late are left out.
    const auto colon = line.find(':');
    if (line.substr(colon + 1) == "update") out.first.push_back(line.substr(0, colon));
    if (line.substr(colon + 1) == "late") out.second.push_back(line.substr(0, colon));
  }
  return out;
}

TEST_F(WorldTest, UpdateWalksFollowChangesWithinTheFrameAndAfterComponentsAreFreed) {
  Node* node = Node::Create(world_, "n");
  Node* other = Node::Create(world_, "other");
  std::vector<Recorder*> r;
  // The tag number equals the index in r, so the expected lists below can be read straight as
  // indices.
  for (int i = 0; i < 6; ++i) r.push_back(node->AddComponent<Recorder>("r" + std::to_string(i)));
  r.push_back(other->AddComponent<Recorder>("r6"));
  Step();

  // One row per frame: changes made before it, changes made while it runs, and the tags expected
  // in order. The same list is checked for update and late update. Rows build on each other, as no
  // state is reset between them.
  struct Frame {
    std::function<void()> before;     // between frames
    std::function<void()> in_update;  // from r0's OnUpdate, ahead of the others in the walk
    std::vector<std::string> updated;
  };
  Recorder* late_comer = nullptr;
  const std::vector<Frame> frames = {
      {nullptr,
       [&] {
         // r0 updates first, so these three changes hit components the walk has yet to reach. r1,
         // r2 and r6 drop out of this very frame, for update and late update alike, which leaves
         // r0, r3, r4 and r5.
         r[1]->SetEnabled(false);
         Object::Destroy(r[2]);
         other->SetActive(false);
       },
       {"r0", "r3", "r4", "r5"}},
      // r2 is gone and the list compacted: every later component sits in another slot now.
      {[&] {
         // r6 stays out because its node is still inactive. With r1 back, r4 off and r3 destroyed,
         // r0, r1 and r5 remain. The pointers to destroyed entries stay in r and must not be used
         // again.
         r[1]->SetEnabled(true);
         r[4]->SetEnabled(false);
         Object::Destroy(r[3]);
       },
       nullptr, {"r0", "r1", "r5"}},
      {[&] {
         // r4 returns to its old place ahead of r6, and r7 comes after r6 although it shares a
         // node with r0: the walk follows the order of adding, not the nodes. Being added between
         // frames, r7 updates in this frame already.
         r[4]->SetEnabled(true);
         r[5]->SetEnabled(false);
         other->SetActive(true);
         late_comer = node->AddComponent<Recorder>("r7");
       },
       nullptr, {"r0", "r1", "r4", "r6", "r7"}},
      {[&] { late_comer->SetEnabled(false); }, [&] { r[5]->SetEnabled(true); }, {"r0", "r1", "r4", "r5", "r6"}},
  };
  for (size_t f = 0; f < frames.size(); ++f) {
    if (frames[f].before) frames[f].before();
    // Assigned for each row, null included: an empty function clears the previous row's hook,
    // which would otherwise run again. In the last row r5, switched on from here, lies ahead in
    // the walk and so updates in the same frame.
    r[0]->on_update = frames[f].in_update;
    log_.clear();
    Step();
    const auto [updated, late] = UpdatedAndLate(log_);
    EXPECT_EQ(updated, frames[f].updated) << "frame " << f;
    EXPECT_EQ(late, frames[f].updated) << "frame " << f;
  }
}

TEST_F(WorldTest, DisabledComponentStartsOnlyOnceEnabled) {
  Node* node = Node::Create(world_, "a");
  auto* rec = node->AddComponent<Recorder>("r");
  rec->SetEnabled(false);
  Step();
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "r:start"), 0);
  rec->SetEnabled(true);
  Step();
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "r:start"), 1);
  // Start and the first update fall in the same frame, so one Step after enabling gives one
  // update.
  EXPECT_EQ(rec->updates, 1);
}

TEST_F(WorldTest, ComponentsThatCouldNotStartStartOnceTheirNodeOrTheyAreOn) {
  // Left waiting for many frames (off, under an inactive node, both), each starts in the first
  // frame after it can, exactly once, and updates from then on.
  Node* parent = Node::Create(world_, "p");
  parent->SetActive(false);
  auto* under = Node::Create(world_, "u", parent)->AddComponent<Recorder>("under");
  auto* off = Node::Create(world_, "o")->AddComponent<Recorder>("off");
  off->SetEnabled(false);
  auto* both = Node::Create(world_, "b", parent)->AddComponent<Recorder>("both");
  both->SetEnabled(false);
  // Several frames pass on purpose: a component that cannot start must stay waiting, not be
  // dropped after its first missed chance.
  for (int i = 0; i < 5; ++i) Step();
  for (const char* tag : {"under", "off", "both"})
    EXPECT_EQ(std::count(log_.begin(), log_.end(), std::string(tag) + ":start"), 0) << tag;
  parent->SetActive(true);
  off->SetEnabled(true);
  off->SetEnabled(false);  // off again before the frame: no start yet
  Step();
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "under:start"), 1);
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "off:start"), 0);
  // Its node is active by now, but its own switch is still off; both conditions must hold before
  // it starts.
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "both:start"), 0);
  both->SetEnabled(true);
  off->SetEnabled(true);
  Step();
  Step();
  for (const char* tag : {"under", "off", "both"})
    EXPECT_EQ(std::count(log_.begin(), log_.end(), std::string(tag) + ":start"), 1) << tag;
  // Three frames ran since the parent came on, so under has 3 updates. The other two were enabled
  // after the first of these frames and have 2.
  EXPECT_EQ(under->updates, 3);
  EXPECT_EQ(off->updates, 2);
  EXPECT_EQ(both->updates, 2);
}

TEST_F(WorldTest, HooksLeftToTheBaseAreSkippedAndOverridesAnywhereBelowRun) {
  // Only a late update; an update declared by a middle class; the base's hooks alone.
  struct LateOnly : Component {
    int late = 0;
    void OnLateUpdate() override { ++late; }
  };
  struct Middle : Component {
    int updates = 0;
    void OnUpdate() override { ++updates; }
  };
  // Has its update from Middle and its late update from itself, so a check of only the most
  // derived class would miss one of them.
  struct Leaf : Middle {
    int late = 0;
    void OnLateUpdate() override { ++late; }
  };
  struct Plain : Component {};
  Node* node = Node::Create(world_, "n");
  auto* late = node->AddComponent<LateOnly>();
  auto* leaf = node->AddComponent<Leaf>();
  node->AddComponent<Plain>();
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_EQ(late->late, 3);
  EXPECT_EQ(leaf->updates, 3);
  EXPECT_EQ(leaf->late, 3);
  // Off and on again: the skipped hooks stay skipped, the others resume.
  leaf->SetEnabled(false);
  late->SetEnabled(false);
  Step();
  leaf->SetEnabled(true);
  late->SetEnabled(true);
  Step();
  // Three frames, one missed while off, and one more after coming back: 3 + 0 + 1 = 4.
  EXPECT_EQ(late->late, 4);
  EXPECT_EQ(leaf->updates, 4);
  EXPECT_EQ(leaf->late, 4);
  // What is learnt of a type holds for its other instances (one made off, too), never for a
  // type derived from it that has the hook.
  struct Overrider : LateOnly {
    int updates = 0;
    void OnUpdate() override { ++updates; }
  };
  auto* second = node->AddComponent<LateOnly>();
  // Made and switched off before any frame, so it misses the next Step and counts only the two
  // after it, while over counts all three.
  second->SetEnabled(false);
  auto* over = node->AddComponent<Overrider>();
  Step();
  second->SetEnabled(true);
  for (int i = 0; i < 2; ++i) Step();
  EXPECT_EQ(second->late, 2);
  EXPECT_EQ(over->updates, 3);
  EXPECT_EQ(over->late, 3);
}

TEST_F(WorldTest, PathLookupSiblingOrderAndFindActive) {
  Node* root = Node::Create(world_, "root");
  Node* a = Node::Create(world_, "a", root);
  Node* b = Node::Create(world_, "b", a);
  Node* c = Node::Create(world_, "c", b);
  Node* second = Node::Create(world_, "second", root);
  EXPECT_EQ(root->Find("a/b/c"), c);
  EXPECT_EQ(root->Find("a/x"), nullptr);
  // An empty path names the node the search starts from; a path with a missing part gives null
  // rather than the deepest match.
  EXPECT_EQ(root->Find(""), root);
  // A bare name is found at any depth, here three levels below the root, while a name with slashes
  // is followed from a root node.
  EXPECT_EQ(Node::FindActive(world_, "c"), c);
  EXPECT_EQ(Node::FindActive(world_, "root/a/b"), b);
  // This hides c as well, although c's own flag is untouched: the search goes by activity in the
  // hierarchy.
  b->SetActive(false);
  EXPECT_EQ(Node::FindActive(world_, "c"), nullptr);
  EXPECT_EQ(a->SiblingIndex(), 0);
  a->SetAsLastSibling();
  EXPECT_EQ(a->SiblingIndex(), 1);
  EXPECT_EQ(root->Child(0), second);
  c->SetParent(root);
  EXPECT_EQ(c->Parent(), root);
  // second, a and c: moving c up takes it out of b and adds it to root's children.
  EXPECT_EQ(root->ChildCount(), 3u);
  ScopedLogCapture capture;
  root->SetParent(c);  // would make a cycle: refused
  EXPECT_EQ(root->Parent(), nullptr);
  EXPECT_TRUE(capture.Sink().Contains("own descendant"));
}

TEST_F(WorldTest, GetComponentByTypeNameAndInChildren) {
  Node* root = Node::Create(world_, "root");
  Node* child = Node::Create(world_, "child", root);
  auto* rec = child->AddComponent<Recorder>("r");
  EXPECT_EQ(child->GetComponent("Recorder"), rec);
  // GetComponent looks at the node alone; the InChildren forms go down the tree, and skip inactive
  // nodes unless passed true.
  EXPECT_EQ(root->GetComponent("Recorder"), nullptr);
  EXPECT_EQ(root->GetComponentInChildren<Recorder>(), rec);
  child->SetActive(false);
  EXPECT_EQ(root->GetComponentInChildren<Recorder>(), nullptr);
  EXPECT_EQ(root->GetComponentInChildren<Recorder>(true), rec);
  EXPECT_EQ(root->GetComponentsInChildren<Recorder>(true).size(), 1u);
}

TEST_F(WorldTest, PersistentNodesSurviveSceneUnload) {
  Node* keep = Node::Create(world_, "keep");
  keep->DontDestroyOnLoad();
  Node* drop = Node::Create(world_, "drop");
  Ref<Node> keep_ref(keep), drop_ref(drop);
  // Called outside a tick, so the unload is complete on return and the handles can be checked
  // without a Step. The argument names the scene that takes over.
  world_.UnloadActiveScene("Next");
  EXPECT_TRUE(keep_ref);
  EXPECT_TRUE(drop_ref == nullptr);
  EXPECT_EQ(world_.ActiveScene().Name(), "Next");
  EXPECT_EQ(Node::FindActive(world_, "keep"), keep);
}

TEST_F(WorldTest, UnloadRequestedInsideTickHappensAtFrameEnd) {
  Node* node = Node::Create(world_, "a");
  auto* rec = node->AddComponent<Recorder>("r");
  Ref<Node> ref(node);
  // The request comes from a component of the scene being unloaded. Carried out at once, it would
  // free rec while its own callback is still running.
  rec->on_update = [&] { world_.UnloadActiveScene(); };
  Step();
  EXPECT_TRUE(ref == nullptr);
}

TEST_F(WorldTest, PauseIsDeliveredToComponentsOnActiveNodes) {
  Node::Create(world_, "a")->AddComponent<Recorder>("r");
  Node::Create(world_, "b")->AddComponent<Recorder>("disabled")->SetEnabled(false);
  Node* hidden = Node::Create(world_, "hidden");
  hidden->AddComponent<Recorder>("hidden");
  hidden->SetActive(false);
  // Drops the entries from setting up. No Step follows, as the pause calls deliver their callbacks
  // directly.
  log_.clear();
  world_.SetPaused(true);
  world_.SetPaused(false);
  // A disabled component still hears of the pause as long as its node is active; only the one on
  // the inactive node is left out.
  EXPECT_EQ(log_, (std::vector<std::string>{"r:pause", "disabled:pause", "r:resume", "disabled:resume"}));
}

TEST_F(WorldTest, TimeFollowsTheClockAndTimeScale) {
  Step(0.5);
  EXPECT_DOUBLE_EQ(world_.Time().time, 0.5);
  EXPECT_DOUBLE_EQ(world_.Time().delta_time, 0.5);
  world_.SetTimeScale(2);
  // Game time grows by 0.25 * 2 to 1.0, while real time ignores the scale and reaches 0.5 + 0.25 =
  // 0.75.
  Step(0.25);
  EXPECT_DOUBLE_EQ(world_.Time().time, 1.0);
  EXPECT_DOUBLE_EQ(world_.Time().real_time_since_startup, 0.75);
  EXPECT_EQ(world_.Time().frame_count, 2);

  ScopedLogCapture capture;
  // A negative, NaN or infinite scale is refused with one log entry each and the scale in force
  // stays: the next 0.25 seconds again add 0.5.
  for (double bad : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()}) world_.SetTimeScale(bad);
  EXPECT_EQ(capture.Sink().Count("time scale"), 3u);
  Step(0.25);
  EXPECT_DOUBLE_EQ(world_.Time().time, 1.5);  // still at 2
}

// Frame tasks.

Task WaitThenNote(std::vector<std::string>& out, double seconds, std::string tag) {
  // The coroutine keeps out by reference across suspensions, so the vector must outlive the task.
  // The tag is taken by value and lives in the coroutine's own frame.
  out.push_back(tag + ":begin");
  co_await WaitSeconds{seconds};
  out.push_back(tag + ":after-wait");
  co_await NextFrame{};
  out.push_back(tag + ":next-frame");
}

TEST_F(WorldTest, TaskWaitsGameSecondsThenNextFrame) {
  auto* rec = Node::Create(world_, "a")->AddComponent<Recorder>("r");
  std::vector<std::string> out;
  // StartTask runs the body up to its first wait before it returns, so "begin" is noted without
  // any frame.
  rec->StartTask(WaitThenNote(out, 1.0, "t"));
  EXPECT_EQ(out, (std::vector<std::string>{"t:begin"}));
  Step(0.6);
  EXPECT_EQ(out.size(), 1u);
  Step(0.4);  // game time reaches 1.0
  EXPECT_EQ(out.back(), "t:after-wait");
  Step(0.01);
  EXPECT_EQ(out.back(), "t:next-frame");
  EXPECT_EQ(world_.RunningTaskCount(), 0u);
}

Task Child(std::vector<std::string>& out) {
  co_await WaitSeconds{0.5};
  out.push_back("child-done");
}

Task Parent(std::vector<std::string>& out, bool& flag) {
  // The condition is asked again in later frames and reads the caller's variable through the
  // reference, so the test releases the task just by setting it.
  co_await WaitUntil{[&] { return flag; }};
  out.push_back("flag");
  co_await Child(out);
  out.push_back("parent-done");
}

TEST_F(WorldTest, TaskAwaitsConditionAndNestedTask) {
  auto* rec = Node::Create(world_, "a")->AddComponent<Recorder>("r");
  std::vector<std::string> out;
  bool flag = false;
  rec->StartTask(Parent(out, flag));
  Step();
  EXPECT_TRUE(out.empty());
  flag = true;
  Step();
  EXPECT_EQ(out, (std::vector<std::string>{"flag"}));
  // The child began its wait in the tick that saw the flag, so this half second completes it. The
  // parent is not resumed in the tick its child ends; that takes one more Step.
  Step(0.5);
  EXPECT_EQ(out, (std::vector<std::string>{"flag", "child-done"}));
  Step();
  EXPECT_EQ(out.back(), "parent-done");
}

TEST_F(WorldTest, TasksStopWithTheirComponent) {
  auto* rec = Node::Create(world_, "a")->AddComponent<Recorder>("r");
  std::vector<std::string> out;
  bool flag = false;
  TaskHandle handle = rec->StartTask(Parent(out, flag));
  Object::Destroy(rec);
  Step();
  // Had the task survived its component, this would release it and the next Step would note
  // "flag"; the empty vector shows it was stopped.
  flag = true;
  Step();
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(handle.Done());
  EXPECT_EQ(world_.RunningTaskCount(), 0u);
}

Task Throws() {
  // Waits first so that the exception is raised inside a tick and not inside StartTask.
  co_await NextFrame{};
  throw std::runtime_error("boom");
}

TEST_F(WorldTest, TaskExceptionIsLoggedNotPropagated) {
  ScopedLogCapture capture;
  auto* rec = Node::Create(world_, "a")->AddComponent<Recorder>("r");
  rec->StartTask(Throws());
  Step();
  EXPECT_TRUE(capture.Sink().Contains("boom"));
  EXPECT_EQ(world_.RunningTaskCount(), 0u);
}

TEST_F(WorldTest, BeforeUiDrawRunsWhileOwnerLives) {
  Node* node = Node::Create(world_, "a");
  int calls = 0;
  world_.SubscribeBeforeUiDraw(Ref<Object>(node), [&] { ++calls; });
  Step();
  Object::Destroy(node);
  Step();  // still called in the frame of the destroy request
  Step();
  // One call in the plain frame and one in the frame that carries out the destroy; the third Step
  // finds the owner gone.
  EXPECT_EQ(calls, 2);
}

TEST_F(WorldTest, BeforeUiDrawUnsubscribeStopsCallsAtOnceEvenDuringTheEvent) {
  std::vector<std::string> calls;
  // Captured by reference and filled in below, before the first Step, because the first callback
  // needs an id that does not exist yet when it is made.
  uint64_t second = 0;
  uint64_t first = world_.SubscribeBeforeUiDraw([&] {
    calls.push_back("first");
    world_.UnsubscribeBeforeUiDraw(second);  // later in this very walk: not called any more
  });
  second = world_.SubscribeBeforeUiDraw([&] { calls.push_back("second"); });
  EXPECT_EQ(world_.BeforeUiDrawSubscriberCount(), 2u);
  Step();
  EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
  EXPECT_EQ(world_.BeforeUiDrawSubscriberCount(), 1u);
  world_.UnsubscribeBeforeUiDraw(first);
  world_.UnsubscribeBeforeUiDraw(12345);  // unknown: ignored
  Step();
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(world_.BeforeUiDrawSubscriberCount(), 0u);
}

// Hooks that change the scene under the engine's walks.

class Hooked : public Component {
 public:
  // Each gets the component itself, so a lambda without captures can still reach the node. An
  // empty one is skipped.
  std::function<void(Hooked&)> on_disable, on_destroy;

 protected:
  void OnDisable() override {
    if (on_disable) on_disable(*this);
  }
  void OnDestroy() override {
    if (on_destroy) on_destroy(*this);
  }
};

TEST_F(WorldTest, ReparentUnderInactiveParentWhileOnDisableAddsComponents) {
  Node* hidden = Node::Create(world_, "hidden");
  hidden->SetActive(false);
  Node* node = Node::Create(world_, "n");
  for (int i = 0; i < 3; ++i) {
    node->AddComponent<Hooked>()->on_disable = [](Hooked& self) {
      // Grows the node's component list while the engine is going through it to disable its
      // components.
      for (int k = 0; k < 8; ++k) self.GetNode()->AddComponent<Recorder>("added");
    };
  }
  node->SetParent(hidden);
  // Each of the three hooks runs once and adds eight recorders, giving 3 + 24 = 27. Recorders add
  // nothing when disabled, so it ends there.
  EXPECT_EQ(node->Components().size(), 3u + 3u * 8u);
  for (auto& c : node->Components()) EXPECT_FALSE(c->IsActiveAndEnabled());
}

TEST_F(WorldTest, DeactivationReachesEverySiblingWhenAHookMovesOneOut) {
  Node* parent = Node::Create(world_, "parent");
  Node* outside = Node::Create(world_, "outside");
  Node* a = Node::Create(world_, "a", parent);
  Node* b = Node::Create(world_, "b", parent);
  // Takes a out of the list of children being walked, so b moves from index 1 to 0. A walk that
  // simply counted on would pass it by and leave it enabled.
  a->AddComponent<Hooked>()->on_disable = [outside](Hooked& self) { self.GetNode()->SetParent(outside); };
  auto* rec = b->AddComponent<Recorder>("b");
  Step();
  parent->SetActive(false);
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "b:disable"), 1);
  int updates = rec->updates;
  Step();
  EXPECT_EQ(rec->updates, updates);
}

// Never ends by itself, so it goes away only when something stops it. Any count above zero means
// it was resumed, and the counter must outlive it.
Task NoteEveryFrame(int& resumes) {
  for (;;) {
    co_await NextFrame{};
    ++resumes;
  }
}

TEST_F(WorldTest, TaskStartedInOnDestroyStopsWithTheComponent) {
  auto* hooked = Node::Create(world_, "a")->AddComponent<Hooked>();
  int resumes = 0;
  // The component is already being torn down here, so stopping its tasks only before this callback
  // would let the new one run on.
  hooked->on_destroy = [&](Hooked& self) { self.StartTask(NoteEveryFrame(resumes)); };
  Object::Destroy(hooked);
  Step();
  Step();
  EXPECT_EQ(resumes, 0);
  EXPECT_EQ(world_.RunningTaskCount(), 0u);
}

TEST_F(WorldTest, ChildMadeInOnDestroyOfADyingNodeIsDestroyedToo) {
  Node* parent = Node::Create(world_, "parent");
  int resumes = 0;
  parent->AddComponent<Hooked>()->on_destroy = [&](Hooked& self) {
    // Hangs a new child on a node that is already being destroyed. The child must get its own
    // destroy, and its task must go too, even though neither existed when the destroy was asked
    // for.
    auto* late = Node::Create(world_, "late", self.GetNode())->AddComponent<Recorder>("late");
    late->StartTask(NoteEveryFrame(resumes));
  };
  Object::Destroy(parent);
  Step();
  EXPECT_NE(std::find(log_.begin(), log_.end(), "late:destroy"), log_.end());
  Step();
  EXPECT_EQ(resumes, 0);
  EXPECT_EQ(world_.RunningTaskCount(), 0u);
}

TEST_F(WorldTest, TasksStopWhenAnUnloadHookMovesARootAway) {
  // A root moved to the persistent scene during the unload walk shifts the roots after it; the
  // next one must still be torn down with its tasks, not freed with them running.
  Node* mover = Node::Create(world_, "mover");
  Node* skipped = Node::Create(world_, "skipped");
  mover->AddComponent<Hooked>()->on_destroy = [](Hooked& self) { self.GetNode()->DontDestroyOnLoad(); };
  int resumes = 0;
  skipped->AddComponent<Recorder>("s")->StartTask(NoteEveryFrame(resumes));
  world_.UnloadActiveScene();
  Step();
  Step();
  EXPECT_EQ(resumes, 0);
  EXPECT_EQ(world_.RunningTaskCount(), 0u);
}

TEST_F(WorldTest, UnloadReachesEveryRootWhenAHookMovesOneAway) {
  for (bool teardown : {false, true}) {
    SCOPED_TRACE(teardown ? "world teardown" : "scene unload");
    log_.clear();
    {
      // A world of its own, so the closing brace tears it down within the loop. In the teardown
      // pass that alone must reach all four roots, including "skipped", which follows the one that
      // moves.
      World world{WorldOptions{clock_}};
      for (const char* name : {"first", "mover", "skipped", "last"}) {
        Node* node = Node::Create(world, name);
        node->AddComponent<Recorder>(name);
        if (std::string(name) == "mover")
          node->AddComponent<Hooked>()->on_destroy = [](Hooked& self) { self.GetNode()->DontDestroyOnLoad(); };
      }
      if (!teardown) world.UnloadActiveScene();
    }
    for (const char* name : {"first", "mover", "skipped", "last"})
      EXPECT_NE(std::find(log_.begin(), log_.end(), std::string(name) + ":destroy"), log_.end()) << name;
  }
}

Task StopsATask(World& world, TaskHandle& victim) {
  // Contains no wait, so it finishes in one go, having stopped a task that may be the very one
  // awaiting it.
  world.StopTask(victim);
  co_return;
}

Task AwaitsAStopper(World& world, TaskHandle& victim, std::vector<std::string>& out, std::string tag) {
  out.push_back(tag + ":before");
  co_await StopsATask(world, victim);
  out.push_back(tag + ":after");
}

Task AwaitsTheChain(World& world, TaskHandle& self, std::vector<std::string>& out, bool nested) {
  co_await NextFrame{};  // `self` is set by then
  if (nested) {
    co_await AwaitsAStopper(world, self, out, "middle");
  } else {
    co_await StopsATask(world, self);
  }
  out.push_back("after");
}

Task StopsItselfThenAwaits(World& world, TaskHandle& self, std::vector<std::string>& out) {
  co_await NextFrame{};
  world.StopTask(self);
  out.push_back("stopped");  // runs on to its next suspension, and no further
  co_await WaitThenNote(out, 0, "child");
  out.push_back("after");
}

TEST_F(WorldTest, TaskStoppedFromInsideItselfStartsNoChildAndEnds) {
  std::vector<std::string> out;
  TaskHandle handle;
  // The body runs to its first wait before the assignment happens, so the handle is still unset at
  // that moment. The task holds it by reference and waits a frame before reading it.
  handle = world_.StartTask(StopsItselfThenAwaits(world_, handle, out));
  Step();
  Step();
  // The wait on the child is the next suspension after the stop, and the task ends there: the
  // child's "begin" is missing, so its body never ran.
  EXPECT_EQ(out, (std::vector<std::string>{"stopped"}));
  EXPECT_TRUE(handle.Done());
  EXPECT_EQ(world_.RunningTaskCount(), 0u);
}

TEST_F(WorldTest, TaskStoppedByTheChildItAwaitsDoesNotGoOn) {
  for (bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "stopped by a grandchild" : "stopped by its child");
    std::vector<std::string> out;
    TaskHandle handle;
    handle = world_.StartTask(AwaitsTheChain(world_, handle, out, nested));
    Step();
    Step();
    // The middle task notes "before" ahead of the stop. After it, neither the middle task nor the
    // outer one continues, so both "after" entries are missing.
    EXPECT_EQ(out, nested ? std::vector<std::string>{"middle:before"} : std::vector<std::string>{});
    EXPECT_TRUE(handle.Done());
    EXPECT_EQ(world_.RunningTaskCount(), 0u);
  }
}

TEST_F(WorldTest, HooksAddedFromInsideAHookRunAndLeaveTheRunningOneIntact) {
  // A hook whose first call makes a service that adds its own hooks (as WebClient does): the
  // running hook's captures must stay valid after the lists grow.
  std::vector<std::string> calls;
  std::vector<std::string>* out = &calls;
  World* world = &world_;
  for (FramePhase phase : {FramePhase::Input, FramePhase::Late}) {
    world_.AddPhaseHook(phase, [out, world] {
      // True for the first call of each of the two hooks, with 0 and then 1 entries, so both grow
      // the lists, including the one being run.
      if (out->size() < 2) {
        for (int i = 0; i < 16; ++i) world->AddPhaseHook(FramePhase::Late, [] {});
        for (int i = 0; i < 16; ++i) world->AddPhaseHook(FramePhase::Input, [] {});
      }
      // Reads the pointer from the closure after the lists have grown; if growing had moved or
      // freed the running closure, this would read dead memory.
      out->push_back("hook");
    });
  }
  Node* owner = Node::Create(world_, "owner");
  world_.SubscribeBeforeUiDraw(Ref<Object>(owner), [out, world, owner] {
    for (int i = 0; i < 16; ++i) world->SubscribeBeforeUiDraw(Ref<Object>(owner), [] {});
    out->push_back("draw");
  });
  Step();
  EXPECT_EQ(calls, (std::vector<std::string>{"hook", "hook", "draw"}));
}

// Services kept by a world: made on first use, one per type and world, replaceable, and gone
// with the world in reverse order of making; one that asks for another while going gets it.
template <int N>
struct NotedService {
  explicit NotedService(World& world) : world(world) {}
  ~NotedService() {
    if (journal) journal->push_back("gone " + std::to_string(N));
    // Asks for a service while the world is going down, to check that one can still be made, and
    // is then destroyed as well.
    if (N == 1) world.Service<NotedService<3>>();
  }
  World& world;
};

TEST(WorldServicesTest, OnePerTypeAndWorldReplacedAndGoneInReverseOrder) {
  std::vector<std::string> log;
  journal = &log;
  {
    World a{WorldOptions{std::make_shared<ManualClock>()}};
    EXPECT_EQ(a.FindService<NotedService<1>>(), nullptr);
    auto& first = a.Service<NotedService<1>>();
    EXPECT_EQ(&a.Service<NotedService<1>>(), &first);
    EXPECT_EQ(a.FindService<NotedService<1>>(), &first);
    {
      World b{WorldOptions{std::make_shared<ManualClock>()}};
      EXPECT_NE(&b.Service<NotedService<2>>(), a.FindService<NotedService<2>>());
      // FindService only looks: it makes nothing, and does not see the service of the other world.
      EXPECT_EQ(a.FindService<NotedService<2>>(), nullptr);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"gone 2"}));
    a.Service<NotedService<2>>();
    // The service made just above is destroyed by the replacement, which adds the second "gone 2";
    // later lookups return the new one.
    auto& replacement = a.SetService(std::make_unique<NotedService<2>>(a));
    EXPECT_EQ(&a.Service<NotedService<2>>(), &replacement);
    EXPECT_EQ(log, (std::vector<std::string>{"gone 2", "gone 2"}));
    log.clear();
  }
  // Reset only after the block, because the services write their notes while the world is
  // destroyed.
  journal = nullptr;
  // The replacement was made after service 1 and so goes first. The destructor of service 1 then
  // makes service 3, which goes last.
  EXPECT_EQ(log, (std::vector<std::string>{"gone 2", "gone 1", "gone 3"}));
}

TEST(WorldTeardownTest, PendingTasksDestroysAndHookWorkAreAllReleased) {
  std::vector<std::string> log;
  journal = &log;
  int resumes = 0;
  {
    World world{WorldOptions{std::make_shared<ManualClock>()}};
    Node* a = Node::Create(world, "a");
    Node* b = Node::Create(world, "b");
    b->DontDestroyOnLoad();
    auto* dying = a->AddComponent<Hooked>();
    dying->StartTask(NoteEveryFrame(resumes));
    world.StartTask(NoteEveryFrame(resumes));
    dying->on_destroy = [&](Hooked& self) {
      Object::Destroy(b);
      self.StartTask(NoteEveryFrame(resumes));
      Node::Create(world, "made-in-teardown")->AddComponent<Recorder>("late");
    };
    b->AddComponent<Recorder>("b");
    Object::Destroy(a);  // still pending when the world goes
  }
  journal = nullptr;
  // No tick ever runs in this world, so a count of zero shows that teardown drops its tasks
  // without resuming them.
  EXPECT_EQ(resumes, 0);
  EXPECT_NE(std::find(log.begin(), log.end(), "b:destroy"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "late:destroy"), log.end());
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(NodeByTypeName, AddComponentByRegisteredName) {
  auto clock = std::make_shared<ManualClock>();
  World world({clock});
  Node* node = Node::Create(world, "n");
  Component* text = node->AddComponent("Text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(node->GetComponent("Text"), text);
  // An unknown type name gives null instead of a component, so callers must check the result.
  EXPECT_EQ(node->AddComponent("NoSuchType"), nullptr);
}

}  // namespace
}  // namespace engine
