// The /reports page of pelmo-server in headless Debian chromium, driven by
// playwright-core: a server on a free loopback port with a fixture of audits,
// the page checked on a desktop and a phone viewport, its CSV download, and
// screenshots of both (into PELMO_BROWSER_OUT, or docs/screenshots with
// PELMO_SCREENSHOT_DIR). Run by ctest as "browser_reports".
//
// The script always ends by itself: the server it started is stopped and
// awaited at the end (a running child keeps node's event loop alive), and a
// watchdog ends a run that takes too long, naming the step it stalled in.
// PELMO_BROWSER_TRACE=1 prints each step as it starts.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  console.error('playwright-core is missing: run scripts/install-deps (npm ci in tests/browser)');
  process.exit(1);
}

const serverPath = process.env.PELMO_SERVER_PATH;
assert.ok(serverPath, 'PELMO_SERVER_PATH names the pelmo-server program');
// Debian's /usr/bin/chromium is a shell wrapper that adds flags of its own
// (extensions, GPU rasterisation); the browser itself is started directly.
const chromiumPath =
  process.env.PELMO_CHROMIUM || ['/usr/lib/chromium/chromium', '/usr/bin/chromium'].find((p) => existsSync(p));
const outDir = process.env.PELMO_SCREENSHOT_DIR || process.env.PELMO_BROWSER_OUT || join(tmpdir(), 'pelmo-browser');
mkdirSync(outDir, { recursive: true });

const work = mkdtempSync(join(tmpdir(), 'pelmo-reports-'));
const dataDir = join(work, 'org');
const adminPassword = 'Reports-Test-Pass';
let server;
let context;

let current = 'starting';
function step(what) {
  current = what;
  if (process.env.PELMO_BROWSER_TRACE) console.log(new Date().toISOString(), what);
}

function cleanup() {
  if (server && server.exitCode === null && server.signalCode === null) server.kill('SIGKILL');
  rmSync(work, { recursive: true, force: true });
}
process.on('exit', cleanup);

// Whatever stalls (the browser, the server, a page), the run ends with a reason
// well before ctest's own time-out.
const kRunLimitMs = Number(process.env.PELMO_BROWSER_LIMIT_MS || 150000);
const watchdog = setTimeout(() => {
  console.error(`browser test: no end after ${kRunLimitMs / 1000} s, stalled at: ${current}`);
  process.exit(1);
}, kRunLimitMs);
watchdog.unref();

function basic(user, password) {
  return 'Basic ' + Buffer.from(`${user}:${password}`).toString('base64');
}

// ---- a server with the demo organisation on a free loopback port ----
async function startServer() {
  server = spawn(serverPath, ['--data', dataDir, '--demo', '--listen', '127.0.0.1:0'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  return await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('pelmo-server did not start')), 20000);
    server.stdout.on('data', (chunk) => {
      out += chunk;
      const m = out.match(/listening on http:\/\/127\.0\.0\.1:(\d+)/);
      if (m) {
        clearTimeout(timer);
        resolve(`http://127.0.0.1:${m[1]}`);
      }
    });
    server.on('exit', () => reject(new Error('pelmo-server ended: ' + out)));
  });
}

// Stops the server and waits until it has ended.
async function stopServer() {
  if (!server || server.exitCode !== null || server.signalCode !== null) return;
  const ended = new Promise((resolve) => server.once('exit', resolve));
  server.kill('SIGTERM');
  const late = setTimeout(() => server.kill('SIGKILL'), 5000);
  await ended;
  clearTimeout(late);
}

// ---- a fixture of audits: twelve weeks, five units, compliance rising ----
function dayCount(y, m, d) {
  return (Date.UTC(y, m - 1, d) - Date.UTC(1899, 11, 30)) / 86400000;
}
let seed = 20260105;
function random() {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
}
const auditors = [
  ['alice', 'alice-demo', 11],
  ['bob', 'bob-demo', 12],
  ['carol', 'carol-demo', 13],
  ['dave', 'dave-demo', 14],
];
const units = [101, 102, 103, 201, 202];

function syncFile(name, observer, unit, start, cells) {
  const passes = cells.filter((c) => c.pass).length;
  const rows = cells
    .map((c, i) => {
      const f = (b) => (b ? '1' : '0');
      const m = (k) => c.moment === k;
      return `${Math.floor(i / 4) + 1}:${(i % 4) + 1}=${c.hcp}|65|${f(m(1))}|0|0|${f(m(2))}|${f(m(4))}|0|0|` +
        `${f(m(3))}|${f(m(5))}|${f(c.pass)}|0|${f(!c.pass)}|0|0|0|0|${start}|${start}|`;
    })
    .join('\r\n');
  return `[Header]\r\nOS=Win64\r\nVersion=1.0.0.1\r\nID=0\r\nName=${name}\r\nComment=\r\nPCA=${unit}\r\n` +
    `ObserverID=${observer}\r\nCreated=${start}\r\nCompleted=${start}\r\nPCAName=\r\nFacility=\r\n` +
    `Compliance=${(100 * passes) / cells.length}\r\nPass=${passes}\r\nSync Time=${start}\r\n` +
    `Total=${cells.length}\r\nElapsed Time=\r\n\r\n` +
    `[Data]\r\n${rows}\r\n\r\n[Transaction]\r\n0=1|1|0||${start}|\r\n\r\n`;
}

async function uploadFixture(base) {
  let count = 0;
  for (let week = 0; week < 12; ++week) {
    for (let u = 0; u < units.length; ++u) {
      const [user, password, id] = auditors[(week + u) % auditors.length];
      const day = new Date(Date.UTC(2026, 0, 5 + week * 7 + (u % 5)));
      const start = dayCount(day.getUTCFullYear(), day.getUTCMonth() + 1, day.getUTCDate()) + 0.4;
      const level = 0.55 + 0.03 * week + 0.04 * (u % 3);
      const cells = [];
      const n = 10 + Math.floor(random() * 8);
      for (let i = 0; i < n; ++i) {
        // students are rare: their figure stays below 30 opportunities
        const hcp = i === 0 && week % 4 === 0 ? 5 : 1 + Math.floor(random() * 4);
        cells.push({ hcp, moment: 1 + Math.floor(random() * 5), pass: random() < level });
      }
      const name = `H${String(id).padStart(4, '0')}-W${week}-U${units[u]}`;
      const answer = await fetch(`${base}/audit.htm`, {
        method: 'POST',
        headers: { Authorization: basic(user, password), 'Content-Type': 'text/plain' },
        body: syncFile(name, id, units[u], start, cells),
      });
      assert.equal(await answer.text(), 'result=1', `upload of ${name}`);
      ++count;
    }
  }
  return count;
}

step('starting pelmo-server');
const base = await startServer();
step('server ' + base);

// before an administrator password is set the page stays closed
let answer = await fetch(`${base}/reports`);
assert.equal(answer.status, 403, 'no administrator password yet');

const set = spawnSync(serverPath, ['--data', dataDir, 'admin', 'set-password'], { input: adminPassword + '\n' });
assert.equal(set.status, 0, String(set.stderr));
answer = await fetch(`${base}/reports`);
assert.equal(answer.status, 401, 'no credentials');
assert.match(answer.headers.get('www-authenticate') || '', /^Basic /);
answer = await fetch(`${base}/reports`, { headers: { Authorization: basic('admin', 'wrong') } });
assert.equal(answer.status, 401, 'a wrong password');
answer = await fetch(`${base}/reports`, { headers: { Authorization: basic('alice', 'alice-demo') } });
assert.equal(answer.status, 401, 'an auditor is not the administrator');

step('uploading the audits');
const uploaded = await uploadFixture(base);
step('uploaded ' + uploaded);

// ---- the page in chromium ----
const profile = mkdtempSync(join(work, 'profile-'));
step('launching chromium ' + chromiumPath);
context = await chromium.launchPersistentContext(profile, {
  executablePath: chromiumPath,
  headless: true,
  timeout: 60000,
  // as root in a container: no sandbox, no GPU, shared memory in /tmp (a
  // container's /dev/shm is often small), and no traffic of its own
  args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-extensions'],
  httpCredentials: { username: 'admin', password: adminPassword },
  viewport: { width: 1280, height: 900 },
});
try {
  step('checking the page');
  const page = context.pages()[0] || (await context.newPage());
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  const response = await page.goto(`${base}/reports?per=week`);
  assert.equal(response.status(), 200);
  assert.match(response.headers()['content-security-policy'] || '', /default-src 'none'/);

  assert.equal(await page.locator('h1').innerText(), 'Hand hygiene compliance');
  assert.match(await page.locator('header p').innerText(), /Dunmark Demo Health/);
  assert.match(await page.locator('#overall').innerText(), new RegExp(`in ${uploaded} audits; 95 % interval`));
  // the line chart: one line per unit with a point per week
  assert.equal(await page.locator('section:has(#over-time) polyline').count(), units.length);
  assert.equal(await page.locator('section:has(#over-time) circle').count(), units.length * 12);
  assert.equal(await page.locator('section:has(#over-time) .legend li').count(), units.length + 1);
  // bar charts with intervals, and the figures as tables
  assert.equal(await page.locator('section:has(#per-moment) rect').count(), 5);
  assert.equal(await page.locator('section:has(#per-moment) path.whisker').count(), 5);
  assert.equal(await page.locator('section:has(#per-hcp) rect').count(), 5);
  const student = await page.locator('section:has(#per-hcp) tr', { hasText: 'Student' }).innerText();
  assert.match(student, /not reliable/, 'fewer than 30 opportunities are marked');
  assert.match(student, /\d+\.\d - \d+\.\d %/, 'the interval is shown also for a small figure');
  assert.equal(await page.locator('#latest tbody tr').count(), 20);
  // nothing runs and nothing comes from elsewhere
  assert.equal(await page.evaluate(() => document.scripts.length), 0);
  assert.ok(requests.every((u) => u.startsWith(base)), 'only the server itself is asked: ' + requests.join(' '));

  // the CSV download
  const csvHref = await page.locator('#download a', { hasText: 'per unit' }).getAttribute('href');
  const csv = await fetch(new URL(csvHref, `${base}/reports`), {
    headers: { Authorization: basic('admin', adminPassword) },
  });
  assert.equal(csv.status, 200);
  assert.match(csv.headers.get('content-type'), /^text\/csv/);
  assert.match(csv.headers.get('content-disposition'), /attachment/);
  const lines = (await csv.text()).trim().split('\r\n');
  assert.equal(lines[0], 'unit,period,passes,opportunities,percentage,wilson_low,wilson_high,reliable');
  assert.equal(lines.length, 1 + units.length * 12);

  // the period form narrows the range
  await page.fill('input[name=from]', '2026-03-01');
  await page.selectOption('select[name=per]', 'month');
  await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
  assert.match(page.url(), /from=2026-03-01/);
  assert.equal(await page.locator('section:has(#over-time) circle').count(), units.length);

  await page.goto(`${base}/reports?per=week`);
  await page.screenshot({ path: join(outDir, 'reports.png'), fullPage: true });

  // a phone: nothing wider than the screen
  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto(`${base}/reports?per=month`);
  const widths = await page.evaluate(() => ({
    page: document.documentElement.scrollWidth,
    charts: [...document.querySelectorAll('svg.chart')].map((s) => s.getBoundingClientRect().width),
  }));
  assert.ok(widths.page <= 390, `the page is ${widths.page} px wide on a 390 px phone`);
  assert.ok(widths.charts.every((w) => w <= 390 && w > 300), `charts fit the phone: ${widths.charts}`);
  await page.screenshot({ path: join(outDir, 'reports-phone.png'), fullPage: false });
} finally {
  step('closing chromium');
  await context.close();
}
step('stopping pelmo-server');
await stopServer();
console.log(`reports page checked in chromium; screenshots in ${outDir}`);
process.exit(0);
