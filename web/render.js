// Audio through Mavrel's AudioWorklet processor: live in an AudioContext, and
// offline in an OfflineAudioContext at the source's own rate, 128 frames a
// quantum from frame 0, which gives the VST plug-in's single-precision render
// of the same samples, Freq and noise words bit for bit.

const processorUrl = new URL('mavrel-processor.js', import.meta.url);

export async function mavrelNode(context, engine, { freq, noise, bypass = false }) {
  await context.audioWorklet.addModule(processorUrl);
  return new AudioWorkletNode(context, 'mavrel', {
    numberOfInputs: 1,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    processorOptions: { module: engine.module, noise, freq, bypass },
  });
}

// Renders `source` (an AudioBuffer) offline; answers the processed AudioBuffer
// (two channels, as long as the source) and the render time in milliseconds.
export async function renderOffline(engine, source, { freq, noise }) {
  const context = new OfflineAudioContext({
    numberOfChannels: 2,
    length: source.length,
    sampleRate: source.sampleRate,
  });
  const node = await mavrelNode(context, engine, { freq, noise });
  const player = new AudioBufferSourceNode(context, { buffer: source });
  player.connect(node).connect(context.destination);
  player.start(0);
  const started = performance.now();
  const rendered = await context.startRendering();
  return { rendered, milliseconds: performance.now() - started };
}

// Decodes a file's bytes at the rate its header names (44.1 kHz when it
// names none the page can read; the browser then resamples).
export async function decodeAt(bytes, rate) {
  const context = new OfflineAudioContext({ numberOfChannels: 2, length: 1, sampleRate: rate || 44100 });
  return context.decodeAudioData(bytes);
}
