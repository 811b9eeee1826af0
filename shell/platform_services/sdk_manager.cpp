// The account service client and the device and store queries of SdkManager.
#include "shell/platform_services/sdk_manager.h"

#include <cctype>
#include <chrono>
#include <limits>

#include "conch/settings.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "engine/io/web_client.h"
#include "services/local_services.h"
#include "shell/platform_services/version_code.h"
#include "shell/startup/file_util.h"
#include "shell/startup/version_check.h"

namespace shell {

const std::string SdkManager::LOGIN_URL = "https://" + std::string(conch::settings::account_host) + "/login.do";
const std::string SdkManager::AF_DEV_KEY{conch::settings::apps_flyer_dev_key};
const std::string SdkManager::APPLE_ID{conch::settings::apple_app_id};

services::ServiceClients& SdkManager::Clients() { return GetWorld().Service<services::ServiceClients>(); }

void SdkManager::OnCreate() {
  GetWorld().Service<services::Dispatcher>();
  // Must come before the device id is read through it, and getSystemVersion dereferences it
  // without a check.
  m_interfaceSdkUtils = std::make_unique<SdkAndroidUtils>(GetWorld());
  m_currRetryCount = 0;
  m_strDeviceId = m_interfaceSdkUtils->getDeviceid();
  m_strVersionCode = std::to_string(VersionCode(VersionCheck::runningAppVersion));
  // The environment is read once here, so later changes to it do not affect this component.
  m_endpoint = AccountEndpoint::FromEnvironment();
}

void SdkManager::OnStart() {
  initCheckFirebase();
  initFacebook();
  initApple();
}

void SdkManager::OnAppPause(bool paused) {
  if (!paused) initFacebook();
}

void SdkManager::OnDestroy() {
  // What is in flight would answer nobody; stop it rather than leave the transfer running.
  for (auto& request : m_inFlight) request->Abort();
  m_inFlight.clear();
}

// Only stores the values; createHttp reads them for each request, so call this before Login. A
// retry also picks up values set in the meantime.
void SdkManager::Init(const std::string& strServerCode, const std::string& strHotVer) {
  m_strServerCode = strServerCode;
  m_strHotVersion = strHotVer;
}

// There is one callback slot: a second Login replaces the first callback, and replies to both
// requests then go to the newer one. The retry count is not reset here.
void SdkManager::Login(TextCallback actionFunc) {
  m_actionForJsonData = std::move(actionFunc);
  createHttp();
}

void SdkManager::popupNetworkDisconnect(const std::string& state) {
  engine::Log::Info("popupNetworkDisconnect");
  if (m_actonForNetworkDisconnect) m_actonForNetworkDisconnect(state);
}

void SdkManager::popupWindow(const std::string& str) {
  engine::Log::Info("popupWindow");
  if (m_actonForPopupWindow) m_actonForPopupWindow(str);
}

// Builds and signs a fresh form for every attempt, retries included, so each carries its own time.
// The token is the lower-case MD5 of device id, time and salt, joined in that order. The time
// field must be the very text that was hashed, which is why both use time_text.
void SdkManager::createHttp() {
  // Whole seconds of the wall clock: a fraction is cut off, never rounded up.
  const auto since_epoch = GetWorld().GetClock().WallNow().time_since_epoch();
  const int64_t time = std::chrono::floor<std::chrono::seconds>(since_epoch).count();
  const std::string time_text = std::to_string(time);
  std::string token = omvek::FileUtil::GetStringMd5(m_strDeviceId + time_text + std::string(conch::settings::account_salt));
  // The cast to unsigned char matters because tolower is undefined for negative values other than
  // EOF.
  for (char& c : token) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  engine::WebForm form;
  form.AddField("device_id", m_strDeviceId);
  form.AddField("client", m_strVersionCode);
  form.AddField("time", time_text);
  form.AddField("sid", "");
  form.AddField("code", m_strServerCode);
  form.AddField("token", token);
  form.AddField("hotVersion", m_strHotVersion);
  StartTask(sendReq(m_endpoint.login_url, std::move(form)));
}

// One login exchange from sending to verdict. The parameters are taken by value because the
// coroutine outlives createHttp's locals. Every failure leaves through startReconnect, and only a
// 200 with a JSON object reaches the end.
engine::Task SdkManager::sendReq(std::string strUrl, engine::WebForm formData) {
  auto request = engine::WebRequest::Post(std::move(strUrl), formData);
  request->SetTimeout(TIME_OUT);
  request->SetBodyLimit(kMaxReplyBytes);
  if (!m_endpoint.ca_file.empty()) request->SetCaFile(m_endpoint.ca_file);
  GetWorld().Service<engine::WebClient>().Send(request);
  // Listed while in flight so that OnDestroy can abort it; the entry is removed as soon as the
  // wait ends.
  m_inFlight.push_back(request);
  co_await request;
  std::erase(m_inFlight, request);

  if (request->Result() != engine::WebResult::Success) {
    engine::Log::Info("getError:" + request->Error());
    request->Abort();
    co_return startReconnect();
  }
  if (request->ResponseCode() != 200) co_return startReconnect();
  std::string body(request->Bytes());
  auto info = PlayerInfo::FromJson(body);
  if (!info) {
    // Counted as a failure: with a reset here, a service answering garbage would be asked for ever.
    engine::Log::Info("getError:the login reply is not a JSON object");
    co_return startReconnect();
  }
  // Count, player record and attribution are settled before the callback runs, so a callback that
  // calls Login again starts with a count of 0.
  m_currRetryCount = 0;
  m_playerInfo = std::move(*info);
  initAppsflyer();
  if (m_actionForJsonData) m_actionForJsonData(body);
}

void SdkManager::startReconnect() {
  // Stops at the int16_t maximum, since a wrap to a negative count would pass the test below and
  // start the retries over.
  if (m_currRetryCount < std::numeric_limits<int16_t>::max()) ++m_currRetryCount;
  // Starting from 0, failures one to five set the count to 1 to 5 and each schedules a retry; the
  // sixth sets it to 6 and reports the error. So one Login sends at most six requests, and after
  // that a further failed Login reports at once, until a reply is accepted.
  if (m_currRetryCount <= MAX_RETRY_COUNT) {
    StartTask(retryReconnect());
    return;
  }
  if (m_actionForJsonData) m_actionForJsonData("sdkConnectError");
}

engine::Task SdkManager::retryReconnect() {
  engine::Log::Info("retryReconnect\uFF1A" + std::to_string(m_currRetryCount));
  // Real time: a game paused at time scale 0 still retries.
  co_await engine::WaitRealSeconds{RETRY_SLEEP_TIME};
  createHttp();
}

void SdkManager::openEvaluation() {
  engine::Log::Info("OpenEvaluation");
  StartTask(reviewTask());
}

// Runs the store review in two steps, asking for a ReviewInfo and then launching the flow with it.
// An error code other than 0 in either step is logged and ends the task. The outcome goes only to
// the log; scripts are not told.
engine::Task SdkManager::reviewTask() {
  // Shared with the client's callbacks, which may come after this task is gone.
  struct Step {
    bool done = false;
    int error = 0;
    services::ReviewInfo info;
    bool is_done = false;
    bool is_successful = false;
  };
  auto request = std::make_shared<Step>();
  services::ReviewClient* review = Clients().review;
  review->RequestReviewFlow([request](int error, const services::ReviewInfo& info) {
    request->error = error;
    request->info = info;
    // Set last, after the fields the waiting task reads once it sees this flag.
    request->done = true;
  });
  // Named awaiters: a temporary awaiter holding a closure is destroyed twice by this compiler.
  engine::WaitUntil requested{[request] { return request->done; }};
  co_await requested;
  if (request->error != 0) {
    engine::Log::Info("requestFlowOperation:" + std::to_string(request->error));
    co_return;
  }
  // A new Step is needed because the first one's done flag is already true and would end the
  // second wait immediately.
  auto launch = std::make_shared<Step>();
  review->LaunchReviewFlow(request->info, [launch](int error, bool is_done, bool is_successful) {
    launch->error = error;
    launch->is_done = is_done;
    launch->is_successful = is_successful;
    launch->done = true;
  });
  engine::WaitUntil launched{[launch] { return launch->done; }};
  co_await launched;
  if (launch->error != 0) {
    engine::Log::Info("launchFlowOperation:" + std::to_string(launch->error));
    co_return;
  }
  engine::Log::Info("open review over !");
  engine::Log::Info(launch->is_done ? "True" : "False");
  engine::Log::Info(launch->is_successful ? "True" : "False");
  engine::Log::Info("######");
}

}  // namespace shell
