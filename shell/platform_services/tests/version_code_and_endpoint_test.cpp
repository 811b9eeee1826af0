/*
 * Checks two shell services against tables of inputs. VersionCode must turn dotted version text
 * into one number, log one error line for a bad field and go on with 0 in its place.
 * AccountEndpoint must accept a replacement login host when it is a loopback address and otherwise
 * keep the built-in one. The last test drives FromEnvironment through the process environment, so
 * it sets and clears variables that the whole process shares.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "conch/settings.h"
#include "engine/core/log.h"
#include "shell/platform_services/account_endpoint.h"
#include "shell/platform_services/version_code.h"

namespace shell {
namespace {

TEST(VersionCodeTest, FieldsWeighInSixAndThreeDecimalPlaces) {
  struct Case {
    const char* version;
    int64_t code;
    bool error_line;
  };
  const Case cases[] = {
      {"1.0.12", 1000012, false},      {"0.0.1", 1, false},
      {"1.2.3.4", 1002003, false},     {"1.0", 1000000, false},
      {"3000.0.0", 3000000000, false}, {"", 0, true},
      {"1", 1000000, false},           {"1.x.3", 1000003, true},
      {"1..3", 1000003, true},         {"-1.0.0", 0, true},
      {"1.0.12b", 1000000, true},      {"99999999999999999999.0.0", 0, true},
  };
  for (const auto& c : cases) {
    engine::ScopedLogCapture log;
    EXPECT_EQ(VersionCode(c.version), c.code) << c.version;
    // FieldValue logs once for each bad field, so a row with two bad fields would not fit the
    // yes-or-no error_line.
    EXPECT_EQ(log.Sink().Count("is not a decimal number"), c.error_line ? 1u : 0u) << c.version;
  }
}

TEST(AccountEndpointTest, OnlyLoopbackAddressesMayReplaceTheHost) {
  struct Case {
    const char* value;
    const char* url;  // null: refused
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/login.do"},
      {"https://127.0.0.1:8443/", "https://127.0.0.1:8443/login.do"},
      {"127.0.0.1:9000", "https://127.0.0.1:9000/login.do"},
      {"http://127.8.9.10:80", "http://127.8.9.10:80/login.do"},
      {"https://[::1]:9000", "https://[::1]:9000/login.do"},
      {"localhost:8443", "https://localhost:8443/login.do"},
      {"http://10.0.0.2:8080", nullptr},
      {"https://account.example.org", nullptr},
      {"http://127.0.0.1.evil.org:80", nullptr},
      {"http://127.0.0.1:80@evil.org", nullptr},
      {"http://127.0.0.1:80/other", nullptr},
      {"ftp://127.0.0.1:21", nullptr},
      {"http://127.0.0.1:99999", nullptr},
      {"http://[::2]:80", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto url = AccountEndpoint::LoopbackLoginUrl(c.value);
    // The message that reads *url is evaluated only when the check fails, and then url holds a
    // value.
    if (c.url)
      EXPECT_EQ(url.value_or("<refused>"), c.url) << c.value;
    else
      EXPECT_FALSE(url) << c.value << " -> " << *url;
  }
}

TEST(AccountEndpointTest, TheEnvironmentOverridesOnlyWithALoopbackAddress) {
  const std::string built_in = "https://" + std::string(conch::settings::account_host) + "/login.do";
  engine::ScopedLogCapture log;
  // The CA file stays set through both overrides, so the first half shows it dropped together with
  // the refused host.
  setenv("CONCH_ACCOUNT_CA_FILE", "/tmp/ca.pem", 1);

  setenv("CONCH_ACCOUNT_HOST", "https://account.example.org", 1);
  AccountEndpoint refused = AccountEndpoint::FromEnvironment();
  EXPECT_EQ(refused.login_url, built_in);
  EXPECT_EQ(refused.ca_file, "") << "a CA file counts only with a loopback override";
  EXPECT_TRUE(log.Sink().Contains("CONCH_ACCOUNT_HOST ignored"));

  setenv("CONCH_ACCOUNT_HOST", "http://127.0.0.1:8080", 1);
  AccountEndpoint local = AccountEndpoint::FromEnvironment();
  EXPECT_EQ(local.login_url, "http://127.0.0.1:8080/login.do");
  EXPECT_EQ(local.ca_file, "/tmp/ca.pem");

  unsetenv("CONCH_ACCOUNT_HOST");
  unsetenv("CONCH_ACCOUNT_CA_FILE");
  EXPECT_EQ(AccountEndpoint::FromEnvironment().login_url, built_in);
}

}  // namespace
}  // namespace shell
