// File downloads and the clipboard copy of the lock result: the shapes the host glue takes over.

// ISO time at the click, made safe for file names:
// 2026-12-14T14:10:31.123Z -> 2026-12-14_14-10-31-123
function fileStamp() {
  return new Date().toISOString().replace(/[:.]/g, '-').replace('T', '_').replace('Z', '');
}

// The glue relies on this exact shape: an object URL made from a Blob, an attached anchor with a
// download name, a click it can see in the capture phase, and a revocation a second later.
function triggerDownload(blob, filename) {
  var url = URL.createObjectURL(blob);
  var a = document.createElement('a');
  a.href = url;
  a.setAttribute('download', filename);
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(function () { URL.revokeObjectURL(url); }, 1000);
}

// The lock panel holds its lock's answer, which carries the vault's pretty text, text form and
// recovery sheet, and offers those; the functions taking a vault document make the form first.

function offerVaultFile(pretty) {
  triggerDownload(new Blob([pretty], { type: 'application/json' }), 'vault-' + fileStamp() + '.vault.json');
}

function offerRecoverySheet(sheet) {
  triggerDownload(new Blob([sheet], { type: 'text/plain;charset=utf-8' }), 'vault-recovery-' + fileStamp() + '.txt');
}

// `text` is the text itself or a function making it; either way a missing clipboard is reported
// first, and a failure to make the text rejects like the clipboard's own failure.
function copyText(text) {
  if (!navigator.clipboard || typeof navigator.clipboard.writeText !== 'function') {
    return Promise.reject(new Error('Clipboard API not available'));
  }
  try {
    return Promise.resolve(navigator.clipboard.writeText(typeof text === 'function' ? text() : text));
  } catch (e) {
    return Promise.reject(e);
  }
}

function downloadVault(vault) {
  offerVaultFile(prettyJSON(vault));
}

function downloadRecoverySheet(vault, downloadFilename, envelopeId) {
  offerRecoverySheet(buildRecoverySheet(vault, downloadFilename, envelopeId));
}

function copyVaultText(vault) {
  return copyText(function () { return vaultTextForm(vault); });
}
