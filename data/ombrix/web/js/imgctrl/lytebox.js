// The photo window of the web map page: one picture with its title over the
// map, closed by its button, a click beside it or the Escape key.
var Lytebox = (function () {
  var overlay = null, img = null, title = null;

  function build() {
    overlay = document.createElement('div');
    overlay.id = 'lbOverlay';
    var box = document.createElement('div');
    box.id = 'lbBox';
    img = document.createElement('img');
    img.id = 'lbImage';
    title = document.createElement('div');
    title.id = 'lbTitle';
    var close = document.createElement('button');
    close.id = 'lbClose';
    close.type = 'button';
    close.textContent = (typeof gvoLang !== 'undefined' && gvoLang.close) || 'Close';
    close.onclick = function (e) {
      e.stopPropagation();
      api.close();
    };
    box.onclick = function (e) {
      e.stopPropagation();
    };
    overlay.onclick = function () {
      api.close();
    };
    box.appendChild(img);
    box.appendChild(title);
    box.appendChild(close);
    overlay.appendChild(box);
    document.body.appendChild(overlay);
    document.addEventListener('keydown', function (e) {
      if (e.key === 'Escape') api.close();
    });
  }

  var api = {
    show: function (url, text) {
      if (!overlay) build();
      img.src = url || '';
      img.alt = text || '';
      title.textContent = text || '';
      overlay.style.display = 'block';
    },
    close: function () {
      if (!overlay) return;
      overlay.style.display = 'none';
      img.removeAttribute('src');
    },
    isOpen: function () {
      return !!overlay && overlay.style.display === 'block';
    },
    source: function () {
      return overlay && img.getAttribute('src') || '';
    }
  };
  return api;
})();
