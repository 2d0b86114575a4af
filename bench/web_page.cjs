// The page in headless Chromium, timed (run by bench/web_page.sh, which serves it and starts the
// native program beside it):
//   - page load to the chooser's first frame, over several fresh loads (median);
//   - the sample chosen with two keys, then frames a second over the measured seconds, from the
//     program's own tick count (?ticks: the real clock, only counted);
//   - over the same seconds, the CPU of the page's renderer process and of all of Chromium's,
//     and the native program's (ROTALUNE_NATIVE_PID), from /proc/PID/schedstat.
// The native program under Xvfb is the fair baseline: the same program, the same picture, the
// same frames, on the toolbox's own fast path (only changed areas sent, no GPU either side).
'use strict';
const fs = require('node:fs');
const puppeteer = require('puppeteer-core');

const url = process.env.ROTALUNE_WEB_URL;
const seconds = Number(process.env.SECONDS_MEASURED || 20);
const loads = Number(process.env.LOADS || 5);
const nativePid = Number(process.env.ROTALUNE_NATIVE_PID || 0);

const cpuNs = pid => {
  try { return Number(fs.readFileSync(`/proc/${pid}/schedstat`, 'utf8').split(' ')[0]); } catch { return 0; }
};
const descendants = root => {
  const kids = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!kids.has(ppid)) kids.set(ppid, []);
      kids.get(ppid).push(Number(d));
    } catch {}
  }
  const out = [];
  const walk = p => { for (const k of kids.get(p) || []) { out.push(k); walk(k); } };
  walk(root);
  return out;
};
const isRenderer = pid => {
  try { return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer'); } catch { return false; }
};
const median = v => { const s = [...v].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

(async () => {
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true,
    args: (process.getuid() === 0 ? ['--no-sandbox'] : []).concat(['--disable-gpu']),
  });
  const page = await browser.newPage();
  await page.setViewport({width: 1100, height: 800, deviceScaleFactor: 1});
  const times = [];
  for (let i = 0; i < loads; ++i) {
    await page.goto(url + '?ticks');
    await page.waitForFunction(() => window.Module && Module.rlTest && Module.rlTest.chooserDrawnAt,
                               {timeout: 60000, polling: 50});
    times.push(await page.evaluate(() => Module.rlTest.chooserDrawnAt));
  }
  await page.keyboard.press('s');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => Module.rlTest.fired > 50, {timeout: 60000});
  const browserPid = browser.process().pid;
  const all = [browserPid, ...descendants(browserPid)];
  const renderers = all.filter(isRenderer);
  const sum = pids => pids.reduce((a, p) => a + cpuNs(p), 0);
  const t0 = process.hrtime.bigint();
  const f0 = await page.evaluate(() => Module.rlTest.fired);
  const r0 = sum(renderers), a0 = sum(all), n0 = nativePid ? cpuNs(nativePid) : 0;
  await new Promise(r => setTimeout(r, seconds * 1000));
  const f1 = await page.evaluate(() => Module.rlTest.fired);
  const r1 = sum(renderers), a1 = sum(all), n1 = nativePid ? cpuNs(nativePid) : 0;
  const wall = Number(process.hrtime.bigint() - t0) / 1e9;
  await browser.close();
  const pct = ns => 100 * ns / 1e9 / wall;
  const result = {
    loadToChooserMs: median(times), loadsMs: times.map(t => Math.round(t)),
    framesPerSecond: (f1 - f0) / wall, wall,
    rendererCpuPct: pct(r1 - r0), chromiumCpuPct: pct(a1 - a0), nativeCpuPct: nativePid ? pct(n1 - n0) : null,
  };
  console.log(JSON.stringify(result));
})().catch(e => { console.error(e); process.exit(1); });
