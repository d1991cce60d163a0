// Opens a page in headless chromium and evaluates an expression in it, awaiting a promise:
//   node page_view.js CHROMIUM PAGE EXPRESSION [OUT.png]
// It prints the value as JSON, or, with OUT.png, writes the PNG of the data URL the expression
// gives (a canvas, as the catalogue's catalogView.picture(stem, width, height) returns it). The
// browser is driven over the DevTools protocol on a pipe: no port, no network. Exit 0 when done;
// 2 with the reason on stderr otherwise.
'use strict';
const {spawn} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const url = require('url');

const [chromium, page, expression, out] = process.argv.slice(2);
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'page-view-'));
const flags = ['--headless', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run', '--hide-scrollbars',
  '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--remote-debugging-pipe',
  '--user-data-dir=' + profile, 'about:blank'];
if (process.getuid && process.getuid() === 0) flags.unshift('--no-sandbox');
// Its own process group, so that its helper processes end with it.
const browser = spawn(chromium, flags,
  {stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'], detached: true});
let log = '';
browser.stderr.on('data', (d) => { log += d; });

// Chromium is asked to close (or, after a failure, killed with its helpers); the profile is
// removed once it has ended. A helper still finishing its writes may leave the removal to a
// retry; what is left then is only a stray temporary folder.
let ending = false;
function finish(code, text) {
  if (text) process.stderr.write(text + '\n');
  if (ending) return;
  ending = true;
  browser.removeAllListeners('exit');
  browser.on('exit', () => {
    try {
      process.kill(-browser.pid, 'SIGKILL');
    } catch (e) {
      // the group has ended
    }
    try {
      fs.rmSync(profile, {recursive: true, force: true, maxRetries: 20, retryDelay: 50});
    } catch (e) {
      process.stderr.write('note: ' + profile + ' is left behind: ' + e.message + '\n');
    }
    process.exit(code);
  });
  if (code === 0) send('Browser.close').catch(() => browser.kill('SIGKILL'));
  else browser.kill('SIGKILL');
}
browser.on('exit', () => finish(2, 'chromium ended early:\n' + log.slice(-2000)));

let next = 1, buffer = '';
const calls = new Map(), events = [];
browser.stdio[4].on('data', (chunk) => {
  buffer += chunk;
  let end;
  while ((end = buffer.indexOf('\0')) >= 0) {
    const message = JSON.parse(buffer.slice(0, end));
    buffer = buffer.slice(end + 1);
    if (message.id && calls.has(message.id)) {
      const {resolve, reject} = calls.get(message.id);
      calls.delete(message.id);
      if (message.error) reject(new Error(JSON.stringify(message.error)));
      else resolve(message.result);
    } else if (message.method) {
      events.forEach((listener) => listener(message));
    }
  }
});
function send(method, params, sessionId) {
  const id = next++;
  const message = {id, method, params: params || {}};
  if (sessionId) message.sessionId = sessionId;
  browser.stdio[3].write(JSON.stringify(message) + '\0');
  return new Promise((resolve, reject) => calls.set(id, {resolve, reject}));
}
function once(method, sessionId) {
  return new Promise((resolve) => {
    events.push(function listener(message) {
      if (message.method === method && message.sessionId === sessionId) resolve(message.params);
    });
  });
}

(async () => {
  const {targetId} = await send('Target.createTarget', {url: 'about:blank'});
  const {sessionId} = await send('Target.attachToTarget', {targetId, flatten: true});
  await send('Page.enable', {}, sessionId);
  const loaded = once('Page.loadEventFired', sessionId);
  await send('Page.navigate', {url: url.pathToFileURL(path.resolve(page)).href}, sessionId);
  await loaded;
  const result = await send('Runtime.evaluate', {
    expression,
    awaitPromise: true, returnByValue: true}, sessionId);
  if (result.exceptionDetails) return finish(2, 'the page failed: ' +
    JSON.stringify(result.exceptionDetails).slice(0, 2000));
  const value = result.result.value;
  if (out) fs.writeFileSync(out, Buffer.from(String(value).split(',')[1] || '', 'base64'));
  else process.stdout.write(JSON.stringify(value) + '\n');
  finish(0);
})().catch((error) => finish(2, String(error)));
