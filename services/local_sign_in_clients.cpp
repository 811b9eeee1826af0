/*
 * Plays four sign-in providers locally, turning a scripted outcome text into the result handed to
 * the caller. The text is a keyword, an "error:" text or a JSON object with the player's details,
 * depending on the client, and Accepts decides which of them SetNext may queue. A sign-in call
 * takes its outcome at once, but reports it from work posted with Later, so the callback comes
 * when the queue runs it.
 */
#include "services/local_sign_in_clients.h"

#include <rapidjson/document.h>

#include <map>

namespace services {

namespace {

// A JSON object whose members are all texts, or nothing.
std::optional<std::map<std::string, std::string>> TextObject(const std::string& json) {
  rapidjson::Document doc;
  doc.Parse(json.c_str(), json.size());
  if (doc.HasParseError() || !doc.IsObject()) return std::nullopt;
  std::map<std::string, std::string> members;
  for (const auto& m : doc.GetObject()) {
    // One member that is not a text rejects the whole object, so {"id":1} gives nothing. An empty
    // object is accepted and gives an empty map.
    if (!m.value.IsString()) return std::nullopt;
    // The explicit length keeps a value whole even if it holds an escaped NUL. When a name is
    // repeated, the last value stays.
    members[m.name.GetString()] = std::string(m.value.GetString(), m.value.GetStringLength());
  }
  return members;
}

// An absent member reads as an empty text, so a caller that must tell the two apart has to use
// count on the map, as the Apple client does for names.
std::string Member(const std::map<std::string, std::string>& members, const char* name) {
  auto it = members.find(name);
  return it == members.end() ? std::string() : it->second;
}

// Searching backwards from position 0 can match only at the very start.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string Join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& p : parts) joined += (joined.empty() ? "" : ",") + p;
  return joined;
}

}  // namespace

LocalFacebookClient::LocalFacebookClient(std::shared_ptr<DispatchQueue> queue)
    : LocalStandIn(std::move(queue),
                   {{"init", "ok"},
                    {"login", "ok"},
                    {"profile", R"({"id":"10001","name":"Local Player","email":"player@example.org"})"}}) {}

// The order of the tests matters: "init" knows only its two words and is settled before the shared
// keywords are let in. What reaches the last line is the profile, which must be a JSON object of
// texts.
bool LocalFacebookClient::Accepts(const std::string& operation, const std::string& outcome) const {
  if (operation == "init") return outcome == "ok" || outcome == "fail";
  if (StartsWith(outcome, "error:") || outcome == "cancel" || outcome == "empty") return true;
  if (operation == "login") return outcome == "ok" || outcome == "notLoggedIn" || outcome == "noToken";
  return TextObject(outcome).has_value();
}

void LocalFacebookClient::Init(std::function<void(bool ok)> done) {
  Record("init");
  bool ok = TakeOutcome("init") == "ok";
  Later([this, ok, done = std::move(done)] {
    // Changes together with the callback, not at the call, and goes back to false when a later
    // Init fails.
    initialized_ = ok;
    if (done) done(ok);
  });
}

void LocalFacebookClient::ActivateApp() { Record("activateApp"); }

void LocalFacebookClient::SetAutoLogAppEventsEnabled(bool enabled) {
  Record(std::string("autoLogAppEvents:") + (enabled ? "true" : "false"));
}

void LocalFacebookClient::LogOut() {
  Record("logOut");
  // Takes effect at once, unlike a login, whose flags change only when the queue runs its work.
  logged_in_ = has_token_ = false;
}

void LocalFacebookClient::LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                                   std::function<void(const FacebookResult&)> done) {
  Record("logIn:" + Join(permissions));
  std::string outcome = TakeOutcome("login");
  Later([this, outcome, done = std::move(done)] {
    FacebookResult result;
    result.raw_result = R"({"granted_permissions":"public_profile,email"})";
    if (StartsWith(outcome, "error:")) {
      result.error = outcome.substr(6);
    } else if (outcome == "cancel") {
      result.cancelled = true;
    } else if (outcome == "empty") {
      result.raw_result.clear();
    } else {
      // Set before `done`, so the callback sees the new state. "ok" sets both flags, "noToken"
      // means logged in without a token, and "notLoggedIn" clears both. An error, a cancel or
      // "empty" leaves them as they were.
      logged_in_ = outcome != "notLoggedIn";
      has_token_ = outcome == "ok";
    }
    if (done) done(result);
  });
}

// The path and method are only recorded; whatever is asked for, the answer is the "profile"
// outcome. "empty" gives a result with neither an error nor any data.
void LocalFacebookClient::GraphRequest(const std::string& path, const std::string& method,
                                       std::function<void(const FacebookResult&)> done) {
  Record("graph:" + method + " " + path);
  std::string outcome = TakeOutcome("profile");
  Later([outcome, done = std::move(done)] {
    FacebookResult result;
    if (StartsWith(outcome, "error:")) {
      result.error = outcome.substr(6);
    } else if (outcome == "cancel") {
      result.cancelled = true;
    } else if (outcome != "empty") {
      result.raw_result = outcome;
      result.result_dictionary = TextObject(outcome).value_or(std::map<std::string, std::string>{});
    }
    if (done) done(result);
  });
}

LocalPlayGamesClient::LocalPlayGamesClient(std::shared_ptr<DispatchQueue> queue)
    : LocalStandIn(std::move(queue),
                   {{"authenticate", R"({"id":"g-1001","name":"Local Player","email":"player@example.org"})"}}) {}

bool LocalPlayGamesClient::Accepts(const std::string&, const std::string& outcome) const {
  return ParsePlayGamesStatus(outcome).has_value() || TextObject(outcome).has_value();
}

void LocalPlayGamesClient::Authenticate(bool silent,
                                        std::function<void(PlayGamesStatus, const PlayGamesPlayer&)> done) {
  Record(silent ? "authenticate:silent" : "authenticate:prompt");
  std::string outcome = TakeOutcome("authenticate");
  Later([outcome, done = std::move(done)] {
    PlayGamesPlayer player;
    // An outcome that is no status name must be the player's JSON, since Accepts let it in, and so
    // counts as Success. A bare status name is not JSON and leaves the player empty.
    PlayGamesStatus status = ParsePlayGamesStatus(outcome).value_or(PlayGamesStatus::Success);
    if (auto members = TextObject(outcome)) {
      player = {Member(*members, "id"), Member(*members, "name"), Member(*members, "email")};
    }
    if (done) done(status, player);
  });
}

void LocalPlayGamesClient::SignOut() { Record("signOut"); }

LocalAppleSignInClient::LocalAppleSignInClient(std::shared_ptr<DispatchQueue> queue)
    : LocalStandIn(std::move(queue),
                   {{"login", R"({"user":"001234.apple","givenName":"Local","familyName":"Player",)"
                              R"("email":"player@example.org"})"}}) {}

bool LocalAppleSignInClient::Accepts(const std::string&, const std::string& outcome) const {
  // The second colon is required because LoginWithAppleId splits there: "error:7:denied" becomes
  // the parts "7" and "denied".
  if (StartsWith(outcome, "error:")) return outcome.find(':', 6) != std::string::npos;
  return TextObject(outcome).has_value();
}

void LocalAppleSignInClient::LoginWithAppleId(
    bool request_full_name, bool request_email,
    std::function<void(const AppleCredential*, const AppleSignInError*)> done) {
  // With both flags set this records "login:fullName,email"; with neither, just "login:".
  Record(std::string("login:") + (request_full_name ? "fullName" : "") +
         (request_full_name && request_email ? "," : "") + (request_email ? "email" : ""));
  std::string outcome = TakeOutcome("login");
  Later([outcome, request_full_name, done = std::move(done)] {
    if (!done) return;
    if (StartsWith(outcome, "error:")) {
      size_t colon = outcome.find(':', 6);
      // The error, like the credential further down, lives only until this work returns, so `done`
      // must copy what it wants to keep. One of the two pointers is always null.
      AppleSignInError error{outcome.substr(6, colon - 6), outcome.substr(colon + 1)};
      return done(nullptr, &error);
    }
    auto members = TextObject(outcome).value_or(std::map<std::string, std::string>{});
    AppleCredential credential;
    credential.user_id = Member(members, "user");
    // The name is set only if it was asked for and the outcome has at least one half of it; a
    // missing half is then empty.
    if (request_full_name && (members.count("givenName") || members.count("familyName")))
      credential.full_name = PersonName{Member(members, "givenName"), Member(members, "familyName")};
    credential.email = Member(members, "email");
    done(&credential, nullptr);
  });
}

void LocalAppleSignInClient::SetCredentialsRevokedHandler(std::function<void(const std::string&)> handler) {
  revoked_ = std::move(handler);
}

void LocalAppleSignInClient::Revoke(const std::string& text) {
  // Calls the handler that is set when the work runs, not the one set at the time of the call.
  // Without a handler the text is dropped.
  Later([this, text] {
    if (revoked_) revoked_(text);
  });
}

LocalGameCenterClient::LocalGameCenterClient(std::shared_ptr<DispatchQueue> queue)
    : LocalStandIn(std::move(queue), {{"authenticate", "success"}}) {}

// The operation needs no test: "authenticate" is the only one with a default, and SetNext refuses
// the others before asking here.
bool LocalGameCenterClient::Accepts(const std::string&, const std::string& outcome) const {
  return outcome == "success" || outcome == "error";
}

void LocalGameCenterClient::AuthenticateLocalPlayer(std::function<void(bool success)> done) {
  Record("authenticate");
  bool success = TakeOutcome("authenticate") == "success";
  Later([success, done = std::move(done)] {
    if (done) done(success);
  });
}

}  // namespace services
