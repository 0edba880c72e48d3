// The page: a file (or the built-in test signal) played live through Mavrel
// with Freq and bypass, the magnitude response for the current Freq, and a
// download rendered offline.
//
// Query parameters: freq=F sets Freq; noise=L,R fixes the noise words (to
// repeat a plug-in instance's render exactly); render=URL&report=URL renders
// URL offline and POSTs the WAV to report (the browser test uses this).
import { headerSampleRate, floatWav } from './audio-file.js';
import { defaultSignal, loadEngine, measureResponse, parameter, randomNoiseWords } from './engine.js';
import { drawResponse } from './chart.js';
import { decodeAt, mavrelNode, renderOffline } from './render.js';

const $ = (id) => document.getElementById(id);
const query = new URLSearchParams(location.search);

const state = {
  engine: null,
  freqInfo: null,
  source: null,      // the AudioBuffer to play and render
  sourceName: '',
  live: null,        // { context, node, player } while playing
  noise: null,
};

function status(text) { $('status').textContent = text; }

function currentFreq() { return Number($('freq-slider').value); }

function currentNoise() {
  const left = Number($('noise-left').value), right = Number($('noise-right').value);
  const valid = (w) => Number.isInteger(w) && w > 0 && w <= 0xffffffff;
  return valid(left) && valid(right) ? [left, right] : state.noise;
}

function setNoise([left, right]) {
  state.noise = [left, right];
  $('noise-left').value = String(left);
  $('noise-right').value = String(right);
}

let chartTimer = 0;
function redrawChart() {
  clearTimeout(chartTimer);
  chartTimer = setTimeout(() => {
    drawResponse($('chart'), measureResponse(state.engine, currentFreq()), state.freqInfo.name, currentFreq());
  }, 30);
}

function showFreq() {
  $('freq-value').textContent = currentFreq().toFixed(3);
  if (state.live) state.live.node.port.postMessage({ freq: currentFreq() });
  redrawChart();
}

async function setSource(buffer, name) {
  stop();
  state.source = buffer;
  state.sourceName = name;
  $('file-name').textContent = `${name}: ${buffer.numberOfChannels === 1 ? 'mono' : 'stereo'}, ` +
    `${buffer.sampleRate} Hz, ${buffer.duration.toFixed(1)} s`;
  $('play').disabled = false;
  $('download').disabled = false;
  status('Ready.');
}

async function openFile(file) {
  status(`Decoding ${file.name}…`);
  try {
    const bytes = await file.arrayBuffer();
    const buffer = await decodeAt(bytes.slice(0), headerSampleRate(bytes));
    await setSource(buffer, file.name);
  } catch (error) {
    status(`${file.name} cannot be decoded here: ${error.message || error}`);
  }
}

async function play() {
  if (state.live) {
    stop();
    return;
  }
  const context = new AudioContext();
  const node = await mavrelNode(context, state.engine, {
    freq: currentFreq(), noise: currentNoise(), bypass: $('bypass').checked,
  });
  const player = new AudioBufferSourceNode(context, { buffer: state.source, loop: true });
  player.connect(node).connect(context.destination);
  player.start();
  state.live = { context, node, player };
  $('play').textContent = 'Stop';
  status(`Playing ${state.sourceName} through Mavrel.`);
}

function stop() {
  if (!state.live) return;
  state.live.player.stop();
  state.live.context.close();
  state.live = null;
  $('play').textContent = 'Play';
  status('Stopped.');
}

async function download() {
  status('Rendering…');
  const { rendered, milliseconds } = await renderOffline(state.engine, state.source, {
    freq: currentFreq(), noise: currentNoise(),
  });
  const wav = floatWav(rendered, state.source.numberOfChannels === 1 ? 1 : 2);
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([wav], { type: 'audio/wav' }));
  link.download = `${state.sourceName.replace(/\.[^.]*$/, '')}-mavrel.wav`;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  const speed = (state.source.duration * 1000) / milliseconds;
  status(`Rendered in ${milliseconds.toFixed(0)} ms (${speed.toFixed(0)}× real time).`);
}

// The browser test's path: render a file offline with the given Freq and
// words, POST the WAV, then the timing of the built-in test signal's render.
async function selfTest(renderUrl, reportUrl) {
  const bytes = await (await fetch(renderUrl)).arrayBuffer();
  const source = await decodeAt(bytes.slice(0), headerSampleRate(bytes));
  const { rendered } = await renderOffline(state.engine, source, { freq: currentFreq(), noise: currentNoise() });
  await fetch(reportUrl, { method: 'POST', body: floatWav(rendered, source.numberOfChannels === 1 ? 1 : 2) });
  const signal = defaultSignal(state.engine, new OfflineAudioContext(2, 1, 44100));
  const timing = await renderOffline(state.engine, signal, { freq: currentFreq(), noise: currentNoise() });
  await fetch(`${reportUrl}?timing`, {
    method: 'POST',
    body: JSON.stringify({ seconds: signal.duration, milliseconds: timing.milliseconds }),
  });
}

async function start() {
  state.engine = await loadEngine();
  state.freqInfo = parameter(state.engine, 0);
  const slider = $('freq-slider');
  $('freq-label').textContent = state.freqInfo.name;
  slider.min = String(state.freqInfo.minimum);
  slider.max = String(state.freqInfo.maximum);
  slider.value = query.get('freq') ?? String(state.freqInfo.defaultValue);
  const words = (query.get('noise') || '').split(',').map(Number);
  setNoise(words.length === 2 && words.every((w) => Number.isInteger(w) && w > 0) ? words : randomNoiseWords());

  slider.addEventListener('input', showFreq);
  $('bypass').addEventListener('change', () => {
    if (state.live) state.live.node.port.postMessage({ bypass: $('bypass').checked });
  });
  $('play').addEventListener('click', play);
  $('download').addEventListener('click', download);
  $('file-input').addEventListener('change', (event) => {
    if (event.target.files[0]) openFile(event.target.files[0]);
  });
  $('use-test-signal').addEventListener('click', () => {
    setSource(defaultSignal(state.engine, new OfflineAudioContext(2, 1, 44100)), 'Built-in test signal');
  });
  const zone = $('drop-zone');
  zone.addEventListener('dragover', (event) => { event.preventDefault(); zone.classList.add('dragging'); });
  zone.addEventListener('dragleave', () => zone.classList.remove('dragging'));
  zone.addEventListener('drop', (event) => {
    event.preventDefault();
    zone.classList.remove('dragging');
    if (event.dataTransfer.files[0]) openFile(event.dataTransfer.files[0]);
  });

  showFreq();
  status('Open or drop an audio file, or use the built-in test signal.');
  document.body.dataset.ready = 'true';
  if (query.get('render') && query.get('report')) {
    selfTest(query.get('render'), query.get('report')).catch((error) => {
      fetch(`${query.get('report')}?error`, { method: 'POST', body: String(error.stack || error) });
    });
  }
}

start().catch((error) => status(`The engine could not start: ${error.message || error}`));
