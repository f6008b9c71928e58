// A question the page asks before it does something the user may not mean: a modal dialog inside
// the page with two buttons, Cancel first and the default. Escape, or the dialog closed any other
// way, answers Cancel. The one dialog element is made on first use and kept.
//
//   askQuestion({ title, detail, accept, cancel, returnFocus }) -> Promise<boolean>
//
// resolves true for `accept`, false for `cancel`. Focus goes back to `returnFocus` (an element)
// when the dialog closes, or else to what had it before. A question asked while another is on
// screen waits for that one's answer.

var questionDialog = null;
var questionQueue = Promise.resolve();

function questionParts() {
  if (questionDialog) return questionDialog;
  var dialog = document.createElement('dialog');
  dialog.id = 'app-question';
  dialog.className = 'app-question';
  dialog.setAttribute('aria-labelledby', 'app-question-title');
  dialog.setAttribute('aria-describedby', 'app-question-detail');
  var title = document.createElement('h2');
  title.id = 'app-question-title';
  title.className = 'app-question-title';
  var detail = document.createElement('p');
  detail.id = 'app-question-detail';
  detail.className = 'app-question-detail';
  var actions = document.createElement('div');
  actions.className = 'app-question-actions';
  var cancel = document.createElement('button');
  cancel.type = 'button';
  cancel.id = 'app-question-cancel';
  cancel.className = 'app-btn-small';
  var accept = document.createElement('button');
  accept.type = 'button';
  accept.id = 'app-question-accept';
  accept.className = 'app-btn-small app-question-accept';
  actions.appendChild(cancel);
  actions.appendChild(accept);
  dialog.appendChild(title);
  dialog.appendChild(detail);
  dialog.appendChild(actions);
  document.body.appendChild(dialog);
  cancel.addEventListener('click', function () { dialog.close('cancel'); });
  accept.addEventListener('click', function () { dialog.close('accept'); });
  questionDialog = { dialog: dialog, title: title, detail: detail, accept: accept, cancel: cancel };
  return questionDialog;
}

function showQuestion(options) {
  return new Promise(function (resolve) {
    var parts = questionParts();
    var dialog = parts.dialog;
    var before = document.activeElement;
    parts.title.textContent = options.title;
    parts.detail.textContent = options.detail || '';
    parts.detail.hidden = !options.detail;
    parts.accept.textContent = options.accept;
    parts.cancel.textContent = options.cancel || 'Cancel';
    dialog.returnValue = '';
    dialog.addEventListener('close', function onClose() {
      dialog.removeEventListener('close', onClose);
      var back = options.returnFocus || before;
      if (back && typeof back.focus === 'function' && back.isConnected) back.focus();
      resolve(dialog.returnValue === 'accept');
    });
    dialog.showModal();
    // Enter on the first focus must keep things as they are.
    parts.cancel.focus();
  });
}

function askQuestion(options) {
  var asked = questionQueue.then(function () { return showQuestion(options); });
  questionQueue = asked.then(function () {}, function () {});
  return asked;
}
