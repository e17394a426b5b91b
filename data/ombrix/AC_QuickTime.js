// The QuickTime player pages call QT_WriteOBJECT(src, width, height,
// version, name, value, ...) where the plug-in's object was written. Here it
// writes a video element of that size at the same place, with the
// parameters it knows: AUTOPLAY ("True" starts playing), SCALE ("Aspect"
// keeps the picture's proportions, "ToFit" fills the element) and
// CONTROLLER ("False" hides the controls). Once the file's data is known,
// its size and duration go to the program as the media player page sends
// them ("cmd#updateMediaInfo#W x H#mm:ss" as a "cmd:" address, after the page
// has loaded, since a navigation stops a page still loading).
function QT_ReportMediaInfo(video) {
  function two(n) { return (n < 10 ? '0' : '') + n; }
  var s = isFinite(video.duration) ? Math.round(video.duration) : -1;
  var duration = s < 0 ? '' : (s >= 3600 ? two(Math.floor(s / 3600)) + ':' : '') +
      two(Math.floor(s / 60) % 60) + ':' + two(s % 60);
  var size = video.videoWidth && video.videoHeight ?
      video.videoWidth + ' x ' + video.videoHeight : '';
  var text = 'cmd#updateMediaInfo#' + size + '#' + duration;
  function send() { window.location.href = 'cmd:' + encodeURIComponent(text); }
  if (document.readyState === 'complete') send();
  else window.addEventListener('load', send);
}

function QT_WriteOBJECT(src, width, height, version) {
  var params = {};
  for (var i = 4; i + 1 < arguments.length; i += 2)
    params[String(arguments[i]).toLowerCase()] = String(arguments[i + 1]).toLowerCase();
  var video = document.createElement('video');
  video.id = 'QuickTimeVideo';
  video.preload = 'auto';
  video.controls = params.controller !== 'false';
  video.autoplay = params.autoplay === 'true';
  video.style.display = 'block';
  video.style.width = String(width || '100%');
  video.style.height = String(height || '100%');
  video.style.background = '#000';
  video.style.objectFit = params.scale === 'tofit' ? 'fill' : 'contain';
  video.addEventListener('loadedmetadata', function () { QT_ReportMediaInfo(video); },
                         {once: true});
  video.src = src;
  var here = document.currentScript;
  if (here && here.parentNode) here.parentNode.insertBefore(video, here);
  else document.body.appendChild(video);
  return video;
}
