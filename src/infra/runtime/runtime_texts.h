/*
 * Gathers the fixed texts of the runtime code: error and log formats, file and folder names,
 * command-line flags, progress keys, phases and display messages. Nothing executes here; a caller
 * hands a text with {} to a formatter, which fills the gaps from left to right, so the arguments
 * must follow the order of the text. Some texts are data rather than prose: versioning.cpp writes
 * and compares the install mode names and builds a path from the manifest file name. Being inline
 * constexpr, each constant is a single object shared by the units that include the header.
 */
#pragma once

#include <string_view>

namespace velmora::infra::runtime {

inline constexpr std::string_view kTargetRuntime = "velmora_ai_lib::infra::runtime";

inline constexpr std::string_view kErrorPythonNotFound = "managed runtime python not found: {}";
inline constexpr std::string_view kErrorMainNotFound = "managed runtime comfyui main.py not found: {}";
inline constexpr std::string_view kErrorWorkingDir = "failed to resolve comfyui working directory";
inline constexpr std::string_view kErrorLogsDir = "failed to create runtime logs dir: {}";
inline constexpr std::string_view kErrorStdoutLog = "failed to create comfyui stdout log: {}";
inline constexpr std::string_view kErrorStderrLog = "failed to create comfyui stderr log: {}";
// Three gaps: interpreter, script, then reason. With /r/python, /r/main.py and "denied" it ends in
// "python=/r/python main=/r/main.py: denied"; swapping the first two would still format without
// complaint.
inline constexpr std::string_view kErrorSpawn = "failed to start managed ComfyUI process with python={} main={}: {}";
inline constexpr std::string_view kErrorLsof = "failed to run lsof for port {}: {}";

inline constexpr std::string_view kWarnHelpProbe = "ComfyUI --help probe failed (skip manager CLI flags): {}";
inline constexpr std::string_view kInfoFlagsOmitted
    = "ComfyUI manager CLI flags omitted (legacy custom_nodes/ComfyUI-Manager or old ComfyUI)";
inline constexpr std::string_view kInfoManagerFlags = "ComfyUI manager CLI: --enable-manager={} --enable-manager-legacy-ui={}";
inline constexpr std::string_view kInfoSpawning = "spawning ComfyUI: python={} main={} cwd={} listen={}:{} env_overrides={}";
inline constexpr std::string_view kInfoProcessLogs = "ComfyUI process logs: stdout={} stderr={}";

// kFlagManagerLegacyUi begins with this whole text, so a plain substring search for it also
// succeeds where only the longer flag occurs. Telling the two apart takes a comparison of whole
// words.
inline constexpr std::string_view kFlagManager = "--enable-manager";
inline constexpr std::string_view kFlagManagerLegacyUi = "--enable-manager-legacy-ui";
inline constexpr std::string_view kLogsFolder = "logs";
inline constexpr std::string_view kStdoutLogName = "comfyui.stdout.log";
// kInfoHealthStillWaiting names this file literally; renaming it here alone would leave that log
// line pointing its readers to the old name.
inline constexpr std::string_view kStderrLogName = "comfyui.stderr.log";

// Bootstrap and manifest.
inline constexpr std::string_view kManifestFileName = "runtime-manifest.json";
// Stored in the manifest by install_mode_name and matched exactly by read_install_mode. A new
// spelling would make manifests already on disk fail to load, because the old one would count as
// unknown.
inline constexpr std::string_view kModeManagedBundle = "managed_bundle";
inline constexpr std::string_view kModeExternalOverrides = "external_overrides";
// The rejected text fills the first gap and the two accepted names the others: "bundle" gives
// "unknown variant `bundle`, expected `managed_bundle` or `external_overrides`". A third mode
// needs another gap.
inline constexpr std::string_view kErrorUnknownInstallMode = "unknown variant `{}`, expected `{}` or `{}`";
// Path first, reason second, as load_manifest passes them. kErrorParseManifest has the same shape
// but tells that the file could be read and its content was refused.
inline constexpr std::string_view kErrorReadManifest = "failed to read runtime manifest {}: {}";
inline constexpr std::string_view kErrorParseManifest = "failed to parse runtime manifest {}: {}";
// Has no gap for a path, since save_manifest reports it before it touches the file.
inline constexpr std::string_view kErrorSerializeManifest = "failed to serialize runtime manifest: {}";
inline constexpr std::string_view kErrorWriteManifest = "failed to write runtime manifest {}: {}";
inline constexpr std::string_view kErrorCreateRuntimeDir = "failed to create runtime dir {}: {}";
// Names the setting runtime.bundle_source literally, as kMessageAutostartDisabled does
// runtime.autostart_comfyui, so both texts have to follow a change of their key.
inline constexpr std::string_view kErrorNoBundleSource = "managed runtime is not installed and runtime.bundle_source is not configured";
inline constexpr std::string_view kErrorBundleSourceMissing = "runtime bundle source does not exist: {}";
inline constexpr std::string_view kErrorCreateDestination = "failed to create runtime destination {}: {}";
inline constexpr std::string_view kErrorReadBundle = "failed to read runtime bundle {}: {}";
inline constexpr std::string_view kErrorInspectEntry = "failed to inspect runtime bundle entry in {}: {}";
inline constexpr std::string_view kErrorFileType = "failed to read file type for {}: {}";
inline constexpr std::string_view kErrorCreateParent = "failed to create parent dir {}: {}";
inline constexpr std::string_view kErrorInspectExistingLink = "failed to inspect existing symlink {}: {}";
inline constexpr std::string_view kErrorReplaceDir = "failed to replace existing dir {}: {}";
inline constexpr std::string_view kErrorReplaceFile = "failed to replace existing file {}: {}";
inline constexpr std::string_view kErrorReadLink = "failed to read symlink {}: {}";
inline constexpr std::string_view kErrorCreateLink = "failed to create symlink {} -> {}: {}";
inline constexpr std::string_view kErrorCopyAsset = "failed to copy runtime asset {} -> {}: {}";
inline constexpr std::string_view kInfoBootstrap = "runtime bootstrap: runtime_root={} data_root={}";
inline constexpr std::string_view kInfoExternal = "runtime bootstrap: using external python/comfyui overrides";
inline constexpr std::string_view kInfoAlreadyInstalled = "runtime bootstrap: managed runtime already installed (python={}, main={})";
inline constexpr std::string_view kInfoInstalling = "runtime bootstrap: installing managed runtime from {}";
inline constexpr std::string_view kInfoInstallCompleted = "runtime bootstrap: managed runtime install completed";

// Python dependency maintenance.
inline constexpr std::string_view kRuntimeConfigFolder = "runtime-config";
// The platform is fixed in the name, unlike kFilteredRequirementsName, whose gap yields a
// different file for each argument: "a1" gives node-requirements-filtered-a1.txt.
inline constexpr std::string_view kConstraintsFileName = "pip-constraints-macos-x64.txt";
inline constexpr std::string_view kFilteredRequirementsName = "node-requirements-filtered-{}.txt";
inline constexpr std::string_view kErrorCreateRuntimeConfigDir = "failed to create runtime-config dir: {}";
inline constexpr std::string_view kErrorWriteConstraints = "failed to write pip constraints {}: {}";
inline constexpr std::string_view kErrorValidateStack = "failed to validate runtime numpy/torch stack via {}: {}";
inline constexpr std::string_view kErrorReadRequirements = "failed to read node requirements {}: {}";
inline constexpr std::string_view kErrorWriteFiltered = "failed to write filtered requirements {}: {}";
inline constexpr std::string_view kErrorExecuteRequirements = "failed to execute pip install -r {}: {}";
inline constexpr std::string_view kErrorRequirementsFailed = "pip install -r failed for {}: {}";
inline constexpr std::string_view kErrorExecuteRepair = "failed to execute pip repair for runtime numpy/torch stack: {}";
// Key style: a constant word, a colon, then the variable detail. A reader can cut at the first
// colon to get the key; kErrorRepairStillUnhealthy has no detail and hence no colon.
inline constexpr std::string_view kErrorRepairFailed = "torchStackRepairFailed:{}";
inline constexpr std::string_view kErrorRepairStillUnhealthy = "torchStackRepairStillUnhealthy";
inline constexpr std::string_view kErrorExecuteWheel = "failed to execute pip install for {}: {}";
inline constexpr std::string_view kErrorWheelFailed = "pip install failed for {}: {}";
inline constexpr std::string_view kInfoFilteredManaged = "filtered runtime-managed lines from {}: {}";
inline constexpr std::string_view kWarnRepairingStack = "repairing runtime numpy/torch stack via {}";
inline constexpr std::string_view kInfoWheelPrerequisite = "pip install rembg prerequisite (macos-x64 wheel): {} via {}";
// Begins with a line break because it is a suffix: appended to another message, it puts the output
// on a line of its own, so "failed" is followed by "stdout: ok" on the next line.
inline constexpr std::string_view kOutputSuffix = "\nstdout: {}";

// Progress keys of the preparation log.
inline constexpr std::string_view kKeySkippedManaged = "nodeRequirementsSkippedManaged:{}";
inline constexpr std::string_view kKeyNoExtraDeps = "nodeRequirementsNoExtraDeps";
inline constexpr std::string_view kKeyValidatingStack = "validatingTorchStack";
inline constexpr std::string_view kKeyStackHealthy = "torchStackHealthy";
inline constexpr std::string_view kKeyRepairingStack = "repairingTorchStack";
inline constexpr std::string_view kKeyStackRepaired = "torchStackRepaired";
inline constexpr std::string_view kKeyInstallingWheel = "installingPythonIntelWheel:{}";

// Bundle download and installation.
inline constexpr std::string_view kPhaseIdle = "idle";
// Phases and messages are separate sets, though some texts coincide, "downloading" among them.
// "connecting" exists only as a message and "idle" only as a phase, and the failure is "failed" in
// one set but "install_failed" in the other, so the constants are not interchangeable.
inline constexpr std::string_view kPhaseDownloading = "downloading";
inline constexpr std::string_view kPhaseExtracting = "extracting";
inline constexpr std::string_view kPhaseInstalling = "installing";
inline constexpr std::string_view kPhaseCompleted = "completed";
inline constexpr std::string_view kPhaseFailed = "failed";
inline constexpr std::string_view kMessageConnecting = "connecting";
inline constexpr std::string_view kMessageDownloading = "downloading";
inline constexpr std::string_view kMessageExtracting = "extracting";
inline constexpr std::string_view kMessageInstalling = "installing";
inline constexpr std::string_view kMessageCompleted = "completed";
inline constexpr std::string_view kMessageInstallFailed = "install_failed";
// The gap is the file extension without its dot: "zip" gives runtime-bundle-download.zip, while
// ".zip" would give two dots.
inline constexpr std::string_view kBundleArchiveName = "runtime-bundle-download.{}";
inline constexpr std::string_view kStagingFolder = "runtime-bundle-staging";
inline constexpr std::string_view kPlatformWrapperPrefix = "velmora-runtime-";
// The platform of the bundle this build downloads (the Linux x86-64 one).
inline constexpr std::string_view kPlatformFormat = "linux-{}";
// In the gap of kPlatformFormat this gives "linux-x86_64".
inline constexpr std::string_view kPlatformProcessor = "x86_64";

// A bare code rather than a sentence. Codes with a detail put it after a colon, so they can be
// recognised by their beginning.
inline constexpr std::string_view kErrorAlreadyInProgress = "runtime_bundle_already_in_progress";
inline constexpr std::string_view kErrorSpawnDownloadThread = "failed to spawn runtime download thread: {}";
inline constexpr std::string_view kErrorCreateLocalDir = "failed to create .local dir: {}";
inline constexpr std::string_view kErrorResetStaging = "failed to reset staging dir: {}";
inline constexpr std::string_view kErrorCreateStaging = "failed to create staging dir: {}";
inline constexpr std::string_view kErrorCreateClient = "failed to create download client: {}";
inline constexpr std::string_view kErrorDownloadFailed = "runtime_bundle_download_failed:{}";
// Has its own beginning, apart from kErrorDownloadFailed, so an HTTP failure can be told from a
// transfer that failed otherwise: an argument of 404 gives "runtime_bundle_download_http:404".
inline constexpr std::string_view kErrorDownloadHttp = "runtime_bundle_download_http:{}";
inline constexpr std::string_view kErrorCreateArchive = "failed to create archive file {}: {}";
inline constexpr std::string_view kErrorDownloadInterrupted = "下载中断: {}";
inline constexpr std::string_view kErrorBundleWrite = "runtime_bundle_write_failed:{}";
// Repeats the beginning of kErrorBundleWrite, so code that recognises a write failure by it
// catches lack of space too. The gaps take the folder, the bytes needed and the bytes available,
// in that order.
inline constexpr std::string_view kErrorNotEnoughSpace
    = "runtime_bundle_write_failed:not enough free space in {}: {} bytes needed, {} available";
inline constexpr std::string_view kErrorUnsupportedScheme = "runtime_bundle_download_failed:only http and https addresses are fetched";
// Starts like kErrorDownloadFailed, as does kErrorUnsupportedScheme; changing that beginning means
// changing all three. Received comes before announced: 500 and 800 give "received 500 of 800
// announced bytes".
inline constexpr std::string_view kErrorIncompleteBody = "runtime_bundle_download_failed:received {} of {} announced bytes";
inline constexpr std::string_view kErrorLayoutInvalid = "runtime_bundle_layout_invalid";
inline constexpr std::string_view kErrorListStaging = "无法读取解压目录 {}: {}";
inline constexpr std::string_view kErrorListStagingEntry = "无法读取解压目录项 {}: {}";
inline constexpr std::string_view kErrorStagingEntryType = "无法读取解压目录项类型 {}: {}";
inline constexpr std::string_view kErrorLogLayoutInvalid = "runtime bundle layout invalid: missing python {} or comfyui main {}";
inline constexpr std::string_view kInfoRootWrapper = "runtime bundle root resolved at {} (platform wrapper dir)";
inline constexpr std::string_view kInfoRootNested = "runtime bundle root resolved at {} (nested bundle dir)";
inline constexpr std::string_view kInfoRootDeep = "runtime bundle root resolved at {} (deep search)";
inline constexpr std::string_view kWarnRemoveArchive = "failed to remove runtime bundle archive {}: {}";
inline constexpr std::string_view kWarnRemoveStaging = "failed to remove runtime bundle staging dir {}: {}";

// Runtime manager: status, events and logs.
inline constexpr std::string_view kEventsLogName = "runtime-events.jsonl";
inline constexpr std::string_view kEventKindTransition = "runtime_status_transition";
inline constexpr std::string_view kEventKindAutoRestart = "runtime_auto_restart";
// Three key=value pairs with the free text last, so that spaces in the message cannot be taken for
// the start of another pair.
inline constexpr std::string_view kEventTransitionMessage = "runtime_state={} bootstrap_step={} message={}";
inline constexpr std::string_view kEventAutoRestartMessage = "detected unhealthy managed runtime and started automatic recovery";
// Chinese for a log file that has not been produced yet; kTailEmpty says that the file is empty.
// read_tail answers these two cases with a note, so neither counts as an error.
inline constexpr std::string_view kTailMissing = "日志文件尚未生成。";
inline constexpr std::string_view kTailEmpty = "日志文件为空。";
inline constexpr std::string_view kErrorSerializeEvent = "failed to serialize runtime event: {}";
inline constexpr std::string_view kErrorOpenEventsLog = "failed to open runtime events log: {}";
inline constexpr std::string_view kErrorWriteEventsLog = "failed to write runtime event log: {}";
inline constexpr std::string_view kErrorReadEvents = "failed to read runtime events {}: {}";
inline constexpr std::string_view kErrorReadLog = "failed to read runtime log {}: {}";
inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

inline constexpr std::string_view kMessageWaitingInit = "本地引擎等待初始化";
inline constexpr std::string_view kMessageNotInstalled = "未安装本地 AI 引擎，可从顶栏下载安装";
inline constexpr std::string_view kMessagePreparing = "正在准备本地 ComfyUI Runtime";
inline constexpr std::string_view kMessageManagedRunning = "本地 ComfyUI 运行中（应用托管）";
inline constexpr std::string_view kMessageReusedExternal = "已复用现有 ComfyUI（未启用 autostart）";
inline constexpr std::string_view kMessageAutostartDisabled = "ComfyUI runtime is not running and runtime.autostart_comfyui is disabled";
// Attempt number before the total: 2 and 3 give "第 2/3 次尝试", the second of three.
// kMessageAutoRestart has one gap only, the number of the recovery.
inline constexpr std::string_view kMessageStartingAttempt = "正在启动本地 ComfyUI 进程，第 {}/{} 次尝试";
inline constexpr std::string_view kMessageWaitingHealth = "ComfyUI 已启动，正在等待健康检查通过";
inline constexpr std::string_view kMessageStartedManaged = "本地 ComfyUI 已由应用托管启动";
inline constexpr std::string_view kMessageUnreachable = "ComfyUI 服务当前不可访问";
inline constexpr std::string_view kMessageChildExited = "应用托管的 ComfyUI 进程已退出，等待自动恢复或手动重试。";
inline constexpr std::string_view kMessageAutoRestart = "检测到本地引擎异常，正在进行第 {} 次自动恢复";

inline constexpr std::string_view kErrorNotInstalledStart = "本地 AI 引擎未安装，请从顶栏安装后再启动";
inline constexpr std::string_view kErrorInspectChild = "failed to inspect managed runtime process: {}";
inline constexpr std::string_view kErrorHealthTimeout = "timed out waiting for managed ComfyUI runtime at {}";
inline constexpr std::string_view kErrorExitedBeforeReady = "managed ComfyUI process exited before ready: {}";
inline constexpr std::string_view kErrorStoppedBeforeReady = "managed ComfyUI process was stopped before ready";
inline constexpr std::string_view kErrorShutDownForExit = "the managed ComfyUI runtime was shut down for the application's exit";
// A fragment, like kExitSignal, that fits the gap of kErrorExitedBeforeReady: a code of 1 would
// read "managed ComfyUI process exited before ready: exit status: 1".
inline constexpr std::string_view kExitStatus = "exit status: {}";
// Nothing separates the two gaps, so the second argument must bring its own space or be empty: 9
// and an empty text give "signal: 9".
inline constexpr std::string_view kExitSignal = "signal: {}{}";
inline constexpr std::string_view kErrorNotHealthy = "ComfyUI is not healthy";
inline constexpr std::string_view kErrorQueryObjectInfo = "failed to query ComfyUI object_info: {}";
inline constexpr std::string_view kErrorDecodeObjectInfo = "failed to decode ComfyUI object_info: {}";

inline constexpr std::string_view kInfoStatus = "runtime status: state={} step={} healthy={} managed={} msg={}";
inline constexpr std::string_view kInfoEnsureStarted = "runtime ensure_started: base_url={} port={} autostart={} runtime_root={}";
inline constexpr std::string_view kWarnBootstrapFailed = "runtime ensure_started: bootstrap failed: {}";
inline constexpr std::string_view kWarnMirrorSkipped = "runtime ensure_started: pip mirror config skipped: {}";
inline constexpr std::string_view kInfoStackRepairedRestart = "runtime numpy/torch stack repaired; restarting managed ComfyUI";
inline constexpr std::string_view kInfoForeignServer
    = "ComfyUI port {} is in use without a managed child; stopping listeners so the app owns the runtime";
inline constexpr std::string_view kInfoMaxAttempts = "runtime start_with_retries: max_attempts={}";
// Mixed units: the timeout is printed in seconds and the interval in milliseconds, so each
// argument has to be converted to its own unit first.
inline constexpr std::string_view kInfoHealthWaiting = "runtime healthcheck: waiting for {} (timeout {}s, interval {}ms)";
inline constexpr std::string_view kWarnHealthTimedOut = "runtime healthcheck: timed out after {}s at {}";
// Needs a floating-point argument, which it rounds to one decimal place: 12.34 gives "ready after
// 12.3s". An integer does not suit the "f" format.
inline constexpr std::string_view kInfoHealthReady = "runtime healthcheck: ready after {:.1f}s";
inline constexpr std::string_view kInfoHealthStillWaiting = "runtime healthcheck: still waiting ({}s / {}s) — see comfyui.stderr.log";
inline constexpr std::string_view kWarnBackgroundRetry = "background runtime retry failed: {}";

} // namespace velmora::infra::runtime
