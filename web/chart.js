// The magnitude response drawn into the page's SVG: log frequency from 20 Hz
// to 20 kHz, dB on a scale that fits the curve in 6 dB steps.

const width = 640, height = 360;
const left = 52, top = 16, plotWidth = 572, plotHeight = 300;
const lowHz = 20, highHz = 20000;
const ns = 'http://www.w3.org/2000/svg';

function element(name, attributes, parent) {
  const node = document.createElementNS(ns, name);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
  parent.appendChild(node);
  return node;
}

export function drawResponse(svg, curve, name, freq) {
  svg.replaceChildren();
  const finite = curve.map((p) => p.db).filter(Number.isFinite);
  const dbMin = Math.max(-120, Math.min(-24, Math.floor(Math.min(0, ...finite) / 6) * 6));
  const dbMax = Math.min(60, Math.max(6, Math.ceil(Math.max(0, ...finite) / 6) * 6));
  const step = dbMax - dbMin > 72 ? 12 : 6;
  const x = (hz) => left + plotWidth * Math.log(hz / lowHz) / Math.log(highHz / lowHz);
  const y = (db) => top + plotHeight * (dbMax - db) / (dbMax - dbMin);

  element('rect', { x: left, y: top, width: plotWidth, height: plotHeight, fill: '#ffffff' }, svg);
  const grid = element('g', { class: 'grid' }, svg);
  const axis = element('g', { class: 'axis' }, svg);
  for (const hz of [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000]) {
    element('line', { x1: x(hz), y1: top, x2: x(hz), y2: top + plotHeight }, grid);
    const label = element('text', { x: x(hz), y: height - 24, 'text-anchor': 'middle' }, axis);
    label.textContent = hz >= 1000 ? `${hz / 1000}k` : String(hz);
  }
  for (let db = dbMin; db <= dbMax + 1e-9; db += step) {
    element('line', { x1: left, y1: y(db), x2: left + plotWidth, y2: y(db) }, grid);
    const label = element('text', { x: left - 8, y: y(db) + 4, 'text-anchor': 'end' }, axis);
    label.textContent = String(db);
  }
  const caption = element('text', { x: left + plotWidth / 2, y: height - 4, 'text-anchor': 'middle' }, axis);
  caption.textContent = `Hz · dB · ${name} ${freq.toFixed(3)}`;

  const points = curve.map((p) => {
    const db = Number.isFinite(p.db) ? p.db : dbMin - 1;
    return `${x(p.hz).toFixed(1)},${y(Math.min(dbMax + 1, Math.max(dbMin - 1, db))).toFixed(1)}`;
  });
  element('polyline', { class: 'curve', points: points.join(' ') }, svg);
}
