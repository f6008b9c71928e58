// Host glue: routes downloads, clipboard writes and file picking to whichever host runs the page,
// shows what became of a save or a refused file, and owns the tab switcher, the context-menu
// suppression and the start-up focus.
(function () {
  'use strict';

  var HOST_NATIVE = 'native';
  var HOST_WEBKIT = 'webkit';
  var HOST_BROWSER = 'browser';

  // Object-URL registry. The vault logic hands its downloads over as object URLs; keeping the Blob
  // behind each one lets a host receive the file's text instead of an address it cannot resolve.
  var __vaultBlobs = new Map();
  var __origCreate = URL.createObjectURL.bind(URL);
  var __origRevoke = URL.revokeObjectURL.bind(URL);

  URL.createObjectURL = function (obj) {
    var url = __origCreate(obj);
    if (obj instanceof Blob) {
      __vaultBlobs.set(url, obj);
    }
    return url;
  };
  URL.revokeObjectURL = function (url) {
    __vaultBlobs.delete(url);
    return __origRevoke(url);
  };

  function hasWebkitBridge(name) {
    var handlers = window.webkit && window.webkit.messageHandlers;
    return !!(handlers && handlers[name]);
  }

  function hasInvokeBridge() {
    return !!(window.__ORVEL__ && typeof window.__ORVEL__.invoke === 'function');
  }

  function detectHost() {
    if (hasInvokeBridge()) return HOST_NATIVE;
    if (hasWebkitBridge('vaultDownload')) return HOST_WEBKIT;
    return HOST_BROWSER;
  }

  var HOST = detectHost();

  // The document's own clipboard write, set aside before it is replaced; the plain-browser path and
  // the WebKit host without a clipboard handler must reach the real one, never the replacement.
  var origWriteText = null;
  if (navigator.clipboard && typeof navigator.clipboard.writeText === 'function') {
    origWriteText = navigator.clipboard.writeText.bind(navigator.clipboard);
  }

  function browserCopy(text) {
    if (!origWriteText) return Promise.reject(new Error('Clipboard not available'));
    return origWriteText(String(text));
  }

  function makeBridge() {
    if (HOST === HOST_NATIVE) {
      var invoke = function (cmd, args) {
        // A command without arguments is invoked with none, not with an empty object.
        if (args === undefined) return window.__ORVEL__.invoke(cmd);
        return window.__ORVEL__.invoke(cmd, args);
      };
      // saveText resolves with { saved, path }: path is the written file, when the host names it.
      return {
        saveText: function (file) {
          var payload = { filename: file.filename, text: file.text };
          return invoke('save_vault_file', { payload: payload }).then(function (res) {
            var saved = !!(res && res.saved === true);
            return { saved: saved, path: saved && typeof res.path === 'string' ? res.path : null };
          });
        },
        copyText: function (text) {
          return invoke('copy_to_clipboard', { text: String(text) });
        },
        pickFile: function () {
          return invoke('pick_vault_file').then(function (res) {
            if (res && res.loaded === true) return { text: res.text, filename: res.filename };
            return null;
          });
        },
        // The host asks before its window closes while closing would lose any of this.
        noteUnsavedWork: function (work) {
          invoke('set_unsaved_work', { vault: work.vault, message: work.message, busy: work.busy })
            .catch(function (err) {
              console.error('Orvel: set_unsaved_work failed:', err);
            });
        }
      };
    }
    if (HOST === HOST_WEBKIT) {
      return {
        saveText: function (file) {
          // The handler never answers, so a cancelled save panel looks like a save.
          window.webkit.messageHandlers.vaultDownload.postMessage({
            filename: file.filename,
            mime: file.mime || 'text/plain',
            text: file.text
          });
          return Promise.resolve({ saved: true, path: null });
        },
        copyText: function (text) {
          if (hasWebkitBridge('vaultClipboard')) {
            window.webkit.messageHandlers.vaultClipboard.postMessage({ text: text });
            return Promise.resolve();
          }
          return browserCopy(text);
        },
        pickFile: function () { return Promise.resolve(null); },
        noteUnsavedWork: function () {}
      };
    }
    return {
      saveText: function () { return Promise.resolve({ saved: false, path: null }); },
      copyText: browserCopy,
      pickFile: function () { return Promise.resolve(null); },
      noteUnsavedWork: function () {}
    };
  }

  var bridge = makeBridge();

  // The vault logic decides what of its work exists nowhere else and announces every change; the
  // native host hears of it and asks before its window closes, a plain browser asks before the page
  // is left. There a copy counts as kept: the browser's clipboard outlives the page.
  var unsavedWork = { vault: 'none', message: false, busy: false };
  document.addEventListener('orvel-unsaved-work', function (event) {
    var work = event.detail;
    if (!work) return;
    unsavedWork = { vault: work.vault, message: work.message === true, busy: work.busy === true };
    bridge.noteUnsavedWork(unsavedWork);
  });

  // A save kept the vault: the vault logic counts it as saved.
  function noteVaultSaved() {
    document.dispatchEvent(new CustomEvent('orvel-vault-saved'));
  }

  window.addEventListener('beforeunload', function (event) {
    if (HOST !== HOST_BROWSER) return;
    if (unsavedWork.vault !== 'unsaved' && !unsavedWork.message && !unsavedWork.busy) return;
    event.preventDefault();
    event.returnValue = '';
  });

  // Notices: what the status lines do not say. A save's outcome beside the result actions, a
  // refused file under the drop zone. Both keep the host's own words.
  var SAVE_NOTICE = 'app-save-notice';
  var FILE_NOTICE = 'app-file-notice';

  function showNotice(id, text, kind) {
    var notice = document.getElementById(id);
    if (!notice) return;
    notice.textContent = text;
    notice.className = kind ? 'app-notice app-notice-' + kind : 'app-notice';
  }

  function clearNotice(id) {
    showNotice(id, '', null);
  }

  function readBlobAsText(blob) {
    return new Promise(function (resolve, reject) {
      var reader = new FileReader();
      reader.onload = function () {
        resolve(typeof reader.result === 'string' ? reader.result : '');
      };
      reader.onerror = function () { reject(reader.error || new Error('FileReader error')); };
      reader.readAsText(blob, 'utf-8');
    });
  }

  function handleDownloadClick(anchor) {
    // Read both now: the vault logic detaches its anchor right after the click.
    var href = anchor.href;
    var filename = anchor.getAttribute('download') || 'vault.bin';
    var blob = __vaultBlobs.get(href);
    if (!blob) {
      console.error('Orvel: blob URL not in cache:', href);
      return;
    }
    readBlobAsText(blob).then(function (text) {
      if (HOST === HOST_BROWSER) {
        console.warn('Orvel: no native bridge; using default download');
        var a = document.createElement('a');
        a.href = href;
        a.download = filename;
        a.style.display = 'none';
        document.body.appendChild(a);
        a.setAttribute('data-vault-passthrough', '1');
        a.click();
        a.remove();
        // The browser's own download: whether it was kept cannot be known here.
        noteVaultSaved();
        return;
      }
      clearNotice(SAVE_NOTICE);
      bridge.saveText({ filename: filename, mime: blob.type || 'text/plain', text: text })
        .then(function (outcome) {
          // A cancelled dialog says nothing; a host that names no path has nothing to show.
          if (outcome.saved) noteVaultSaved();
          if (outcome.saved && outcome.path) showNotice(SAVE_NOTICE, 'Saved to ' + outcome.path, 'ok');
        }, function (err) {
          console.error('Orvel: saveText failed:', err);
          showNotice(SAVE_NOTICE, String(err), 'err');
        });
    }, function (err) {
      console.error('Orvel: blob read failed:', err);
    });
  }

  document.addEventListener('click', function (event) {
    for (var node = event.target; node && node !== document; node = node.parentNode) {
      if (node.nodeType === 1 && node.tagName === 'A' && node.hasAttribute('download')
          && !node.hasAttribute('data-vault-passthrough')) {
        event.preventDefault();
        event.stopPropagation();
        handleDownloadClick(node);
        return;
      }
    }
  }, true);

  // In the native and WebKit hosts the clipboard write goes through the bridge.
  if (origWriteText && HOST !== HOST_BROWSER) {
    navigator.clipboard.writeText = function (text) {
      return bridge.copyText(text);
    };
  }

  document.addEventListener('contextmenu', function (event) { event.preventDefault(); });

  // A file dropped beside the drop zone would make the view open it in place of the page, taking
  // any result on screen with it. Dragged text keeps its usual way into the text fields.
  function carriesFiles(event) {
    var types = event.dataTransfer && event.dataTransfer.types;
    return !!types && Array.prototype.indexOf.call(types, 'Files') >= 0;
  }
  function overDropzone(event) {
    var target = event.target;
    return target instanceof Element && target.closest('#vault-decrypt-dropzone') !== null;
  }
  window.addEventListener('dragover', function (event) {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    if (!overDropzone(event)) event.dataTransfer.dropEffect = 'none';
  });
  window.addEventListener('drop', function (event) {
    if (carriesFiles(event)) event.preventDefault();
  });

  // Set by wireTabs: shows the panel of the given key ("lock" or "open").
  var activateTab = function () {};

  function wireTabs() {
    var tabs = Array.prototype.slice.call(document.querySelectorAll('.app-tab'));
    var panels = {
      lock: document.getElementById('app-panel-lock'),
      open: document.getElementById('app-panel-open')
    };
    if (!tabs.length || !panels.lock || !panels.open) {
      console.error('Orvel: tab switcher DOM not found');
      return;
    }

    function activate(key) {
      tabs.forEach(function (tab) {
        var on = tab.getAttribute('data-app-tab') === key;
        tab.classList.toggle('app-tab-active', on);
        tab.setAttribute('aria-selected', on ? 'true' : 'false');
        tab.tabIndex = on ? 0 : -1;
      });
      Object.keys(panels).forEach(function (k) {
        panels[k].classList.toggle('app-panel-hidden', k !== key);
      });
      var wrap = document.querySelector('.app-panel-wrap');
      if (wrap) wrap.scrollTop = 0;
    }
    activateTab = activate;
    // Started with a file: the host marked the document before its first paint, and the styles
    // have shown "Open a vault" since; from here the tabs carry that on.
    var root = document.documentElement;
    if (root.classList.contains('app-start-open')) {
      activate('open');
      root.classList.remove('app-start-open');
    }

    tabs.forEach(function (tab, i) {
      tab.addEventListener('click', function () { activate(tab.getAttribute('data-app-tab')); });
      // Arrow keys move between tabs, as in any tab list; Tab itself goes on into the panel.
      tab.addEventListener('keydown', function (event) {
        var next = -1;
        if (event.key === 'ArrowRight') next = (i + 1) % tabs.length;
        else if (event.key === 'ArrowLeft') next = (i - 1 + tabs.length) % tabs.length;
        else if (event.key === 'Home') next = 0;
        else if (event.key === 'End') next = tabs.length - 1;
        if (next < 0) return;
        event.preventDefault();
        tabs[next].focus();
        activate(tabs[next].getAttribute('data-app-tab'));
      });
    });
  }

  // Focus goes to the message field once the vault logic has passed its self-test. "Open it" is the
  // signal: start-up enables it then and no strength gate takes it back, unlike "Lock it", which an
  // empty phrase field disables again within the same step.
  function wireFocus() {
    var ready = document.getElementById('vault-decrypt-submit');
    var lockSubmit = document.getElementById('vault-encrypt-submit');
    var message = document.getElementById('vault-encrypt-message');
    if (!ready || !lockSubmit || !message) return;
    var moved = false;
    var attempts = 0;

    function tryFocus() {
      attempts += 1;
      if (!moved && !ready.disabled) {
        // Never pull focus away from a control the user has already reached.
        var active = document.activeElement;
        if (!active || active === document.body || active === document.documentElement) {
          message.focus();
        }
        moved = true;
      }
      if (moved || attempts > 40) clearInterval(timer);
    }
    var timer = setInterval(tryFocus, 100);
  }

  // A file for the open panel, however it came: handed to the drop zone as a dropped file, so that
  // the panel loads it as it loads any file (judges it, says so, and gives the phrase field the
  // keyboard).
  function handToOpenPanel(file) {
    var dropzone = document.getElementById('vault-decrypt-dropzone');
    if (!dropzone) return;
    var transfer = new DataTransfer();
    transfer.items.add(file);
    dropzone.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
  }

  function wireHostFilePicker() {
    if (HOST !== HOST_NATIVE) return;
    var label = document.querySelector('label[for="vault-decrypt-file"]');
    var fileInput = document.getElementById('vault-decrypt-file');
    var input = document.getElementById('vault-decrypt-input');
    if (!label || !input) return;
    function pickThroughHost(event) {
      event.preventDefault();
      event.stopPropagation();
      bridge.pickFile().then(function (picked) {
        if (!picked) return;
        clearNotice(FILE_NOTICE);
        handToOpenPanel(new File([picked.text], picked.filename || 'file', { type: 'text/plain' }));
      }, function (err) {
        console.error('Orvel: pickFile failed:', err);
        showNotice(FILE_NOTICE, String(err), 'err');
      });
    }
    label.addEventListener('click', pickThroughHost, true);
    // Keyboard users reach the file input itself; its own chooser would bypass the host's checks.
    if (fileInput) fileInput.addEventListener('click', pickThroughHost, true);
  }

  // Ctrl+O is "or choose a file" from anywhere in the window, as in any program that opens files.
  function wireOpenShortcut() {
    var label = document.querySelector('label[for="vault-decrypt-file"]');
    var input = document.getElementById('vault-decrypt-input');
    if (!label) return;
    document.addEventListener('keydown', function (event) {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) return;
      if (String(event.key).toLowerCase() !== 'o') return;
      event.preventDefault();
      if (input && input.readOnly) return;  // an open is reading this input right now
      activateTab('open');
      label.click();
    });
  }

  // A new result, a new file or typed input makes an earlier notice stale.
  function wireNotices() {
    var lockForm = document.getElementById('vault-encrypt-form');
    if (lockForm) lockForm.addEventListener('submit', function () { clearNotice(SAVE_NOTICE); }, true);
    var dropzone = document.getElementById('vault-decrypt-dropzone');
    if (dropzone) dropzone.addEventListener('drop', function () { clearNotice(FILE_NOTICE); }, true);
    var input = document.getElementById('vault-decrypt-input');
    if (input) input.addEventListener('input', function () { clearNotice(FILE_NOTICE); });
  }

  // The native host refuses a dropped file it cannot read; the page hears why.
  window.addEventListener('orvel-file-refused', function (event) {
    var reason = event.detail && event.detail.reason;
    if (typeof reason === 'string') showNotice(FILE_NOTICE, reason, 'err');
  });

  // Runs `then` once the open panel takes files: start-up enables "Open it" in the same step in
  // which it wires the panel's drop zone.
  function whenOpenPanelReady(then) {
    var submit = document.getElementById('vault-decrypt-submit');
    if (!submit) return;
    if (!submit.disabled) {
      then();
      return;
    }
    var watch = new MutationObserver(function () {
      if (submit.disabled) return;
      watch.disconnect();
      then();
    });
    watch.observe(submit, { attributes: true, attributeFilter: ['disabled'] });
  }

  // The file the program was started with: the window turns to the open panel, and the file
  // arrives there as a drop on the drop zone would, or its refusal shows under the zone.
  window.addEventListener('orvel-launch-file', function (event) {
    var detail = event.detail || {};
    activateTab('open');
    if (typeof detail.reason === 'string') {
      showNotice(FILE_NOTICE, detail.reason, 'err');
      return;
    }
    if (!(detail.file instanceof File)) return;
    // Once start-up has wired the panel, the file arrives as a dropped file.
    whenOpenPanelReady(function () { handToOpenPanel(detail.file); });
  });

  function init() {
    wireTabs();
    wireFocus();
    wireHostFilePicker();
    wireOpenShortcut();
    wireNotices();
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', init);
  } else {
    init();
  }
})();
