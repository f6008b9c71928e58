// The bridge script both web views get, run in Node against a stand-in for each web view's
// transport and a host that answers as the real one does: the page must see the same promises
// whichever carries its requests.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const vm = require('node:vm');
const { execFileSync } = require('node:child_process');

const TOOL = process.env.ORVEL_PRINT_BRIDGE_SCRIPT;
const PLATFORMS = {
  webkit: { origin: 'orvel://app', script: execFileSync(TOOL, ['webkit'], { encoding: 'utf8' }) },
  webview2: {
    origin: 'http://orvel.localhost',
    script: execFileSync(TOOL, ['webview2'], { encoding: 'utf8' }),
  },
};

// The host's side: {"id", "cmd", "args"} in, {"id", "ok", "value" | "error"} out.
function hostAnswer(text) {
  const { id, cmd, args } = JSON.parse(text);
  if (cmd === 'echo') return { id, ok: true, value: args };
  if (cmd === 'fail') return { id, ok: false, error: 'read failed: Access is denied.' };
  return { id, ok: false, error: 'unknown command: ' + cmd };
}

// A page at `href` with the bridge script run in it; `reply` turns a request into what the web
// view hands back (for WebKit the reply's promise, for WebView2 the message events' data).
function openPage(platform, href, { subframe = false, reply = hostAnswer } = {}) {
  const url = new URL(href);
  const window = { location: { protocol: url.protocol, host: url.host } };
  window.window = window;
  window.top = subframe ? {} : window;
  const requests = [];
  if (platform === 'webkit') {
    window.webkit = {
      messageHandlers: {
        orvelInvoke: {
          postMessage(text) {
            requests.push(JSON.parse(text));
            return new Promise((resolve) => resolve(reply(text)));
          },
        },
      },
    };
  } else {
    const listeners = [];
    window.chrome = {
      webview: {
        postMessage(text) {
          requests.push(JSON.parse(text));
          const data = reply(text);
          setImmediate(() => listeners.forEach((listen) => listen({ data })));
        },
        addEventListener(type, listen) {
          if (type === 'message') listeners.push(listen);
        },
      },
    };
  }
  vm.runInContext(PLATFORMS[platform].script, vm.createContext(window));
  return { bridge: window.__ORVEL__, window, requests };
}

for (const platform of Object.keys(PLATFORMS)) {
  const app = PLATFORMS[platform].origin + '/index.html';

  test(`${platform}: calls resolve with the value and reject with the plain error text`, async () => {
    const { bridge, requests } = openPage(platform, app);
    const results = await Promise.allSettled([
      bridge.invoke('echo', { text: 'x' }),
      bridge.invoke('fail', {}),
      bridge.invoke('echo'),
      bridge.invoke('no_such_command', {}),
    ]);
    assert.deepEqual(results, [
      { status: 'fulfilled', value: { text: 'x' } },
      { status: 'rejected', reason: 'read failed: Access is denied.' },
      { status: 'fulfilled', value: null },
      { status: 'rejected', reason: 'unknown command: no_such_command' },
    ]);
    assert.deepEqual(requests.map((r) => [typeof r.id, r.cmd]), [
      ['number', 'echo'], ['number', 'fail'], ['number', 'echo'], ['number', 'no_such_command'],
    ]);
    assert.equal(new Set(requests.map((r) => r.id)).size, 4, 'every request has its own id');
  });

  test(`${platform}: what cannot be sent or answered fails its own call`, async () => {
    const circular = {};
    circular.self = circular;
    const { bridge } = openPage(platform, app, {
      reply: (text) => (JSON.parse(text).cmd === 'garbled' ? { id: JSON.parse(text).id } : hostAnswer(text)),
    });
    await assert.rejects(bridge.invoke('echo', circular), (e) =>
      typeof e === 'string' && e.startsWith('the arguments cannot be sent: '));
    await assert.rejects(bridge.invoke('garbled', {}), (e) => e === 'malformed answer');
    assert.deepEqual(await bridge.invoke('echo', { after: true }), { after: true });
  });

  test(`${platform}: the bridge is fixed, and only in the app origin's top document`, () => {
    const { bridge, window } = openPage(platform, app);
    assert.equal(typeof bridge.invoke, 'function');
    assert.ok(Object.isFrozen(bridge));
    const property = Object.getOwnPropertyDescriptor(window, '__ORVEL__');
    assert.deepEqual([property.writable, property.configurable, property.enumerable], [false, false, false]);
    const elsewhere = [
      'https://example.com/', PLATFORMS[platform].origin + ':8080/index.html',
      PLATFORMS[platform].origin + '.example.com/index.html',
    ];
    for (const href of elsewhere) assert.equal(openPage(platform, href).bridge, undefined, href);
    assert.equal(openPage(platform, app, { subframe: true }).bridge, undefined, 'a subframe');
  });
}

test('webkit: a refused request reaches the page as the host\'s plain text', async () => {
  const { bridge } = openPage('webkit', PLATFORMS.webkit.origin + '/index.html', {
    reply: () => { throw new Error('the bridge serves the app only'); },
  });
  await assert.rejects(bridge.invoke('echo', {}), (e) => e === 'the bridge serves the app only');
});
