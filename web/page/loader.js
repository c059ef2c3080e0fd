// The page's side of the browser build: loads the first screen's files, provides the
// game module's imports (WASI's few file and clock calls over the packed resources, and the
// "pb" module: canvas drawing, text, fetch, local storage, dialogs, WebAudio, digests) and
// drives frames on requestAnimationFrame. No framework; one file.
'use strict';

(() => {
  const script = document.currentScript;
  const base = new URL('.', location.href);
  const manifestUrl = new URL(script.dataset.manifest, base);

  const canvas = document.getElementById('game');
  const ctx = canvas.getContext('2d', { alpha: false });
  const loadingEl = document.getElementById('loading');
  const loadingText = document.getElementById('loading-text');
  const busyEl = document.getElementById('busy');
  const dialog = document.getElementById('alert');

  const utf8 = new TextDecoder('utf-8');
  const encoder = new TextEncoder();

  // What tests and benchmarks read: timings, counts, the log.
  const pb = (window.pb = {
    log: [], opened: [], errors: [], frames: 0, drawn: 0, started: false,
    firstFrameMs: null, bootBytes: 0, later: { done: 0, total: 0 },
    stats: { tints: 0, images: 0, texts: 0, quads: 0 },
  });

  let manifest = null;
  let wasm = null; // the instance's exports
  let memory = null;

  // ---- files: the packed resources by path, fetched ahead ------------------------------
  const files = new Map(); // '/res/...' -> Uint8Array
  const fetching = new Map(); // path -> Promise

  function entryOf(path) { return manifest.files[path] || null; }

  function fetchFile(path) {
    if (files.has(path)) return Promise.resolve(files.get(path));
    if (fetching.has(path)) return fetching.get(path);
    const entry = entryOf(path);
    if (!entry) return Promise.resolve(null);
    const p = fetch(new URL(entry[0], base)).then((r) => {
      if (!r.ok) throw new Error(`${path}: HTTP ${r.status}`);
      return r.arrayBuffer();
    }).then((buf) => {
      const bytes = new Uint8Array(buf);
      files.set(path, bytes);
      fetching.delete(path);
      return bytes;
    }, (e) => { fetching.delete(path); pb.errors.push(String(e)); return null; });
    fetching.set(path, p);
    return p;
  }

  // A file the game asks for before the background loading reached it: read at once. Rare
  // (the loading order follows the screens), and the only synchronous request the page makes.
  function fileNow(path) {
    if (files.has(path)) return files.get(path);
    const entry = entryOf(path);
    if (!entry) return null;
    const xhr = new XMLHttpRequest();
    xhr.open('GET', new URL(entry[0], base), false);
    xhr.overrideMimeType('text/plain; charset=x-user-defined');
    try { xhr.send(); } catch (e) { pb.errors.push(String(e)); return null; }
    if (xhr.status !== 200) return null;
    const text = xhr.responseText;
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i) & 0xff;
    files.set(path, bytes);
    pb.log.push(`late file: ${path}`);
    return bytes;
  }

  // ---- memory helpers --------------------------------------------------------------------
  const u8 = () => new Uint8Array(memory.buffer);
  const dv = () => new DataView(memory.buffer);
  const str = (ptr, len) => utf8.decode(u8().subarray(ptr, ptr + len));
  let pending = null; // bytes waiting for pb.take
  function handOver(bytes) { pending = bytes; return bytes.length; }
  function handOverText(text) { return handOver(encoder.encode(text)); }
  // Local storage holds bytes one character each, so what comes back is exactly what was put.
  function bytesToLatin1(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 8192)
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    return s;
  }
  function latin1ToBytes(s) {
    const b = new Uint8Array(s.length);
    for (let i = 0; i < s.length; ++i) b[i] = s.charCodeAt(i) & 0xff;
    return b;
  }

  // ---- WASI: just what the C library asks of a program that reads its resources ----------
  const ERR = { OK: 0, BADF: 8, INVAL: 28, NOENT: 44, NOSYS: 52, NOTCAPABLE: 76 };
  const PREOPEN = '/res';
  const fds = new Map(); // fd -> { bytes, pos }
  let nextFd = 4;
  let lineBuffers = { 1: '', 2: '' };

  function resolvePath(dirfd, ptr, len) {
    if (dirfd !== 3) return null;
    let p = str(ptr, len);
    while (p.startsWith('./')) p = p.slice(2);
    return `${PREOPEN}/${p}`;
  }
  function writeFilestat(ptr, size, type) {
    const v = dv();
    for (let i = 0; i < 64; i += 8) v.setBigUint64(ptr + i, 0n, true);
    v.setUint8(ptr + 16, type);
    v.setBigUint64(ptr + 24, 1n, true);
    v.setBigUint64(ptr + 32, BigInt(size), true);
  }
  const wasi = {
    fd_prestat_get(fd, ptr) {
      if (fd !== 3) return ERR.BADF;
      dv().setUint8(ptr, 0);
      dv().setUint32(ptr + 4, PREOPEN.length, true);
      return ERR.OK;
    },
    fd_prestat_dir_name(fd, ptr, len) {
      if (fd !== 3) return ERR.BADF;
      u8().set(encoder.encode(PREOPEN).subarray(0, len), ptr);
      return ERR.OK;
    },
    fd_fdstat_get(fd, ptr) {
      const v = dv();
      const type = fd <= 2 ? 2 : fd === 3 ? 3 : fds.has(fd) ? 4 : -1;
      if (type < 0) return ERR.BADF;
      v.setUint8(ptr, type);
      v.setUint16(ptr + 2, 0, true);
      v.setBigUint64(ptr + 8, 0xffffffffffffffffn, true);
      v.setBigUint64(ptr + 16, 0xffffffffffffffffn, true);
      return ERR.OK;
    },
    fd_fdstat_set_flags() { return ERR.OK; },
    path_filestat_get(dirfd, flags, ptr, len, out) {
      const path = resolvePath(dirfd, ptr, len);
      if (!path) return ERR.BADF;
      const entry = entryOf(path);
      if (entry) { writeFilestat(out, entry[1], 4); return ERR.OK; }
      if (manifest.dirs[path]) { writeFilestat(out, 0, 3); return ERR.OK; }
      return ERR.NOENT;
    },
    path_open(dirfd, dirflags, ptr, len, oflags, rightsBase, rightsInherit, fdflags, out) {
      const path = resolvePath(dirfd, ptr, len);
      if (!path) return ERR.BADF;
      if (oflags & 1 /* create */ || oflags & 8 /* truncate */) return ERR.NOTCAPABLE;
      if (!entryOf(path)) return manifest.dirs[path] ? ERR.INVAL : ERR.NOENT;
      const bytes = fileNow(path);
      if (!bytes) return ERR.NOENT;
      const fd = nextFd++;
      fds.set(fd, { bytes, pos: 0 });
      pb.opened.push(path);
      dv().setUint32(out, fd, true);
      return ERR.OK;
    },
    fd_read(fd, iovs, count, out) {
      const f = fds.get(fd);
      if (!f) return ERR.BADF;
      const v = dv();
      let total = 0;
      for (let i = 0; i < count; ++i) {
        const buf = v.getUint32(iovs + i * 8, true), n = v.getUint32(iovs + i * 8 + 4, true);
        const chunk = f.bytes.subarray(f.pos, Math.min(f.pos + n, f.bytes.length));
        u8().set(chunk, buf);
        f.pos += chunk.length;
        total += chunk.length;
        if (chunk.length < n) break;
      }
      v.setUint32(out, total, true);
      return ERR.OK;
    },
    fd_seek(fd, offset, whence, out) {
      const f = fds.get(fd);
      if (!f) return ERR.BADF;
      const off = Number(offset);
      const pos = whence === 0 ? off : whence === 1 ? f.pos + off : f.bytes.length + off;
      if (pos < 0) return ERR.INVAL;
      f.pos = pos;
      dv().setBigUint64(out, BigInt(pos), true);
      return ERR.OK;
    },
    fd_close(fd) { return fds.delete(fd) ? ERR.OK : ERR.BADF; },
    fd_write(fd, iovs, count, out) {
      if (fd !== 1 && fd !== 2) return ERR.BADF;
      const v = dv();
      let total = 0, text = '';
      for (let i = 0; i < count; ++i) {
        const buf = v.getUint32(iovs + i * 8, true), n = v.getUint32(iovs + i * 8 + 4, true);
        text += str(buf, n);
        total += n;
      }
      const lines = (lineBuffers[fd] + text).split('\n');
      lineBuffers[fd] = lines.pop();
      for (const line of lines) {
        pb.log.push(line);
        if (pb.log.length > 2000) pb.log.shift();
        (fd === 2 ? console.warn : console.log)(line);
      }
      v.setUint32(out, total, true);
      return ERR.OK;
    },
    random_get(ptr, len) {
      for (let i = 0; i < len; i += 65536)
        crypto.getRandomValues(u8().subarray(ptr + i, ptr + Math.min(len, i + 65536)));
      return ERR.OK;
    },
    clock_time_get(id, precision, out) {
      const ns = id === 0 ? BigInt(Date.now()) * 1000000n : BigInt(Math.round(performance.now() * 1e6));
      dv().setBigUint64(out, ns, true);
      return ERR.OK;
    },
    proc_exit(code) { throw new Error(`the game exited (${code})`); },
  };

  // ---- images ----------------------------------------------------------------------------
  const images = new Map(); // id -> { path, bitmap, tinted: Map }
  let nextImage = 1;
  let redraw = true; // something the page did (an image decoded, a resize) needs a frame

  function decode(entry, bytes) {
    const type = entry.path.endsWith('.jpg') ? 'image/jpeg' : 'image/png';
    createImageBitmap(new Blob([bytes], { type })).then((bitmap) => {
      if (!images.has(entry.id)) { bitmap.close(); return; }
      entry.bitmap = bitmap;
      redraw = true;
    }, (e) => pb.errors.push(`image ${entry.path}: ${e}`));
  }

  function tinted(entry, r, g, b) {
    const key = (r << 16) | (g << 8) | b;
    let c = entry.tinted.get(key);
    if (c) return c;
    const bm = entry.bitmap;
    ++pb.stats.tints;
    c = new OffscreenCanvas(bm.width, bm.height);
    const t = c.getContext('2d');
    t.drawImage(bm, 0, 0);
    t.globalCompositeOperation = 'multiply';
    t.fillStyle = `rgb(${r},${g},${b})`;
    t.fillRect(0, 0, bm.width, bm.height);
    t.globalCompositeOperation = 'destination-in';
    t.drawImage(bm, 0, 0);
    if (entry.tinted.size > 8) entry.tinted.clear();
    entry.tinted.set(key, c);
    return c;
  }

  // ---- text: the browser's text engine, one face for both languages ----------------------
  const FONT = 'PBFont';
  const measureCache = new Map();
  const metricsCache = new Map();
  function fontFor(sizePx) { return `${sizePx}px ${FONT}, sans-serif`; }
  function lineMetrics(sizePx) {
    let m = metricsCache.get(sizePx);
    if (m) return m;
    ctx.font = fontFor(sizePx);
    const t = ctx.measureText('Mg国');
    const ascent = t.fontBoundingBoxAscent || sizePx * 0.88;
    const descent = t.fontBoundingBoxDescent || sizePx * 0.24;
    m = { ascent, height: Math.ceil(ascent + descent) };
    metricsCache.set(sizePx, m);
    return m;
  }
  const isCjk = (ch) => /[\u2e80-\u9fff\uac00-\ud7af\uf900-\ufaff\uff00-\uffef\u3000-\u303f]/.test(ch);
  // Lines no wider than wrapPx: breaks at spaces and around CJK characters; a word wider than
  // a line is cut where it overflows (as the engine's own estimate does).
  function layout(text, sizePx, wrapPx) {
    ctx.font = fontFor(sizePx);
    const width = (s) => ctx.measureText(s).width;
    const out = [];
    for (const para of text.split('\n')) {
      if (!wrapPx) { out.push(para); continue; }
      const tokens = para.match(/[\u2e80-\u9fff\uac00-\ud7af\uf900-\ufaff\uff00-\uffef\u3000-\u303f]|\s+|[^\s\u2e80-\u9fff\uac00-\ud7af\uf900-\ufaff\uff00-\uffef\u3000-\u303f]+/g) || [''];
      let line = '';
      for (let tok of tokens) {
        const candidate = line + tok;
        if (width(candidate.trimEnd()) <= wrapPx || line === '') {
          if (line === '' && /^\s+$/.test(tok)) continue;
          if (width(candidate) <= wrapPx || line !== '') { line = candidate; continue; }
          // A single token wider than the line: cut it by characters.
          for (const ch of Array.from(tok)) {
            if (line !== '' && width(line + ch) > wrapPx) { out.push(line); line = ''; }
            line += ch;
          }
          continue;
        }
        out.push(line.trimEnd());
        line = /^\s+$/.test(tok) ? '' : tok;
        if (width(line) > wrapPx) {
          const chars = Array.from(line);
          line = '';
          for (const ch of chars) {
            if (line !== '' && width(line + ch) > wrapPx) { out.push(line); line = ''; }
            line += ch;
          }
        }
      }
      out.push(line.trimEnd());
    }
    return out;
  }
  function measure(text, sizePx, wrapPx) {
    const key = `${sizePx}|${wrapPx}|${text}`;
    let m = measureCache.get(key);
    if (m) return m;
    const lines = layout(text, sizePx, wrapPx);
    ctx.font = fontFor(sizePx);
    let w = 0;
    const widths = lines.map((l) => { const x = ctx.measureText(l).width; w = Math.max(w, x); return x; });
    const lm = lineMetrics(sizePx);
    m = { lines, widths, w: Math.ceil(w), h: lm.height * lines.length, lm };
    if (measureCache.size > 4000) measureCache.clear();
    measureCache.set(key, m);
    return m;
  }

  // ---- drawing ---------------------------------------------------------------------------
  function draw(cmdPtr, count, strPtr, strLen) {
    const c = new Float32Array(memory.buffer, cmdPtr, count);
    const strings = u8().slice(strPtr, strPtr + strLen);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = 'source-over';
    ctx.fillStyle = '#000';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    let i = 0;
    while (i < count) {
      switch (c[i]) {
        case 1: { // image
          ++pb.stats.images;
          const entry = images.get(c[i + 1]);
          if (entry && entry.bitmap) {
            const r = c[i + 14], g = c[i + 15], b = c[i + 16];
            const src = r === 255 && g === 255 && b === 255 ? entry.bitmap : tinted(entry, r, g, b);
            ctx.setTransform(c[i + 6], c[i + 7], c[i + 8], c[i + 9], c[i + 10], c[i + 11]);
            ctx.globalAlpha = c[i + 12];
            ctx.globalCompositeOperation = c[i + 13] ? 'lighter' : 'source-over';
            ctx.imageSmoothingEnabled = c[i + 17] !== 0;
            const sx = c[i + 2], sy = c[i + 3], sw = c[i + 4], sh = c[i + 5];
            ctx.drawImage(src, sx, sy, sw, sh, sx, sy, sw, sh);
          }
          i += 18;
          break;
        }
        case 2: { // quad: unit square, top colour to bottom colour
          ++pb.stats.quads;
          ctx.setTransform(c[i + 1], c[i + 2], c[i + 3], c[i + 4], c[i + 5], c[i + 6]);
          ctx.globalAlpha = 1;
          ctx.globalCompositeOperation = c[i + 7] ? 'lighter' : 'source-over';
          const top = `rgba(${c[i + 8]},${c[i + 9]},${c[i + 10]},${c[i + 11]})`;
          const bottom = `rgba(${c[i + 12]},${c[i + 13]},${c[i + 14]},${c[i + 15]})`;
          if (top === bottom) {
            ctx.fillStyle = top;
          } else {
            const grad = ctx.createLinearGradient(0, 0, 0, 1);
            grad.addColorStop(0, top);
            grad.addColorStop(1, bottom);
            ctx.fillStyle = grad;
          }
          ctx.fillRect(0, 0, 1, 1);
          i += 16;
          break;
        }
        case 3: { // text
          ++pb.stats.texts;
          const text = utf8.decode(strings.subarray(c[i + 1], c[i + 1] + c[i + 2]));
          const sizePx = c[i + 5], wrapPx = c[i + 6], align = c[i + 7], bw = c[i + 8];
          const m = measure(text, sizePx, wrapPx);
          ctx.setTransform(c[i + 10], c[i + 11], c[i + 12], c[i + 13], c[i + 14], c[i + 15]);
          ctx.globalAlpha = c[i + 19];
          ctx.globalCompositeOperation = c[i + 20] ? 'lighter' : 'source-over';
          ctx.fillStyle = `rgb(${c[i + 16]},${c[i + 17]},${c[i + 18]})`;
          ctx.font = fontFor(sizePx);
          ctx.textBaseline = 'alphabetic';
          ctx.textAlign = 'left';
          m.lines.forEach((line, n) => {
            const x = align === 0 ? 0 : align === 2 ? bw - m.widths[n] : (bw - m.widths[n]) / 2;
            ctx.fillText(line, x, n * m.lm.height + m.lm.ascent);
          });
          i += 21;
          break;
        }
        case 4: // clip push (canvas pixels)
          ctx.save();
          ctx.setTransform(1, 0, 0, 1, 0, 0);
          ctx.beginPath();
          ctx.rect(c[i + 1], c[i + 2], c[i + 3], c[i + 4]);
          ctx.clip();
          i += 5;
          break;
        case 5:
          ctx.restore();
          i += 1;
          break;
        default:
          pb.errors.push(`bad drawing command ${c[i]} at ${i}`);
          return;
      }
    }
    ++pb.drawn;
  }

  // ---- audio: WebAudio, unlocked by the first touch ----------------------------------------
  const audio = {
    ctx: null, musicGain: null, effectsGain: null, buffers: new Map(),
    music: { path: '', loop: false, playing: false, paused: false, source: null, startedAt: 0, offset: 0 },
    musicVolume: 1, effectsVolume: 1,
  };
  function unlockAudio() {
    if (audio.ctx) { if (audio.ctx.state === 'suspended') audio.ctx.resume(); return; }
    try {
      audio.ctx = new AudioContext();
    } catch (e) { pb.errors.push(`audio: ${e}`); return; }
    audio.musicGain = audio.ctx.createGain();
    audio.musicGain.gain.value = audio.musicVolume;
    audio.musicGain.connect(audio.ctx.destination);
    audio.effectsGain = audio.ctx.createGain();
    audio.effectsGain.gain.value = audio.effectsVolume;
    audio.effectsGain.connect(audio.ctx.destination);
    if (audio.music.playing && !audio.music.paused) startMusic();
  }
  function buffer(path) {
    if (!audio.ctx) return Promise.resolve(null);
    let p = audio.buffers.get(path);
    if (!p) {
      p = fetchFile(path).then((bytes) => bytes && audio.ctx.decodeAudioData(bytes.slice().buffer))
        .catch((e) => { pb.errors.push(`sound ${path}: ${e}`); return null; });
      audio.buffers.set(path, p);
    }
    return p;
  }
  function stopMusicSource() {
    const m = audio.music;
    if (m.source) { try { m.source.stop(); } catch (e) { /* already ended */ } m.source = null; }
  }
  function startMusic() {
    const m = audio.music;
    const path = m.path;
    buffer(path).then((buf) => {
      if (!buf || m.path !== path || !m.playing || m.paused || m.source) return;
      const s = audio.ctx.createBufferSource();
      s.buffer = buf;
      s.loop = m.loop;
      s.connect(audio.musicGain);
      const offset = m.offset % buf.duration;
      s.start(0, offset);
      m.startedAt = audio.ctx.currentTime - offset;
      m.source = s;
      s.onended = () => { if (m.source === s && !m.loop) { m.source = null; m.playing = false; } };
    });
  }
  function audioOp(op, path, value) {
    const m = audio.music;
    switch (op) {
      case 1: buffer(path); break; // preload music
      case 2: stopMusicSource(); Object.assign(m, { path, loop: value !== 0, playing: true, paused: false, offset: 0 }); if (audio.ctx) startMusic(); break;
      case 3: stopMusicSource(); m.playing = false; m.paused = false; break;
      case 4:
        if (m.playing && !m.paused) {
          if (m.source && audio.ctx) m.offset = audio.ctx.currentTime - m.startedAt;
          stopMusicSource();
          m.paused = true;
        }
        break;
      case 5: if (m.playing && m.paused) { m.paused = false; if (audio.ctx) startMusic(); } break;
      case 6: audio.musicVolume = value; if (audio.musicGain) audio.musicGain.gain.value = value; break;
      case 7: buffer(path); break;
      case 8:
        if (!audio.ctx || audio.ctx.state !== 'running') break;
        buffer(path).then((buf) => {
          if (!buf) return;
          const s = audio.ctx.createBufferSource();
          s.buffer = buf;
          s.connect(audio.effectsGain);
          s.start();
        });
        break;
      case 9: audio.effectsVolume = value; if (audio.effectsGain) audio.effectsGain.gain.value = value; break;
      default: break;
    }
  }

  // ---- HTTP on fetch -------------------------------------------------------------------------
  const requests = new Map(); // id -> AbortController
  function httpStart(id, post, url, body, timeoutMs, maxBytes) {
    const abort = new AbortController();
    requests.set(id, abort);
    let why = 3;
    const timer = setTimeout(() => { why = 1; abort.abort(); }, timeoutMs || 30000);
    const init = { method: post ? 'POST' : 'GET', signal: abort.signal, credentials: 'same-origin', cache: 'no-store' };
    if (post) { init.body = body; init.headers = { 'Content-Type': 'application/x-www-form-urlencoded' }; }
    const done = (ok, status, error, bytes) => {
      clearTimeout(timer);
      if (!requests.has(id)) return; // cancelled
      requests.delete(id);
      const n = bytes ? handOver(bytes) : -1;
      wasm.pb_web_http_done(id, ok, status, error, n);
    };
    fetch(url, init).then(async (r) => {
      const declared = Number(r.headers.get('Content-Length') || 0);
      if (declared > maxBytes) { why = 2; abort.abort(); throw new Error('too large'); }
      const buf = new Uint8Array(await r.arrayBuffer());
      if (buf.length > maxBytes) { done(0, 0, 2, null); return; }
      done(1, r.status, 0, buf);
    }).catch(() => done(0, 0, why, null));
  }

  // ---- dialogs -----------------------------------------------------------------------------
  const alertTitle = document.getElementById('alert-title');
  const alertMessage = document.getElementById('alert-message');
  const alertField = document.getElementById('alert-field');
  const alertButtons = document.getElementById('alert-buttons');
  let shownAlert = 0;
  function answer(id, index) {
    if (id !== shownAlert) return;
    const text = alertField.hidden ? '' : alertField.value;
    shownAlert = 0;
    dialog.close();
    wasm.pb_web_alert_answer(id, index, handOverText(text));
    redraw = true;
  }
  function showAlert(id, a) {
    shownAlert = id;
    alertTitle.textContent = a.title;
    alertTitle.hidden = !a.title;
    alertMessage.textContent = a.message;
    alertMessage.hidden = !a.message;
    alertField.hidden = a.field === 'none';
    alertField.type = a.field === 'masked' ? 'password' : 'text';
    alertField.value = a.text || '';
    alertButtons.replaceChildren();
    const labels = a.buttons.length ? a.buttons : ['OK'];
    labels.forEach((label, index) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = label;
      b.dataset.index = String(index);
      b.addEventListener('click', () => answer(id, index));
      alertButtons.appendChild(b);
    });
    if (!dialog.open) dialog.showModal();
    (alertField.hidden ? alertButtons.firstChild : alertField).focus();
  }
  // Enter in the field is the first button (the game's prompts put "Submit" there); the
  // dialog's own Escape does nothing, so an alert is only ever closed by one of its buttons.
  document.getElementById('alert-form').addEventListener('submit', (e) => {
    e.preventDefault();
    if (shownAlert) answer(shownAlert, 0);
  });
  dialog.addEventListener('cancel', (e) => e.preventDefault());

  // ---- digests (the page's digest library) --------------------------------------------------
  function digest(kind, ptr, len, out) {
    if (!window.CryptoJS) return 0;
    const words = CryptoJS.lib.WordArray.create(u8().slice(ptr, ptr + len));
    const h = kind === 1 ? CryptoJS.MD5(words) : kind === 3 ? CryptoJS.SHA256(words) : CryptoJS.SHA1(words);
    const n = h.sigBytes;
    const v = dv();
    for (let i = 0; i < n; ++i) v.setUint8(out + i, (h.words[i >>> 2] >>> (24 - (i % 4) * 8)) & 0xff);
    return n;
  }

  const imports = {
    wasi_snapshot_preview1: wasi,
    pb: {
      take(out) { if (pending) { u8().set(pending, out); pending = null; } },
      draw,
      image_open(ptr, len) {
        const path = str(ptr, len);
        const bytes = fileNow(path);
        if (!bytes) return 0;
        const entry = { id: nextImage++, path, bitmap: null, tinted: new Map() };
        images.set(entry.id, entry);
        decode(entry, bytes);
        return entry.id;
      },
      image_close(id) {
        const e = images.get(id);
        if (e && e.bitmap) e.bitmap.close();
        images.delete(id);
      },
      text_measure(tp, tl, fp, fl, sizePx, wrapPx, outW, outH) {
        const m = measure(str(tp, tl), sizePx, wrapPx);
        dv().setFloat32(outW, m.w, true);
        dv().setFloat32(outH, m.h, true);
      },
      storage_get(kp, kl) {
        let v = null;
        try { v = localStorage.getItem(str(kp, kl)); } catch (e) { v = null; }
        return v === null ? -1 : handOver(latin1ToBytes(v));
      },
      storage_set(kp, kl, vp, vl) {
        try {
          localStorage.setItem(str(kp, kl), bytesToLatin1(u8().subarray(vp, vp + vl)));
          return 1;
        } catch (e) { pb.errors.push(`storage: ${e}`); return 0; }
      },
      http_start(id, post, up, ul, bp, bl, timeoutMs, maxBytes) {
        httpStart(id, post, str(up, ul), u8().slice(bp, bp + bl), timeoutMs, maxBytes);
      },
      http_cancel_all() { for (const a of requests.values()) a.abort(); requests.clear(); },
      alert_show(id, ptr, len) { showAlert(id, JSON.parse(str(ptr, len))); },
      alert_hide() { shownAlert = 0; if (dialog.open) dialog.close(); },
      busy(shown) { busyEl.hidden = !shown; },
      audio(op, ptr, len, value) { audioOp(op, len ? str(ptr, len) : '', value); },
      emit(ptr, len) { pending = str(ptr, len); },
      digest,
    },
  };
  // Anything else the C library might ask for answers "not supported" instead of failing
  // the instantiation.
  function completeImports(module) {
    for (const imp of WebAssembly.Module.imports(module)) {
      if (imp.kind !== 'function') continue;
      const ns = imports[imp.module] || (imports[imp.module] = {});
      if (!ns[imp.name]) ns[imp.name] = () => ERR.NOSYS;
    }
  }

  // ---- the canvas: device pixels, in the game's shape ---------------------------------------
  // The game's area is 320 units wide and as tall as the page's shape asks, from 2:3 to 9:16
  // (the window sizes its picture by the same rule); a wider page gets bars at the sides, a
  // taller one above and below. The screens lay themselves out for the area's height as they
  // are made, so the shape is chosen once, at launch: a later resize or a rotation keeps it
  // and moves the bars.
  const SHORTEST = 480 / 320, TALLEST = 16 / 9;
  const stage = document.getElementById('stage');
  let aspect = null; // height / width, fixed at launch
  // The stage less its padding: the part of the screen no notch, rounded corner or home bar
  // covers (the stage is padded by the safe area and sized to the visible viewport).
  function room() {
    const cs = getComputedStyle(stage);
    const w = stage.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
    const h = stage.clientHeight - parseFloat(cs.paddingTop) - parseFloat(cs.paddingBottom);
    return [Math.max(1, w), Math.max(1, h)];
  }
  function fit() {
    const [vw, vh] = room();
    const want = aspect || Math.min(Math.max(vh / vw, SHORTEST), TALLEST);
    // The art is drawn at two pixels a design unit; a finer canvas only costs fill rate.
    const dpr = Math.min(window.devicePixelRatio || 1, 2);
    // Whole canvas pixels along the side that fills the room and the other side from the
    // shape, so the picture has exactly the game's shape and its pixels are not stretched.
    let pw, ph;
    if (vw * want <= vh) {
      pw = Math.max(64, Math.floor(vw * dpr));
      ph = Math.round(pw * want);
    } else {
      ph = Math.max(96, Math.floor(vh * dpr));
      pw = Math.round(ph / want);
    }
    canvas.style.width = `${pw / dpr}px`;
    canvas.style.height = `${ph / dpr}px`;
    // Setting a canvas's size clears it, even to the size it had.
    if (canvas.width === pw && canvas.height === ph) return false;
    canvas.width = pw;
    canvas.height = ph;
    return true;
  }
  function refit() {
    if (!fit()) return;
    wasm.pb_web_resize(canvas.width, canvas.height);
    redraw = true;
  }

  // ---- input and lifecycle -------------------------------------------------------------------
  let activePointer = null;
  function pointer(phase, e) {
    const r = canvas.getBoundingClientRect();
    wasm.pb_web_pointer(phase, (e.clientX - r.left) / r.width, (e.clientY - r.top) / r.height);
  }
  function wireInput() {
    canvas.addEventListener('pointerdown', (e) => {
      unlockAudio();
      if (activePointer !== null || !e.isPrimary) return; // the first finger plays
      activePointer = e.pointerId;
      canvas.setPointerCapture(e.pointerId);
      pointer(0, e);
      e.preventDefault();
    });
    canvas.addEventListener('pointermove', (e) => { if (e.pointerId === activePointer) pointer(1, e); });
    const end = (phase) => (e) => {
      if (e.pointerId !== activePointer) return;
      activePointer = null;
      pointer(phase, e);
    };
    canvas.addEventListener('pointerup', end(2));
    canvas.addEventListener('pointercancel', end(3));
    canvas.addEventListener('contextmenu', (e) => e.preventDefault());
    window.addEventListener('keydown', (e) => {
      unlockAudio();
      if (dialog.open) return;
      if (e.key === 'Escape' || e.key === 'GoBack' || e.key === 'BrowserBack') { wasm.pb_web_key(0); e.preventDefault(); }
      else if (e.key === 'ContextMenu' || e.key === 'F1') { wasm.pb_web_key(1); e.preventDefault(); }
    });
    // The browser's back gesture: one entry of our own in the history, put back each time.
    history.pushState({ pb: true }, '');
    window.addEventListener('popstate', () => {
      if (!dialog.open) wasm.pb_web_key(0);
      history.pushState({ pb: true }, '');
    });
    document.addEventListener('visibilitychange', () => {
      wasm.pb_web_lifecycle(document.hidden ? 1 : 0);
      redraw = true;
    });
    // A rotation, a desktop window resized, a phone's address bar shown or hidden, the safe
    // area's insets changed (they need not come with a resize of the window): all of them
    // change the stage's content box. A browser zoom changes the pixel ratio and resizes
    // only the window.
    if (window.ResizeObserver) new ResizeObserver(refit).observe(stage);
    window.addEventListener('resize', refit);
  }

  // ---- frames --------------------------------------------------------------------------------
  let last = null;
  function frame(t) {
    const dt = last === null ? 1 / 60 : (t - last) / 1000;
    last = t;
    const force = redraw;
    redraw = false;
    try {
      const drew = wasm.pb_web_frame(dt, force ? 1 : 0);
      if (drew === 2) { ended(); return; }
      if (drew && pb.firstFrameMs === null) firstFrame();
    } catch (e) {
      pb.errors.push(`frame: ${e}`);
      console.error(e);
      return;
    }
    ++pb.frames;
    requestAnimationFrame(frame);
  }
  // The player quit: the last picture stays, and a touch starts the game again.
  function ended() {
    pb.ended = true;
    loadingEl.querySelector('.spinner').hidden = true;
    loadingText.textContent = storedLanguage() === '1' ? '遊戲已結束，點擊重新開始' : 'The game has ended. Tap to play again.';
    loadingEl.hidden = false;
    loadingEl.style.pointerEvents = 'auto';
    loadingEl.style.background = 'rgba(0, 0, 0, 0.6)';
    loadingEl.addEventListener('click', () => location.reload(), { once: true });
  }
  function firstFrame() {
    pb.firstFrameMs = performance.now();
    performance.mark('pb-first-frame');
    loadingEl.hidden = true;
    loadLater();
  }

  // Later screens' files, in the order the screens come, a few at a time.
  function loadLater() {
    const queue = manifest.later.slice();
    pb.later.total = queue.length;
    const worker = () => {
      const path = queue.shift();
      if (!path) return Promise.resolve();
      return fetchFile(path).then(() => { ++pb.later.done; return worker(); });
    };
    Promise.all([worker(), worker(), worker(), worker()]);
  }

  // ---- start ---------------------------------------------------------------------------------
  // "1" Chinese (also the game's default), "2" English: the Language key of the save store.
  function storedLanguage() {
    try {
      const doc = JSON.parse(localStorage.getItem('pb.store:/data/savestore.sqlite') || '{}');
      const v = doc.Language && doc.Language[1];
      return v === '2' ? '2' : '1';
    } catch (e) { return '1'; }
  }

  async function boot() {
    manifest = await (await fetch(manifestUrl)).json();
    const font = new FontFace(FONT, `url(${new URL(manifest.font, base)})`);
    const fontReady = font.load().then((f) => document.fonts.add(f));
    const module = WebAssembly.compileStreaming(fetch(new URL(manifest.wasm, base)));
    // The intro's pictures in the language the player chose last time (the store's own
    // document); the other language's follow with the later screens.
    const language = storedLanguage();
    const bootFiles = manifest.boot.concat(manifest.bootLanguage[language] || []);
    for (const [lang, paths] of Object.entries(manifest.bootLanguage))
      if (lang !== language) manifest.later.unshift(...paths);
    let loaded = 0;
    const boots = bootFiles.map((p) => fetchFile(p).then((b) => {
      loadingText.textContent = `Loading… ${Math.round((++loaded / bootFiles.length) * 100)}%`;
      return b;
    }));
    const [mod] = await Promise.all([module, fontReady, ...boots]);
    completeImports(mod);
    const instance = await WebAssembly.instantiate(mod, imports);
    wasm = instance.exports;
    memory = wasm.memory;
    wasm._initialize();
    fit();
    const seed = Math.floor(Math.random() * 2 ** 52);
    if (!wasm.pb_web_start(canvas.width, canvas.height, seed, handOverText(location.origin)))
      throw new Error('the game did not launch');
    // The game's own design height decides the shape from now on (the rule is its).
    aspect = wasm.pb_web_design_height() / 320;
    refit();
    pb.started = true;
    pb.bootBytes = manifest.bootBytes;
    pb.bootFiles = bootFiles;
    wireInput();
    requestAnimationFrame(frame);
  }

  // For the tests and the benchmark: the scene as JSON, and the cost of frames drawn now.
  pb.dump = () => { wasm.pb_web_dump(); const s = pending; pending = null; return JSON.parse(s); };
  pb.audioState = () => ({
    context: audio.ctx ? audio.ctx.state : 'none',
    music: audio.music.path,
    sounding: !!audio.music.source,
  });
  // Runs game time on at 60 frames a second without waiting (the tests' fast-forward).
  pb.advance = (seconds) => {
    for (let i = 0, n = Math.round(seconds * 60); i < n; ++i) wasm.pb_web_frame(1 / 60, -1);
    redraw = true;
  };
  pb.frameCost = (n) => {
    const t0 = performance.now();
    for (let i = 0; i < n; ++i) wasm.pb_web_frame(1 / 60, 1);
    return (performance.now() - t0) / n;
  };

  boot().catch((e) => {
    pb.errors.push(String(e));
    console.error(e);
    loadingText.textContent = `The game could not start: ${e.message || e}`;
  });
})();
