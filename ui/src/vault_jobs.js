// Locking and opening as jobs: one function runs a job on whatever engine it finds, the page's own
// or a background worker's. chat.js is also the worker's script; started as a worker it loads the
// crypto library itself, proves its engine with the self-test and then serves one job per message.

// A dedicated worker has importScripts and no document. sodium.js must be in place before the
// engine's page API (next in chat.js) starts waiting for it.
var IN_JOB_WORKER = typeof importScripts === 'function' && typeof document === 'undefined';
if (IN_JOB_WORKER && typeof sodium === 'undefined') importScripts('sodium.js');

function jobNow() {
  return typeof performance === 'object' ? performance.now() : Date.now();
}

function jobErrorText(err) {
  if (err && typeof err === 'object' && 'message' in err) return String(err.message);
  return String(err);
}

// Runs one job and returns its answer, or throws with the engine's message. `report` hears of the
// key derivation just before it starts, with its cost parameters, so the page can show progress.
// The phrase and the message exist only in `job`; nothing here keeps either. The engine makes every
// form of the vault the panels need in the same pass, so no panel hands a vault back to it.
//   lock: { kind, message, phrase, mode, salt, wrapNonce, opslimit, memlimit }
//         -> { pretty, envelopeId, textForm, sheet, downloadFilename, deriveMs }
// The recovery sheet names the vault file by the day of the lock, as the file is first offered.
//   open: { kind, input, phrase } -> { message, summary: { mode, created_at, schema, version }, deriveMs }
function runVaultJob(job, report) {
  var started;
  if (job.kind === 'lock') {
    report({ opslimit: job.opslimit, memlimit: job.memlimit });
    started = jobNow();
    var answer = lockVaultForms({
      plaintext: job.message,
      password: job.phrase,
      mode: job.mode,
      salt: job.salt,
      wrapNonce: job.wrapNonce,
      opslimit: job.opslimit,
      memlimit: job.memlimit
    }, 'vault-' + new Date().toISOString().slice(0, 10) + '.vault.json');
    answer.deriveMs = jobNow() - started;
    return answer;
  }
  if (job.kind === 'open') {
    var opened = openVaultInput(job.input, job.phrase, function (opslimit, memlimit) {
      report({ opslimit: opslimit, memlimit: memlimit });
      started = jobNow();
    }, job.receivedBytes);
    return { message: opened.message, summary: opened.summary, deriveMs: jobNow() - started };
  }
  throw new Error('Unknown job');
}

// The worker's side. Messages to the page:
//   { type: 'ready', selfTestMs }            engine ready and self-test passed; jobs may come
//   { type: 'failed', message }              no engine here; the page works without this worker
//   { id, type: 'deriving', opslimit, memlimit }
//   { id, type: 'done', answer } or { id, type: 'error', message }
function serveVaultJobs() {
  var ready = false;
  self.onmessage = function (event) {
    var job = event.data;
    var id = job && job.id;
    var reply;
    try {
      if (!ready) throw new Error('Crypto module is not ready');
      reply = {
        id: id,
        type: 'done',
        answer: runVaultJob(job, function (cost) {
          postMessage({ id: id, type: 'deriving', opslimit: cost.opslimit, memlimit: cost.memlimit });
        })
      };
    } catch (err) {
      reply = { id: id, type: 'error', message: jobErrorText(err) };
    }
    job = null;
    postMessage(reply);
  };
  engineReady.then(function () {
    var started = jobNow();
    runSelfTest();
    ready = true;
    postMessage({ type: 'ready', selfTestMs: jobNow() - started });
  }).catch(function (err) {
    postMessage({ type: 'failed', message: jobErrorText(err) });
  });
}
