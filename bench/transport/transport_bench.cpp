#include <benchmark/benchmark.h>
#include <zlib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "frame_server.h"
#include "lua/runtime.h"
#include "lua/value.h"
#include "shell/transport/gzip_util.h"
#include "shell/transport/network_manager.h"
#include "shell/transport/socket_request.h"

namespace {

using shell::testing::Bytes;

std::string Text(size_t size) {
  std::string s;
  for (int i = 0; s.size() < size; ++i) s += "{\"id\":" + std::to_string(i) + ",\"name\":\"城市\",\"gold\":12345},";
  s.resize(size);
  return s;
}

// Frames of 100-byte bodies fed in reads of 1024 bytes, as the socket delivers them.
void BM_CutFrames100(benchmark::State& state) {
  Bytes stream;
  const std::string body = Text(100);
  for (int i = 0; i < 1024; ++i) {
    Bytes f = shell::testing::Frame(i, {0, 0, 0, 0}, body);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  int64_t frames = 0;
  shell::SocketRequest socket([&](int32_t, const std::vector<int32_t>&, const std::string& text) {
    benchmark::DoNotOptimize(text.data());
    ++frames;
  });
  for (auto _ : state)
    for (size_t at = 0; at < stream.size(); at += shell::SocketRequest::MAX_READ)
      socket.OnReceive(stream.data() + at,
                       static_cast<int32_t>(std::min<size_t>(shell::SocketRequest::MAX_READ, stream.size() - at)));
  state.SetItemsProcessed(frames);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_CutFrames100);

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

// Queued messages handed to a Lua receive callback by the per-frame work. The queue is filled
// over a loopback connection outside the timing.
void BM_MessagesIntoLuaCallback(benchmark::State& state) {
  engine::ScopedLogCapture quiet;
  const int batch = static_cast<int>(state.range(0));
  auto clock = std::make_shared<engine::ManualClock>();
  engine::World world(engine::WorldOptions{clock, "/tmp", "/tmp"});
  auto* nm = engine::Node::Create(world, "Network")->AddComponent<shell::NetworkManager>();
  luab::Runtime runtime;
  luab::Push(runtime.State(), nm);
  lua_setglobal(runtime.State(), "nm");
  if (!runtime.DoString("count = 0 nm:setReceiveFunc(function(proto, flag, body) count = count + #body end)")) {
    state.SkipWithError("script failed");
    return;
  }
  shell::testing::FrameServer server;
  nm->Connect("127.0.0.1", server.Port(), nullptr);
  server.Accept();
  Bytes frames;
  for (int i = 0; i < batch; ++i) {
    Bytes f = shell::testing::Frame(i, {0, 0, 0, 0}, Text(60));
    frames.insert(frames.end(), f.begin(), f.end());
  }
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
BENCHMARK(BM_MessagesIntoLuaCallback)->Arg(1000);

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
