// The window document in each of its renderings (light, dark, high contrast, dark with high
// contrast, forced colours): an axe-core audit of both tabs after a lock and after an open, and of
// the guess estimate's line and the question before a lock with a guessable phrase; contrast of
// control borders and focus rings, visible states under forced colours, no motion when less is
// asked for, and screenshots of every theme.
'use strict';

const fs = require('fs');
const test = require('node:test');
const assert = require('node:assert/strict');
const { pageSession, waitReady, waitIdle, screenshot } = require('./harness');

const AXE_SOURCE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

const MESSAGE = 'Theme check: meet at the north gate.';
const PHRASE = 'able-acid-acre-bake-cake';
// Passes the strength gate, yet a guessing attack finds it early: a lock asks first.
const GUESSABLE_PHRASE = 'password password password password';
const LOCKED = 'Locked! Save the box file and remember your secret phrase.';

const RENDERINGS = [
  { name: 'light', media: { colorScheme: 'light', contrast: 'no-preference' } },
  { name: 'dark', media: { colorScheme: 'dark', contrast: 'no-preference' } },
  { name: 'contrast', media: { colorScheme: 'light', contrast: 'more' } },
  { name: 'dark-contrast', media: { colorScheme: 'dark', contrast: 'more' } },
];
const FORCED = { name: 'forced', media: { colorScheme: 'light', contrast: 'no-preference', forcedColors: 'active' } };
const PLAIN = { forcedColors: 'none', reducedMotion: 'no-preference' };

// The light theme keeps its original tokens, and two of them fall short of 4.5:1 on the surfaces
// they are drawn on. axe names a failing text by its colour; these are the only ones it may name.
const LIGHT_KNOWN_CONTRAST = {
  '#8590a2': '--text-dim: subtitle, inactive tab and mode, preset hints, strength label, drop zone, '
    + 'envelope line, summary line, footer (2.95 to 3.23:1)',
  '#9a6700': '--amber-text on --amber-bg: the two warning boxes (4.39:1)',
};

const session = pageSession(test);
let page;
let vaultJson;
test.before(async () => {
  ({ page } = await session.openPage());
  await waitReady(page);
});

// A change of theme or tab starts colour transitions; what is audited or shot is where they end.
function settle() {
  return page.waitForFunction(() => document.getAnimations().length === 0);
}

async function render(rendering) {
  await page.emulateMedia({ ...PLAIN, ...rendering.media });
  await settle();
}

async function showTab(tab) {
  await page.click(`[data-app-tab="${tab}"]`);
  await page.mouse.move(0, 0);
  await settle();
}

// Only rule ids, selectors and colours leave the page: a node's markup could carry a message.
async function audit() {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(AXE_SOURCE);
  return page.evaluate(async () => {
    const results = await window.axe.run(document, { resultTypes: ['violations'] });
    return results.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      nodes: v.nodes.map((n) => {
        const data = (n.any.find((c) => c.data && c.data.fgColor) || {}).data || {};
        return { target: n.target.join(' '), fg: data.fgColor, bg: data.bgColor, ratio: data.contrastRatio };
      }),
    }));
  });
}

// What axe finds that it may not: anything, but in the light theme the contrast of its known tokens.
function unexpected(rendering, violations) {
  if (rendering.name !== 'light') return violations;
  return violations
    .map((v) => ({ ...v, nodes: v.nodes.filter((n) => !(v.id === 'color-contrast' && n.fg in LIGHT_KNOWN_CONTRAST)) }))
    .filter((v) => v.nodes.length > 0);
}

function describe(violations) {
  return violations.map((v) => `${v.id} (${v.impact}): `
    + v.nodes.map((n) => n.target + (n.fg ? ` ${n.fg} on ${n.bg} = ${n.ratio}` : '')).join('; ')).join('\n');
}

function contrastRatio(a, b) {
  const luminance = (rgb) => {
    const [r, g, bl] = rgb.match(/\d+(\.\d+)?/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

test('a lock, then a vault pasted and a wrong phrase, in every rendering', async () => {
  await page.fill('#vault-encrypt-message', MESSAGE);
  await page.fill('#vault-encrypt-password', PHRASE);
  await page.click('#vault-lock-preset-quick');
  await page.click('#vault-encrypt-submit');
  assert.equal((await waitIdle(page, 'vault-encrypt-status')).text, LOCKED);
  vaultJson = await page.textContent('#vault-encrypt-result-json');
  // The hint, the counter and the gate in their warning states, so every look gets audited.
  await page.fill('#vault-encrypt-password', 'abc');
  await page.evaluate(() => {
    const field = document.getElementById('vault-encrypt-message');
    // Three bytes a character keeps the field short enough to draw quickly.
    field.value = '\u20ac'.repeat(87382);
    field.dispatchEvent(new Event('input', { bubbles: true }));
  });

  await showTab('open');
  await page.fill('#vault-decrypt-input', vaultJson);
  await page.fill('#vault-decrypt-password', 'not-the-phrase');
  await page.click('#vault-decrypt-submit');
  assert.equal((await waitIdle(page, 'vault-decrypt-status')).className, 'vault-status vault-status-err');

  // The glue's notices show only in the window; here they get the two looks it gives them there.
  await page.evaluate(() => {
    const notices = [['app-save-notice', 'ok', 'Saved to /home/someone/Downloads/vault-2026-12-16.vault.json'],
      ['app-file-notice', 'err', 'file is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 3']];
    for (const [id, kind, text] of notices) {
      const notice = document.getElementById(id);
      notice.textContent = text;
      notice.className = `app-notice app-notice-${kind}`;
    }
  });

  // The busy rows show only while a lock or an open runs; here they are shown as they look then.
  await page.evaluate(() => {
    for (const panel of ['encrypt', 'decrypt']) {
      document.getElementById(`vault-${panel}-busy`).classList.remove('vault-hidden');
      document.querySelector(`#vault-${panel}-progress .vault-progress-fill`).style.width = '40%';
      document.getElementById(`vault-${panel}-time-left`).textContent = 'about 3 seconds left';
    }
  });

  // No opened message is ever stored, not even a test's: these are taken before the open.
  for (const rendering of [...RENDERINGS, FORCED]) {
    await render(rendering);
    for (const [width, height] of [[1100, 820], [520, 560]]) {
      await page.setViewportSize({ width, height });
      for (const tab of ['lock', 'open']) {
        await showTab(tab);
        await screenshot(page, `theme-${rendering.name}-${tab}-${width}x${height}.png`);
      }
    }
  }
  await page.setViewportSize({ width: 1100, height: 820 });
});

test('axe finds nothing on either tab after a lock and an open, but the light tokens it must keep', async () => {
  await showTab('open');
  await page.fill('#vault-decrypt-password', PHRASE);
  await page.click('#vault-decrypt-submit');
  assert.equal((await waitIdle(page, 'vault-decrypt-status')).text, 'Decrypted successfully');

  for (const rendering of RENDERINGS) {
    await render(rendering);
    for (const tab of ['lock', 'open']) {
      await showTab(tab);
      const unknown = unexpected(rendering, await audit());
      assert.deepEqual(unknown, [], `${rendering.name}, ${tab} tab:\n${describe(unknown)}`);
    }
  }
});

// The estimate line in both its looks, and the question a guessable phrase asks before a lock.
test('axe finds nothing with the estimate line in either look or with the lock question open', async () => {
  await showTab('lock');
  // A message within the limit, so that "Lock it" can be pressed.
  await page.fill('#vault-encrypt-message', MESSAGE);
  for (const rendering of RENDERINGS) {
    await render(rendering);
    for (const [phrase, look] of [[PHRASE, 'above the floor'], [GUESSABLE_PHRASE, 'below the floor']]) {
      await page.fill('#vault-encrypt-password', phrase);
      await settle();
      const unknown = unexpected(rendering, await audit());
      assert.deepEqual(unknown, [], `${rendering.name}, estimate ${look}:\n${describe(unknown)}`);
    }
    await page.click('#vault-encrypt-submit');
    await page.waitForSelector('dialog[open]');
    await settle();
    await screenshot(page, `theme-${rendering.name}-question.png`);
    const unknown = unexpected(rendering, await audit());
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('dialog[open]'));
    assert.deepEqual(unknown, [], `${rendering.name}, the question open:\n${describe(unknown)}`);
  }
});

test('control borders and the focus ring keep 3:1 against the page in every theme but light', async () => {
  for (const rendering of RENDERINGS.filter((r) => r.name !== 'light')) {
    await render(rendering);
    await showTab('lock');
    const colours = await page.evaluate(() => {
      const cs = (sel) => getComputedStyle(document.querySelector(sel));
      // Focus rings are drawn in the accent colour.
      const ring = document.createElement('i');
      ring.style.color = 'var(--accent)';
      document.body.appendChild(ring);
      const accent = getComputedStyle(ring).color;
      ring.remove();
      return {
        page: getComputedStyle(document.body).backgroundColor,
        borders: [['focus ring', accent], ...['#vault-encrypt-message', '#vault-encrypt-password', '.app-btn-small',
          '#vault-mode-share', '#vault-lock-preset-vault'].map((sel) => [sel, cs(sel).borderTopColor])],
      };
    });
    for (const [what, colour] of colours.borders) {
      const ratio = contrastRatio(colour, colours.page);
      assert.ok(ratio >= 3, `${rendering.name}: ${what} ${colour} on ${colours.page} is ${ratio.toFixed(2)}:1`);
    }
  }
});

test('under forced colours every state still shows', async () => {
  await page.emulateMedia({ ...PLAIN, ...FORCED.media });
  await showTab('lock');
  await page.fill('#vault-encrypt-password', 'abc');
  const looks = await page.evaluate(() => {
    const look = (el) => {
      const s = getComputedStyle(el);
      return [s.color, s.backgroundColor, s.borderTopColor, s.borderBottomColor, s.borderTopStyle,
        s.outlineStyle, s.outlineColor].join(' ');
    };
    const $ = (sel) => document.querySelector(sel);
    const pair = (a, b) => [look(a), look(b)];
    const out = {
      tab: pair($('.app-tab.app-tab-active'), $('.app-tab:not(.app-tab-active)')),
      mode: pair($('.app-mode-btn.vault-mode-active'), $('.app-mode-btn:not(.vault-mode-active)')),
      preset: pair($('.app-preset.vault-preset-active'), $('.app-preset:not(.vault-preset-active)')),
      meter: pair($('.app-pw-strength-fill'), $('.app-pw-strength-bar')),
      progress: pair($('#vault-encrypt-progress .vault-progress-fill'), $('#vault-encrypt-progress')),
    };
    const submit = $('#vault-encrypt-submit');
    const wasDisabled = submit.disabled;
    submit.disabled = true;
    const disabled = look(submit);
    submit.disabled = false;
    out.disabled = [disabled, look(submit)];
    submit.disabled = wasDisabled;

    const field = $('#vault-encrypt-message');
    field.blur();
    const idle = look(field);
    field.focus();
    out.focus = [look(field), idle];
    field.blur();

    const zone = $('#vault-decrypt-dropzone');
    const calm = look(zone);
    zone.classList.add('vault-dropzone-hover');
    out.drag = [look(zone), calm];
    zone.classList.remove('vault-dropzone-hover');
    return out;
  });
  for (const [state, [shown, other]] of Object.entries(looks)) {
    assert.notEqual(shown, other, `${state} looks the same as its opposite: ${shown}`);
  }
});

test('less motion asked for stops every transition and animation', async () => {
  const moving = () => page.evaluate(() => Array.from(document.querySelectorAll('*'))
    .filter((el) => {
      const s = getComputedStyle(el);
      const long = (v) => v.split(',').some((d) => parseFloat(d) > 0);
      return long(s.transitionDuration) || (s.animationName !== 'none' && long(s.animationDuration));
    })
    .map((el) => el.id || el.className || el.tagName));
  await page.emulateMedia({ ...PLAIN, reducedMotion: 'no-preference' });
  assert.ok((await moving()).length > 0, 'the check sees the transitions the page has');
  await page.emulateMedia({ ...PLAIN, reducedMotion: 'reduce' });
  assert.deepEqual(await moving(), []);
});
