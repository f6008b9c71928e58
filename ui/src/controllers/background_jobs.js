// The page's side of locking and opening: jobs run in a background worker (chat.js again, with an
// engine and a crypto library of its own), so the window keeps answering during Argon2id. Owns each
// panel's busy state (status, submit button, progress bar with the time left, Cancel) and the
// main-thread path for pages where no worker can start.

// chat.js's own address, read while the document runs it: the worker runs the same file.
var JOB_WORKER_URL = !IN_JOB_WORKER && typeof document === 'object' && document.currentScript
  ? document.currentScript.src : null;

// A job waits this long for a worker that neither starts nor fails; a loaded machine can take a
// few seconds over the worker's self-test, a worker that never answers must not hold a job forever.
var JOB_WORKER_START_LIMIT_MS = 20000;
var PROGRESS_TICK_MS = 100;
var PAINT_WAIT_LIMIT_MS = 1000;
var SELF_TEST_DERIVATIONS = 6;
var MIB = 1048576;
var JOB_CANCELLED = {};

// Once a worker has failed to start, every later job runs on the page.
var jobWorkersRefused = false;
// A started worker waiting for the next job; at most one is kept.
var spareJobWorker = null;
var lastJobId = 0;

function jobWorkersPossible() {
  return !jobWorkersRefused && JOB_WORKER_URL !== null && typeof Worker === 'function';
}

// One worker and its one job at a time. States: starting, ready, busy, dead.
function JobWorker() {
  var jw = this;
  this.state = 'starting';
  this.waiters = [];
  this.job = null; // { id, deriving, done, failed }
  this.startTimer = null;
  try {
    this.worker = new Worker(JOB_WORKER_URL);
  } catch (err) {
    // A refusing browser or policy, or a page from file://.
    this.worker = null;
    this.startFailed();
    return;
  }
  this.worker.onmessage = function (event) {
    jw.onMessage(event.data);
  };
  this.worker.onerror = function (event) {
    if (event && typeof event.preventDefault === 'function') event.preventDefault();
    jw.crashed(event && event.message ? String(event.message) : '');
  };
}

JobWorker.prototype.onMessage = function (data) {
  if (!data || typeof data !== 'object') return;
  if (data.type === 'ready' && this.state === 'starting') {
    this.state = 'ready';
    calibrateDerivation(data.selfTestMs);
    this.settleWaiters(true);
  } else if (data.type === 'failed') {
    this.startFailed();
  } else if (this.job && data.id === this.job.id) {
    var job = this.job;
    if (data.type === 'deriving') {
      job.deriving(data);
    } else if (data.type === 'done' || data.type === 'error') {
      this.job = null;
      this.state = 'ready';
      if (data.type === 'done') job.done(data.answer);
      else job.failed(new Error(data.message));
    }
  }
};

JobWorker.prototype.startFailed = function () {
  jobWorkersRefused = true;
  this.terminate();
};

// The worker's script stopped: before it was ready, no worker will do; during a job, the job fails.
JobWorker.prototype.crashed = function (message) {
  if (this.state === 'starting') {
    this.startFailed();
    return;
  }
  var job = this.job;
  this.terminate();
  if (job) job.failed(new Error(message || 'The background task stopped unexpectedly'));
};

JobWorker.prototype.terminate = function () {
  if (this.worker) this.worker.terminate();
  this.worker = null;
  this.state = 'dead';
  this.job = null;
  if (this.startTimer !== null) clearTimeout(this.startTimer);
  this.startTimer = null;
  if (spareJobWorker === this) spareJobWorker = null;
  this.settleWaiters(false);
};

JobWorker.prototype.settleWaiters = function (ready) {
  var waiters = this.waiters;
  this.waiters = [];
  if (this.startTimer !== null) clearTimeout(this.startTimer);
  this.startTimer = null;
  waiters.forEach(function (waiter) {
    waiter(ready);
  });
};

JobWorker.prototype.whenReady = function (callback) {
  if (this.state !== 'starting') {
    callback(this.state === 'ready');
    return;
  }
  this.waiters.push(callback);
  var jw = this;
  if (this.startTimer === null) {
    this.startTimer = setTimeout(function () {
      jw.startTimer = null;
      if (jw.state === 'starting') jw.startFailed();
    }, JOB_WORKER_START_LIMIT_MS);
  }
};

// Posts the job; the phrase and the message leave the page in this one message.
JobWorker.prototype.run = function (job, handlers) {
  lastJobId += 1;
  this.state = 'busy';
  this.job = { id: lastJobId, deriving: handlers.deriving, done: handlers.done, failed: handlers.failed };
  job.id = lastJobId;
  this.worker.postMessage(job);
};

// After the page's self-test and after a cancel: a worker gets ready before it is needed.
function startSpareJobWorker() {
  if (!jobWorkersPossible() || spareJobWorker) return;
  var jw = new JobWorker();
  if (jw.state !== 'dead') spareJobWorker = jw;
}

// Calls back with a ready worker, or with null when the job must run on the page.
function takeJobWorker(callback) {
  if (!jobWorkersPossible()) {
    callback(null);
    return;
  }
  var jw = spareJobWorker || new JobWorker();
  spareJobWorker = null;
  jw.whenReady(function (ready) {
    callback(ready ? jw : null);
  });
}

function returnJobWorker(jw) {
  if (jw.state !== 'ready') return;
  if (spareJobWorker) jw.terminate();
  else spareJobWorker = jw;
}

// --- how long a derivation takes on this device ---
// Argon2id's time grows with passes × memory. The start-up self-test's six quick-preset
// derivations give the first rate; each finished job replaces most of it with what it measured.

var deriveMsPerUnit = null; // milliseconds per pass and MiB
var deriveRateFromJobs = false;

function deriveUnits(opslimit, memlimit) {
  var units = Number(opslimit) * (Number(memlimit) / MIB);
  return units > 0 && isFinite(units) ? units : 0;
}

function calibrateDerivation(selfTestMs) {
  if (deriveRateFromJobs || !(selfTestMs > 0)) return;
  var quick = LOCK_PRESETS.quick;
  deriveMsPerUnit = selfTestMs / SELF_TEST_DERIVATIONS / deriveUnits(quick.opslimit, quick.memlimit);
}

function learnDerivation(cost, ms) {
  var units = cost ? deriveUnits(cost.opslimit, cost.memlimit) : 0;
  if (!units || !(ms > 0)) return;
  var measured = ms / units;
  deriveMsPerUnit = deriveMsPerUnit === null ? measured : 0.3 * deriveMsPerUnit + 0.7 * measured;
  deriveRateFromJobs = true;
}

function estimateDeriveMs(cost) {
  var units = deriveUnits(cost.opslimit, cost.memlimit);
  return units && deriveMsPerUnit !== null ? units * deriveMsPerUnit : null;
}

// Share of the bar for a time elapsed out of an estimate: true to the estimate up to 80 %, then
// easing towards 99 % so that a slow derivation never fills it before its result.
function progressShare(elapsed, estimate) {
  var f = elapsed / estimate;
  return f <= 0.8 ? f : 0.99 - 0.19 * Math.exp(-(f - 0.8) / 0.19);
}

function timeLeftText(ms) {
  if (ms < 1000) return 'Almost done...';
  var seconds = Math.round(ms / 1000);
  return 'About ' + seconds + (seconds === 1 ? ' second' : ' seconds') + ' left';
}

// --- a panel's busy state ---

// The ids of a panel's busy row follow its prefix: -busy (the row), -progress (the bar),
// -time-left, -cancel.
function jobPanel(prefix, options) {
  var bar = byId(prefix + '-progress');
  return {
    statusId: prefix + '-status',
    submitId: prefix + '-submit',
    resultId: prefix + '-result',
    busyText: options.busyText,
    busyLabel: options.busyLabel,
    lockedFields: options.lockedFields || [],
    lockedButtons: options.lockedButtons || [],
    row: byId(prefix + '-busy'),
    bar: bar,
    fill: bar ? bar.querySelector('.vault-progress-fill') : null,
    timeLeft: byId(prefix + '-time-left'),
    cancel: byId(prefix + '-cancel'),
    run: null,
    idleLabel: null
  };
}

// While a job runs its submit says what is happening and cannot be pressed, and the fields it read
// stay as they are: a lock clears them when it ends, which must not take a later edit with it.
function setPanelBusy(panel, busy) {
  var submit = byId(panel.submitId);
  if (submit) {
    if (busy) {
      panel.idleLabel = submit.textContent;
      submit.textContent = panel.busyLabel;
    } else if (panel.idleLabel !== null) {
      submit.textContent = panel.idleLabel;
    }
    submit.disabled = busy;
  }
  panel.lockedFields.forEach(function (id) {
    var field = byId(id);
    if (field) field.readOnly = busy;
  });
  panel.lockedButtons.forEach(function (id) {
    var button = byId(id);
    if (button) button.disabled = busy;
  });
}

function showBusyRow(panel, shown) {
  if (panel.row) panel.row.classList.toggle('vault-hidden', !shown);
}

// A starting job's busy area (its submit, status, progress bar and Cancel) is scrolled into view,
// whatever the window's height; focus stays where it is.
function revealBusyArea(panel) {
  var submit = byId(panel.submitId);
  var row = panel.row && !panel.row.classList.contains('vault-hidden') ? panel.row : null;
  var last = row || byId(panel.statusId);
  if (submit) submit.scrollIntoView({ block: 'nearest' });
  if (last) last.scrollIntoView({ block: 'nearest' });
}

// No known cost yet (a worker still starting, an input still being read): the bar has no value.
function resetProgress(panel) {
  if (!panel.bar) return;
  panel.bar.removeAttribute('aria-valuenow');
  panel.bar.removeAttribute('aria-valuetext');
  if (panel.fill) panel.fill.style.width = '0%';
  if (panel.timeLeft) panel.timeLeft.textContent = '';
}

function startProgress(run, cost) {
  var panel = run.panel;
  var estimate = estimateDeriveMs(cost);
  if (!panel.bar || !(estimate > 0)) return;
  var started = jobNow();
  var tick = function () {
    var elapsed = jobNow() - started;
    var share = progressShare(elapsed, estimate);
    var percent = String(Math.floor(share * 100));
    var left = timeLeftText(estimate - elapsed);
    if (panel.bar.getAttribute('aria-valuenow') !== percent) panel.bar.setAttribute('aria-valuenow', percent);
    var spoken = percent + '%, ' + left.charAt(0).toLowerCase() + left.slice(1);
    if (panel.bar.getAttribute('aria-valuetext') !== spoken) panel.bar.setAttribute('aria-valuetext', spoken);
    if (panel.fill) panel.fill.style.width = (share * 100).toFixed(1) + '%';
    if (panel.timeLeft && panel.timeLeft.textContent !== left) panel.timeLeft.textContent = left;
  };
  tick();
  run.ticker = setInterval(tick, PROGRESS_TICK_MS);
}

function stopProgress(run) {
  if (run.ticker !== null) clearInterval(run.ticker);
  run.ticker = null;
}

// Runs `work` in a task of its own once what the page shows now has been painted: after the next
// frame. A hidden window gets no frames, so a timer stands in; a zero-delay timer alone runs before
// the paint in WebKit. The longer timer only guards against a frame that never comes.
function afterPaint(work) {
  var ran = false;
  var run = function () {
    if (ran) return;
    ran = true;
    work();
  };
  if (typeof requestAnimationFrame === 'function' && !document.hidden) {
    requestAnimationFrame(function () {
      setTimeout(run, 0);
    });
    setTimeout(run, PAINT_WAIT_LIMIT_MS);
  } else {
    setTimeout(run, 0);
  }
}

// Brings a finished job's result into view and moves focus to its heading, or its first action.
function revealResult(resultId) {
  var panel = byId(resultId);
  if (!panel) return;
  var target = panel.querySelector('h1, h2, h3, h4') || panel.querySelector('button');
  if (target) {
    if (!target.hasAttribute('tabindex') && target.tagName !== 'BUTTON') target.setAttribute('tabindex', '-1');
    target.focus({ preventScroll: true });
  }
  panel.scrollIntoView({ block: 'nearest' });
}

function endJob(run, failure, answer) {
  if (run.ended) return;
  run.ended = true;
  var panel = run.panel;
  stopProgress(run);
  showBusyRow(panel, false);
  resetProgress(panel);
  panel.run = null;
  noteJobRunning(false);
  var cancelFocused = panel.cancel && document.activeElement === panel.cancel;
  var shown = false;
  if (failure === JOB_CANCELLED) {
    setStatus(panel.statusId, 'Cancelled.', 'info');
  } else if (failure) {
    setStatus(panel.statusId, failureText(failure), 'err');
  } else {
    try {
      run.show(answer);
      shown = true;
    } catch (err) {
      setStatus(panel.statusId, failureText(err), 'err');
    }
  }
  setPanelBusy(panel, false);
  if (shown) {
    revealResult(panel.resultId);
  } else if (cancelFocused) {
    var submit = byId(panel.submitId);
    if (submit) submit.focus();
  }
}

// Without a worker: today's path on the page's own engine, after the busy text has been painted.
function runJobHere(run) {
  showBusyRow(run.panel, false);
  afterPaint(function () {
    if (run.ended) return;
    var cost = null;
    var answer;
    try {
      answer = runVaultJob(run.build(), function (c) {
        cost = c;
      });
    } catch (err) {
      endJob(run, err);
      return;
    }
    learnDerivation(cost, answer.deriveMs);
    endJob(run, null, answer);
  });
}

function runJobInWorker(run, jw) {
  run.worker = jw;
  var job;
  try {
    job = run.build();
  } catch (err) {
    run.worker = null;
    returnJobWorker(jw);
    endJob(run, err);
    return;
  }
  var cost = null;
  jw.run(job, {
    deriving: function (c) {
      cost = { opslimit: c.opslimit, memlimit: c.memlimit };
      startProgress(run, cost);
    },
    done: function (answer) {
      run.worker = null;
      returnJobWorker(jw);
      learnDerivation(cost, answer.deriveMs);
      endJob(run, null, answer);
    },
    failed: function (err) {
      run.worker = null;
      if (jw.state === 'dead') startSpareJobWorker();
      else returnJobWorker(jw);
      endJob(run, err);
    }
  });
}

function startJob(panel, build, show) {
  var run = { panel: panel, build: build, show: show, worker: null, ticker: null, ended: false };
  panel.run = run;
  noteJobRunning(true);
  setStatus(panel.statusId, panel.busyText, 'info');
  setPanelBusy(panel, true);
  resetProgress(panel);
  showBusyRow(panel, jobWorkersPossible());
  revealBusyArea(panel);
  takeJobWorker(function (jw) {
    if (run.ended) {
      if (jw) returnJobWorker(jw);
    } else if (jw) {
      runJobInWorker(run, jw);
    } else {
      runJobHere(run);
    }
  });
}

// Stops the panel's job at once: its worker goes, with whatever it held, and a fresh one starts.
function cancelJob(panel) {
  var run = panel.run;
  if (!run || run.ended) return;
  if (run.worker) {
    var jw = run.worker;
    run.worker = null;
    jw.terminate();
    startSpareJobWorker();
  }
  endJob(run, JOB_CANCELLED);
}

// `build` reads the panel's fields into a job (or throws a message for the status line); `show`
// puts a job's answer on the page. One job per panel at a time: a submit while one runs, or while
// its question is on screen, does nothing. `confirm`, when given, runs first and returns null to
// go on at once, or a promise of whether to go on (a question the user answers); a job that is
// not confirmed starts nothing and changes nothing.
function wireJobForm(form, panel, build, show, confirm) {
  if (panel.cancel) {
    panel.cancel.addEventListener('click', function () {
      cancelJob(panel);
    });
  }
  var confirming = false;
  form.addEventListener('submit', function (event) {
    event.preventDefault();
    if (panel.run || confirming) return;
    var asked = null;
    try {
      asked = confirm ? confirm() : null;
    } catch (err) {
      setStatus(panel.statusId, failureText(err), 'err');
      return;
    }
    if (!asked) {
      startJob(panel, build, show);
      return;
    }
    confirming = true;
    asked.then(function (goOn) {
      confirming = false;
      if (goOn && !panel.run) startJob(panel, build, show);
    }, function (err) {
      confirming = false;
      setStatus(panel.statusId, failureText(err), 'err');
    });
  });
}
