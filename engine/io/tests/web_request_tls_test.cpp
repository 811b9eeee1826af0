#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <thread>

#include "conch_testing/temp_dir.h"
#include "engine/core/clock.h"
#include "engine/core/world.h"
#include "engine/io/web_client.h"
#include "engine/io/web_request.h"

namespace engine {
namespace {

// A certificate and key for 127.0.0.1 made by the openssl tool; false when it could not.
bool MakeCertificate(const std::filesystem::path& cert, const std::filesystem::path& key) {
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
      key.string() + "' -out '" + cert.string() + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// An HTTPS server on loopback with a self-signed certificate made by the openssl tool: a client
// that verifies peers must refuse it.
TEST(WebRequestTls, SelfSignedServerIsRefused) {
  setenv("no_proxy", "127.0.0.1", 1);
  conch_testing::TempDir dir;
  const auto cert = dir / "cert.pem";
  const auto key = dir / "key.pem";
  ASSERT_TRUE(MakeCertificate(cert, key)) << "the openssl tool could not make a certificate";

  httplib::SSLServer server(cert.c_str(), key.c_str());
  ASSERT_TRUE(server.is_valid());
  server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("secret", "text/plain"); });
  int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread thread([&] { server.listen_after_bind(); });

  auto clock = std::make_shared<ManualClock>();
  World world(WorldOptions{clock, dir / "data", dir / "package"});
  auto request = WebRequest::Get("https://127.0.0.1:" + std::to_string(port) + "/");
  world.Service<WebClient>().Send(request);
  request->WaitUntilDone();

  EXPECT_TRUE(request->IsNetworkError());
  EXPECT_THAT(request->Error(), testing::HasSubstr("certificate"));
  EXPECT_EQ(request->Bytes().size(), 0u);

  server.stop();
  thread.join();
}

// The same kind of server is accepted by a request that trusts its certificate (SetCaFile), and a
// request trusting another certificate still refuses it: the peer stays verified.
TEST(WebRequestTls, TrustedCaFileAcceptsItsServerOnly) {
  setenv("no_proxy", "127.0.0.1", 1);
  conch_testing::TempDir dir;
  ASSERT_TRUE(MakeCertificate(dir / "cert.pem", dir / "key.pem"));
  ASSERT_TRUE(MakeCertificate(dir / "other.pem", dir / "other_key.pem"));
  httplib::SSLServer server((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
  ASSERT_TRUE(server.is_valid());
  server.Get("/",
             [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
  int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread thread([&] { server.listen_after_bind(); });

  {  // the world's client closes its kept-alive connection before the server stops
    auto clock = std::make_shared<ManualClock>();
    World world(WorldOptions{clock, dir / "data", dir / "package"});
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
    auto trusted = WebRequest::Get(url);
    EXPECT_TRUE(trusted->SetCaFile((dir / "cert.pem").string()));
    auto other = WebRequest::Get(url);
    EXPECT_TRUE(other->SetCaFile((dir / "other.pem").string()));
    world.Service<WebClient>().Send(trusted);
    world.Service<WebClient>().Send(other);
    EXPECT_FALSE(trusted->SetCaFile("")) << "configuration ends at Send";
    trusted->WaitUntilDone();
    other->WaitUntilDone();

    EXPECT_EQ(trusted->Result(), WebResult::Success) << trusted->Error();
    EXPECT_EQ(trusted->Bytes(), "hello");
    EXPECT_TRUE(other->IsNetworkError());
    EXPECT_EQ(other->Bytes().size(), 0u);
  }

  server.stop();
  thread.join();
}

}  // namespace
}  // namespace engine
