#include <benchmark/benchmark.h>
#include <zlib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <lauxlib.h>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/utf8.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "frame_server.h"
#include "lua/runtime.h"
#include "lua/value.h"
#include "shell/transport/gzip_util.h"
#include "shell/transport/network_manager.h"
#include "shell/transport/socket_request.h"
#include "reference_transport.h"

namespace {

using shell::testing::Bytes;

std::string Text(size_t size) {
  std::string s;
  for (int i = 0; s.size() < size; ++i) s += "{\"id\":" + std::to_string(i) + ",\"name\":\"城市\",\"gold\":12345},";
  s.resize(size);
  return s;
}

constexpr int kFramesPerRun = 1024;
constexpr size_t kRead = shell::SocketRequest::MAX_READ;

// 1,024 frames of 100-byte bodies, the text mostly ASCII with some CJK.
Bytes FrameStream(size_t bodySize, int frames) {
  Bytes stream;
  const std::string body = Text(bodySize);
  for (int i = 0; i < frames; ++i) {
    Bytes f = shell::testing::Frame(i, {0, 0, 0, 0}, body);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  return stream;
}

// Frames of 100-byte bodies fed in reads of 1024 bytes, as the socket delivers them, to the sink
// the manager uses (protocol, flags in place, body text).
void BM_CutFrames100(benchmark::State& state) {
  const Bytes stream = FrameStream(100, kFramesPerRun);
  int64_t frames = 0;
  shell::SocketRequest socket(shell::MessageSink([&](int32_t, const shell::MsgFlags& flags, std::string_view text) {
    benchmark::DoNotOptimize(text.data());
    benchmark::DoNotOptimize(flags.value[1]);
    ++frames;
  }));
  for (auto _ : state)
    for (size_t at = 0; at < stream.size(); at += kRead)
      socket.OnReceive(stream.data() + at, static_cast<int32_t>(std::min(kRead, stream.size() - at)));
  if (frames != state.iterations() * kFramesPerRun) state.SkipWithError("frames lost");
  state.SetItemsProcessed(frames);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_CutFrames100);

void CountMessage(void* ctx, int32_t, const uint8_t flags[4], const uint8_t* body, uint32_t) {
  benchmark::DoNotOptimize(body);
  benchmark::DoNotOptimize(flags[1]);
  ++*static_cast<int64_t*>(ctx);
}

// The same bytes in the same reads through a plain C cutter (no UTF-8 check, no inflating).
void BM_CutFrames100ReferenceC(benchmark::State& state) {
  const Bytes stream = FrameStream(100, kFramesPerRun);
  int64_t frames = 0;
  ref_cutter cutter;
  ref_cutter_init(&cutter);
  for (auto _ : state)
    for (size_t at = 0; at < stream.size(); at += kRead)
      ref_cutter_feed(&cutter, stream.data() + at, std::min(kRead, stream.size() - at), 16u << 20, CountMessage,
                      &frames);
  ref_cutter_free(&cutter);
  if (frames != state.iterations() * kFramesPerRun) state.SkipWithError("frames lost");
  state.SetItemsProcessed(frames);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_CutFrames100ReferenceC);

// The floor under BM_CutFrames100: the bodies' UTF-8 check alone, the same 1,024 bodies where
// they lie in the stream, nothing cut or delivered.
void BM_CheckBodies100(benchmark::State& state) {
  const Bytes stream = FrameStream(100, kFramesPerRun);
  constexpr size_t kFrame = shell::SocketRequest::SOCKET_RECEIVE_MIN_LEN + 100;
  int64_t valid = 0;
  for (auto _ : state)
    for (size_t at = 0; at + kFrame <= stream.size(); at += kFrame)
      valid += engine::IsValidUtf8({reinterpret_cast<const char*>(stream.data() + at + 12), 100});
  if (valid != state.iterations() * kFramesPerRun) state.SkipWithError("bodies refused");
  state.SetItemsProcessed(valid);
}
BENCHMARK(BM_CheckBodies100);

constexpr int kLoopbackFrames = 20000;

// 20,000 frames of 100-byte bodies written by this thread over loopback; timed until all of them
// wait in the manager's queue (read by its worker in 1024-byte reads). The queue is emptied
// outside the timing.
void BM_LoopbackIntoQueue(benchmark::State& state) {
  engine::ScopedLogCapture quiet;
  auto clock = std::make_shared<engine::ManualClock>();
  engine::World world(engine::WorldOptions{clock, "/tmp", "/tmp"});
  auto* nm = engine::Node::Create(world, "Network")->AddComponent<shell::NetworkManager>();
  shell::testing::FrameServer server;
  nm->Connect("127.0.0.1", server.Port(), nullptr);
  if (!server.Accept()) return state.SkipWithError("no connection");
  const Bytes frames = FrameStream(100, kLoopbackFrames);
  world.Tick();
  for (auto _ : state) {
    server.Write(frames);
    while (nm->PendingMessages() < static_cast<size_t>(kLoopbackFrames)) std::this_thread::yield();
    state.PauseTiming();
    nm->SetMessageFunc([](int32_t, const shell::MsgFlags&, const std::string&) {});
    nm->Update();
    nm->SetMessageFunc(nullptr);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLoopbackFrames);
}
BENCHMARK(BM_LoopbackIntoQueue)->UseRealTime();

// The same frames read by a plain C reader thread in blocking 1024-byte reads, cut with the C
// cutter and queued with a malloc'd copy of each body under a mutex per message.
void BM_LoopbackIntoQueueReferenceC(benchmark::State& state) {
  shell::testing::FrameServer server;
  asio::io_context io;
  asio::ip::tcp::socket client(io);
  client.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(server.Port())));
  client.set_option(asio::ip::tcp::no_delay(true));
  if (!server.Accept()) return state.SkipWithError("no connection");
  ref_queue queue;
  ref_queue_init(&queue);
  std::thread reader([&] { ref_read_loop(client.native_handle(), kRead, &queue); });
  const Bytes frames = FrameStream(100, kLoopbackFrames);
  for (auto _ : state) {
    server.Write(frames);
    while (ref_queue_count(&queue) < static_cast<size_t>(kLoopbackFrames)) std::this_thread::yield();
    state.PauseTiming();
    ref_queue_clear(&queue);
    state.ResumeTiming();
  }
  server.CloseConnection();
  reader.join();
  ref_queue_free(&queue);
  state.SetItemsProcessed(state.iterations() * kLoopbackFrames);
}
BENCHMARK(BM_LoopbackIntoQueueReferenceC)->UseRealTime();

// ~200-byte bodies, one after another through the socket's reused inflate stream.
void BM_InflateSmallBodies(benchmark::State& state) {
  const std::string text = Text(200);
  const Bytes packed = shell::GZipUtil::CompressString(text);
  shell::GZipInflater inflater;
  for (auto _ : state) {
    auto out = inflater.Inflate(packed, 16 << 20);
    if (out.size() != text.size()) return state.SkipWithError("wrong size");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InflateSmallBodies);

// The same bodies with a new zlib stream for each (init, inflate into a buffer, end).
void BM_InflateSmallBodiesReferenceNewStream(benchmark::State& state) {
  const std::string text = Text(200);
  const Bytes packed = shell::GZipUtil::CompressString(text);
  Bytes out(text.size() * 4);
  for (auto _ : state) {
    if (ref_inflate_new_stream(packed.data(), packed.size(), out.data(), out.size()) !=
        static_cast<long>(text.size()))
      return state.SkipWithError("wrong size");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InflateSmallBodiesReferenceNewStream);

void BM_InflateGZipUtil(benchmark::State& state) {
  const std::string text = Text(static_cast<size_t>(state.range(0)));
  const Bytes packed = shell::GZipUtil::CompressString(text);
  for (auto _ : state) benchmark::DoNotOptimize(shell::GZipUtil::DecompressString(packed));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_InflateGZipUtil)->Arg(1 << 10)->Arg(16 << 10)->Arg(256 << 10);

// The same streams through zlib's one-shot uncompress into a buffer of the known size.
void BM_InflatePlainZlib(benchmark::State& state) {
  const std::string text = Text(static_cast<size_t>(state.range(0)));
  const Bytes packed = shell::GZipUtil::CompressString(text);
  Bytes out(text.size());
  for (auto _ : state) {
    uLongf size = out.size();
    uncompress(out.data(), &size, packed.data(), packed.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_InflatePlainZlib)->Arg(1 << 10)->Arg(16 << 10)->Arg(256 << 10);

constexpr const char* kReceiveScript = "count = 0 function receive(proto, flag, body) count = count + #body + flag[4] end";

// Queued messages (60-byte bodies) handed to a Lua receive callback by one Update. The queue is
// filled over a loopback connection outside the timing.
void BM_MessagesIntoLuaCallback(benchmark::State& state) {
  engine::ScopedLogCapture quiet;
  const int batch = static_cast<int>(state.range(0));
  auto clock = std::make_shared<engine::ManualClock>();
  engine::World world(engine::WorldOptions{clock, "/tmp", "/tmp"});
  auto* nm = engine::Node::Create(world, "Network")->AddComponent<shell::NetworkManager>();
  luab::Runtime runtime;
  luab::Push(runtime.State(), nm);
  lua_setglobal(runtime.State(), "nm");
  if (!runtime.DoString(std::string(kReceiveScript) + " nm:setReceiveFunc(receive)"))
    return state.SkipWithError("script failed");
  shell::testing::FrameServer server;
  nm->Connect("127.0.0.1", server.Port(), nullptr);
  if (!server.Accept()) return state.SkipWithError("no connection");
  const Bytes frames = FrameStream(60, batch);
  world.Tick();
  for (auto _ : state) {
    state.PauseTiming();
    server.Write(frames);
    while (nm->PendingMessages() < static_cast<size_t>(batch)) std::this_thread::yield();
    state.ResumeTiming();
    nm->Update();
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_MessagesIntoLuaCallback)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000);

// The same messages from a C array into the same Lua function: lua_pcall per message with the
// bare C API (no message handler), in the same kind of runtime.
void BM_MessagesIntoLuaCallbackReferenceC(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  luab::Runtime runtime;
  lua_State* L = runtime.State();
  if (!runtime.DoString(kReceiveScript)) return state.SkipWithError("script failed");
  lua_getglobal(L, "receive");
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  std::string body = Text(60);
  std::vector<ref_msg> msgs(static_cast<size_t>(batch));
  for (int i = 0; i < batch; ++i)
    msgs[static_cast<size_t>(i)] = ref_msg{i, {0, 0, 0, 0}, reinterpret_cast<uint8_t*>(body.data()),
                                           static_cast<uint32_t>(body.size())};
  for (auto _ : state)
    if (ref_lua_deliver(L, ref, msgs.data(), msgs.size()) != 0) return state.SkipWithError("raised");
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_MessagesIntoLuaCallbackReferenceC)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000);

// One frame out and its echo back, waited for, over loopback.
void BM_LoopbackRoundTrip(benchmark::State& state) {
  engine::ScopedLogCapture quiet;
  std::mutex mutex;
  std::condition_variable back;
  int64_t received = 0;
  shell::SocketRequest socket([&](int32_t, const std::vector<int32_t>&, const std::string&) {
    std::lock_guard lock(mutex);
    ++received;
    back.notify_one();
  });
  shell::testing::FrameServer server;
  shell::testing::Recorder events;
  socket.Connect("127.0.0.1", server.Port(), events.EventSink());
  server.Accept();
  events.WaitEvents(1);
  std::thread echo([&] {
    std::array<uint8_t, 4096> buf;
    asio::error_code ec;
    for (;;) {
      size_t n = server.Socket().read_some(asio::buffer(buf), ec);
      if (ec) return;
      asio::write(server.Socket(), asio::buffer(buf.data(), n), ec);
      if (ec) return;
    }
  });
  const std::string body = Text(100);
  int64_t sent = 0;
  for (auto _ : state) {
    socket.send(1, {0, 0, 0, 0}, body);
    ++sent;
    std::unique_lock lock(mutex);
    back.wait(lock, [&] { return received == sent; });
  }
  state.SetItemsProcessed(sent);
  socket.Close();  // the echo thread sees the end and returns
  echo.join();
}
BENCHMARK(BM_LoopbackRoundTrip)->UseRealTime();

}  // namespace
