// Start-up: waits for the crypto library and the engine, proves them with the self-test, then
// enables and wires both panels. Nothing is wired unless the self-test passes. The background
// worker starts once the page's own self-test has passed, so that it never competes with it for
// the processor before "Ready", and proves its own engine while the user types. Run as that
// worker, chat.js serves jobs instead.

function init() {
  wireUnsavedWork();
  if (typeof sodium === 'undefined') {
    setStatus('vault-load-status', 'Crypto library failed to load. Refresh and try again.', 'err');
    return;
  }
  setStatus('vault-load-status', 'Loading crypto module...', 'info');
  engineReady.then(function () {
    currentPresetKey = DEFAULT_PRESET_KEY;
    var selfTestStarted = jobNow();
    try {
      runSelfTest();
    } catch (err) {
      setStatus('vault-load-status', 'Self-test failed: ' + failureText(err) + '. Encryption disabled.', 'err');
      return;
    }
    calibrateDerivation(jobNow() - selfTestStarted);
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
    startSpareJobWorker();
  }).catch(function (err) {
    setStatus('vault-load-status', 'Crypto module init error: ' + failureText(err), 'err');
  });
}

if (IN_JOB_WORKER) {
  serveVaultJobs();
} else if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', init);
} else {
  init();
}
