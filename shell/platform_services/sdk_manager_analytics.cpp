// Analytics, attribution and push of SdkManager.
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/world.h"
#include "services/dispatcher.h"
#include "services/local_services.h"
#include "shell/platform_services/apps_flyer_tracker_callbacks.h"
#include "shell/platform_services/sdk_manager.h"

namespace shell {

namespace {

// Enough to tell two accounts apart on the log, not enough to name one.
std::string Masked(const std::optional<std::string>& id) {
  // An absent id, or one shorter than six characters, prints as bare asterisks, because its last
  // two characters would give away too much of it. "abcdef" is just long enough and prints as
  // "***ef".
  if (!id || id->size() < 6) return "***";
  return "***" + id->substr(id->size() - 2);
}

}  // namespace

void SdkManager::initCheckFirebase() {
  // With no store package found the dependency check is never started, so m_bFirbaseInited is not
  // set through this path and sendFireBaseEvent goes on dropping its events.
  if (!SdkUtil::isHaveGooglePlay(GetWorld())) return;
  // The check completes on a worker thread; only the frame loop touches this component.
  auto queue = GetWorld().Service<services::Dispatcher>().Queue();
  // The outer callback captures only the queue and the guarded function, so the worker thread
  // merely posts; onFirebaseChecked runs when the queue is worked off.
  Clients().firebase->CheckAndFixDependencies(
      [queue, checked = Guard([](SdkManager& self, services::FirebaseDependencyStatus status) {
         self.onFirebaseChecked(status);
       })](services::FirebaseDependencyStatus status) { queue->Post([checked, status] { checked(status); }); });
}

void SdkManager::onFirebaseChecked(services::FirebaseDependencyStatus status) {
  if (status != services::FirebaseDependencyStatus::Available) {
    engine::Log::Error(std::string("Could not resolve all Firebase dependencies: ") +
                       services::FirebaseDependencyStatusName(status));
    return;
  }
  engine::Log::Info("set token");
  auto queue = GetWorld().Service<services::Dispatcher>().Queue();
  Clients().firebase->SubscribeTokenReceived(
      [queue, received = Guard([](SdkManager& self, const std::string& token) { self.OnTokenReceived(token); })](
          const std::string& token) { queue->Post([received, token] { received(token); }); });
  // Set only after an Available status. This is the flag that lets sendFireBaseEvent through.
  m_bFirbaseInited = true;
}

// Stores the token before calling out, so an initToken that comes later can still deliver it. A
// renewed token overwrites the old one and calls the same callback again.
void SdkManager::OnTokenReceived(const std::string& token) {
  m_strToken = token;
  if (m_actionForPutToken) m_actionForPutToken(m_strToken);
}

// Token and callback may arrive in either order: whichever comes second triggers the call. Passing
// an empty function removes the current listener.
void SdkManager::initToken(TextCallback actionFunc) {
  m_actionForPutToken = std::move(actionFunc);
  if (!m_strToken.empty() && m_actionForPutToken) m_actionForPutToken(m_strToken);
}

// Events sent before the dependency check has succeeded are dropped, not queued for later.
void SdkManager::sendFireBaseEvent(const std::string& strEventName) {
  if (!m_bFirbaseInited) return;
  std::string error = Clients().firebase->LogEvent(strEventName);
  if (!error.empty()) engine::Log::Info("Firebase error " + error);
}

void SdkManager::sendFBEvent(const std::string& strEventName) {
  if (!Clients().facebook->IsInitialized()) return;
  engine::Log::Info("FB strEventName " + strEventName);
  sendFireBaseEvent(strEventName);
}

void SdkManager::sendEvent(const std::string& strEventName) {
  // Events before the first initAppsflyer are dropped, too.
  if (!m_bAppsFlyerInited) return;
  Clients().apps_flyer->SendEvent(strEventName, {});
}

void SdkManager::initAppsflyer() {
  engine::Node* node = GetNode();
  // One receiver for the run: one attached per login would deliver each report once per login.
  if (node && !m_afReceiver) {
    m_afReceiver = node->AddComponent<AppsFlyerTrackerCallbacks>();
    m_afReceiver->setCallback(Guard([](SdkManager& self, std::string text) { self.setAFTrackerData(text); }));
  }
  // The service reports by method name to the node; its receivers answer.
  Clients().apps_flyer->Init(AF_DEV_KEY, APPLE_ID,
                             [node_ref = engine::Ref<engine::Node>(node)](const std::string& method,
                                                                          const std::string& text) {
                               // The node is looked up anew for each report, since the service can
                               // outlive it; a report with no node left to receive it is dropped.
                               engine::Node* target = node_ref.Get();
                               if (!target) return;
                               for (auto* receiver : target->GetComponents<AppsFlyerTrackerCallbacks>())
                                 receiver->onReport(method, text);
                             });
  const std::string uid = m_playerInfo.uid.value_or("");
  engine::Log::Info("AF-setCustomerUserID:" + Masked(m_playerInfo.uid));
  // The customer id has to be set before Start, so that what the service sends from its start on
  // already carries it. A missing uid goes out as an empty string.
  Clients().apps_flyer->SetCustomerUserId(uid);
  Clients().apps_flyer->Start();
  m_bAppsFlyerInited = true;
}

void SdkManager::setAFTrackerData(const std::string& strConversionData) {
  m_strConversionData = strConversionData;
  doActionForAFTracker();
}

void SdkManager::doActionForAFTracker() {
  // Called from both sides, by a new report and by a new callback, and does nothing until both
  // exist. Neither is cleared afterwards, so registering another callback replays the last report
  // to it.
  if (!m_strConversionData.empty() && m_actionForAFTracker) m_actionForAFTracker(m_strConversionData);
}

void SdkManager::putAFConversionData(TextCallback func) {
  m_actionForAFTracker = std::move(func);
  doActionForAFTracker();
}

}  // namespace shell
