// The page's notifications, page side: installed in every document before the page's own scripts. The
// engine shows a page's notifications itself under its own name, logo and desktop entry, with the page's
// origin in the body and a settings action; this script puts a Notification class of the same shape in the
// engine's place, and the host shows them through the desktop under the application's name instead.
//
// Permission stays the engine's: permission, requestPermission() and maxActions are the engine's own. A
// notification made without the permission fires error, as the engine's does, and nothing is shown;
// otherwise it is reported over the binding with an id of this document's own, and the host answers by
// calling the dispatcher (a property of the window named by the host) with this document's token, the id
// and the event: show, error, click or close. The token is made here, sent with every report and known to
// no other document, so that nothing but the host, which keeps the reports' engine records, can dispatch
// events here; calls with any other token are ignored.
//
// It is called with the binding's name and the dispatcher's. Every report is JSON: {kind: "show", doc, id,
// title, body, icon, tag, silent, requireInteraction} or {kind: "close", doc, id}. Title and body are cut
// to a bounded number of characters (at a code point), the icon's address is left out when it is longer
// than the bound.
(bindingName, dispatcherName) => {
    const binding = globalThis[bindingName];
    if (typeof binding !== 'function') {
        return;
    }
    delete globalThis[bindingName];
    const Engine = globalThis.Notification;
    if (typeof Engine !== 'function') {
        return;
    }

    // What the page could replace later is taken now.
    const apply = Reflect.apply;
    const defineProperty = Object.defineProperty;
    const getOwnDescriptor = Object.getOwnPropertyDescriptor;
    const freeze = Object.freeze;
    const stringify = JSON.stringify;
    const toText = String;
    const now = Date.now;
    const later = setTimeout;
    const clone = structuredClone;
    const isArray = Array.isArray;
    const TypeErrorClass = TypeError;
    const EventClass = Event;
    const URLClass = URL;
    const BaseTarget = EventTarget;
    const dispatchEvent = EventTarget.prototype.dispatchEvent;
    const addEventListener = EventTarget.prototype.addEventListener;
    const charCodeAt = String.prototype.charCodeAt;
    const sliceText = String.prototype.slice;
    const padStart = String.prototype.padStart;
    const numberToText = Number.prototype.toString;
    const baseURI = getOwnDescriptor(Node.prototype, 'baseURI').get;
    const hrefOf = getOwnDescriptor(URLClass.prototype, 'href').get;
    const enginePermission = getOwnDescriptor(Engine, 'permission')?.get;
    const engineMaxActions = getOwnDescriptor(Engine, 'maxActions')?.get;
    const engineRequestPermission = Engine.requestPermission;
    const doc = document;

    const maxText = 1000; // characters of title and body sent
    const maxIcon = 4096; // characters of the icon's address sent

    // This document's token.
    const random = new Uint8Array(16);
    crypto.getRandomValues(random);
    let token = '';
    for (let i = 0; i < random.length; ++i) {
        token += apply(padStart, apply(numberToText, random[i], [16]), [2, '0']);
    }

    // At most `limit` characters of `text`, never half of a surrogate pair.
    const cut = (text, limit) => {
        let count = 0;
        for (let i = 0; i < text.length; ++i) {
            if (count === limit) {
                return apply(sliceText, text, [0, i]);
            }
            const unit = apply(charCodeAt, text, [i]);
            if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
                const next = apply(charCodeAt, text, [i + 1]);
                if (next >= 0xdc00 && next <= 0xdfff) {
                    ++i;
                }
            }
            ++count;
        }
        return text;
    };
    const resolve = (url) => {
        if (url === '') {
            return '';
        }
        try {
            return apply(hrefOf, new URLClass(url, apply(baseURI, doc, [])), []);
        } catch {
            return '';
        }
    };
    const report = (message) => binding(stringify(message));

    // The notifications that may still hear from the host, by id.
    const live = { __proto__: null };
    let lastId = 0;
    const fire = (target, type) => apply(dispatchEvent, target, [new EventClass(type)]);

    // The functions shown as the engine's own when the page asks for their source.
    const native = new WeakMap();
    const nativeGet = WeakMap.prototype.get;
    const nativeSet = WeakMap.prototype.set;
    const looksNative = (fn, name) => {
        apply(nativeSet, native, [fn, `function ${name}() { [native code] }`]);
        return fn;
    };
    const functionToString = Function.prototype.toString;
    const toStringProxy = new Proxy(functionToString, {
        apply(target, self, args) {
            const text = typeof self === 'function' ? apply(nativeGet, native, [self]) : undefined;
            return text !== undefined ? text : apply(target, self, args);
        },
    });
    looksNative(toStringProxy, 'toString');
    defineProperty(Function.prototype, 'toString', { value: toStringProxy, writable: true, configurable: true });

    const handlerTypes = ['click', 'show', 'error', 'close'];

    class Notification extends BaseTarget {
        #id = 0;
        #state = null;
        #handlers = { __proto__: null };

        constructor(title, options = undefined) {
            super();
            if (arguments.length === 0) {
                throw new TypeErrorClass(
                    "Failed to construct 'Notification': 1 argument required, but only 0 present.");
            }
            const given = options === undefined || options === null ? {} : options;
            if (typeof given !== 'object' && typeof given !== 'function') {
                throw new TypeErrorClass(
                    "Failed to construct 'Notification': The provided value is not of type 'NotificationOptions'.");
            }
            // Read as the engine reads a dictionary: each member once, in alphabetical order.
            const actions = given.actions;
            const badge = given.badge;
            const body = given.body;
            const data = given.data;
            const dir = given.dir;
            const icon = given.icon;
            const image = given.image;
            const lang = given.lang;
            const renotify = given.renotify;
            const requireInteraction = given.requireInteraction;
            const silent = given.silent;
            const tag = given.tag;
            const timestamp = given.timestamp;
            const state = {
                title: toText(title),
                body: body === undefined ? '' : toText(body),
                tag: tag === undefined ? '' : toText(tag),
                dir: dir === undefined ? 'auto' : toText(dir),
                lang: lang === undefined ? '' : toText(lang),
                icon: icon === undefined ? '' : resolve(toText(icon)),
                badge: badge === undefined ? '' : resolve(toText(badge)),
                image: image === undefined ? '' : resolve(toText(image)),
                silent: silent === undefined || silent === null ? null : !!silent,
                requireInteraction: !!requireInteraction,
                renotify: !!renotify,
                timestamp: timestamp === undefined ? now() : Number(timestamp),
                data: data === undefined ? null : clone(data),
                actions: freeze([]),
            };
            if (state.dir !== 'auto' && state.dir !== 'ltr' && state.dir !== 'rtl') {
                throw new TypeErrorClass(
                    `Failed to construct 'Notification': Failed to read the 'dir' property from 'NotificationOptions': The provided value '${state.dir}' is not a valid enum value of type NotificationDirection.`);
            }
            if (state.renotify && state.tag === '') {
                throw new TypeErrorClass(
                    "Failed to construct 'Notification': Notifications which set the renotify flag must specify a non-empty tag.");
            }
            if (actions !== undefined && actions !== null && isArray(actions) && actions.length > 0) {
                throw new TypeErrorClass(
                    "Failed to construct 'Notification': Actions are only supported for persistent notifications shown using ServiceWorkerRegistration.showNotification().");
            }
            this.#state = state;
            const permission = enginePermission ? apply(enginePermission, Engine, []) : 'denied';
            if (permission !== 'granted') {
                later(() => fire(this, 'error'), 0);
                return;
            }
            const id = ++lastId;
            this.#id = id;
            live[id] = this;
            report({
                kind: 'show',
                doc: token,
                id,
                title: cut(state.title, maxText),
                body: cut(state.body, maxText),
                icon: state.icon.length <= maxIcon ? state.icon : '',
                tag: cut(state.tag, maxText),
                silent: state.silent === true,
                requireInteraction: state.requireInteraction,
            });
        }

        static get permission() {
            return enginePermission ? apply(enginePermission, Engine, []) : 'denied';
        }

        static get maxActions() {
            return engineMaxActions ? apply(engineMaxActions, Engine, []) : 0;
        }

        static requestPermission(...args) {
            return apply(engineRequestPermission, Engine, args);
        }

        close() {
            const id = this.#id;
            if (id !== 0 && live[id] === this) {
                report({ kind: 'close', doc: token, id });
            }
        }

        get title() { return this.#state.title; }
        get body() { return this.#state.body; }
        get tag() { return this.#state.tag; }
        get dir() { return this.#state.dir; }
        get lang() { return this.#state.lang; }
        get icon() { return this.#state.icon; }
        get badge() { return this.#state.badge; }
        get image() { return this.#state.image; }
        get silent() { return this.#state.silent; }
        get requireInteraction() { return this.#state.requireInteraction; }
        get renotify() { return this.#state.renotify; }
        get timestamp() { return this.#state.timestamp; }
        get data() { return this.#state.data; }
        get actions() { return this.#state.actions; }

        // The on<type> handler properties: a function (or an object), else null; the listener that calls
        // it is added when one is first set, as the engine orders handlers among listeners.
        static handler(self, type) {
            return self.#handlers[type] ?? null;
        }
        static setHandler(self, type, value) {
            const handlers = self.#handlers;
            const wanted = typeof value === 'function' || (typeof value === 'object' && value !== null) ? value : null;
            if (!(type in handlers)) {
                apply(addEventListener, self, [type, function (event) {
                    const current = handlers[type];
                    if (typeof current === 'function') {
                        apply(current, this, [event]);
                    }
                }]);
            }
            handlers[type] = wanted;
        }
        // What the host reports of this notification.
        static deliver(self, type) {
            if (type === 'close' || type === 'error') {
                delete live[self.#id];
            }
            fire(self, type);
        }
    }

    const handler = Notification.handler;
    const setHandler = Notification.setHandler;
    const deliver = Notification.deliver;
    delete Notification.handler;
    delete Notification.setHandler;
    delete Notification.deliver;

    const proto = Notification.prototype;
    for (const type of handlerTypes) {
        const get = looksNative(function () { return handler(this, type); }, `get on${type}`);
        const set = looksNative(function (value) { setHandler(this, type, value); }, `set on${type}`);
        defineProperty(proto, `on${type}`, { get, set, enumerable: true, configurable: true });
    }
    // Accessors and methods enumerable on the prototype and shown as the engine's.
    for (const name of Object.getOwnPropertyNames(proto)) {
        const descriptor = getOwnDescriptor(proto, name);
        if (name === 'constructor') {
            continue;
        }
        if (descriptor.get) {
            looksNative(descriptor.get, `get ${name}`);
        }
        if (typeof descriptor.value === 'function') {
            looksNative(descriptor.value, name);
        }
        descriptor.enumerable = true;
        defineProperty(proto, name, descriptor);
    }
    for (const name of ['permission', 'maxActions', 'requestPermission']) {
        const descriptor = getOwnDescriptor(Notification, name);
        if (descriptor.get) {
            looksNative(descriptor.get, `get ${name}`);
        }
        if (typeof descriptor.value === 'function') {
            looksNative(descriptor.value, name);
        }
        descriptor.enumerable = true;
        defineProperty(Notification, name, descriptor);
    }
    looksNative(Notification, 'Notification');
    defineProperty(proto, Symbol.toStringTag, { value: 'Notification', configurable: true });

    const engineDescriptor = getOwnDescriptor(globalThis, 'Notification');
    defineProperty(globalThis, 'Notification', {
        value: Notification,
        writable: engineDescriptor?.writable ?? true,
        enumerable: engineDescriptor?.enumerable ?? false,
        configurable: engineDescriptor?.configurable ?? true,
    });

    // The host's way in: it knows this document's token from the reports; any other caller does not.
    const dispatcher = looksNative(function (documentToken, id, type) {
        if (documentToken !== token || typeof id !== 'number') {
            return;
        }
        const notification = live[id];
        if (notification !== undefined &&
            (type === 'show' || type === 'error' || type === 'click' || type === 'close')) {
            deliver(notification, type);
        }
    }, '');
    defineProperty(globalThis, dispatcherName, { value: dispatcher });
}
