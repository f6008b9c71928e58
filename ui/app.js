// Host glue: routes downloads, clipboard writes and file picking to whichever host runs the page,
// and owns the tab switcher, the context-menu suppression and the start-up focus.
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
      return {
        saveText: function (file) {
          var payload = { filename: file.filename, text: file.text };
          return invoke('save_vault_file', { payload: payload })
            .then(function (res) { return !!(res && res.saved === true); });
        },
        copyText: function (text) {
          return invoke('copy_to_clipboard', { text: String(text) });
        },
        pickFile: function () {
          return invoke('pick_vault_file').then(function (res) {
            if (res && res.loaded === true) return { text: res.text, filename: res.filename };
            return null;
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
          return Promise.resolve(true);
        },
        copyText: function (text) {
          if (hasWebkitBridge('vaultClipboard')) {
            window.webkit.messageHandlers.vaultClipboard.postMessage({ text: text });
            return Promise.resolve();
          }
          return browserCopy(text);
        },
        pickFile: function () { return Promise.resolve(null); }
      };
    }
    return {
      saveText: function () { return Promise.resolve(false); },
      copyText: browserCopy,
      pickFile: function () { return Promise.resolve(null); }
    };
  }

  var bridge = makeBridge();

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
        return;
      }
      bridge.saveText({ filename: filename, mime: blob.type || 'text/plain', text: text })
        .catch(function (err) { console.error('Orvel: saveText failed:', err); });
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

  if (HOST !== HOST_BROWSER && origWriteText) {
    navigator.clipboard.writeText = function (text) { return bridge.copyText(text); };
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

  function wireHostFilePicker() {
    if (HOST !== HOST_NATIVE) return;
    var label = document.querySelector('label[for="vault-decrypt-file"]');
    var fileInput = document.getElementById('vault-decrypt-file');
    var input = document.getElementById('vault-decrypt-input');
    var status = document.getElementById('vault-decrypt-status');
    if (!label || !input) return;
    function pickThroughHost(event) {
      event.preventDefault();
      event.stopPropagation();
      bridge.pickFile().then(function (picked) {
        if (!picked) return;
        input.value = picked.text;
        input.dispatchEvent(new Event('input', { bubbles: true }));
        if (status) {
          status.textContent = 'Loaded ' + (picked.filename || 'file') + '. Now type the password.';
          status.className = 'app-status app-status-info';
        }
      }, function (err) {
        console.error('Orvel: pickFile failed:', err);
      });
    }
    label.addEventListener('click', pickThroughHost, true);
    // Keyboard users reach the file input itself; its own chooser would bypass the host's checks.
    if (fileInput) fileInput.addEventListener('click', pickThroughHost, true);
  }

  function init() {
    wireTabs();
    wireFocus();
    wireHostFilePicker();
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', init);
  } else {
    init();
  }
})();
