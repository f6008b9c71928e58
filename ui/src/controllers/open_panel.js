// Open panel: fills the vault input from a dropped or chosen file, opens the vault on submit and
// shows the message with a one-line summary.

function vaultSummary(vault) {
  return [
    'Mode: ' + (vault.mode === MODE_SHARE ? 'shared with you' : 'your own note'),
    'Created: ' + shownText(vault.created_at),
    'Schema: ' + shownText(vault.schema) + ' v' + shownText(vault.version)
  ].join('  |  ');
}

// Input longer than any vault a lock writes is kept here instead of in the text area, which shows
// one line naming it: laying out a long unbroken run costs the page far more than its length, and
// such input is no vault of this program's making anyway. Editing the area lets go of it.
var heldVaultInput = null; // { text, bytes } while the area stands for it

function vaultInputText() {
  return heldVaultInput ? heldVaultInput.text : byId('vault-decrypt-input').value;
}

// What the input cap counts for held input: the bytes it came as (a file's own size, a paste's
// UTF-8 length). Text in the area counts its UTF-8 length.
function vaultInputBytes() {
  return heldVaultInput ? heldVaultInput.bytes : undefined;
}

// Puts loaded or pasted input in the area, or, past the largest vault, a line naming it. `bytes`:
// the input's size as it came.
function showVaultInput(text, name, bytes) {
  var area = byId('vault-decrypt-input');
  if (text.length <= LARGEST_LOCKED_VAULT_CHARS) {
    heldVaultInput = null;
    area.value = text;
    return;
  }
  heldVaultInput = { text: text, bytes: bytes };
  area.value = (name || 'The pasted text') + ' (' + amountText(bytes) + ') is loaded but too long to show '
    + 'here. Opening uses all of it; typing here replaces it.';
}

// The open as a job: the input and the phrase exactly as they stand; the worker reads the input.
// Input over the engine's cap is refused here, before it is copied to the worker.
function openJob() {
  var input = vaultInputText();
  var receivedBytes = vaultInputBytes();
  if (overVaultInputCap(input, receivedBytes)) throw new Error(VAULT_INPUT_TOO_LARGE);
  return {
    kind: 'open',
    input: input,
    receivedBytes: receivedBytes,
    phrase: byId('vault-decrypt-password').value
  };
}

// A finished open: { message, summary } from the job.
function showOpenResult(answer) {
  var phraseField = byId('vault-decrypt-password');
  phraseField.value = '';
  showPhrase(phraseField, false);
  byId('vault-decrypt-result-text').textContent = answer.message;
  byId('vault-decrypt-result').classList.remove('vault-hidden');
  byId('vault-decrypt-result-meta').textContent = vaultSummary(answer.summary);
  setStatus('vault-decrypt-status', 'Decrypted successfully', 'ok');
}

function wireDecryptForm() {
  var form = byId('vault-decrypt-form');
  if (!form) return;
  var dropzone = byId('vault-decrypt-dropzone');
  var fileInput = byId('vault-decrypt-file');

  // Every way a file arrives (chosen, dropped, picked by the host, named at start) ends here: the
  // input is judged at once by what needs no phrase, and the keyboard goes to the phrase field, so
  // that a phrase typed next never lands in the input area.
  function loadFileIntoTextarea(file) {
    // A file larger than the cap is no vault: refused by its size, unread. Within it, the text
    // is judged as read, bytes that are not UTF-8 as U+FFFD, however long that makes it.
    if (overVaultInputCap('', file.size)) {
      setStatus('vault-decrypt-status', file.name + ': ' + VAULT_INPUT_TOO_LARGE, 'err');
      return;
    }
    var reader = new FileReader();
    reader.onload = function () {
      var text = reader.result;
      var name = file.name || 'file';
      showVaultInput(text, name, file.size);
      try {
        checkInputWithoutPhrase(text, file.size);
        setStatus('vault-decrypt-status', 'Loaded ' + name + '. Now type the password.', 'info');
      } catch (err) {
        setStatus('vault-decrypt-status', name + ': ' + failureText(err), 'err');
      }
      byId('vault-decrypt-password').focus();
    };
    reader.onerror = function () {
      setStatus('vault-decrypt-status', 'Could not read file', 'err');
    };
    // No label given: the reader sniffs a byte-order mark and otherwise decodes UTF-8 leniently.
    reader.readAsText(file);
  }

  // Typing in the area makes its own text the input; a paste past the largest vault is held
  // rather than written into it.
  var area = byId('vault-decrypt-input');
  area.addEventListener('input', function () { heldVaultInput = null; });
  area.addEventListener('paste', function (event) {
    var pasted = event.clipboardData ? event.clipboardData.getData('text/plain') : '';
    if (pasted.length <= LARGEST_LOCKED_VAULT_CHARS || area.readOnly) return;
    event.preventDefault();
    showVaultInput(pasted, null, new Blob([pasted]).size);
  });

  if (dropzone) {
    ['dragenter', 'dragover'].forEach(function (type) {
      dropzone.addEventListener(type, function (event) {
        event.preventDefault();
        dropzone.classList.add('vault-dropzone-hover');
      });
    });
    ['dragleave', 'drop'].forEach(function (type) {
      dropzone.addEventListener(type, function (event) {
        event.preventDefault();
        dropzone.classList.remove('vault-dropzone-hover');
      });
    });
    dropzone.addEventListener('drop', function (event) {
      var files = event.dataTransfer && event.dataTransfer.files;
      if (files && files.length > 0) loadFileIntoTextarea(files[0]);
    });
  }

  if (fileInput) {
    fileInput.addEventListener('change', function () {
      if (fileInput.files && fileInput.files.length > 0) loadFileIntoTextarea(fileInput.files[0]);
    });
  }

  // Clear: the opened message and its summary go from the screen, and the next vault can come in.
  var clear = byId('vault-decrypt-clear');
  if (clear) {
    clear.addEventListener('click', function () {
      byId('vault-decrypt-result-text').textContent = '';
      byId('vault-decrypt-result-meta').textContent = '';
      byId('vault-decrypt-result').classList.add('vault-hidden');
      setStatus('vault-decrypt-status', '', '');
      byId('vault-decrypt-input').focus();
    });
  }

  var panel = jobPanel('vault-decrypt', {
    busyText: 'Decrypting...',
    busyLabel: 'Opening...',
    lockedFields: ['vault-decrypt-input', 'vault-decrypt-password']
  });
  wireJobForm(form, panel, openJob, showOpenResult);
}
