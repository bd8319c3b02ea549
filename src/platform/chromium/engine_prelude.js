// The engine's own page script, installed before every other script in every document of a web view. It
// provides the host channel that pages of this engine expect, window.chrome.webview.postMessage, on top of
// a DevTools binding, and the engine's window handling: window.open, and links and forms aimed at a new
// window, yield no window (the host is told of the request) and window.close asks the host to close the
// web view. It also keeps the developer tools' shortcuts, the engine's keys for its tabs, windows and own
// interface and, unless zoom control is on, the zooming keys and wheel from reaching the engine. The host decides from the engine's own records which frame a message
// came from; nothing the page passes here names the sender.
//
// It is called with the binding's name and the web view's options ({zoomControl, browserKeys}). Every call of
// the binding carries one letter for its kind (m: a message, o: a window request, c: a close request, f: the top document
// entered (1) or left (0) element fullscreen) followed by the text.
(bindingName, options) => {
    const binding = globalThis[bindingName];
    if (typeof binding !== 'function') {
        return;
    }
    // The page keeps only the channel below, not the raw binding.
    delete globalThis[bindingName];
    const send = (kind, text) => binding(kind + text);

    const webview = Object.freeze({
        postMessage(message) {
            // Only text reaches the host; anything else would be dropped there.
            if (typeof message === 'string') {
                send('m', message);
            }
        },
    });
    if (typeof window.chrome !== 'object' || window.chrome === null) {
        Object.defineProperty(window, 'chrome', { value: {}, writable: true, configurable: true });
    }
    Object.defineProperty(window.chrome, 'webview', { value: webview, enumerable: true });

    Object.defineProperty(window, 'open', {
        value: function open(url) {
            let target = 'about:blank';
            if (url !== undefined && url !== null && String(url) !== '') {
                try {
                    target = new URL(String(url), document.baseURI).href;
                } catch {
                    target = String(url);
                }
            }
            send('o', target);
            return null;
        },
        writable: true,
        configurable: true,
    });
    // Links and forms aimed at a new window (target _blank, or opened by the user in a new tab or window:
    // a click with Ctrl, Shift or Meta held, or with the middle button) are new-window requests too. The
    // engine would start loading them in a window of its own before the host could hold that window
    // back, so their default action is cancelled here, ahead of every page listener, and the host is told
    // of the request instead. What this cannot see (a form submitted by script, a target naming a window
    // that does not exist) the host still closes when the engine opens it.
    // The browsing context an element aims at: its own target, else the document's base target.
    const targetOf = (element) => {
        const base = document.querySelector('base[target]');
        return (element.getAttribute('target') ?? base?.getAttribute('target') ?? '').toLowerCase();
    };
    const submitterTarget = (submitter, form) =>
        submitter !== null && submitter.hasAttribute('formtarget')
            ? submitter.getAttribute('formtarget').toLowerCase()
            : targetOf(form);
    const submitterAction = (submitter, form) =>
        submitter !== null && submitter.hasAttribute('formaction') ? submitter.formAction : form.action;
    const refuse = (event, url) => {
        event.preventDefault();
        send('o', url);
    };
    const onClick = (event) => {
        const byUser =
            event.type === 'auxclick' ? event.button === 1 : event.ctrlKey || event.shiftKey || event.metaKey;
        for (const node of event.composedPath()) {
            if ((node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) && node.hasAttribute('href')) {
                if (byUser || (event.type === 'click' && targetOf(node) === '_blank')) {
                    refuse(event, node.href);
                }
                return;
            }
            const submits =
                (node instanceof HTMLButtonElement && node.type === 'submit') ||
                (node instanceof HTMLInputElement && (node.type === 'submit' || node.type === 'image'));
            if (submits && node.form !== null) {
                // Submissions aimed at _blank are refused when the form submits (below).
                if (byUser) {
                    refuse(event, submitterAction(node, node.form));
                }
                return;
            }
        }
    };
    window.addEventListener('click', onClick, true);
    window.addEventListener('auxclick', onClick, true);
    window.addEventListener(
        'submit',
        (event) => {
            const form = event.target;
            if (form instanceof HTMLFormElement && submitterTarget(event.submitter, form) === '_blank') {
                refuse(event, submitterAction(event.submitter, form));
            }
        },
        true,
    );

    // The developer tools never open: their shortcut keys (F12, and Ctrl+Shift with I, J or C) are cancelled
    // ahead of every page listener, which the engine honours for them.
    window.addEventListener(
        'keydown',
        (event) => {
            const inspect = (event.ctrlKey || event.metaKey) && event.shiftKey && !event.altKey &&
                ['KeyI', 'KeyJ', 'KeyC'].includes(event.code);
            if (event.key === 'F12' || inspect) {
                event.preventDefault();
            }
        },
        true,
    );

    // The keys the engine keeps for its tabs, its windows and its own interface (close, new window or tab,
    // history, downloads, task manager, location bar, app menu, help, fullscreen ...), as [modifiers, key
    // code] pairs (modifiers: 1 Alt, 2 Ctrl, 4 Meta, 8 Shift, exactly these held). In its application
    // windows the engine acts on them only when the document lets the key event through, so they are
    // cancelled here once the page's own listeners have seen them as ordinary keys (not yet cancelled): by a
    // listener on window added for this event alone, which runs after every other, or as soon as a page
    // listener stops the event on its way. Matched by key code, as the engine matches its accelerators (the
    // letter's label on the user's layout). F11 is among them: only a page's own requestFullscreen makes the
    // window fullscreen.
    const browserKeys = new Set(options.browserKeys.map(([modifiers, code]) => modifiers * 65536 + code));
    const isBrowserKey = (event) => {
        const held = (event.altKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.metaKey ? 4 : 0) |
            (event.shiftKey ? 8 : 0);
        return browserKeys.has(held * 65536 + event.keyCode);
    };
    const preventDefault = Event.prototype.preventDefault;
    const stopPropagation = Event.prototype.stopPropagation;
    const stopImmediatePropagation = Event.prototype.stopImmediatePropagation;
    const cancelBubble = Object.getOwnPropertyDescriptor(Event.prototype, 'cancelBubble');
    window.addEventListener(
        'keydown',
        (event) => {
            if (!isBrowserKey(event)) {
                return;
            }
            const cancel = () => preventDefault.call(event);
            // Only for this event: a page that stopped it some other way leaves no listener behind for the
            // next key.
            const last = (other) => {
                if (other === event) {
                    cancel();
                }
            };
            window.addEventListener('keydown', last);
            setTimeout(() => window.removeEventListener('keydown', last));
            Object.defineProperties(event, {
                stopPropagation: {
                    value() {
                        cancel();
                        stopPropagation.call(this);
                    },
                    configurable: true,
                },
                stopImmediatePropagation: {
                    value() {
                        cancel();
                        stopImmediatePropagation.call(this);
                    },
                    configurable: true,
                },
                cancelBubble: {
                    get() {
                        return cancelBubble.get.call(this);
                    },
                    set(value) {
                        if (value) {
                            cancel();
                        }
                        cancelBubble.set.call(this, value);
                    },
                    configurable: true,
                },
            });
        },
        true,
    );

    // Element fullscreen of the top document (its own, or that of a frame inside it) is reported to the
    // host, which makes the window follow it.
    if (window === window.top) {
        document.addEventListener(
            'fullscreenchange',
            () => send('f', document.fullscreenElement === null ? '0' : '1'),
            true,
        );
    }

    // Zoom control off: the engine zooms on Ctrl with the wheel or with plus, minus and zero only when the
    // document lets the event through, so these are cancelled ahead of every page listener (which still
    // sees them). The wheel listener cannot be passive for that.
    if (!options.zoomControl) {
        const zoomKeys = new Set(['+', '-', '=', '_', '0']);
        const zoomCodes = new Set(['Equal', 'Minus', 'Digit0', 'NumpadAdd', 'NumpadSubtract', 'Numpad0']);
        window.addEventListener(
            'keydown',
            (event) => {
                if ((event.ctrlKey || event.metaKey) && !event.altKey &&
                    (zoomKeys.has(event.key) || zoomCodes.has(event.code))) {
                    event.preventDefault();
                }
            },
            true,
        );
        window.addEventListener(
            'wheel',
            (event) => {
                if (event.ctrlKey) {
                    event.preventDefault();
                }
            },
            { capture: true, passive: false },
        );
    }

    Object.defineProperty(window, 'close', {
        value: function close() {
            send('c', '');
        },
        writable: true,
        configurable: true,
    });
}
