// The photo window of the web map page: one picture with its title over the
// map, closed by its button, a click beside it or the Escape key; a list of
// pictures (the slide show) steps with its previous and next buttons or the
// arrow keys.
var Lytebox = (function () {
  var overlay = null, img = null, title = null, prev = null, next = null;
  var list = [], index = 0;

  function text(key, fallback) {
    return (typeof gvoLang !== 'undefined' && gvoLang[key]) || fallback;
  }

  function button(id, key, fallback, action) {
    var b = document.createElement('button');
    b.id = id;
    b.type = 'button';
    b.textContent = text(key, fallback);
    b.onclick = function (e) {
      e.stopPropagation();
      action();
    };
    return b;
  }

  function showItem() {
    var item = list[index] || {};
    img.src = item.url || '';
    img.alt = item.title || '';
    title.textContent = item.title || '';
    var many = list.length > 1;
    prev.style.display = many ? '' : 'none';
    next.style.display = many ? '' : 'none';
    overlay.style.display = 'block';
  }

  function build() {
    overlay = document.createElement('div');
    overlay.id = 'lbOverlay';
    var box = document.createElement('div');
    box.id = 'lbBox';
    img = document.createElement('img');
    img.id = 'lbImage';
    title = document.createElement('div');
    title.id = 'lbTitle';
    prev = button('lbPrev', 'previous', 'Previous', function () { api.step(-1); });
    next = button('lbNext', 'next', 'Next', function () { api.step(1); });
    var close = button('lbClose', 'close', 'Close', function () { api.close(); });
    box.onclick = function (e) {
      e.stopPropagation();
    };
    overlay.onclick = function () {
      api.close();
    };
    box.appendChild(img);
    box.appendChild(title);
    box.appendChild(prev);
    box.appendChild(close);
    box.appendChild(next);
    overlay.appendChild(box);
    document.body.appendChild(overlay);
    document.addEventListener('keydown', function (e) {
      if (!api.isOpen()) return;
      if (e.key === 'Escape') api.close();
      else if (e.key === 'ArrowLeft') api.step(-1);
      else if (e.key === 'ArrowRight') api.step(1);
    });
  }

  var api = {
    show: function (url, text) {
      api.showList([{url: url, title: text}], 0);
    },
    // items: [{url, title}]; starts at index.
    showList: function (items, start) {
      if (!items || !items.length) return;
      if (!overlay) build();
      list = items.slice();
      index = Math.min(Math.max(start | 0, 0), list.length - 1);
      showItem();
    },
    step: function (by) {
      if (!api.isOpen() || list.length < 2) return;
      index = (index + by + list.length) % list.length;
      showItem();
    },
    position: function () {
      return index;
    },
    close: function () {
      if (!overlay) return;
      overlay.style.display = 'none';
      img.removeAttribute('src');
      list = [];
      index = 0;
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
