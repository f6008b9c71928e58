// Start-up: waits for the crypto library and the engine, proves them with the self-test, then
// enables and wires both panels. Nothing is wired unless the self-test passes.

function init() {
  if (typeof sodium === 'undefined') {
    setStatus('vault-load-status', 'Crypto library failed to load. Refresh and try again.', 'err');
    return;
  }
  setStatus('vault-load-status', 'Loading crypto module...', 'info');
  engineReady.then(function () {
    currentPresetKey = DEFAULT_PRESET_KEY;
    try {
      runSelfTest();
    } catch (err) {
      setStatus('vault-load-status', 'Self-test failed: ' + failureText(err) + '. Encryption disabled.', 'err');
      return;
    }
    var openSubmit = byId('vault-decrypt-submit');
    var lockSubmit = byId('vault-encrypt-submit');
    if (openSubmit) openSubmit.disabled = false;
    if (lockSubmit) lockSubmit.disabled = false;
    formsEnabledAfterSelfTest = true;
    setStatus('vault-load-status', 'Ready', 'ok');
    regenerateNonce();
    regenerateSalt();
    wireModeChooser();
    wireKnobControls();
    wireEncryptForm();
    wireDecryptForm();
    wirePasswordRevealToggles();
    refreshPasswordStrength();
  }).catch(function (err) {
    setStatus('vault-load-status', 'Crypto module init error: ' + failureText(err), 'err');
  });
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', init);
} else {
  init();
}
