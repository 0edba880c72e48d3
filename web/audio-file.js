// Audio files in and out: the sample rate read from a file's header (so the
// offline render runs at the file's own rate, with no resampling), and the
// processed audio written as a 32-bit float WAV.

// The sample rate a WAV (RIFF, RF64), AIFF or FLAC header names, or null.
export function headerSampleRate(bytes) {
  const view = new DataView(bytes);
  const tag = (at) => (at + 4 <= view.byteLength
    ? String.fromCharCode(...new Uint8Array(bytes, at, 4)) : '');
  if ((tag(0) === 'RIFF' || tag(0) === 'RF64') && tag(8) === 'WAVE') {
    for (let at = 12; at + 8 <= view.byteLength;) {
      const size = view.getUint32(at + 4, true);
      if (tag(at) === 'fmt ' && at + 16 <= view.byteLength) return view.getUint32(at + 12, true);
      at += 8 + size + (size & 1);
    }
    return null;
  }
  if (tag(0) === 'FORM' && (tag(8) === 'AIFF' || tag(8) === 'AIFC')) {
    for (let at = 12; at + 8 <= view.byteLength;) {
      const size = view.getUint32(at + 4, false);
      if (tag(at) === 'COMM' && at + 26 <= view.byteLength) {
        // An 80-bit extended number: sign and exponent, then a 64-bit significand.
        const exponent = (view.getUint16(at + 16, false) & 0x7fff) - 16383 - 63;
        const significand = view.getUint32(at + 18, false) * 2 ** 32 + view.getUint32(at + 22, false);
        return Math.round(significand * 2 ** exponent);
      }
      at += 8 + size + (size & 1);
    }
    return null;
  }
  if (tag(0) === 'fLaC' && view.byteLength >= 21) {
    // STREAMINFO comes first: the rate is 20 bits from byte 18.
    return (view.getUint8(18) << 12) | (view.getUint8(19) << 4) | (view.getUint8(20) >> 4);
  }
  return null;
}

// A 32-bit float WAV (WAVE_FORMAT_IEEE_FLOAT with its fact chunk) of the
// first `channels` channels of an AudioBuffer.
export function floatWav(buffer, channels = buffer.numberOfChannels) {
  const frames = buffer.length;
  const dataBytes = frames * channels * 4;
  const bytes = new ArrayBuffer(58 + dataBytes);
  const view = new DataView(bytes);
  const tag = (at, text) => { for (let i = 0; i < 4; ++i) view.setUint8(at + i, text.charCodeAt(i)); };
  tag(0, 'RIFF');
  view.setUint32(4, 50 + dataBytes, true);
  tag(8, 'WAVE');
  tag(12, 'fmt ');
  view.setUint32(16, 18, true);
  view.setUint16(20, 3, true);  // IEEE float
  view.setUint16(22, channels, true);
  view.setUint32(24, buffer.sampleRate, true);
  view.setUint32(28, buffer.sampleRate * channels * 4, true);
  view.setUint16(32, channels * 4, true);
  view.setUint16(34, 32, true);
  view.setUint16(36, 0, true);
  tag(38, 'fact');
  view.setUint32(42, 4, true);
  view.setUint32(46, frames, true);
  tag(50, 'data');
  view.setUint32(54, dataBytes, true);
  // The data starts at byte 58, which a Float32Array cannot view: the
  // samples are laid out in one and copied in as bytes.
  const samples = new Float32Array(frames * channels);
  for (let c = 0; c < channels; ++c) {
    const channel = buffer.getChannelData(c);
    for (let i = 0; i < frames; ++i) samples[i * channels + c] = channel[i];
  }
  new Uint8Array(bytes, 58).set(new Uint8Array(samples.buffer));
  return bytes;
}
