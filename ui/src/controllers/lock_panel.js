// Lock panel: mode, phrase strength gate, generator, presets, next salt and nonce, the lock flow
// and its result actions. Also owns setStatus, shared with the open panel.

var currentMode = MODE_SELF;
var currentNonce = null;
var currentSalt = null;
// Set from DEFAULT_PRESET_KEY once the engine is ready; until then no preset can be chosen anyway.
var currentPresetKey = null;
var formsEnabledAfterSelfTest = false;

var MODE_TEXTS = {};
MODE_TEXTS[MODE_SELF] = {
  headline: 'Encrypt a note for yourself',
  helper: 'Type a message and a password. Save the vault file. Remember the password. You can decrypt it later on any device.'
};
MODE_TEXTS[MODE_SHARE] = {
  headline: 'Send a secret to someone',
  helper: 'Share a password with the recipient on a separate channel (call them, text them). Encrypt with that password. Send them the vault file by any means. They paste the file and the password to read it.'
};

function byId(id) {
  return document.getElementById(id);
}

// Engine failures are Error objects; host failures arrive as plain strings.
function failureText(err) {
  if (err && typeof err === 'object' && 'message' in err) return String(err.message);
  return String(err);
}

function setStatus(elId, msg, kind) {
  var el = byId(elId);
  if (!el) return;
  el.textContent = msg;
  el.className = kind ? 'vault-status vault-status-' + kind : 'vault-status';
}

function setMode(mode) {
  currentMode = mode;
  var self = byId('vault-mode-self');
  var share = byId('vault-mode-share');
  if (self) {
    self.classList.toggle('vault-mode-active', mode === MODE_SELF);
    self.setAttribute('aria-pressed', mode === MODE_SELF ? 'true' : 'false');
  }
  if (share) {
    share.classList.toggle('vault-mode-active', mode === MODE_SHARE);
    share.setAttribute('aria-pressed', mode === MODE_SHARE ? 'true' : 'false');
  }
  var texts = mode === MODE_SELF ? MODE_TEXTS[MODE_SELF] : MODE_TEXTS[MODE_SHARE];
  var headline = byId('vault-mode-headline');
  var helper = byId('vault-mode-helper');
  if (headline) headline.textContent = texts.headline;
  if (helper) helper.textContent = texts.helper;
}

function wireModeChooser() {
  var self = byId('vault-mode-self');
  var share = byId('vault-mode-share');
  if (self) self.addEventListener('click', function () { setMode(MODE_SELF); });
  if (share) share.addEventListener('click', function () { setMode(MODE_SHARE); });
  setMode(MODE_SELF);
}

function setLockStrength(key) {
  if (!Object.prototype.hasOwnProperty.call(LOCK_PRESETS, key)) return;
  currentPresetKey = key;
  refreshLockStrengthButtons();
}

function refreshLockStrengthButtons() {
  Object.keys(LOCK_PRESETS).forEach(function (key) {
    var btn = byId('vault-lock-preset-' + key);
    if (!btn) return;
    btn.classList.toggle('vault-preset-active', key === currentPresetKey);
    btn.setAttribute('aria-pressed', key === currentPresetKey ? 'true' : 'false');
  });
}

function getCurrentLockStrength() {
  if (Object.prototype.hasOwnProperty.call(LOCK_PRESETS, currentPresetKey)) {
    return LOCK_PRESETS[currentPresetKey];
  }
  return LOCK_PRESETS[DEFAULT_PRESET_KEY];
}

function refreshNonceDisplay() {
  var el = byId('vault-knob-nonce-value');
  if (el && currentNonce) el.textContent = b64urlEncode(currentNonce);
}

function refreshSaltDisplay() {
  var el = byId('vault-knob-salt-value');
  if (el && currentSalt) el.textContent = b64urlEncode(currentSalt);
}

function regenerateNonce() {
  currentNonce = randomBytes(NONCE_BYTES);
  refreshNonceDisplay();
}

function regenerateSalt() {
  currentSalt = randomBytes(SALT_BYTES);
  refreshSaltDisplay();
}

function strengthColour(score) {
  if (score >= 5) return '#0d7a4f';
  if (score >= MIN_STRENGTH_SCORE) return '#d97706';
  return '#dc2626';
}

// "Lock it" opens only for a phrase that passes the strength gate and a message within the limit;
// its tooltip names what keeps it shut, the message first.
var lockGate = { weak: true, over: false };

function messageTooLargeText() {
  return 'Message too large (max ' + sizeText(MAX_PLAINTEXT_BYTES) + ')';
}

function refreshLockGate() {
  var submit = byId('vault-encrypt-submit');
  if (!formsEnabledAfterSelfTest || !submit) return;
  submit.disabled = lockGate.weak || lockGate.over;
  submit.title = lockGate.over ? messageTooLargeText() : lockGate.weak ? WEAK_PHRASE_TOOLTIP : '';
}

function refreshPasswordStrength() {
  var field = byId('vault-encrypt-password');
  var meter = byId('vault-pw-strength');
  if (!field || !meter) return;
  var result = strengthGate(field.value);
  var weak = !result.passes;

  var fill = meter.querySelector('.vault-pw-strength-fill');
  if (fill) {
    fill.style.width = Math.round((result.score * 100) / 7) + '%';
    fill.style.background = strengthColour(result.score);
  }
  var label = meter.querySelector('.vault-pw-strength-label');
  if (label) label.textContent = result.label;

  lockGate.weak = weak;
  refreshLockGate();

  var hint = byId('vault-pw-hint');
  if (hint) {
    hint.textContent = field.value === '' ? '' : result.hint;
    hint.className = weak ? 'vault-pw-hint vault-pw-hint-weak' : 'vault-pw-hint vault-pw-hint-ok';
  }
  refreshPhraseEstimate();
}

// The guess estimate's line under the hint. It has a say in nothing else: the meter, the hint and
// the gate are the strength score's alone.
function refreshPhraseEstimate() {
  var field = byId('vault-encrypt-password');
  var line = byId('vault-pw-estimate');
  if (!field || !line) return;
  var words = field.value === '' ? null : phraseEstimateWords(field.value);
  line.textContent = words ? words.line : '';
  line.className = words && words.guessable
    ? 'vault-pw-estimate vault-pw-estimate-guessable' : 'vault-pw-estimate vault-pw-estimate-ok';
}

// Before a lock: a phrase that the gate lets through but a guessing attack would find early is
// used only once the user says so. Returns null when there is nothing to ask, else a promise of
// whether to lock. "Change phrase", the default, locks nothing, keeps both fields and puts the
// focus back on the phrase.
function confirmGuessablePhrase() {
  var field = byId('vault-encrypt-password');
  // A phrase below the gate goes on to be refused in the gate's own words.
  if (!strengthGate(field.value).passes) return null;
  var words = phraseEstimateWords(field.value);
  if (!words.guessable) return null;
  return askQuestion({
    title: words.question,
    accept: 'Lock anyway',
    cancel: 'Change phrase'
  }).then(function (lock) {
    if (!lock) field.focus();
    return lock;
  });
}

// Every question before a lock, one after the other: the phrase first, then the vault it would
// replace. The first "no" stops the lock. Null when nothing needs asking.
function confirmLock() {
  var phrase = confirmGuessablePhrase();
  if (!phrase) return confirmLockReplacesVault();
  return phrase.then(function (lock) {
    return lock && (confirmLockReplacesVault() || true);
  });
}

function wireKnobControls() {
  Object.keys(LOCK_PRESETS).forEach(function (key) {
    var btn = byId('vault-lock-preset-' + key);
    if (btn) btn.addEventListener('click', function () { setLockStrength(key); });
  });

  var regenNonce = byId('vault-regen-nonce');
  var regenSalt = byId('vault-regen-salt');
  if (regenNonce) regenNonce.addEventListener('click', regenerateNonce);
  if (regenSalt) regenSalt.addEventListener('click', regenerateSalt);

  var generate = byId('vault-pw-generate');
  if (generate) {
    generate.addEventListener('click', function () {
      var field = byId('vault-encrypt-password');
      if (!field) return;
      showPhrase(field, true);
      field.value = generatePassphrase();
      refreshPasswordStrength();
      showGeneratedNote(true);
    });
  }

  var phrase = byId('vault-encrypt-password');
  if (phrase) {
    phrase.addEventListener('input', refreshPasswordStrength);
    // A changed phrase is the user's own: the note no longer applies.
    phrase.addEventListener('input', function () { showGeneratedNote(false); });
  }

  document.querySelectorAll('[data-vault-tooltip-toggle]').forEach(function (toggle) {
    toggle.addEventListener('click', function (event) {
      event.preventDefault();
      var target = byId(toggle.getAttribute('data-vault-tooltip-toggle'));
      if (target) target.classList.toggle('vault-tooltip-open');
    });
  });

  refreshLockStrengthButtons();
  refreshPasswordStrength();
}

// While the phrase field holds a phrase from the generator, a line beside it (read out by screen
// readers) says to write it down: the lock clears the field, and the phrase is kept nowhere.
var GENERATED_PHRASE_NOTE = 'Write this phrase down before you lock: it is kept nowhere else, and '
  + 'the lock clears it from this field.';

function showGeneratedNote(shown) {
  var note = byId('vault-pw-generated-note');
  if (note && note.textContent !== (shown ? GENERATED_PHRASE_NOTE : '')) {
    note.textContent = shown ? GENERATED_PHRASE_NOTE : '';
  }
}

// Shows or hides a phrase field, and keeps the caption of every toggle aimed at it in step, so a
// toggle never reads "Show" over a phrase already on screen.
function showPhrase(field, visible) {
  field.type = visible ? 'text' : 'password';
  document.querySelectorAll('[data-vault-reveal-target]').forEach(function (toggle) {
    if (toggle.getAttribute('data-vault-reveal-target') === field.id) {
      toggle.textContent = visible ? 'Hide' : 'Show';
    }
  });
}

function wirePasswordRevealToggles() {
  document.querySelectorAll('[data-vault-reveal-target]').forEach(function (toggle) {
    toggle.addEventListener('click', function () {
      var field = byId(toggle.getAttribute('data-vault-reveal-target'));
      if (field) showPhrase(field, field.type === 'password');
    });
  });
}

function sizeText(bytes) {
  if (bytes < 1024) return bytes + (bytes === 1 ? ' byte' : ' bytes');
  // Tenths are cut, not rounded, so a message under the limit never reads as the limit itself.
  var tenths = Math.floor((bytes * 10) / 1024);
  return (tenths % 10 === 0 ? String(tenths / 10) : (tenths / 10).toFixed(1)) + ' KiB';
}

function amountText(bytes) {
  if (bytes < 1048576) return sizeText(bytes);
  var tenths = Math.floor((bytes * 10) / 1048576);
  return (tenths % 10 === 0 ? String(tenths / 10) : (tenths / 10).toFixed(1)) + ' MiB';
}

function messageSizeText(bytes) {
  var text = sizeText(bytes) + ' of ' + sizeText(MAX_PLAINTEXT_BYTES);
  if (bytes > MAX_PLAINTEXT_BYTES) text += ', ' + sizeText(bytes - MAX_PLAINTEXT_BYTES) + ' over the limit';
  return text;
}

// UTF-8 bytes of text, counted without encoding it; stops counting past `limit`.
function utf8Length(text, limit) {
  var bytes = 0;
  for (var i = 0; i < text.length && bytes <= limit; i++) {
    var unit = text.charCodeAt(i);
    if (unit < 0x80) bytes += 1;
    else if (unit < 0x800) bytes += 2;
    else if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length
             && text.charCodeAt(i + 1) >= 0xdc00 && text.charCodeAt(i + 1) <= 0xdfff) {
      bytes += 4;
      i++;
    } else bytes += 3;
  }
  return bytes;
}

// The message's size in the UTF-8 bytes that the engine will be handed (an unpaired surrogate
// counts as the three bytes of U+FFFD, as the encoder writes it). No copy of the message is made.
// A message far past the limit is counted only so far: its counter says it is over.
var messageBytes = 0;

function refreshMessageSize() {
  var field = byId('vault-encrypt-message');
  var counter = byId('vault-message-size');
  if (!field || !counter) return;
  var limit = 4 * MAX_PLAINTEXT_BYTES;
  var size = utf8Length(field.value, limit);
  messageBytes = size;
  counter.textContent = size > limit ? 'More than ' + sizeText(limit) + ' of ' + sizeText(MAX_PLAINTEXT_BYTES)
    + ', over the limit' : messageSizeText(size);
  counter.classList.toggle('vault-message-over', size > MAX_PLAINTEXT_BYTES);
  lockGate.over = size > MAX_PLAINTEXT_BYTES;
  refreshLockGate();
}

// A paste that would take the message over the limit never reaches the field: the field keeps
// what it held, and the counter says why. Everything is counted before anything is written.
function refusePasteOverLimit(event) {
  var field = event.target;
  var data = event.clipboardData;
  if (!data || field.readOnly) return;
  var pasted = data.getData('text/plain');
  if (pasted.length === 0) return;
  var replaced = utf8Length(field.value.slice(field.selectionStart, field.selectionEnd), Infinity);
  var room = MAX_PLAINTEXT_BYTES - (messageBytes - replaced);
  if (utf8Length(pasted, room) <= room) return;
  event.preventDefault();
  var counter = byId('vault-message-size');
  if (!counter) return;
  counter.textContent = 'Not pasted: the text would take the message over the limit of '
    + sizeText(MAX_PLAINTEXT_BYTES) + ' (' + sizeText(Math.max(room, 0)) + ' left)';
  counter.classList.add('vault-message-over');
}

// The newest lock's answer from the job: every form of its vault. Each lock replaces it; one
// handler per button reads whichever answer is newest.
var lockResult = null;

function bindResultActions(answer) {
  var first = lockResult === null;
  lockResult = answer;
  if (!first) return;

  byId('vault-download-btn').addEventListener('click', function () {
    offerVaultFile(lockResult.pretty);
  });
  byId('vault-copy-btn').addEventListener('click', function () {
    copyText(lockResult.textForm).then(function () {
      noteVaultKept('copied');
      setStatus('vault-encrypt-status', 'Copied vault text to clipboard', 'ok');
    }, function (err) {
      setStatus('vault-encrypt-status', 'Could not copy: ' + failureText(err), 'err');
    });
  });
  var recovery = byId('vault-recovery-btn');
  if (recovery) {
    recovery.addEventListener('click', function () {
      offerRecoverySheet(lockResult.sheet);
    });
  }
}

// The lock as a job: the fields exactly as they stand, the next salt and nonce and the chosen
// preset. A phrase below the gate never leaves the page.
function lockJob() {
  var message = byId('vault-encrypt-message').value;
  var phrase = byId('vault-encrypt-password').value;
  var preset = getCurrentLockStrength();

  var gate = strengthGate(phrase);
  if (!gate.passes) throw new Error(gate.refusal);

  return {
    kind: 'lock',
    message: message,
    phrase: phrase,
    mode: currentMode,
    salt: currentSalt,
    wrapNonce: currentNonce,
    opslimit: preset.opslimit,
    memlimit: preset.memlimit
  };
}

// Shows a long text (a vault of a large message: one unbroken line of its ciphertext) at bounded
// cost: laying out a long run costs the page more than its length, so the text goes in as pieces
// that are each laid out on their own (inline blocks, so a selection copies the text exactly as it
// is, with no line ends added), the first at once and each further one in a task of its own. The
// element's text is the whole text once the last piece is in.
var LONG_TEXT_PIECE = 8192;
var longTextRuns = new WeakMap();

function showLongText(el, text) {
  var run = {};
  longTextRuns.set(el, run);
  el.textContent = '';
  var at = 0;
  var addPiece = function () {
    if (longTextRuns.get(el) !== run) return;  // a newer text took the element
    var piece = document.createElement('span');
    piece.className = 'app-text-piece';
    piece.textContent = text.slice(at, at + LONG_TEXT_PIECE);
    el.appendChild(piece);
    at += LONG_TEXT_PIECE;
    if (at < text.length) setTimeout(addPiece, 0);
  };
  if (text.length <= LONG_TEXT_PIECE) {
    el.textContent = text;
    return;
  }
  addPiece();
}

// A finished lock: the job's answer, every form of the new vault.
function showLockResult(answer) {
  var phraseField = byId('vault-encrypt-password');
  byId('vault-encrypt-message').value = '';
  phraseField.value = '';
  // The next phrase is typed out of sight, whatever the last one was shown for.
  showPhrase(phraseField, false);
  showGeneratedNote(false);
  refreshMessageSize();

  regenerateNonce();
  regenerateSalt();
  refreshPasswordStrength();

  showLongText(byId('vault-encrypt-result-json'), answer.pretty);
  var idEl = byId('vault-encrypt-result-envelope-id');
  if (idEl) idEl.textContent = answer.envelopeId;
  byId('vault-encrypt-result').classList.remove('vault-hidden');

  bindResultActions(answer);
  noteVaultKept('unsaved');
  setStatus('vault-encrypt-status', 'Locked! Save the box file and remember your secret phrase.', 'ok');
}

function wireEncryptForm() {
  var form = byId('vault-encrypt-form');
  if (!form) return;
  var message = byId('vault-encrypt-message');
  if (message) {
    message.addEventListener('input', refreshMessageSize);
    message.addEventListener('paste', refusePasteOverLimit);
  }
  refreshMessageSize();
  var panel = jobPanel('vault-encrypt', {
    busyText: 'Encrypting...',
    busyLabel: 'Locking...',
    lockedFields: ['vault-encrypt-message', 'vault-encrypt-password'],
    lockedButtons: ['vault-pw-generate']
  });
  wireJobForm(form, panel, lockJob, showLockResult, confirmLock);
}
