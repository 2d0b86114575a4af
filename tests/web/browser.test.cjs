// The web build in Debian's headless Chromium, through puppeteer-core, against the page served on
// 127.0.0.1. Run by tests/web/run.sh, which serves the page and makes the native captures:
//   ROTALUNE_WEB_URL     the page's address
//   ROTALUNE_NATIVE_DIR  the headless runner's captures of the same run (every/000001.png ...)
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const puppeteer = require('puppeteer-core');

const url = process.env.ROTALUNE_WEB_URL;
const nativeDir = process.env.ROTALUNE_NATIVE_DIR;
const sample = path.join(__dirname, '..', '..', 'data', 'sample.png');
const kTicks = [1, 50, 150];
const kLong = 60000;  // generous: a loaded 2-core machine compiles the wasm slowly

let browser;

test.before(async () => {
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // Chromium's sandbox cannot start as root; as any other user it stays on.
    args: (process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []).concat(['--disable-gpu']),
  });
});

test.after(async () => {
  if (browser) await browser.close();
});

// A failed test's page is closed too: one left animating would take the machine from the next.
const pages = [];
test.afterEach(async () => {
  while (pages.length) await pages.pop().close().catch(() => {});
});

// A page of the program in test mode, with what its console says kept.
async function open(query) {
  const page = await browser.newPage();
  pages.push(page);
  await page.setViewport({width: 1100, height: 800, deviceScaleFactor: 1});
  const console = {errors: [], lines: []};
  page.on('console', m => {
    if (m.type() === 'error') console.errors.push(m.text());
    console.lines.push(m.text());
  });
  page.on('pageerror', e => console.errors.push(String(e)));
  page.on('requestfailed', r => console.errors.push('request failed: ' + r.url()));
  await page.goto(url + '?test=' + (query || kTicks.join(',')));
  await page.waitForFunction(() => window.Module && Module.rlTest, {timeout: kLong});
  return {page, console};
}

// The chooser's size, which its layout is made for.
const kChooser = {width: 660, height: 480};

// The front window's content, {left, top, right, bottom} in canvas pixels, or null.
async function front(page) {
  return page.evaluate(() => {
    if (!Module._rl_test_front) return null;
    const p = Module._malloc(16);
    const ok = Module._rl_test_front(p);
    const v = Array.from(Module.HEAP32.subarray(p / 4, p / 4 + 4));
    Module._free(p);
    return ok ? v : null;
  });
}

// Until the chooser is up with its list read: a row shows selected, in the highlight colour.
async function waitForChooser(page) {
  await page.waitForFunction(w => {
    if (!Module._rl_test_front) return false;
    const p = Module._malloc(16);
    const ok = Module._rl_test_front(p);
    const [l, t, r, b] = Module.HEAP32.subarray(p / 4, p / 4 + 4);
    Module._free(p);
    if (!ok || r - l !== w) return false;
    const d = document.getElementById('screen').getContext('2d').getImageData(l, t, r - l, b - t).data;
    let selected = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] === 0x34 && d[i + 1] === 0x74 && d[i + 2] === 0xD8) ++selected;
    return selected > 1000;
  }, {timeout: kLong, polling: 100}, kChooser.width);
}

async function canvasRgba(page, [left, top, right, bottom]) {
  const b64 = await page.evaluate((l, t, w, h) => {
    const c = document.getElementById('screen').getContext('2d');
    const d = c.getImageData(l, t, w, h).data;
    let s = '';
    for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
    return btoa(s);
  }, left, top, right - left, bottom - top);
  return Buffer.from(b64, 'base64');
}

// A PNG's pixels as 8-bit RGBA rows: the runner writes 8-bit RGB or RGBA, not interlaced.
function pngRgba(file) {
  const png = fs.readFileSync(file);
  let at = 8, width = 0, height = 0, type = 0;
  const idat = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at), name = png.toString('latin1', at + 4, at + 8);
    const data = png.subarray(at + 8, at + 8 + length);
    if (name === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      assert.strictEqual(data[8], 8, 'an 8-bit PNG');
      type = data[9];
      assert.strictEqual(data[12], 0, 'not interlaced');
    } else if (name === 'IDAT') {
      idat.push(data);
    }
    at += 12 + length;
  }
  const channels = type === 6 ? 4 : 3;
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels, out = Buffer.alloc(width * height * 4);
  let prev = Buffer.alloc(stride), row = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? row[x - channels] : 0, b = prev[x], c = x >= channels ? prev[x - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      row[x] = (line[x] + predictor) & 0xFF;
    }
    for (let x = 0; x < width; ++x)
      for (let k = 0; k < 4; ++k) out[(y * width + x) * 4 + k] = k < channels ? row[x * channels + k] : 255;
    [prev, row] = [row, prev];
  }
  return out;
}

function differing(a, b) {
  let n = 0;
  for (let i = 0; i < a.length; i += 4)
    if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2] || a[i + 3] !== b[i + 3]) ++n;
  return n;
}

// The page's file picker, opened from the keyboard: its place is the last of the places
// (Shift+Tab to them, End, Return). The wait for the picker starts first: the page's first picker
// may otherwise open before it is watched for.
async function openPicker(page) {
  const picked = page.waitForFileChooser({timeout: kLong});
  await page.keyboard.down('Shift');
  await page.keyboard.press('Tab');
  await page.keyboard.up('Shift');
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  return picked;
}

// The chooser opens on the first tick; the sample lists in the page's pictures folder.
async function chooseSampleWithKeys(page) {
  await waitForChooser(page);
  await page.keyboard.press('s');
  await page.keyboard.press('Enter');
}

test('the chooser is drawn, and the sample chosen with the keyboard animates as the native program does',
     async () => {
  const {page, console} = await open();
  await waitForChooser(page);
  assert.ok(console.lines.includes('rotalune: chooser'), 'the chooser traced itself');
  const content = await front(page);
  const chooser = await canvasRgba(page, content);
  let white = 0, ink = 0;
  for (let i = 0; i < chooser.length; i += 4) {
    if (chooser[i] === 255 && chooser[i + 1] === 255 && chooser[i + 2] === 255) ++white;
    if (chooser[i] < 80 && chooser[i + 1] < 80 && chooser[i + 2] < 80) ++ink;
  }
  assert.ok(white > chooser.length / 4 / 10, 'the list is drawn');
  assert.ok(ink > 200, 'text is drawn');

  await chooseSampleWithKeys(page);
  await page.waitForFunction(n => Module.rlTest.fired >= n, {timeout: kLong}, kTicks[kTicks.length - 1]);
  for (const tick of kTicks) {
    const frame = await page.evaluate(t => {
      const f = Module.rlTest.frames[t];
      let s = '';
      for (let i = 0; i < f.rgba.length; i += 0x8000) s += String.fromCharCode.apply(null, f.rgba.subarray(i, i + 0x8000));
      return {width: f.width, height: f.height, b64: btoa(s)};
    }, tick);
    const web = Buffer.from(frame.b64, 'base64');
    const native = pngRgba(path.join(nativeDir, 'every', String(tick).padStart(6, '0') + '.png'));
    assert.strictEqual(frame.width * frame.height * 4, native.length, `frame ${tick}: the window's size`);
    assert.strictEqual(differing(web, native), 0, `frame ${tick}: pixels differ from the native run's`);
  }
  assert.deepStrictEqual(console.errors, []);
});

test('a picture brought through the page\'s file picker answers the chooser', async () => {
  const {page, console} = await open('1');
  await waitForChooser(page);
  const chooser = await openPicker(page);
  assert.ok(!chooser.isMultiple());
  await chooser.accept([sample]);
  await page.waitForFunction(() => Module.rlTest.fired >= 1, {timeout: kLong});
  const names = await page.evaluate(() => Module.FS.readdir('/home/web_user/Pictures'));
  assert.ok(names.includes('sample (2).png'), 'the picked file was copied in beside the sample: ' + names);
  assert.deepStrictEqual(console.errors, []);
});

test('a file dropped on the page answers the chooser', async () => {
  const {page, console} = await open('1');
  await waitForChooser(page);
  const bytes = fs.readFileSync(sample).toString('base64');
  await page.evaluate(b64 => {
    const raw = atob(b64);
    const data = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) data[i] = raw.charCodeAt(i);
    const transfer = new DataTransfer();
    transfer.items.add(new File([data], 'dropped.png', {type: 'image/png'}));
    const canvas = document.getElementById('screen');
    for (const type of ['dragenter', 'dragover', 'drop'])
      canvas.dispatchEvent(new DragEvent(type, {dataTransfer: transfer, bubbles: true, cancelable: true}));
  }, bytes);
  await page.waitForFunction(() => Module.rlTest.fired >= 1, {timeout: kLong});
  const names = await page.evaluate(() => Module.FS.readdir('/home/web_user/Pictures'));
  assert.ok(names.includes('dropped.png'), 'the dropped file was copied in: ' + names);
  assert.deepStrictEqual(console.errors, []);
});

test('the screen follows the page\'s size, each of its pixels a whole number of device pixels', async () => {
  const {page, console} = await open('1');
  await waitForChooser(page);
  const cases = [
    {width: 1300, height: 900, ratio: 1.5, screen: [975, 675], css: [1300, 900]},   // 2 device pixels each
    {width: 900, height: 700, ratio: 2, screen: [900, 700], css: [900, 700]},
    {width: 1000, height: 760, ratio: 1, screen: [1000, 760], css: [1000, 760]},
  ];
  for (const c of cases) {
    await page.setViewport({width: c.width, height: c.height, deviceScaleFactor: c.ratio});
    // The desktop is composed out to the new corner.
    await page.waitForFunction(([w, h]) => {
      const canvas = document.getElementById('screen');
      if (canvas.width !== w || canvas.height !== h) return false;
      const p = canvas.getContext('2d').getImageData(w - 3, h - 3, 1, 1).data;
      return p[0] === 0x8A && p[1] === 0x8F && p[2] === 0x96;
    }, {timeout: kLong}, c.screen);
    const shown = await page.$eval('#screen', e => [e.getBoundingClientRect().width, e.getBoundingClientRect().height]);
    assert.deepStrictEqual(shown, c.css, `${c.width}x${c.height} at ${c.ratio}`);
  }
  assert.deepStrictEqual(console.errors, []);
});

test('nothing is drawn while the tab is hidden, and the screen is whole again when it shows', async () => {
  const {page, console} = await open('1');
  await chooseSampleWithKeys(page);
  await page.waitForFunction(() => Module.rlTest.fired >= 5, {timeout: kLong});
  await page.evaluate(() => {
    Module.rlPresents = 0;
    Module.onPresent = () => { Module.rlPresents++; };
    Object.defineProperty(document, 'hidden', {configurable: true, get: () => true});
    document.dispatchEvent(new Event('visibilitychange'));
  });
  // The animation's ticks go on, and none reaches the canvas.
  const from = await page.evaluate(() => Module.rlTest.fired);
  await page.waitForFunction(n => Module.rlTest.fired >= n + 50, {timeout: kLong}, from);
  assert.strictEqual(await page.evaluate(() => Module.rlPresents), 0);
  await page.evaluate(() => {
    delete document.hidden;
    document.dispatchEvent(new Event('visibilitychange'));
  });
  await page.waitForFunction(() => Module.rlPresents > 0, {timeout: kLong});
  assert.deepStrictEqual(console.errors, []);
});

test('Ctrl+Q ends the program and the page says so, with a way to start again', async () => {
  const {page, console} = await open('1');
  await chooseSampleWithKeys(page);
  await page.waitForFunction(() => Module.rlTest.fired >= 1, {timeout: kLong});
  const hidden = await page.$eval('#notice', e => getComputedStyle(e).display);
  assert.strictEqual(hidden, 'none');
  await page.keyboard.down('Control');
  await page.keyboard.press('q');
  await page.keyboard.up('Control');
  await page.waitForFunction(() => getComputedStyle(document.getElementById('notice')).display !== 'none',
                             {timeout: kLong});
  assert.match(await page.$eval('#notice', e => e.textContent), /Rotalune has quit/);
  assert.ok(await page.$('#again'));
  assert.deepStrictEqual(console.errors, []);
});

// A PNG of `width` x `height` pixels, each row alike, so that it is long to decode and quick to
// write. Node's zlib has no CRC of its own in every version Debian ships.
function largePng(width, height) {
  const crcTable = Array.from({length: 256}, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = bytes => {
    let c = 0xFFFFFFFF;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xFF] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
  };
  const chunk = (name, data) => {
    const head = Buffer.alloc(8), tail = Buffer.alloc(4);
    head.writeUInt32BE(data.length, 0);
    head.write(name, 4, 'latin1');
    tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;  // 8-bit RGB, not interlaced
  ihdr[9] = 2;
  // Each row Paeth-filtered, the dearest filter to undo, so that decoding takes long on any machine.
  const row = Buffer.alloc(1 + width * 3);
  row[0] = 4;
  for (let i = 1; i < row.length; ++i) row[i] = (i * 7) & 0xFF;
  const raw = Buffer.concat(Array(height).fill(row));
  const signature = Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]);
  return Buffer.concat([signature, chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw, {level: 1})),
                        chunk('IEND', Buffer.alloc(0))]);
}

// A page has no worker threads: the picture decodes on the page's own thread, which hands the
// browser its turns between rows, so the progress window (after 0.2 s of a load that takes
// seconds here) is drawn during the load and Ctrl+Q is heard before the load's end.
test('a long load shows its progress and a quit during it ends the program', async () => {
  const file = path.join(fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'rotalune-web-')), 'big.png');
  fs.writeFileSync(file, largePng(8000, 6000));
  try {
    const {page, console} = await open('1');
    await waitForChooser(page);
    await (await openPicker(page)).accept([file]);
    const progress = () => console.lines.some(l => l.startsWith('rotalune: progress Opening big.png'));
    for (const start = Date.now(); !progress() && Date.now() - start < kLong;) await new Promise(r => setTimeout(r, 20));
    assert.ok(progress(), 'the progress window came up during the load: ' + console.lines.join(' | '));
    await page.keyboard.down('Control');
    await page.keyboard.press('q');
    await page.keyboard.up('Control');
    await page.waitForFunction(() => getComputedStyle(document.getElementById('notice')).display !== 'none',
                               {timeout: kLong});
    assert.deepStrictEqual(console.errors, []);
  } finally {
    fs.rmSync(path.dirname(file), {recursive: true, force: true});
  }
});
