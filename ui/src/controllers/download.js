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

function downloadVault(vault) {
  var blob = new Blob([prettyJSON(vault)], { type: 'application/json' });
  triggerDownload(blob, 'vault-' + fileStamp() + '.vault.json');
}

function downloadRecoverySheet(vault, downloadFilename, envelopeId) {
  var sheet = buildRecoverySheet(vault, downloadFilename, envelopeId);
  var blob = new Blob([sheet], { type: 'text/plain;charset=utf-8' });
  triggerDownload(blob, 'vault-recovery-' + fileStamp() + '.txt');
}

function copyVaultText(vault) {
  if (!navigator.clipboard || typeof navigator.clipboard.writeText !== 'function') {
    return Promise.reject(new Error('Clipboard API not available'));
  }
  try {
    return Promise.resolve(navigator.clipboard.writeText(vaultTextForm(vault)));
  } catch (e) {
    return Promise.reject(e);
  }
}
