// Labels of the web map page: a name shown beside a track or place mark
// while the pointer rests on it. The text is set as text, never as markup.
function TLabel(layer, text, options) {
  if (!layer || text === undefined || text === null || text === '') return null;
  var span = document.createElement('span');
  span.className = 'qmLabel';
  span.textContent = String(text);
  layer.bindTooltip(span, options || {sticky: true, direction: 'top', opacity: 0.9});
  return layer.getTooltip ? layer.getTooltip() : null;
}
