/*
 * Builds the HTML pages that play a media file and reads the texts those pages report.
 * BuildMediaPage joins fixed markup and scripts around the escaped file address, the folder and
 * name functions say where a page goes, and WriteMediaPageFile stores it. Inside a page, InvokeCmd
 * passes a text to Player.status, which navigates to a "cmd:" address; ParseMediaStatus takes the
 * "cmd#name#argument" text apart. The page counters are the state kept between calls, one for each
 * kind of page.
 */
#include "photo/core/mediaplayer.h"

#include <QtCore/QStringList>
#include <cerrno>

#include "plat/file.h"
#include "store/model/pagetext.h"
#include "store/project/prjmgr.h"
#include "utDM/fileurl.h"
#include "utDM/stdiofileex.h"
#include "utDM/strformat.h"

namespace {

// The head of every page; the script line is written into the QuickTime
// page only.
constexpr const char16_t* kHeadTop = u"<html>\n<head>\n";
// The relative address is looked up beside the page, so this page has to lie in the folder that
// holds the script.
constexpr const char16_t* kHeadQuickTime =
    u"<script src='AC_QuickTime.js' language='javascript'></script> \n";
// The full height on html and body gives the video's own 100% height something to measure against.
constexpr const char16_t* kHeadRest =
    u"<style type='text/css'>\t\n"
    u"\thtml, body {\t\t\t\n"
    u"\t\toverflow: hidden;\t\n"
    u"\t\tmargin: 0;\t\t\t\n"
    u"\t\tpadding: 0;\t\t\t\n"
    u"\t\twidth: 100%;\t\t\n"
    u"\t\theight: 100%;\t\t\n"
    u"\t}\t\t\t\t\t\t\n"
    u"</style>\t\t\t\t\t\n"
    u"</head>\n"
    u"<body>\n";

// Closes the script element that the piece before it leaves open, in all three kinds of page.
constexpr const char16_t* kEnd =
    u"</script>\t\t\t\t\t\t\t\t\n"
    u"</body>\n"
    u"</html>\n";

// The player: a video element, the note shown when the engine cannot play
// the file (wrapped in the player's width, centred above the band of the
// video's controls), and `Player`, which offers what the pages' scripts ask of a
// player object: play states 1 stopped, 2 paused, 3 playing, reported to
// Player_playStateChange; the current media's size and duration; full
// screen; the address. Player.status sends a text to the program as a
// "cmd:" address, one at a time and only once the page has loaded, since a
// navigation replaces one still on its way and stops a page still loading.
constexpr const char16_t* kPlayerVideo =
    u"<video id='PlayerVideo' controls preload='auto' style='display:block;width:100%;"
    u"height:100%;background:#000;object-fit:contain'></video>\n";
// The note's text goes between this and the tail as element content, so it must be escaped for
// HTML.
constexpr const char16_t* kPlayerNoteHead =
    u"<div id='PlayerNote' style='display:none;position:absolute;left:0;right:0;"
    u"top:calc(50% - 40px);transform:translateY(-50%);padding:0 12px;box-sizing:border-box;"
    u"text-align:center;overflow-wrap:anywhere;color:#ddd;font:13px sans-serif'>";
constexpr const char16_t* kPlayerNoteTail = u"</div>\n";
// Runs as soon as it is parsed, so the video and the note must already stand above it. Encoding
// the status text keeps its "#" from being read as the start of a fragment: "cmd#ntPlayEvent#"
// travels as "cmd%23ntPlayEvent%23". setState ignores a repeated state, so one change is reported
// once. A duration of 3725 seconds reads "01:02:05" and one of 65 seconds "01:05"; one that is not
// finite gives an empty text. Rejected play and full-screen promises are swallowed and do not
// surface as script errors.
constexpr const char16_t* kPlayerShim =
    u"<script>\n"
    u"var Player = (function () {\n"
    u"\tvar video = document.getElementById('PlayerVideo');\n"
    u"\tvar note = document.getElementById('PlayerNote');\n"
    u"\tvar queue = [], sending = false, loaded = false;\n"
    u"\tfunction sendNext() {\n"
    u"\t\tif (!loaded || !queue.length) { sending = false; return; }\n"
    u"\t\tsending = true;\n"
    u"\t\twindow.location.href = 'cmd:' + encodeURIComponent(queue.shift());\n"
    u"\t\tsetTimeout(sendNext, 15);\n"
    u"\t}\n"
    u"\twindow.addEventListener('load', function () {\n"
    u"\t\tloaded = true;\n"
    u"\t\tif (!sending) sendNext();\n"
    u"\t});\n"
    u"\tfunction two(n) { return (n < 10 ? '0' : '') + n; }\n"
    u"\tfunction played(promise) { if (promise) promise.catch(function () {}); }\n"
    u"\tfunction setState(s) {\n"
    u"\t\tif (p.playState === s) return;\n"
    u"\t\tp.playState = s;\n"
    u"\t\tif (typeof Player_playStateChange === 'function') Player_playStateChange(s);\n"
    u"\t}\n"
    u"\tvar p = {\n"
    u"\t\tplayState: 0,\n"
    u"\t\tstretchToFit: false,\n"
    u"\t\tenableContextMenu: true,\n"
    u"\t\tcontrols: {\n"
    u"\t\t\tplay: function () { played(video.play()); },\n"
    u"\t\t\tpause: function () { video.pause(); },\n"
    u"\t\t\tstop: function () { video.pause(); video.currentTime = 0; setState(1); }\n"
    u"\t\t},\n"
    u"\t\tget currentMedia() {\n"
    u"\t\t\tif (!video.currentSrc || video.readyState < 1) return null;\n"
    u"\t\t\tvar s = isFinite(video.duration) ? Math.round(video.duration) : -1;\n"
    u"\t\t\treturn {\n"
    u"\t\t\t\timageSourceWidth: video.videoWidth,\n"
    u"\t\t\t\timageSourceHeight: video.videoHeight,\n"
    u"\t\t\t\tdurationString: s < 0 ? '' : (s >= 3600 ? two(Math.floor(s / 3600)) + ':' : '') +\n"
    u"\t\t\t\t\ttwo(Math.floor(s / 60) % 60) + ':' + two(s % 60)\n"
    u"\t\t\t};\n"
    u"\t\t},\n"
    u"\t\tget URL() { return video.currentSrc; },\n"
    u"\t\tset URL(url) { note.style.display = 'none'; video.src = url; played(video.play()); },\n"
    u"\t\tget fullScreen() { return document.fullscreenElement === video; },\n"
    u"\t\tset fullScreen(on) {\n"
    u"\t\t\tif (on) played(video.requestFullscreen());\n"
    u"\t\t\telse if (document.fullscreenElement) played(document.exitFullscreen());\n"
    u"\t\t},\n"
    u"\t\tstatus: function (text) {\n"
    u"\t\t\tqueue.push(String(text));\n"
    u"\t\t\tif (!sending) sendNext();\n"
    u"\t\t}\n"
    u"\t};\n"
    u"\tvideo.addEventListener('playing', function () { setState(3); });\n"
    u"\tvideo.addEventListener('pause', function () { if (!video.ended) setState(2); });\n"
    u"\tvideo.addEventListener('ended', function () { setState(1); });\n"
    u"\tvideo.addEventListener('error', function () { note.style.display = 'block'; });\n"
    u"\tvideo.addEventListener('contextmenu', function (e) {\n"
    u"\t\tif (!p.enableContextMenu) e.preventDefault();\n"
    u"\t});\n"
    u"\treturn p;\n"
    u"})();\n"
    u"</script>\n";

// Leaves its script element open for kEnd and sets no address, so nothing is loaded.
constexpr const char16_t* kEmptyScript =
    u"<script>\t\t\t\t\t\t\t\t\n"
    u"\tPlayer.stretchToFit = true;\t\t\t\n"
    u"\tPlayer.enableContextMenu = false;\t\n";

// The play-state handler, called by `Player`: the first start pauses and
// reports size and duration, later ones are reported as events.
constexpr const char16_t* kStateScript =
    u"<script>\n"
    u"function Player_playStateChange(NewState) {\n"
    u"\tswitch (NewState){\t\n"
    u"\tcase 1:\t\t\t\t\n"
    u"\t\tInvokeCmd('ntStopEvent', '');\n"
    u"\t\tbreak;\t\t\t\n"
    u"\tcase 2:\t\t\t\t\n"
    u"\t\tInvokeCmd('ntPauseEvent', '');\n"
    u"\t\tbreak;\t\t\t\n"
    u"\tcase 3:\t\t\t\t\n"
    u"\t\tif (firstTimePlay) {\t\t\t\n"
    u"\t\t\tPlayer.controls.pause();\t\n"
    u"\t\t\tntUpdateMediaInfo();\t\t\n"
    u"\t\t\tfirstTimePlay = false;\t\t\n"
    u"\t\t} else {\t\t\t\t\t\t\n"
    u"\t\t\tInvokeCmd('ntPlayEvent', '');\n"
    u"\t\t}\t\t\t\t\t\t\t\t\n"
    u"\t\tbreak;\t\t\t\t\t\t\t\n"
    u"\tdefault: \n"
    u"\t\tbreak;\t\t\t\t\t\t\t\n"
    u"}\t\t\t\t\t\t\t\t\t\t\n"
    u"}\n"
    u"</script>\t\t\t\t\t\t\t\t\n";

// Leaves its script element open so that the address can be assigned after firstTimePlay is set. A
// video of 640 by 480 lasting 65 seconds is reported as "cmd#updateMediaInfo#640 x 480#01:05". A
// file without a picture has size 0 by 0 and sends an empty size field.
constexpr const char16_t* kFunctions =
    u"<script>\n"
    u"function InvokeCmd(cmdName, cmdArg) {\t\n"
    u"\tPlayer.status('cmd#'+cmdName+'#'+cmdArg); \n"
    u"}\t\t\t\t\t\t\t\t\t\t\n"
    u"function ntUpdateMediaInfo() {\t\t\t\n"
    u"\tvar cmdName = 'updateMediaInfo';\t\n"
    u"\tvar mediaSize = '';\t\t\t\t\t\n"
    u"\tvar duration = '';\t\t\t\t\t\n"
    u"\tif (Player.currentMedia) {\t\t\t\n"
    u"\t\tvar Height = Player.currentMedia.imageSourceHeight;\t\n"
    u"\t\tvar Width =  Player.currentMedia.imageSourceWidth;\t\n"
    u"\t\tif (Height != 0 && Width != 0)\t\n"
    u"\t\t\tmediaSize = Width + ' x ' + Height;\t\t\t\t\n"
    u"\t\tduration = Player.currentMedia.durationString;\t\t\n"
    u"\t}\t\t\t\t\t\t\t\t\t\n"
    u"\tInvokeCmd(cmdName, mediaSize+'#'+duration);\t\t\t\t\n"
    u"}\t\t\t\t\t\t\t\t\t\t\n"
    u"function SetFullScreen() {\t\t\t\t\n"
    u"\tif (Player.currentMedia && (Player.playState == 3 || Player.playState == 2)) { \n"
    u"\t\tPlayer.fullScreen = true;\t\t\n"
    u"\t}\t\t\t\t\t\t\t\t\t\n"
    u"}\t\t\t\t\t\t\t\t\t\t\n"
    u"\tfirstTimePlay = true;\t\t\t\t\n"
    u"\tPlayer.stretchToFit = true;\t\t\t\n"
    u"\tPlayer.enableContextMenu = false;\t\n";

// Indexed by the value of MediaPage_E; a further kind needs a further entry here and in kNames.
int g_pageCounters[3] = {0, 0, 0};

// The order matters: the shim looks up both elements by id at once, and the scripts appended later
// use the Player it defines.
void AppendPlayer(std::u16string& out, const std::u16string& note) {
  out += kPlayerVideo;
  out += kPlayerNoteHead;
  AppendHtmlText(out, note.c_str());
  out += kPlayerNoteTail;
  out += kPlayerShim;
}

// An empty folder stays empty, since a lone "/" would name the root.
std::u16string WithSlash(std::u16string folder) {
  if (!folder.empty() && folder.back() != u'/') folder += u'/';
  return folder;
}

}  // namespace

// Expects the decoded text without its "cmd:" prefix. Either output pointer may be null, and both
// targets stay untouched unless the result is kMediaInfo.
MediaStatus_E ParseMediaStatus(const QString& text, QString* size, QString* duration) {
  const QStringList parts = text.split(u'#', Qt::SkipEmptyParts);
  if (parts.isEmpty() || parts[0] != QLatin1String("cmd")) return MediaStatus_E::kNotCommand;
  if (parts.size() == 4 && parts[1] == QLatin1String("updateMediaInfo")) {
    if (size) *size = parts[2];
    if (duration) *duration = parts[3];
    return MediaStatus_E::kMediaInfo;
  }
  // Play events are sent with an empty argument, whose field the split drops, so two parts are
  // enough: "cmd#ntStopEvent#" gives "cmd" and "ntStopEvent".
  if (parts.size() >= 2 &&
      (parts[1] == QLatin1String("ntPlayEvent") || parts[1] == QLatin1String("ntStopEvent") ||
       parts[1] == QLatin1String("ntPauseEvent")))
    return MediaStatus_E::kPlayEvent;
  return MediaStatus_E::kNotCommand;
}

std::u16string MediaFileUrl(const QString& path) {
  return FileUrl(path.toStdU16String());
}

std::u16string BuildMediaPage(MediaPage_E kind, const std::u16string& mediaUrl,
                              const std::u16string& note) {
  std::u16string page = kHeadTop;
  if (kind == MediaPage_E::kQuickTime) page += kHeadQuickTime;
  page += kHeadRest;
  switch (kind) {
    case MediaPage_E::kEmpty:
      AppendPlayer(page, note);
      page += kEmptyScript;
      break;
    // This page has neither the video element nor Player, so the note is not used and the state
    // handler is left out.
    case MediaPage_E::kQuickTime:
      page += u"<script>\n";
      page += u"QT_WriteOBJECT('";
      // The address stands between single quotes in a script, so it needs escaping for script
      // text, unlike the note.
      AppendJsText(page, mediaUrl.c_str());
      page += u"'";
      page += u", '100%', '100%', '', 'AUTOPLAY', 'False', 'SCALE', 'Aspect'); \n";
      break;
    case MediaPage_E::kMediaPlayer:
      AppendPlayer(page, note);
      page += kStateScript;
      page += kFunctions;
      // Must come last: the assignment starts loading and playing, and the handler and
      // firstTimePlay have to exist by then. The first start is paused at once and reports the
      // media info, so the page comes up ready but not running.
      page += u"\tPlayer.URL = '";
      AppendJsText(page, mediaUrl.c_str());
      page += u"';";
      break;
  }
  page += kEnd;
  return page;
}

// The generic form has forward slashes on every platform, which is what WithSlash tests for.
std::u16string MediaPageFolder(MediaPage_E kind) {
  const prjMgr_C& prj = prjMgr_C::g_GetPrjMgr();
  return WithSlash(kind == MediaPage_E::kQuickTime ? prj.GetProgramFolder().generic_u16string()
                                                   : prj.GetActivePrjFolder().generic_u16string());
}

std::u16string NextMediaPageName(MediaPage_E kind) {
  static const char16_t* const kNames[] = {u"mediaPlayerInit%d.htm", u"QuickTimePlayerTemp%d.htm",
                                           u"MediaPlayerTemp%d.htm"};
  int& counter = g_pageCounters[int(kind)];
  const std::u16string name = FormatW(kNames[int(kind)], counter);
  // The name was made from the value before this step, so a kind runs through 0, 1, 2, 3, 4 and
  // then 0 again. A page's name therefore comes back on the fifth call after it.
  counter = (counter + 1) % kMediaPageNames;
  return name;
}

void ResetMediaPageCounters() {
  for (int& c : g_pageCounters) c = 0;
}

bool WriteMediaPageFile(const std::u16string& path, const std::u16string& text, int* osError) {
  // An empty path is reported as a missing file without touching the disk.
  if (path.empty()) {
    if (osError) *osError = ENOENT;
    return false;
  }
  return plat::WriteUnicodeTextFile(plat::Writer::kMediaPage, std::filesystem::path(path), text,
                                    osError);
}
