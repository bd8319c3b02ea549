// The web view's context menu, page side: installed in every document before the page's own scripts. The
// engine shows its own menu after a contextmenu event that no listener cancelled; this script cancels the
// event once every page listener has had it, unless the page cancelled it itself, and reports what is under
// the pointer to the host, which shows a menu of its own. A page that cancels the event gets no menu at all.
//
// Whether the page cancelled can be known only after its last listener. A capture listener on window (the
// first of all, since this script runs first) adds a one-shot bubble listener on window for this event,
// which runs after every listener registered before the dispatch. A page listener may stop the
// propagation, and that bubble listener never runs: the event's own stopPropagation,
// stopImmediatePropagation and cancelBubble are wrapped on the event, and when one is used the event is
// cancelled there (the engine's menu must not show) and the decision waits for the end of the dispatch,
// with the page's own later cancelling seen through the wrapped preventDefault and returnValue. Over the
// whole dispatch the page reads defaultPrevented as its own doing alone.
//
// It is called with the binding's name; the report is JSON: {link, image, editable, selection, x, y,
// ratio} (x and y null when a frame of another origin lies between this document and the top one).
(bindingName) => {
    const binding = globalThis[bindingName];
    if (typeof binding !== 'function') {
        return;
    }
    delete globalThis[bindingName];

    // What the page could replace later is taken now.
    const apply = Reflect.apply;
    const defineProperty = Object.defineProperty;
    const stringify = JSON.stringify;
    const later = setTimeout;
    const EventPrototype = Event.prototype;
    const preventDefault = EventPrototype.preventDefault;
    const stopPropagation = EventPrototype.stopPropagation;
    const stopImmediatePropagation = EventPrototype.stopImmediatePropagation;
    const descriptor = (name) => Object.getOwnPropertyDescriptor(EventPrototype, name);
    const defaultPrevented = descriptor('defaultPrevented').get;
    const cancelBubble = descriptor('cancelBubble');
    const composedPath = EventPrototype.composedPath;
    const addListener = EventTarget.prototype.addEventListener;
    const removeListener = EventTarget.prototype.removeEventListener;
    const getSelection = window.getSelection.bind(window);
    const textInputTypes = new Set(['text', 'search', 'url', 'tel', 'email', 'password', 'number']);

    const selectedText = () => {
        const selection = getSelection();
        return selection !== null && String(selection) !== '';
    };

    // The editable element the event came from, and whether text is selected in it or in the document.
    const editing = (path) => {
        const element = path.find((node) => node instanceof Element);
        if (element instanceof HTMLTextAreaElement ||
            (element instanceof HTMLInputElement && textInputTypes.has(element.type))) {
            let selected = false;
            try {
                selected = element.selectionStart !== null && element.selectionStart !== element.selectionEnd;
            } catch {
                selected = false;
            }
            const editable = !element.readOnly && !element.disabled;
            return { editable, selection: selected || (!editable && selectedText()) };
        }
        if (element instanceof HTMLElement && element.isContentEditable) {
            const selection = getSelection();
            return { editable: true, selection: selection !== null && !selection.isCollapsed };
        }
        return { editable: false, selection: selectedText() };
    };

    // The event's position in the top document's viewport, through every frame of this origin above.
    const position = (event) => {
        let x = event.clientX;
        let y = event.clientY;
        try {
            for (let frameWindow = window; frameWindow !== frameWindow.top; frameWindow = frameWindow.parent) {
                const frame = frameWindow.frameElement;
                if (frame === null) {
                    return { x: null, y: null };
                }
                const box = frame.getBoundingClientRect();
                const style = frameWindow.parent.getComputedStyle(frame);
                x += box.left + frame.clientLeft + parseFloat(style.paddingLeft);
                y += box.top + frame.clientTop + parseFloat(style.paddingTop);
            }
        } catch {
            return { x: null, y: null };
        }
        return { x, y };
    };

    const report = (event, path) => {
        let link = '';
        let image = '';
        for (const node of path) {
            if (image === '' && node instanceof HTMLImageElement) {
                image = node.currentSrc || node.src;
            }
            if (link === '' && (node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) &&
                node.hasAttribute('href')) {
                link = node.href;
            }
        }
        const { editable, selection } = editing(path);
        const { x, y } = position(event);
        binding(stringify({ link, image, editable, selection, x, y, ratio: window.devicePixelRatio }));
    };

    const onCapture = (event) => {
        // Events a script made are not the user's: the engine shows no menu for them either.
        if (!event.isTrusted || event.eventPhase !== Event.CAPTURING_PHASE) {
            return;
        }
        // The path is gone once the dispatch ends, which is when a stopped event is decided on.
        const path = apply(composedPath, event, []);
        let cancelledByPage = false;
        let cancelledHere = false;
        let decided = false;
        const cancel = () => {
            if (!cancelledHere) {
                cancelledHere = true;
                apply(preventDefault, event, []);
            }
        };
        const decide = () => {
            if (decided) {
                return;
            }
            decided = true;
            apply(removeListener, window, ['contextmenu', decide, false]);
            if (cancelledByPage || (!cancelledHere && apply(defaultPrevented, event, []))) {
                return;
            }
            cancel();
            report(event, path);
        };
        // Propagation stopped by the page: the engine's menu is held back now, the decision comes later.
        const stopped = () => {
            if (decided || cancelledHere) {
                return;
            }
            cancelledByPage = apply(defaultPrevented, event, []);
            cancel();
            later(decide, 0);
        };
        defineProperty(event, 'preventDefault', {
            value: function preventDefault() {
                cancelledByPage = true;
                cancel();
            },
            configurable: true,
            writable: true,
        });
        defineProperty(event, 'defaultPrevented', {
            get: () => cancelledByPage || (!cancelledHere && apply(defaultPrevented, event, [])),
            configurable: true,
        });
        defineProperty(event, 'returnValue', {
            get: () => !(cancelledByPage || (!cancelledHere && apply(defaultPrevented, event, []))),
            set: (value) => {
                if (!value) {
                    cancelledByPage = true;
                    cancel();
                }
            },
            configurable: true,
        });
        defineProperty(event, 'stopPropagation', {
            value: function stopPropagation_() {
                apply(stopPropagation, event, []);
                stopped();
            },
            configurable: true,
            writable: true,
        });
        defineProperty(event, 'stopImmediatePropagation', {
            value: function stopImmediatePropagation_() {
                apply(stopImmediatePropagation, event, []);
                stopped();
            },
            configurable: true,
            writable: true,
        });
        defineProperty(event, 'cancelBubble', {
            get: () => apply(cancelBubble.get, event, []),
            set: (value) => {
                apply(cancelBubble.set, event, [value]);
                if (value) {
                    stopped();
                }
            },
            configurable: true,
        });
        apply(addListener, window, ['contextmenu', decide, { once: true }]);
    };
    apply(addListener, window, ['contextmenu', onCapture, true]);
}
