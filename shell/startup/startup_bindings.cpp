// The Lua surface of this subsystem: shell.Ver, shell.AppVersion, shell.omvek.FileUtil (also as
// shell.FileUtil), shell.DownloadResume, shell.VersionCheck, shell.VersionUI, and the elapsed time
// of an engine.WebRequest that a download progress callback reads.

#include <memory>
#include <optional>
#include <string>

#include "engine/core/node.h"
#include "engine/io/web_request.h"
#include "engine/ui/slider.h"
#include "lua/classes.h"
#include "shell/startup/download_resume.h"
#include "shell/startup/file_util.h"
#include "shell/startup/ver.h"
#include "shell/startup/version_check.h"
#include "shell/startup/version_ui.h"

namespace shell {

// Has external linkage, unlike the helpers in the unnamed namespace, so code outside can declare
// it and pass in its binder.
void BindStartup(luab::Binder& b);

namespace {

using omvek::Bytes;
using omvek::FileUtil;

// Fills one table with the file helpers under the name `path`. It takes the name as a parameter
// because BindStartup calls it twice, so a function added here shows up under both names.
void BindFileUtil(luab::Binder& b, std::string_view path) {
  // The optional hasher of MD5File and MD5 is not offered to scripts: the lambdas take one
  // argument, so each call runs with the default nullptr. WriteFile reports failure only through
  // its returned bool, so a script that ignores the result misses a failed write.
  b.Static(path)
      .StaticProperty("XXTEA_KEY", [] { return FileUtil::XXTEA_KEY; })
      .Static("DeleteDir", [](std::string str) { FileUtil::DeleteDir(str); })
      .Static("CreateDir", [](std::string str, bool clean) { FileUtil::CreateDir(str, clean); })
      .Static("CopyDir", [](std::string from, std::string to) { FileUtil::CopyDir(from, to); })
      .Static("MD5File", [](std::string fileName) { return FileUtil::MD5File(fileName); })
      .Static("MD5", [](Bytes bytes) { return FileUtil::MD5(bytes); })
      .Static("GetStringMd5", [](std::string str) { return FileUtil::GetStringMd5(str); })
      .Static("ReadFile", [](std::string file) { return FileUtil::ReadFile(file); })
      .Static("WriteFile", [](std::string file, Bytes data) { return FileUtil::WriteFile(file, data); })
      .Static("Exists", [](std::string file) { return FileUtil::Exists(file); })
      .Static("GetBytes", [](std::string str) { return FileUtil::GetBytes(str); })
      .Static("GetString", [](Bytes bytes) { return FileUtil::GetString(bytes); })
      .Static("RiEncrypt", [](std::string toE, std::string key) { return FileUtil::RiEncrypt(toE, key); })
      .Static("RiDecrypt", [](std::string toD, std::string key) { return FileUtil::RiDecrypt(toD, key); })
      .Static("LongXXTEAEncrypt", [](std::string s, std::string key) { return FileUtil::LongXXTEAEncrypt(s, key); })
      .Static("LongXXTEADecrypt", [](std::string s, std::string key) { return FileUtil::LongXXTEADecrypt(s, key); });
}

}  // namespace

// Ver and AppVersion are plain values and get a constructor; the component types get none and name
// engine::Component as their base, since a component is created on a node.
void BindStartup(luab::Binder& b) {
  // Compare is positive when `other` is the higher version: "1.0.1" against "1.0.2" is positive,
  // while "1.0.12" against "1.1" is negative because three fields outrank two. FromJson gives
  // nothing for text that is not a JSON object, but a Ver with an empty text when only the member
  // is missing.
  b.Class<Ver>("shell.Ver")
      .Constructor<>()
      .Field("ver", &Ver::ver)
      .Method("Compare", [](Ver& self, const Ver& other) { return self.Compare(other); })
      .Static("FromJson", [](std::string json) { return Ver::FromJson(json); })
      .Method("ToJson", [](Ver& self) { return self.ToJson(); });
  // The field is an optional, so a script can tell a marker without a version from one whose
  // version is an empty text.
  b.Class<AppVersion>("shell.AppVersion")
      .Constructor<>()
      .Field("app_version", &AppVersion::app_version)
      .Static("FromJson", [](std::string json) { return AppVersion::FromJson(json); })
      .Method("ToJson", [](AppVersion& self) { return self.ToJson(); });

  // Both names lead to the same C++ functions, so scripts may use either one.
  BindFileUtil(b, "shell.omvek.FileUtil");
  BindFileUtil(b, "shell.FileUtil");

  // Beside the engine's bytesReceived, for the speed a progress callback shows.
  b.Class<engine::WebRequest>("engine.WebRequest")
      .Property("elapsedTime", [](engine::WebRequest& r) { return DownloadResume::ElapsedSeconds(r); });

  // The fields are the live members, so when a write takes effect depends on when the downloader
  // reads them: callbacks at each use, the two stall settings when a transfer starts. reTryTimes
  // is what remains of the budget, not a limit per download.
  b.Class<DownloadResume, engine::Component>("shell.DownloadResume")
      .Field("reTryTimes", &DownloadResume::reTryTimes)
      .Field("url", &DownloadResume::url)
      .Field("filePath", &DownloadResume::filePath)
      .Field("totalLength", &DownloadResume::totalLength)
      .Field("_progressCallback", &DownloadResume::_progressCallback)
      .Field("_completeCallBack", &DownloadResume::_completeCallBack)
      .Field("stallSeconds", &DownloadResume::stallSeconds)
      .Field("stallMinBytes", &DownloadResume::stallMinBytes)
      .Method("StartDown",
              [](DownloadResume& self, std::string url, std::string filePath, int32_t totalLength,
                 DownloadResume::ProgressCallback progress, DownloadResume::CompleteCallBack complete) {
                // The arguments belong to this call alone, so they are moved on instead of copied.
                self.StartDown(std::move(url), std::move(filePath), totalLength, std::move(progress),
                               std::move(complete));
              })
      .Method("Down",
              [](DownloadResume& self, std::string url, std::string filePath, int32_t totalLength) {
                // Down yields a task object, which goes straight to StartTask on the same
                // component; the script gets nothing back to hold.
                self.StartTask(self.Down(std::move(url), std::move(filePath), totalLength));
              })
      .Static("IsSameMd5", [](std::string url, std::string md5) { return DownloadResume::IsSameMd5(url, md5); });

  // UpdatePath and runningAppVersion are bound by address, so scripts see the values of the moment
  // and not those at registration. That matters because both are set after static initialization,
  // by the component and by the host.
  b.Class<VersionCheck, engine::Component>("shell.VersionCheck")
      .StaticField("UpdatePath", &VersionCheck::UpdatePath)
      // What scripts write to the app version marker after an update.
      .StaticField("runningAppVersion", &VersionCheck::runningAppVersion)
      .Field("DelUpdatePath", &VersionCheck::DelUpdatePath)
      .Field("appVersioFileName", &VersionCheck::appVersioFileName)
      .Method("Compare", [](VersionCheck& self, std::string newVer, std::optional<std::string> oldVer) {
        // A missing `oldVer` arrives as an empty optional and never counts as equal: the result is
        // -1, or 1 when `newVer` is empty too.
        return self.Compare(newVer, oldVer);
      })
      .Method("DeleteUpdate", [](VersionCheck& self) { self.DeleteUpdate(); });

  // Everything here is static, so scripts call it without an instance. The three handles go
  // through getters that read the static on each access, as they are filled only once the
  // component has started.
  b.Class<VersionUI, engine::Component>("shell.VersionUI")
      .StaticProperty("loadingPanelTrans", [] { return VersionUI::loadingPanelTrans; })
      .StaticProperty("btn", [] { return VersionUI::btn; })
      .StaticProperty("slider", [] { return VersionUI::slider; })
      .Static("onProgress", [](float value) { VersionUI::onProgress(value); })
      .Static("showTween", [] { VersionUI::showTween(); })
      .Static("setversionUIString",
              [](std::string str1, std::string str2) { VersionUI::setversionUIString(str1, str2); })
      .Static("setversionUILoading", [](float pc) { VersionUI::setversionUILoading(pc); })
      .Static("hideLoadingPanel", [](std::string str) { VersionUI::hideLoadingPanel(str); })
      .Static("showTryAgainCheckUpate", [] { VersionUI::showTryAgainCheckUpate(); });
}

}  // namespace shell
