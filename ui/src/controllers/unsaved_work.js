// The page's unsaved work, decided in one place: what exists nowhere else, so that a slip (a
// second lock, closing the window, leaving the page) never loses it unasked.
//   vault:   'none'    no lock yet, or its vault was saved as a file or a recovery sheet
//            'unsaved' the last lock's vault exists only on screen
//            'copied'  ... and on the clipboard, as its text form
//   message: the message field holds text not locked yet
//   busy:    a lock or an open is running
// Every change is announced on the document as an "orvel-unsaved-work" event carrying that record;
// the host glue hands it to the native host, which asks before its window closes (and decides
// there whether a copy outlives Orvel), or asks through the browser before the page is left.
// The glue says in turn when a save has kept the vault, with an "orvel-vault-saved" event.

var unsavedVault = 'none';
var runningJobs = 0;
var reportedWork = '';

var RELOCK_QUESTION = {
  title: 'Replace the locked vault that is not saved yet?',
  detail: 'The vault on screen is neither saved nor copied. A new lock replaces it, and the '
    + 'message locked in it is lost.',
  accept: 'Replace',
  cancel: 'Cancel'
};

function unsavedWork() {
  var message = byId('vault-encrypt-message');
  return {
    vault: unsavedVault,
    message: !!message && message.value.length > 0,
    busy: runningJobs > 0
  };
}

function noteUnsavedWork() {
  var work = unsavedWork();
  var key = work.vault + '/' + work.message + '/' + work.busy;
  if (key === reportedWork) return;
  reportedWork = key;
  document.dispatchEvent(new CustomEvent('orvel-unsaved-work', { detail: work }));
}

// A lock's vault appeared ('unsaved'), was copied ('copied') or saved ('none').
function noteVaultKept(state) {
  // A copy of a vault already saved leaves it saved.
  if (state === 'copied' && unsavedVault === 'none') return;
  unsavedVault = state;
  noteUnsavedWork();
}

function noteJobRunning(running) {
  runningJobs = Math.max(0, runningJobs + (running ? 1 : -1));
  noteUnsavedWork();
}

// Before a lock: a vault kept nowhere else is replaced only when the user says so. A copied vault
// is kept (the clipboard holds it while Orvel runs), so only an unsaved one asks. Resolves true to
// go on.
function confirmLockReplacesVault() {
  if (unsavedVault !== 'unsaved') return null;
  return askQuestion(RELOCK_QUESTION);
}

function wireUnsavedWork() {
  var message = byId('vault-encrypt-message');
  if (message) message.addEventListener('input', noteUnsavedWork);
  document.addEventListener('orvel-vault-saved', function () { noteVaultKept('none'); });
}
