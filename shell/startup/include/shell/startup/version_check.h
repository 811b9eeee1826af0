#pragma once
// The update check of the start scene: decides whether content that earlier runs downloaded into
// the update directory may still be used, throws stale content away, waits for a network, and then
// starts the rest of the shell on its own node.
//
// When created (all in that frame): keeps its node across scene changes, builds the configuration
// verifier from `cfg_ras`, sets UpdatePath, DelUpdatePath and appVersioFileName, starts the app
// version rule and then either the content version rule (a downloaded version file that verifies)
// or the game start.
//
//   app version rule      discard unless "update/update_data" records the running app version
//                         (ends two frames after creation)
//   content version rule  discard when the packaged "version" is higher than "update/version"
//   game start            after the app version rule has ended, and once the device reaches a
//                         network ("waiting net..." every 0.2 s until then): adds VersionUI,
//                         DownloadResume and the script host to this node, then switches itself off
//
// A discard moves the update directory aside in one rename, to "update_del", or to
// "update_del_<n>" while earlier discard directories still exist, and deletes it on a background
// thread of its own. Every leftover discard directory is deleted in the background at the next
// start. A failing deletion is logged; it never ends the app or holds up the start.
//
// Frame loop only, but for the deletion threads, which touch nothing but the directory they
// delete.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/task.h"

namespace shell {

class VersionCheck : public engine::Component {
 public:
  std::string TypeName() const override { return "VersionCheck"; }

  // Persistent data directory + "/update"; set when the component is created.
  static std::string UpdatePath;
  // The public key (Base64 PUBLICKEYBLOB) that proves version files; the build's
  // config_public_key unless set before creation.
  static std::string cfg_ras;
  // The running app's version, as the app build reports it. Hosts set it before the start scene
  // is built.
  static std::string runningAppVersion;

  std::string DelUpdatePath;                  // persistent data directory + "/update_del"
  std::string appVersioFileName = "/update_data";  // below UpdatePath

  // The app version comparison: 0 when equal; non-zero when they differ or `oldVer` is absent
  // (1 when `newVer` is empty too, -1 otherwise).
  int32_t Compare(const std::string& newVer, const std::optional<std::string>& oldVer) const;

  // Deletes the discard directory with everything under it. Raises what FileUtil::DeleteDir raises.
  void DeleteUpdate();

  // Blocks until every background deletion started so far has ended (for hosts and tests).
  static void WaitForDeletions();

  // Whether the app version rule has ended; the game start waits for it.
  bool AppVersionRuleDone() const { return app_rule_done_; }

 protected:
  void OnCreate() override;

 private:
  engine::Task RemoveHotUpdateResWhenAppUpdate();
  engine::Task CompareVersion(std::string updateVerJson);
  engine::Task StartGame();
  // Moves the update directory aside and deletes it in the background; nothing when it is absent.
  void Discard();

  bool app_rule_done_ = false;
};

}  // namespace shell
