-- The content update: asks the content server for its newest content, downloads the files that
-- differ from the content in use, places them in the update directory together with the signed
-- version file and the app version marker, and shows how it goes on the loading panel.
--
-- The manifest is signed with the same key as the version files and says, for one release, which
-- digest belongs under which path. A file is placed only when its bytes have that digest: a genuine
-- script served under another module's name, or from another release, is never installed, and an
-- unsigned or altered manifest installs nothing.
--
-- Downloads go to a staging folder first ("<persistent data>/download"): the update directory
-- only ever holds complete files, and a partial file survives an ended app there, so the next
-- start continues it. The app version marker is written last; an update directory without it is
-- discarded at the next start, so a start that ends halfway through placing leaves nothing mixed.
local json = require 'rapidjson'
local tasks = require 'tasks'

local FileUtil = shell.omvek.FileUtil
local UI = shell.VersionUI

local updater = {}

local function log(fmt, ...) print("update: " .. string.format(fmt, ...)) end

-- A JSON text that does not parse reads as nil, whichever way the decoder reports it.
local function decode(text)
  local ok, value = pcall(json.decode, text)
  if ok then return value end
  return nil
end

-- GET a URL; the body, or nil and a reason.
local function fetch(url)
  local www = engine.WebRequest.Get(url)
  www:SetTimeout(15)
  www:Send()
  tasks.wait_until(function() return www.isDone end)
  if www.error ~= "" then return nil, url .. ": " .. www.error end
  if www.responseCode ~= 200 then return nil, url .. ": response " .. tostring(www.responseCode) end
  return www.bytes
end

-- The JSON document inside a genuine signed envelope (version file or manifest), else nil.
local function verified_doc(envelope)
  if envelope == nil then return nil end
  local payload = shell.Util.VerifyRsa(envelope)
  if payload == nil then return nil end
  local doc = decode(payload)
  if type(doc) == "table" and type(doc.ver) == "string" then return doc end
  return nil
end

-- The content version inside a genuine signed version file, else nil.
local function verified_ver(envelope)
  local doc = verified_doc(envelope)
  return doc and doc.ver
end

-- The update check at start-up has already thrown away downloaded content that may not be used,
-- so the update directory's version wins whenever it is there.
local function current_version()
  local downloaded = verified_ver(FileUtil.ReadFile(shell.VersionCheck.UpdatePath .. "/version"))
  if downloaded then return downloaded, "downloaded" end
  return verified_ver((fetch("file://version"))), "packaged"
end

-- Manifest paths name files below the update directory: relative, no "." or ".." segments.
local function safe_path(path)
  if type(path) ~= "string" or path == "" or path:find("[^%w%._%-/]") or path:sub(1, 1) == "/" then
    return false
  end
  for segment in (path .. "/"):gmatch("([^/]*)/") do
    if segment == "" or segment == "." or segment == ".." then return false end
  end
  return true
end

local function size_of(entry)
  local n = math.tointeger(entry.size)
  if n and n >= 0 and n < 2 ^ 31 then return n end
  return nil
end

-- The digest of the copy in use: the downloaded one, else the packaged one (nil when neither).
local function current_md5(path)
  local downloaded = shell.VersionCheck.UpdatePath .. "/" .. path
  if FileUtil.Exists(downloaded) then return FileUtil.MD5File(downloaded) end
  local packaged = fetch("file://" .. path)
  if packaged then return FileUtil.MD5(packaged) end
  return nil
end

local function speed_text(bytes_per_second)
  if bytes_per_second >= 1024 * 1024 then return string.format("%.1f MB/s", bytes_per_second / (1024 * 1024)) end
  return string.format("%.1f KB/s", bytes_per_second / 1024)
end

local function fail(reason)
  log("failed: %s", reason)
  UI.setversionUIString("Update failed", reason)
  UI.showTryAgainCheckUpate()
  return nil
end

local function dirname(path) return path:match("^(.*)/[^/]*$") or "." end

-- Brings the content up to date with the server at `server` ("http://host:port"). Runs inside a
-- task. Returns the server's manifest, or nil after showing the failure and the retry button.
function updater.run(server)
  UI.setversionUIString("Checking resources", "")
  UI.showTween()
  local current, where = current_version()
  log("content in use: %s (%s)", tostring(current), where)

  local body, err = fetch(server .. "/manifest")
  if not body then return fail("no manifest: " .. err) end
  local manifest = verified_doc(body)
  if manifest == nil then return fail("the manifest does not verify") end
  if type(manifest.files) ~= "table" then return fail("the manifest is not valid") end

  local in_use, newest = shell.Ver.new(), shell.Ver.new()
  in_use.ver, newest.ver = current or "", manifest.ver
  if in_use:Compare(newest) <= 0 then
    log("content %s is current; nothing to download", tostring(current))
    UI.setversionUILoading(1)
    return manifest
  end
  log("server offers content %s", manifest.ver)

  local todo, total = {}, 0
  for _, entry in ipairs(manifest.files) do
    local size = size_of(entry)
    -- The downloader proves a file by the digest that ends its URL: it must be the manifest's.
    local md5 = type(entry.md5) == "string" and entry.md5:match("^[0-9A-F]+$") and #entry.md5 == 32 and entry.md5
    if not safe_path(entry.path) or type(entry.url) ~= "string" or entry.url:sub(1, 1) ~= "/" or not size
      or not md5 or entry.url:sub(-33) ~= "_" .. md5 then
      return fail("the manifest has an entry that cannot be used")
    end
    if current_md5(entry.path) ~= md5 then
      todo[#todo + 1] = {path = entry.path, url = server .. entry.url, size = size, md5 = md5}
      total = total + size
    end
  end
  log("%d of %d files changed (%d bytes)", #todo, #manifest.files, total)

  local downloader = engine.Node.Find("Startup"):GetComponent("DownloadResume")
  local staging = engine.Application.persistentDataPath .. "/download"
  local done_bytes = 0
  for i, file in ipairs(todo) do
    local status
    local state = string.format("Downloading %s (%d/%d)", file.path, i, #todo)
    UI.setversionUIString(state, "")
    downloader:StartDown(file.url, staging .. "/" .. file.path, file.size,
      function(request, fraction)
        local seconds = request.elapsedTime
        UI.setversionUIString(state, speed_text(seconds > 0 and request.bytesReceived / seconds or 0))
        if total > 0 then UI.setversionUILoading((done_bytes + fraction * file.size) / total) end
      end,
      function(result)
        -- 2: the digest did not match and a fresh attempt has started; another status follows.
        if result ~= 2 then status = result end
      end)
    tasks.wait_until(function() return status ~= nil end)
    if status ~= 0 then return fail("download of " .. file.path .. " failed") end
    done_bytes = done_bytes + file.size
    log("downloaded %s (%d bytes)", file.path, file.size)
  end

  local envelope
  envelope, err = fetch(server .. "/version")
  if not envelope then return fail("no version file: " .. err) end
  local ver = verified_ver(envelope)
  if ver == nil then return fail("the version file of the update does not verify") end
  if ver ~= manifest.ver then
    return fail(string.format("the version file says %s, the manifest %s", ver, manifest.ver))
  end

  -- Whatever the staging folder holds (a leftover of another release, a file changed beside the
  -- download), only the bytes the signed manifest names for this path go in.
  for _, file in ipairs(todo) do
    local ok, staged = pcall(FileUtil.MD5File, staging .. "/" .. file.path)
    if not ok or staged ~= file.md5 then
      FileUtil.DeleteDir(staging)
      return fail(file.path .. " does not match the signed manifest of " .. ver)
    end
  end

  UI.setversionUIString("Installing " .. ver, "")
  local update = shell.VersionCheck.UpdatePath
  os.remove(update .. "/update_data")
  for _, file in ipairs(todo) do
    local target = update .. "/" .. file.path
    FileUtil.CreateDir(dirname(target), false)
    local moved, why = os.rename(staging .. "/" .. file.path, target)
    if not moved then return fail("cannot place " .. file.path .. ": " .. tostring(why)) end
  end
  -- Each write replaces its file whole or leaves it as it was, and says which. Without the marker
  -- the next start discards the placed files, so a failure here leaves nothing mixed.
  if not FileUtil.WriteFile(update .. "/version", envelope) then return fail("cannot write the version file") end
  local marker = json.encode({app_version = shell.VersionCheck.runningAppVersion})
  if not FileUtil.WriteFile(update .. "/update_data", marker) then
    return fail("cannot write the app version marker")
  end
  FileUtil.DeleteDir(staging)
  UI.setversionUILoading(1)
  log("content %s installed", ver)
  return manifest
end

-- The game server's TCP port as the content server names it, else nil.
function updater.game_port(server)
  local body = fetch(server .. "/game_port")
  return body and math.tointeger(tonumber(body))
end

return updater
