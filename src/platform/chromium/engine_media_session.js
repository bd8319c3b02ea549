// The top document's media as the desktop's media controls see it, page side: installed in every document
// before the page's own scripts (a frame's document stops at once: only the top document has a player).
//
// navigator.mediaSession keeps working as the engine made it: its setters and methods on
// MediaSession.prototype (and MediaMetadata.prototype's setters) are replaced by ones that call the
// engine's own first, so that they throw what the engine throws and the engine keeps the page's session,
// and then note what the page set. The action handlers the page gives are also kept here, for the
// desktop's controls. Media elements count without a media session: their events are seen by capture
// listeners on window (media events do not bubble, but capture on window sees those of every element in
// the document) and, for an element outside the document, by listeners on the element once the page
// calls its play().
//
// Changes are reported over the binding, coalesced in one task, as JSON: null when the document has no
// player (no metadata, no action handler, playbackState "none", and no media element that has played and
// not been emptied since), else
//   {metadata: null | {title, artist, album, artwork: [{src, sizes, type}]},   (at most 16 artwork entries)
//    state: "none" | "paused" | "playing",                                   (playbackState)
//    actions: [action...],                                                   (those the page has handlers for)
//    position: null | {duration (null: unknown or infinite), position, rate},  (the position state, now)
//    media: null | {status: "playing" | "paused" | "ended", position, duration, rate, volume, src},
//    seeks: n}                                                                (seeks so far, by the page or the user)
// Texts are cut to 1,000 UTF-16 units (never inside a surrogate pair), URLs longer than 4 KiB are left out.
//
// The desktop's controls reach the page through a listener on window for an event type that only the
// host knows (`controlType`): the host finds that listener with the engine's own records of the window's
// listeners, which the page cannot read, and calls the listener function itself with (action, value). An
// event dispatched with that type (an object, not an action name) does nothing.
(bindingName, controlType) => {
    const binding = globalThis[bindingName];
    if (typeof binding !== 'function') {
        return;
    }
    delete globalThis[bindingName];
    if (window !== window.top || typeof MediaSession !== 'function' || typeof MediaMetadata !== 'function') {
        return;
    }

    // What the page could replace later is taken now.
    const apply = Reflect.apply;
    const getDescriptor = Object.getOwnPropertyDescriptor;
    const defineProperty = Object.defineProperty;
    const keys = Object.keys;
    const create = Object.create;
    const quote = JSON.stringify;
    const later = setTimeout;
    const isFinite_ = Number.isFinite;
    const isArray = Array.isArray;
    const performanceNow = Performance.prototype.now;
    const now = () => apply(performanceNow, performance, []);
    const stringSlice = String.prototype.slice;
    const charCodeAt = String.prototype.charCodeAt;
    const UrlConstructor = URL;
    const urlHref = getDescriptor(URL.prototype, 'href').get;
    const baseURI = getDescriptor(Node.prototype, 'baseURI').get;
    const isConnected = getDescriptor(Node.prototype, 'isConnected').get;
    const addListener = EventTarget.prototype.addEventListener;
    const weakGet = WeakMap.prototype.get;
    const weakSet = WeakMap.prototype.set;
    const promiseThen = Promise.prototype.then;
    const mediaPrototype = HTMLMediaElement.prototype;
    const mediaGetter = (name) => getDescriptor(mediaPrototype, name).get;
    const mediaSetter = (name) => getDescriptor(mediaPrototype, name).set;
    const paused = mediaGetter('paused');
    const ended = mediaGetter('ended');
    const duration = mediaGetter('duration');
    const currentSrc = mediaGetter('currentSrc');
    const getTime = mediaGetter('currentTime');
    const setTime = mediaSetter('currentTime');
    const getRate = mediaGetter('playbackRate');
    const getVolume = mediaGetter('volume');
    const setVolume = mediaSetter('volume');
    const getMuted = mediaGetter('muted');
    const setMuted = mediaSetter('muted');
    const play = mediaPrototype.play;
    const pause = mediaPrototype.pause;
    const sessionPrototype = MediaSession.prototype;
    const metadataDescriptor = getDescriptor(sessionPrototype, 'metadata');
    const stateDescriptor = getDescriptor(sessionPrototype, 'playbackState');
    const setActionHandler = sessionPrototype.setActionHandler;
    const setPositionState = sessionPrototype.setPositionState;
    const metadataPrototype = MediaMetadata.prototype;
    const metadataFields = ['title', 'artist', 'album', 'artwork'];
    const metadataDescriptors = create(null);
    for (let i = 0; i < metadataFields.length; ++i) {
        metadataDescriptors[metadataFields[i]] = getDescriptor(metadataPrototype, metadataFields[i]);
    }
    const session = navigator.mediaSession;

    const maxText = 1000;
    const maxUrl = 4096;
    const maxArtwork = 16;
    // The step of a seek forward or backward that asks for none, as the engine's own default (seconds).
    const defaultSeekStep = 5;
    // A position state whose position differs this much from where playing would have taken it is a seek.
    const seekTolerance = 1;
    // timeupdate comes four times a second while playing; the position goes out at most once a second.
    const timeUpdateInterval = 1000;

    const cut = (text) => {
        text = `${text}`;
        if (text.length <= maxText) {
            return text;
        }
        let end = maxText;
        const last = apply(charCodeAt, text, [end - 1]);
        if (last >= 0xd800 && last <= 0xdbff) {
            end -= 1;
        }
        return apply(stringSlice, text, [0, end]);
    };
    const finiteOr = (value, fallback) => (isFinite_(value) ? value : fallback);

    // JSON of the report's own values (null-prototype objects, arrays, strings, numbers, booleans, null),
    // without the page's toJSON methods on the shared prototypes.
    const json = (value) => {
        if (value === null || value === undefined) {
            return 'null';
        }
        if (typeof value === 'string') {
            return quote(value);
        }
        if (typeof value === 'number') {
            return isFinite_(value) ? `${value}` : 'null';
        }
        if (typeof value === 'boolean') {
            return value ? 'true' : 'false';
        }
        if (isArray(value)) {
            let text = '[';
            for (let i = 0; i < value.length; ++i) {
                text += (i === 0 ? '' : ',') + json(value[i]);
            }
            return text + ']';
        }
        const names = keys(value);
        let text = '{';
        for (let i = 0; i < names.length; ++i) {
            text += (i === 0 ? '' : ',') + quote(names[i]) + ':' + json(value[names[i]]);
        }
        return text + '}';
    };
    const record = (fields) => {
        const object = create(null);
        const names = keys(fields);
        for (let i = 0; i < names.length; ++i) {
            object[names[i]] = fields[names[i]];
        }
        return object;
    };

    // The page's action handlers, by action.
    const handlers = create(null);
    // The last position state: {duration, position, rate, at (ms), playing (whether it moved since `at`)}.
    let position = null;
    let seeks = 0;

    // Media elements that have played: their state in `states`, the elements in `elements`.
    const states = new WeakMap();
    let elements = [];
    let current = null; // the element that started playing last
    let lastEvent = null;

    // The element the player stands for: the one playing (the latest to start, when several do), else
    // the latest that has played and is still in the document (or was never in one).
    const media = () => {
        let playing = null;
        let latest = null;
        for (let i = 0; i < elements.length; ++i) {
            const element = elements[i];
            const state = apply(weakGet, states, [element]);
            if (!state.started) {
                continue;
            }
            const isPaused = apply(paused, element, []);
            if (!isPaused && !apply(ended, element, [])) {
                if (playing === null || element === current) {
                    playing = element;
                }
            }
            if (apply(isConnected, element, []) || !state.connected || !isPaused) {
                if (latest === null || element === current) {
                    latest = element;
                }
            }
        }
        return { element: playing ?? latest, playing: playing !== null };
    };

    const isPlaying = (found) => {
        const state = apply(stateDescriptor.get, session, []);
        return state === 'playing' || (state === 'none' && found.playing);
    };

    // The position state now: where it was set, moved on at its rate for as long as playback went on.
    const positionNow = () => {
        if (position === null) {
            return 0;
        }
        let at = position.position;
        if (position.playing) {
            at += ((now() - position.at) / 1000) * position.rate;
        }
        if (position.duration !== null && at > position.duration) {
            at = position.duration;
        }
        return at < 0 ? 0 : at;
    };
    // Playback started or stopped: the position state moves from here on (or stays here).
    const settlePosition = (playing) => {
        if (position !== null && position.playing !== playing) {
            position.position = positionNow();
            position.at = now();
            position.playing = playing;
        }
    };

    const build = () => {
        const metadata = apply(metadataDescriptor.get, session, []);
        const state = apply(stateDescriptor.get, session, []);
        const actions = keys(handlers);
        const found = media();
        if (metadata === null && actions.length === 0 && state === 'none' && found.element === null) {
            return null;
        }
        settlePosition(isPlaying(found));
        let reported = null;
        if (metadata !== null) {
            const field = (name) => apply(metadataDescriptors[name].get, metadata, []);
            const artwork = [];
            const images = field('artwork');
            for (let i = 0; i < images.length && artwork.length < maxArtwork; ++i) {
                const image = images[i];
                let src = '';
                try {
                    src = apply(urlHref, new UrlConstructor(`${image.src}`, apply(baseURI, document, [])), []);
                } catch {
                    continue;
                }
                if (src.length > maxUrl) {
                    continue;
                }
                artwork[artwork.length] = record({ src, sizes: cut(image.sizes ?? ''), type: cut(image.type ?? '') });
            }
            reported = record({ title: cut(field('title')), artist: cut(field('artist')), album: cut(field('album')), artwork });
        }
        let element = null;
        if (found.element !== null) {
            const media = found.element;
            const src = apply(currentSrc, media, []);
            element = record({
                status: found.playing ? 'playing' : apply(ended, media, []) ? 'ended' : 'paused',
                position: finiteOr(apply(getTime, media, []), 0),
                duration: finiteOr(apply(duration, media, []), null),
                rate: finiteOr(apply(getRate, media, []), 1),
                volume: apply(getMuted, media, []) ? 0 : finiteOr(apply(getVolume, media, []), 1),
                src: src.length > maxUrl ? '' : src,
            });
        }
        return record({
            metadata: reported,
            state,
            actions,
            position: position === null ? null :
                record({ duration: position.duration, position: positionNow(), rate: position.rate }),
            media: element,
            seeks,
        });
    };

    let pending = false;
    let lastText = '';
    let lastSent = -Infinity;
    const flush = () => {
        pending = false;
        // Elements emptied since they played are forgotten until they play again.
        const kept = [];
        for (let i = 0; i < elements.length; ++i) {
            const state = apply(weakGet, states, [elements[i]]);
            if (state.started) {
                kept[kept.length] = elements[i];
            } else {
                state.listed = false;
            }
        }
        elements = kept;
        const text = json(build());
        lastSent = now();
        if (text !== lastText) {
            lastText = text;
            binding(text);
        }
    };
    const schedule = () => {
        if (!pending) {
            pending = true;
            later(flush, 0);
        }
    };

    // A media event of `element` (one the page's own listeners see too).
    const noteMedia = (element, type, event) => {
        if (event !== null) {
            // The same event seen on the element and again at window (an element put into the document
            // after its play() was watched) counts once.
            if (event === lastEvent) {
                return;
            }
            lastEvent = event;
        }
        let state = apply(weakGet, states, [element]);
        if (state === undefined) {
            state = { started: false, connected: false, listed: false, watched: false };
            apply(weakSet, states, [element, state]);
        }
        if (type === 'play' || type === 'playing') {
            state.started = true;
            state.connected = apply(isConnected, element, []);
            current = element;
        } else if (type === 'emptied') {
            state.started = false;
        } else if (type === 'seeked' && state.started) {
            seeks += 1;
        }
        if (state.started && !state.listed) {
            state.listed = true;
            elements[elements.length] = element;
        }
        if (type === 'timeupdate' && now() - lastSent < timeUpdateInterval) {
            return;
        }
        schedule();
    };
    const mediaEvents = ['play', 'playing', 'pause', 'ended', 'emptied', 'volumechange', 'ratechange', 'seeked',
        'durationchange', 'timeupdate'];
    const onMediaEvent = (event) => {
        const target = event.target;
        // The brand check of the engine's own getter: it throws for anything but a media element.
        try {
            apply(paused, target, []);
        } catch {
            return;
        }
        noteMedia(target, event.type, event);
    };
    for (let i = 0; i < mediaEvents.length; ++i) {
        apply(addListener, window, [mediaEvents[i], onMediaEvent, true]);
    }
    // An element outside the document: its events reach no window, so it is listened to itself once it
    // is asked to play.
    const watch = (element) => {
        let state = apply(weakGet, states, [element]);
        if (state === undefined) {
            state = { started: false, connected: false, listed: false, watched: false };
            apply(weakSet, states, [element, state]);
        }
        if (state.watched || apply(isConnected, element, [])) {
            return;
        }
        state.watched = true;
        for (let i = 0; i < mediaEvents.length; ++i) {
            apply(addListener, element, [mediaEvents[i], onMediaEvent]);
        }
    };

    // Replaces a member of `prototype` with `make(original descriptor)`, its other attributes kept.
    const replace = (prototype, name, make) => {
        const original = getDescriptor(prototype, name);
        const made = make(original);
        defineProperty(prototype, name, {
            ...made,
            enumerable: original.enumerable,
            configurable: original.configurable,
            ...('value' in made ? { writable: original.writable } : {}),
        });
    };
    const setterOf = (object, name) => getDescriptor(object, name).set;

    replace(mediaPrototype, 'play', () => ({
        value: {
            play() {
                const result = apply(play, this, []);
                watch(this);
                return result;
            },
        }.play,
    }));

    replace(sessionPrototype, 'metadata', (original) => ({
        get: original.get,
        set: setterOf({
            set metadata(value) {
                apply(original.set, this, [value]);
                if (this === session) {
                    schedule();
                }
            },
        }, 'metadata'),
    }));
    replace(sessionPrototype, 'playbackState', (original) => ({
        get: original.get,
        set: setterOf({
            set playbackState(value) {
                apply(original.set, this, [value]);
                if (this === session) {
                    schedule();
                }
            },
        }, 'playbackState'),
    }));
    const settersOfMetadata = {
        title: setterOf({ set title(value) { apply(metadataDescriptors.title.set, this, [value]); schedule(); } }, 'title'),
        artist: setterOf({ set artist(value) { apply(metadataDescriptors.artist.set, this, [value]); schedule(); } }, 'artist'),
        album: setterOf({ set album(value) { apply(metadataDescriptors.album.set, this, [value]); schedule(); } }, 'album'),
        artwork: setterOf({ set artwork(value) { apply(metadataDescriptors.artwork.set, this, [value]); schedule(); } }, 'artwork'),
    };
    for (let i = 0; i < metadataFields.length; ++i) {
        const name = metadataFields[i];
        replace(metadataPrototype, name, (original) => ({ get: original.get, set: settersOfMetadata[name] }));
    }

    replace(sessionPrototype, 'setActionHandler', () => ({
        value: {
            setActionHandler(action, handler) {
                // Converted once, as the engine converts it (a symbol throws the same TypeError).
                const name = `${action}`;
                apply(setActionHandler, this, [name, handler]);
                if (this !== session) {
                    return;
                }
                if (handler === null || handler === undefined) {
                    delete handlers[name];
                } else {
                    handlers[name] = handler;
                }
                schedule();
            },
        }.setActionHandler,
    }));

    replace(sessionPrototype, 'setPositionState', () => ({
        value: {
            setPositionState(...state) {
                const given = state[0];
                if (given === undefined || given === null || (typeof given !== 'object' && typeof given !== 'function')) {
                    apply(setPositionState, this, state);
                    if (this === session && (given === undefined || given === null)) {
                        position = null;
                        schedule();
                    }
                    return;
                }
                // Each member read once, in the order the engine reads a dictionary's members.
                const members = create(null);
                const durationGiven = given.duration;
                if (durationGiven !== undefined) {
                    members.duration = durationGiven;
                }
                const rateGiven = given.playbackRate;
                if (rateGiven !== undefined) {
                    members.playbackRate = rateGiven;
                }
                const positionGiven = given.position;
                if (positionGiven !== undefined) {
                    members.position = positionGiven;
                }
                apply(setPositionState, this, [members]);
                if (this !== session) {
                    return;
                }
                if (keys(members).length === 0) {
                    position = null;
                } else {
                    const set = {
                        duration: finiteOr(+members.duration, null),
                        position: members.position === undefined ? 0 : +members.position,
                        rate: members.playbackRate === undefined ? 1 : +members.playbackRate,
                        at: now(),
                        playing: isPlaying(media()),
                    };
                    const moved = position === null ? 0 : set.position - positionNow();
                    if (moved > seekTolerance || moved < -seekTolerance) {
                        seeks += 1;
                    }
                    position = set;
                }
                schedule();
            },
        }.setPositionState,
    }));

    // The desktop's controls: the page's handler for the action, else what the engine does by default
    // with the media element the player stands for.
    const control = (action, value) => {
        if (typeof action !== 'string' || typeof value !== 'number') {
            return;
        }
        const handler = action === 'setvolume' ? undefined : handlers[action];
        if (handler !== undefined) {
            const details = { action };
            if (action === 'seekto') {
                details.seekTime = value;
            } else if ((action === 'seekforward' || action === 'seekbackward') && value > 0) {
                details.seekOffset = value;
            }
            apply(handler, undefined, [details]);
            return;
        }
        const element = media().element;
        if (element === null) {
            return;
        }
        const time = () => finiteOr(apply(getTime, element, []), 0);
        const step = value > 0 ? value : defaultSeekStep;
        if (action === 'play') {
            const started = apply(play, element, []);
            apply(promiseThen, started, [undefined, () => {}]);
        } else if (action === 'pause') {
            apply(pause, element, []);
        } else if (action === 'stop') {
            apply(pause, element, []);
            apply(setTime, element, [0]);
        } else if (action === 'seekto') {
            apply(setTime, element, [value < 0 ? 0 : value]);
        } else if (action === 'seekforward') {
            apply(setTime, element, [time() + step]);
        } else if (action === 'seekbackward') {
            apply(setTime, element, [time() > step ? time() - step : 0]);
        } else if (action === 'setvolume') {
            const volume = value < 0 ? 0 : value > 1 ? 1 : value;
            apply(setVolume, element, [volume]);
            if (volume > 0 && apply(getMuted, element, [])) {
                apply(setMuted, element, [false]);
            }
        }
        schedule();
    };
    apply(addListener, window, [controlType, control]);

    // A document shown again from the back-forward cache reports itself anew: its player went when it was
    // left.
    apply(addListener, window, ['pageshow', (event) => {
        if (event.persisted) {
            lastText = '';
            schedule();
        }
    }, true]);
}
