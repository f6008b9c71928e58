// Lock panel: mode, phrase strength gate, generator, presets, next salt and nonce, the lock flow
// and its result actions. Also owns setStatus, shared with the open panel.

var currentMode = 'self';
var currentNonce = null;
var currentSalt = null;
// Set from DEFAULT_PRESET_KEY once the engine is ready; until then no preset can be chosen anyway.
var currentPresetKey = null;
var formsEnabledAfterSelfTest = false;

var WEAK_PHRASE_TOOLTIP = 'Phrase is too weak. Use 4+ random words or the generator button.';

var MODE_TEXTS = {
  self: {
    headline: 'Encrypt a note for yourself',
    helper: 'Type a message and a password. Save the vault file. Remember the password. You can decrypt it later on any device.'
  },
  share: {
    headline: 'Send a secret to someone',
    helper: 'Share a password with the recipient on a separate channel (call them, text them). Encrypt with that password. Send them the vault file by any means. They paste the file and the password to read it.'
  }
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

// A panel's submit: the busy text and a disabled button first, then `work` in a zero-delay timer
// (not an animation frame: frames stop while the window is hidden, timers do not), so the busy
// text gets painted before Argon2id holds the thread. A failure's text replaces the busy text.
function onBusySubmit(form, statusId, submitId, busyText, work) {
  form.addEventListener('submit', function (event) {
    event.preventDefault();
    setStatus(statusId, busyText, 'info');
    var submit = byId(submitId);
    if (submit) submit.disabled = true;
    setTimeout(function () {
      try {
        work();
      } catch (err) {
        setStatus(statusId, failureText(err), 'err');
      }
      if (submit) submit.disabled = false;
    }, 0);
  });
}

function setMode(mode) {
  currentMode = mode;
  var self = byId('vault-mode-self');
  var share = byId('vault-mode-share');
  if (self) {
    self.classList.toggle('vault-mode-active', mode === 'self');
    self.setAttribute('aria-pressed', mode === 'self' ? 'true' : 'false');
  }
  if (share) {
    share.classList.toggle('vault-mode-active', mode === 'share');
    share.setAttribute('aria-pressed', mode === 'share' ? 'true' : 'false');
  }
  var texts = mode === 'self' ? MODE_TEXTS.self : MODE_TEXTS.share;
  var headline = byId('vault-mode-headline');
  var helper = byId('vault-mode-helper');
  if (headline) headline.textContent = texts.headline;
  if (helper) helper.textContent = texts.helper;
}

function wireModeChooser() {
  var self = byId('vault-mode-self');
  var share = byId('vault-mode-share');
  if (self) self.addEventListener('click', function () { setMode('self'); });
  if (share) share.addEventListener('click', function () { setMode('share'); });
  setMode('self');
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
  currentNonce = sodium.randombytes_buf(NONCE_BYTES);
  refreshNonceDisplay();
}

function regenerateSalt() {
  currentSalt = sodium.randombytes_buf(SALT_BYTES);
  refreshSaltDisplay();
}

function strengthColour(score) {
  if (score >= 5) return '#0d7a4f';
  if (score >= MIN_STRENGTH_SCORE) return '#d97706';
  return '#dc2626';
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

  var submit = byId('vault-encrypt-submit');
  if (formsEnabledAfterSelfTest && submit) {
    submit.disabled = weak;
    submit.title = weak ? WEAK_PHRASE_TOOLTIP : '';
  }

  var hint = byId('vault-pw-hint');
  if (hint) {
    hint.textContent = field.value === '' ? '' : result.hint;
    hint.className = weak ? 'vault-pw-hint vault-pw-hint-weak' : 'vault-pw-hint vault-pw-hint-ok';
  }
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
      field.type = 'text';
      field.value = generatePassphrase();
      refreshPasswordStrength();
    });
  }

  var phrase = byId('vault-encrypt-password');
  if (phrase) phrase.addEventListener('input', refreshPasswordStrength);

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

function wirePasswordRevealToggles() {
  document.querySelectorAll('[data-vault-reveal-target]').forEach(function (toggle) {
    toggle.addEventListener('click', function () {
      var field = byId(toggle.getAttribute('data-vault-reveal-target'));
      if (!field) return;
      if (field.type === 'password') {
        field.type = 'text';
        toggle.textContent = 'Hide';
      } else {
        field.type = 'password';
        toggle.textContent = 'Show';
      }
    });
  });
}

// Each lock rebinds the actions; one handler per button reads whichever vault is newest.
var lockResult = null;

function bindResultActions(vault, downloadFilename, envelopeId) {
  var first = lockResult === null;
  lockResult = { vault: vault, downloadFilename: downloadFilename, envelopeId: envelopeId };
  if (!first) return;

  byId('vault-download-btn').addEventListener('click', function () {
    downloadVault(lockResult.vault);
  });
  byId('vault-copy-btn').addEventListener('click', function () {
    copyVaultText(lockResult.vault).then(function () {
      setStatus('vault-encrypt-status', 'Copied vault text to clipboard', 'ok');
    }, function (err) {
      setStatus('vault-encrypt-status', 'Could not copy: ' + failureText(err), 'err');
    });
  });
  var recovery = byId('vault-recovery-btn');
  if (recovery) {
    recovery.addEventListener('click', function () {
      downloadRecoverySheet(lockResult.vault, lockResult.downloadFilename, lockResult.envelopeId);
    });
  }
}

function lockNow() {
  var messageField = byId('vault-encrypt-message');
  var phraseField = byId('vault-encrypt-password');
  var message = messageField.value;
  var phrase = phraseField.value;
  var preset = getCurrentLockStrength();

  var gate = strengthGate(phrase);
  if (!gate.passes) throw new Error(gate.refusal);

  var vault = encryptVault({
    plaintext: message,
    password: phrase,
    mode: currentMode,
    salt: currentSalt,
    wrapNonce: currentNonce,
    opslimit: preset.opslimit,
    memlimit: preset.memlimit
  });
  messageField.value = '';
  phraseField.value = '';

  var envelopeId = computeEnvelopeId(vault);
  var downloadFilename = 'vault-' + new Date().toISOString().slice(0, 10) + '.vault.json';

  regenerateNonce();
  regenerateSalt();
  refreshPasswordStrength();

  byId('vault-encrypt-result-json').textContent = prettyJSON(vault);
  var idEl = byId('vault-encrypt-result-envelope-id');
  if (idEl) idEl.textContent = envelopeId;
  byId('vault-encrypt-result').classList.remove('vault-hidden');

  bindResultActions(vault, downloadFilename, envelopeId);
  setStatus('vault-encrypt-status', 'Locked! Save the box file and remember your secret phrase.', 'ok');
}

function wireEncryptForm() {
  var form = byId('vault-encrypt-form');
  if (!form) return;
  onBusySubmit(form, 'vault-encrypt-status', 'vault-encrypt-submit', 'Encrypting...', lockNow);
}
