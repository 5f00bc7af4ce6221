// The modern client: a tree navigator over the pages of the interface layout
// ("/layout.json"), the page chosen in it (its address is kept in the
// location, so a reload reopens it) drawn from the layout's sections, menus
// and lines of controls, and the value panel. Every element with a data-id attribute shows the parameter of that
// id and sets it when edited. Labels and widget kinds come from the classic
// widget script ("/old_objects.js"), run in a scope of its own; each control
// is drawn by its kind: a slider (dragged, moved with the keys, or typed into
// its value field), a switch or tick box, a drop-down of the parameter's
// options, a button, a link, a header or a display. Values travel as
// the server's value requests, over one WebSocket when the server has one
// free (else over plain requests): "/json<session>/<object>" reads and sets
// by value, "/update<session>/<records>" moves sliders, chooses options and
// sends what the operator typed, and brings back the records of the
// sliders, drop-downs and switches that changed (their positions, texts and
// option lists). The page's signal displays (meters, waveforms, spectra,
// curves) and the input waveform at the top are drawn by displays.js from
// the same "/update" request, ten times a second; plain requests carry it
// only while the page has no WebSocket.
// Texts from the server are inserted as text, never as HTML.
'use strict';

(function () {
    const session = typeof GUI_INDEX !== 'undefined' ? String(GUI_INDEX) : '-1';
    const kinds = typeof T !== 'undefined' ? T : {};
    const kind = typeof WIDGETTYPE !== 'undefined' ? WIDGETTYPE : {};
    const status = document.getElementById('status');
    let socket = null;
    let socketOpen = false;
    let socketFailed = false;   // the page falls back to plain requests
    let gone = false;
    // Reads sent before the operator's last entry answer with the value from
    // before it: they must not put the old text back into the fields.
    let edits = 0;          // entries sent so far
    let socketReads = 0;    // reads over the socket not answered yet
    let staleReplies = 0;   // of those, the ones sent before the last entry

    function say(text) {
        if (status) {
            status.textContent = text;
        }
    }

    // A session the server no longer knows: say so once, never reload in a loop.
    function sessionGone() {
        if (!gone) {
            gone = true;
            say('This page\'s session has ended. Reload the page to continue.');
        }
    }

    /// The operator's requests over plain requests, one after another: each
    /// goes when the one before it was answered. The socket keeps their order
    /// itself; separate requests do not, and a read that overtook the entry
    /// before it would bring back the value from before the entry, and a
    /// press that overtook it would act on that old value. The page's own
    /// polls wait while any of them is out, for the same reason.
    let operatorTurn = Promise.resolve();
    let operatorRequests = 0;

    /// Sends a request of the operator's (`polled` false: an entry, a press,
    /// or the read after one) or of the page's own polling.
    function send(path, polled) {
        if (gone) {
            return;
        }
        const read = path.startsWith('/json');
        if (socketOpen) {
            if (read) {
                socketReads += 1;
            }
            socket.send(path);
            return;
        }
        const sentAfter = edits;
        const request = function () {
            return fetch(path, { cache: 'no-store' }).then(function (reply) {
                if (reply.status === 409) {
                    sessionGone();
                } else if (read) {
                    return reply.text().then(function (text) { onJson(text, sentAfter !== edits); });
                } else if (reply.ok && displays) {
                    return reply.arrayBuffer().then(takeUpdate);
                }
            }).catch(function () { say('The processor does not answer.'); });
        };
        if (polled) {
            request();
        } else {
            operatorRequests += 1;
            operatorTurn = operatorTurn.then(request).then(function () { operatorRequests -= 1; });
        }
    }

    function json(object, polled) {
        send('/json' + session + '/' + encodeURIComponent(JSON.stringify(object)), polled);
    }

    /// The rows on the page now; buttons only on a press (a read presses them).
    function rows() {
        return Array.from(document.querySelectorAll('[data-id]')).filter(function (row) {
            return row.dataset.button !== '1' && (row.dataset.display !== '1' || row.dataset.reading === '1');
        });
    }

    function readAll(polled) {
        const object = {};
        rows().forEach(function (row) { object[row.dataset.id] = {}; });
        document.querySelectorAll('section[data-header]').forEach(function (box) { object[box.dataset.header] = {}; });
        document.querySelectorAll('#page section[data-menu]').forEach(function (box) { object[box.dataset.menu] = {}; });
        if (Object.keys(object).length > 0) {
            json(object, polled);
        }
    }

    /// The part of a view text after its first bar (the label comes before it).
    function valueOf(text) {
        const bar = text.indexOf('|');
        return bar < 0 ? text : text.substring(bar + 1);
    }

    /// A reply to a read; `stale` when it was sent before the last entry.
    function onJson(text, stale) {
        let reply;
        try {
            reply = JSON.parse(text);
        } catch (e) {
            return;
        }
        document.querySelectorAll('section[data-header]').forEach(function (box) {
            layOutGroup(box, reply[box.dataset.header]);
        });
        // A menu whose header the processor does not show goes with its
        // controls (a "Potential issues" message while its cause is absent).
        document.querySelectorAll('#page section[data-menu]').forEach(function (box) {
            const entry = reply[box.dataset.menu];
            if (entry && typeof entry === 'object' && entry.active !== undefined) {
                box.dataset.off = entry.active === '0' ? '1' : '0';
            }
        });
        // A press's reply says why its action refused, beside the button
        // pressed (empty: it did its work, and an earlier refusal goes).
        document.querySelectorAll('[data-button="1"]').forEach(function (row) {
            const entry = reply[row.dataset.id];
            const button = row.querySelector('button');
            if (button && entry && typeof entry.refusal === 'string') {
                messageBeside(button).textContent = entry.refusal;
            }
        });
        rows().forEach(function (row) {
            const entry = reply[row.dataset.id];
            if (row.dataset.readout === '1' && entry !== undefined) {
                showReadout(row, entry);
                return;
            }
            if (row.dataset.reading === '1') {
                const said = row.querySelector('.text');
                if (said && entry && typeof entry.reading === 'string') {
                    said.textContent = entry.reading.replace('-', '\u2212');
                    said.classList.add('loudness');
                }
                return;
            }
            if (!entry || typeof entry !== 'object') {
                return;
            }
            if (row.dataset.list === '1') {
                showListCount(row, entry);
                return;
            }
            // A control the processor does not show in this view is hidden.
            row.hidden = entry.active === '0';
            const shown = row.querySelector('.text');
            // Sliders and drop-downs show their value themselves.
            if (shown && typeof entry.text === 'string' && !row.querySelector('.slider, select')) {
                shown.textContent = valueOf(entry.text).trim();
            }
            const lamp = row.querySelector('.lamp');
            if (lamp) {
                lamp.dataset.on = shownOn(lamp, entry.value === '1') ? '1' : '0';
            }
            const select = row.querySelector('select');
            if (select) {
                if (row.closest('#preset-bar') && typeof entry.text === 'string') {
                    showIdle(select, valueOf(entry.text).trim());
                }
                select.disabled = entry.enabled !== '1' || select.options.length < 2 && select.value === '';
            }
            const track = row.querySelector('.slider');
            if (track) {
                track.dataset.disabled = entry.enabled !== '1' ? '1' : '0';
            }
            const input = row.querySelector('input');
            // A field the operator is typing into keeps what was typed.
            if (input && input.dataset.typing !== '1' && !stale) {
                if (input.type === 'checkbox') {
                    input.checked = shownOn(input, entry.value === '1');
                } else if (typeof entry.text === 'string') {
                    const said = valueOf(entry.text).trim();
                    // A masked field's answer only says whether the processor
                    // holds a text ("*") or none: what was typed there stays
                    // while it holds one (a refused stream key stays to be
                    // corrected; a taken one empties the entry).
                    if (!(input.type === 'password' && said !== '' && input.value !== '')) {
                        input.value = said;
                    }
                }
            }
            if (input) {
                input.disabled = entry.enabled !== '1';
            }
        });
        document.querySelectorAll('tr[data-group="checkbox"] div.line').forEach(function (line) {
            const partner = line.querySelector('span.control:not(.compact)');
            line.dataset.alone = partner === null || partner.hidden ? '1' : '0';
        });
        tidyMenus();
    }

    /// A status display's text (the codec's error list: its messages with
    /// their counts). One the processor has no text for is left out of the page.
    function showReadout(row, entry) {
        const readout = row.querySelector('.readout');
        if (entry && typeof entry === 'object' && displays &&
            (Array.isArray(entry.points) || Array.isArray(entry.phases) || Array.isArray(entry.columns))) {
            showCurve(row, readout, entry);
            return;
        }
        let text = '';
        if (entry && typeof entry === 'object' && typeof entry.text === 'string') {
            // A status display's text is all its own (the codec's error list
            // sends it after its entries); a view text starts with its label.
            text = (row.dataset.status === '1' ? entry.text : valueOf(entry.text)).trim();
        }
        if (readout) {
            readout.textContent = text;
        }
        row.hidden = text === '' || (entry && entry.active === '0');
    }

    /// A curve read by value (the stereo azimuth, the phase rotator, the
    /// BS412 graphs), drawn where the readout's text would stand; it changes
    /// with every read.
    function showCurve(row, readout, entry) {
        let canvas = row.querySelector('canvas');
        if (!canvas) {
            canvas = element('canvas', undefined, 'display display-curve');
            canvas.width = 200;
            canvas.height = 160;
            canvas.setAttribute('aria-label', labelOf(row.dataset.id) || 'Display');
            canvas.dataset.display = Array.isArray(entry.points) ? 'azimuth' :
                Array.isArray(entry.columns) ? 'bs412' : 'phase';
            (readout || row).replaceWith(canvas);
        }
        canvas.dataset.enabled = entry.enabled === '1' ? '1' : '0';
        canvas.dataset.active = entry.active === '0' ? '0' : '1';
        if (Array.isArray(entry.points)) {
            displays.drawAzimuth(canvas, Number(entry.range) || 0, entry.points);
        } else if (Array.isArray(entry.columns)) {
            displays.drawBs412(canvas, entry.graph, Number(entry.range) || 0, entry.columns);
        } else {
            displays.drawPhaseSteps(canvas, entry.phases);
        }
        row.hidden = entry.active === '0';
    }

    /// A typed text as update words: ISO 8859-1 codes, anything else as '?'.
    function typedWords(text) {
        const codes = Array.from(text).map(function (c) {
            const code = c.codePointAt(0);
            return code < 256 ? code : 63;
        });
        return [codes.length].concat(codes);
    }

    /// A number as typed, in the form the processor reads: a minus sign or
    /// dash as '-', a decimal comma as a point; the unit after it may stay
    /// ("-6 dB"), since the processor reads the number at the start.
    function typedNumber(text) {
        const plain = text.trim().replace(/^[\u2212\u2012\u2013\u2014\uFE63\uFF0D]/, '-');
        return /^[-+]?\d+,\d/.test(plain) ? plain.replace(',', '.') : plain;
    }

    const kForce = 0x10000;
    const kInitial = 0x20000;
    /// Typed entries waiting for the processor's record, by id.
    const typedEntries = {};

    /// The bits of a 32-bit float as a signed integer (the slider messages' form).
    function floatBits(x) {
        return new Int32Array(new Float32Array([x]).buffer)[0];
    }

    /// One update message: the first word (id and flags) in hexadecimal, then decimal words.
    function updateMessage(first, words) {
        return [first.toString(16).toUpperCase()].concat(words || []).join(',') + '/';
    }

    function sendUpdate(first, words) {
        send('/update' + session + '/' + updateMessage(first, words));
    }

    /// A packed text of an update record: its length, then two Latin-1
    /// characters a word; returns the text and the index after it.
    function unpackText(d, at) {
        const n = d[at] || 0;
        let text = '';
        for (let k = 0; k < n; k += 1) {
            const word = d[at + 1 + (k >> 1)] || 0;
            text += String.fromCharCode((k & 1) === 0 ? word >> 8 : word & 0xFF);
        }
        return { text: text, next: at + 1 + Math.ceil(n / 2) };
    }

    function int32At(d, at) {
        return ((d[at] || 0) | ((d[at + 1] || 0) << 16)) | 0;
    }

    /// Takes the update records of the page's sliders, drop-downs and switches.
    function applyRecords(records) {
        records.forEach(function (r) {
            [recordControls[r.id], homeControls[r.id]].forEach(function (c) { applyRecord(c, r); });
        });
    }

    function applyRecord(c, r) {
        {
            const d = r.data;
            const editable = (r.state & 4) !== 0 && (r.state & 2) !== 0;
            if (!c || d.length === 0) {
                return;
            }
            if (c.kind === 'presets') {
                takePresetRecord(d);
            } else if (c.kind === 'slider') {
                let at = r.initial ? 3 : 0;
                const count = int32At(d, at);
                const position = count > 0 ? int32At(d, at + 2) / count : 0;
                at += 6 + (r.initial ? 5 : 0);
                const shown = unpackText(d, at);
                const typed = unpackText(d, shown.next);
                if (!c.dragging) {
                    showPosition(c, position);
                }
                c.track.dataset.disabled = editable ? '0' : '1';
                if (c.input.dataset.typing !== '1' && shown.text) {
                    c.input.value = shown.text.trim();
                }
                checkTyped(r.id, typed.text.trim(), shown.text.trim());
            } else if (c.kind === 'choice') {
                c.value = int32At(d, 0);
                if (d.length > 2) {
                    const options = [];
                    let at = 3;
                    for (let k = 0; k < d[2] && at < d.length; k += 1) {
                        const label = unpackText(d, at + 4);
                        options.push({ value: int32At(d, at), level: d[at + 2], selectable: d[at + 3] === 1,
                            label: label.text });
                        at = label.next;
                    }
                    optionLists[r.id] = options;
                    fillOptions(c, options);
                }
                if (optionLists[r.id]) {
                    c.select.value = String(c.value);
                }
                showIdle(c.select);
                c.select.disabled = !editable || c.select.options.length < 2 && c.select.value === '';
            }
        }
    }

    /// The message element beside `node` (made on first use): what the
    /// processor said about the operator's last entry or press there.
    function messageBeside(node) {
        let message = node.parentNode.querySelector('.message');
        if (!message) {
            message = element('span', '', 'message');
            node.parentNode.appendChild(message);
        }
        message.setAttribute('role', 'alert');
        return message;
    }

    /// Says next to a typed control when the processor did not take the
    /// typed value: its record still shows another one.
    function checkTyped(id, typed, shown) {
        const entry = typedEntries[id];
        if (!entry) {
            return;
        }
        delete typedEntries[id];
        const message = messageBeside(entry.input.closest('.slider-box') || entry.input);
        const asked = parseFloat(entry.text);
        const got = parseFloat(typed.replace(',', '.'));
        if (!Number.isFinite(asked)) {
            message.textContent = '"' + entry.text + '" is not a number: the value stays ' + shown + '.';
        } else if (!Number.isFinite(got) || Math.abs(asked - got) > 1e-6 * Math.max(1, Math.abs(asked)) +
            Math.pow(10, -decimalsOf(typed)) / 2) {
            message.textContent = entry.text + ' is outside what this setting takes: it is ' + shown + '.';
        } else {
            message.textContent = '';
        }
    }

    /// A switch shown inverted ("Hide ..." over a "show" setting) is on where
    /// its value is off; the same turn takes a shown state back to the value.
    function shownOn(control, on) {
        return on !== (control.dataset.inverted === '1');
    }

    function decimalsOf(text) {
        const m = /[.,](\d+)/.exec(text);
        return m ? m[1].length : 0;
    }

    function edited(row, input) {
        edits += 1;
        staleReplies = socketReads;
        const id = Number(row.dataset.id);
        const k = kinds[id];
        if (input.type === 'checkbox') {
            const object = {};
            object[id] = { new_value: shownOn(input, input.checked) ? '1' : '0' };
            json(object);
            return;
        }
        let words;
        let typed = input.value;
        if (k === kind.SLIDER || k === kind.HEX || k === kind.DEC) {
            typed = typedNumber(typed);
            words = [3].concat(typedWords(typed));
        } else if (k === kind.STRING) {
            words = typedWords(input.value);
        } else {
            const object = {};
            object[id] = { new_value: input.value };
            json(object);
            return;
        }
        // The record that comes back tells whether the processor took it.
        typedEntries[id] = { text: typed.trim(), input: input };
        sendUpdate(id | kForce, words);
        readAll();
    }

    /// Asks the list manager `id` to delete (kind 1) or insert (kind 2) the
    /// item at `index`; the processor moves the other items.
    function listMessage(id, kind, index) {
        edits += 1;
        staleReplies = socketReads;
        send('/update' + session + '/' + id.toString(16).toUpperCase() + ',' + kind + ',' + (index & 0xFFFF) +
            ',' + (index >>> 16) + '/');
        readAll();
    }

    /// A list group's buttons from its list's count: a delete button per
    /// item up to the count, usable above the list's minimum; "Add item"
    /// usable below its maximum; neither while the list may not be edited.
    function showListCount(marker, entry) {
        const group = marker.closest('section.list-group');
        if (!group) {
            return;
        }
        const w = widgets[marker.dataset.id] || {};
        const count = Number(entry.value);
        const editable = entry.enabled === '1' && entry.active !== '0';
        marker.dataset.count = String(count);
        group.querySelectorAll('button.delete').forEach(function (button) {
            const index = Number(button.dataset.item);
            button.hidden = !(count > index);
            button.disabled = !(editable && count > Number(w.min || 0));
        });
        const add = group.querySelector('button.add');
        if (add) {
            add.disabled = !(editable && (typeof w.max !== 'number' || count < w.max));
        }
    }

    function listen(row) {
        const input = row.querySelector('input');
        if (input) {
            input.addEventListener('input', function () { input.dataset.typing = '1'; });
            input.addEventListener('change', function () {
                delete input.dataset.typing;
                edited(row, input);
            });
        }
    }
    rows().forEach(listen);

    // --- The navigator and the pages ---------------------------------------
    //
    // The pages are drawn from the layout as the window draws them: a page's
    // sections hold menus (a title and a table of controls); controls that
    // belong together ("simple", "checkbox", "headphone" groups) share one
    // line; a "scaled" group is its meter over its scale; a list group is a
    // table of its list's items with delete and add buttons; a toggle page
    // is a button that opens its page over the current one; the overview
    // ("meterPage") shows its meter bars side by side, each menu titled with
    // a link to its block's page. The layout holds what the processor lists
    // now, in its order: it is asked for again every few seconds and, when it changed,
    // the navigator is drawn again from it, and the page shown when its own part
    // changed (keeping what the operator typed and was told there). A control the
    // processor does not show in this view (its "active" flag) is hidden, and
    // so is a menu left with none shown.

    let widgets = {};
    let layout = null;
    let layoutTag = null;
    const displays = window.LumivoxDisplays;
    /// The displays of the page shown now (and of an open toggle page).
    let pageDisplays = [];
    const navigator = document.getElementById('navigator');
    const pageArea = document.getElementById('page');
    let shownPage = null;
    /// Set while the page area shows an upload's result instead of a page.
    let resultShown = false;

    function labelOf(id) {
        const w = widgets[id];
        return w && Array.isArray(w.labels) ? w.labels[0] : (w && typeof w.labels === 'string' ? w.labels : '');
    }

    function element(tag, text, className) {
        const e = document.createElement(tag);
        if (text !== undefined) {
            e.textContent = text;
        }
        if (className) {
            e.className = className;
        }
        return e;
    }

    /// Every page of the layout by its id (with its parent), and by its full
    /// address; the overview first, as the window lists it.
    let pages = {};
    let pageByUrl = {};
    function topPages() {
        return (layout.meterPage ? [layout.meterPage] : []).concat(layout.pages || []);
    }
    function collectPages(list, parent, base) {
        (list || []).forEach(function (item) {
            if (item && typeof item.page === 'number' && typeof item.url === 'string') {
                const url = base + item.url;
                pages[item.page] = { item: item, parent: parent, url: url };
                pageByUrl[url] = item.page;
                collectPages(item.pageContents, item.page, url);
            }
        });
    }

    function pageLink(id, text) {
        const a = element('a', text || labelOf(id) || ('Page ' + id));
        a.href = '#/page/' + id;
        a.dataset.page = String(id);
        return a;
    }

    function subPages(item) {
        return (item.pageContents || []).filter(function (c) { return typeof c.page === 'number'; });
    }

    function buildNavigator() {
        function branch(list) {
            const ul = element('ul');
            list.forEach(function (item) {
                if (item && typeof item.page === 'number') {
                    const li = element('li');
                    li.appendChild(pageLink(item.page));
                    const below = subPages(item);
                    if (below.length > 0) {
                        li.appendChild(branch(below));
                    }
                    ul.appendChild(li);
                }
            });
            return ul;
        }
        navigator.replaceChildren(branch(topPages()));
    }

    const textKinds = [kind.HEX, kind.DEC, kind.STRING, kind.LISTMANAGER];
    const checkKinds = [kind.BOOL_CHECK, kind.BOOL_SWITCH];
    const choiceKinds = [kind.ENUM, kind.ENUMACTION2];

    /// The controls drawn from update records (sliders, drop-downs, switches)
    /// by parameter id; option lists outlive the page that showed them,
    /// since the processor sends a list only once and again when it changes.
    let recordControls = {};
    /// The same for the controls above the pages (the home page's volume).
    const homeControls = {};
    const optionLists = {};

    /// A slider: a track with a thumb (dragged, or moved with the arrow keys,
    /// Page Up/Down and Home/End) and a value field with the unit for typing.
    function sliderControl(id, w, cell) {
        const box = element('span', undefined, 'slider-box');
        const track = element('span', undefined, 'slider');
        track.setAttribute('role', 'slider');
        track.tabIndex = 0;
        track.setAttribute('aria-label', labelOf(id));
        track.setAttribute('aria-valuemin', '0');
        track.setAttribute('aria-valuemax', '100');
        const fill = element('span', undefined, 'slider-fill');
        const thumb = element('span', undefined, 'slider-thumb');
        track.appendChild(fill);
        track.appendChild(thumb);
        const input = element('input', undefined, 'value');
        input.type = 'text';
        input.size = 12;
        input.setAttribute('aria-label', labelOf(id));
        if (typeof w.value_texts === 'string') {
            input.value = valueOf(w.value_texts).trim();
        }
        box.appendChild(track);
        box.appendChild(input);
        cell.appendChild(box);
        const c = { id: id, kind: 'slider', track: track, fill: fill, thumb: thumb, input: input, dragging: false };
        showPosition(c, typeof w.position === 'number' ? w.position : 0);
        const send = function (words) {
            sendUpdate(id | kForce, words);
        };
        const positionAt = function (event) {
            const r = track.getBoundingClientRect();
            return r.width > 0 ? Math.min(1, Math.max(0, (event.clientX - r.left) / r.width)) : 0;
        };
        let lastSent = 0;
        const dragTo = function (event, final) {
            const at = positionAt(event);
            showPosition(c, at);
            const now = Date.now();
            if (final || now - lastSent >= 40) {
                lastSent = now;
                send([1, floatBits(at), 0]);
            }
        };
        track.addEventListener('pointerdown', function (event) {
            if (track.dataset.disabled === '1') {
                return;
            }
            c.dragging = true;
            track.setPointerCapture(event.pointerId);
            track.focus();
            dragTo(event, false);
            event.preventDefault();
        });
        track.addEventListener('pointermove', function (event) {
            if (c.dragging) {
                dragTo(event, false);
            }
        });
        const release = function (event) {
            if (c.dragging) {
                dragTo(event, true);
                c.dragging = false;
                readAll();
            }
        };
        track.addEventListener('pointerup', release);
        track.addEventListener('pointercancel', function () { c.dragging = false; });
        track.addEventListener('keydown', function (event) {
            if (track.dataset.disabled === '1') {
                return;
            }
            // A step of the slider's own size; with Shift a coarse one, with
            // Ctrl or Alt the finest.
            const mode = event.shiftKey ? 2 : (event.ctrlKey || event.altKey ? 1 : 0);
            const steps = { ArrowRight: 1, ArrowUp: 1, ArrowLeft: -1, ArrowDown: -1 };
            if (event.key in steps) {
                send([2, floatBits(steps[event.key]), mode]);
            } else if (event.key === 'PageUp' || event.key === 'PageDown') {
                send([2, floatBits(event.key === 'PageUp' ? 1 : -1), 2]);
            } else if (event.key === 'Home' || event.key === 'End') {
                send([1, floatBits(event.key === 'End' ? 1 : 0), 2]);
            } else {
                return;
            }
            event.preventDefault();
            readAll();
        });
        return c;
    }

    /// Places a slider's thumb at `position` (0 … 1).
    function showPosition(c, position) {
        const p = Math.min(1, Math.max(0, Number(position) || 0));
        c.position = p;
        c.fill.style.width = (p * 100).toFixed(2) + '%';
        c.thumb.style.left = (p * 100).toFixed(2) + '%';
        c.track.setAttribute('aria-valuenow', String(Math.round(p * 100)));
        c.track.dataset.position = p.toFixed(4);
    }

    /// A drop-down of the parameter's options (filled when its list arrives).
    function choiceControl(id, w, cell) {
        const select = element('select');
        select.setAttribute('aria-label', labelOf(id));
        const c = { id: id, kind: 'choice', select: select, value: null };
        if (typeof w.value_texts === 'string') {
            // Until the list arrives: the current choice alone.
            const o = element('option', valueOf(w.value_texts).trim());
            o.value = '';
            select.appendChild(o);
        }
        if (optionLists[id]) {
            fillOptions(c, optionLists[id]);
        }
        select.addEventListener('change', function () {
            const v = Number(select.value);
            if (select.value === '' || !Number.isFinite(v)) {
                return;
            }
            edits += 1;
            staleReplies = socketReads;
            sendUpdate(id | kForce, [v & 0xFFFF, (v >>> 16) & 0xFFFF]);
            readAll();
        });
        cell.appendChild(select);
        return c;
    }

    /// An action's drop-down with no option chosen shows what the processor
    /// says while idle (the preset bar's actions: the preset on air), as an
    /// entry of its own that chooses nothing; `text` when it is known.
    function showIdle(select, text) {
        let idle = select.querySelector('option.idle');
        if (text === undefined && !idle) {
            return;
        }
        if (!idle) {
            idle = element('option', '', 'idle');
            idle.value = '';
            select.insertBefore(idle, select.firstChild);
        } else if (idle !== select.firstChild) {
            select.insertBefore(idle, select.firstChild);
        }
        if (text !== undefined) {
            idle.textContent = text;
        }
        if (select.selectedIndex < 0 || select.value === '' ||
            (select.selectedOptions[0] && select.selectedOptions[0].disabled)) {
            select.value = '';
        }
    }

    function fillOptions(c, options) {
        const keep = c.value;
        const idle = c.select.querySelector('option.idle');
        c.select.replaceChildren();
        if (idle) {
            c.select.appendChild(idle);
        }
        options.forEach(function (option) {
            const o = element('option', option.label);
            o.value = String(option.value);
            o.disabled = !option.selectable;
            c.select.appendChild(o);
        });
        if (keep !== null) {
            c.select.value = String(keep);
        }
    }

    /// The parts of one control: its label, its control (or button, or
    /// display) and its value text, in elements of `tag`.
    function controlParts(id, tag, withLabel) {
        const w = widgets[id] || {};
        const parts = [element(tag, withLabel ? labelOf(id) : '', 'label'), element(tag), element(tag, '', 'text')];
        const cell = parts[1];
        const display = displays ? displays.create(id, w.type, kind) : null;
        let role = '';
        if (w.type === kind.BUTTON) {
            role = 'button';
            const button = element('button', labelOf(id) || 'Press');
            // The button says what it does: its label is not repeated beside it.
            parts[0].textContent = '';
            button.addEventListener('click', function () {
                const object = {};
                object[id] = {};
                json(object);
                readAll();
            });
            cell.appendChild(button);
        } else if (display !== null) {
            // A signal display: drawn from the update records. A meter with no
            // label of its own shows the name the processor gives it, and its
            // reading, which is read by value.
            role = typeof w.caption === 'string' ? 'reading' : 'display';
            if (role === 'reading' && !labelOf(id) && withLabel) {
                parts[0].textContent = w.caption;
            }
            display.canvas.setAttribute('aria-label', labelOf(id) || w.caption || 'Display');
            pageDisplays.push(display);
            cell.appendChild(display.canvas);
        } else if (w.type === kind.SLIDER) {
            recordControls[id] = sliderControl(id, w, cell);
        } else if (choiceKinds.indexOf(w.type) >= 0) {
            recordControls[id] = choiceControl(id, w, cell);
        } else if (checkKinds.indexOf(w.type) >= 0) {
            const input = element('input', undefined, w.type === kind.BOOL_SWITCH ? 'switch' : 'check');
            input.type = 'checkbox';
            if (w.type === kind.BOOL_SWITCH) {
                input.setAttribute('role', 'switch');
            }
            input.dataset.inverted = w.show_inverted === 1 ? '1' : '0';
            input.checked = shownOn(input, w.value === 1);
            input.setAttribute('aria-label', labelOf(id));
            cell.appendChild(input);
        } else if (w.type === kind.BOOL_STATUS) {
            role = 'status';
            const lamp = element('span', undefined, 'lamp');
            lamp.setAttribute('role', 'status');
            lamp.setAttribute('aria-label', labelOf(id));
            lamp.dataset.inverted = w.show_inverted === 1 ? '1' : '0';
            lamp.dataset.on = shownOn(lamp, w.value === 1) ? '1' : '0';
            cell.appendChild(lamp);
        } else if (w.type === kind.LINK) {
            role = 'link';
            const a = element('a', labelOf(id) || String(w.url || ''));
            a.href = typeof w.url === 'string' ? w.url : '#';
            cell.appendChild(a);
            parts[0].textContent = '';
        } else if (w.type === kind.HEADER) {
            role = 'header';
            parts[0].textContent = '';
            parts[0].appendChild(element('span', labelOf(id), 'header'));
        } else if (w.type === kind.STRING && w.label_only) {
            // A text that only names the controls after it: a caption.
            // Its whole text: the label the widget carries is cut short.
            role = 'caption';
            parts[0].textContent = '';
            parts[0].appendChild(element('span', typeof w.text === 'string' && w.text !== '' ? w.text : labelOf(id),
                'caption'));
        } else if (w.type === kind.OMITTED || w.type === kind.KORVANKOEKERROR) {
            // A status or summary display: the text the processor states for it.
            role = 'status-text';
            const readout = element('span', '', 'readout');
            readout.setAttribute('role', 'status');
            readout.setAttribute('aria-label', labelOf(id) || 'Status');
            cell.appendChild(readout);
        } else if ((w.type === kind.STRING || w.type === kind.HEX || w.type === kind.DEC) && w.editable === false &&
                   !w.is_password) {
            // A text or number the processor shows and nobody types: shown as text.
            role = 'readout';
            const first = typeof w.text === 'string' ? w.text : (w.value !== undefined ? String(w.value) : '');
            const readout = element('span', first.trim(), 'readout');
            readout.setAttribute('aria-label', labelOf(id));
            cell.appendChild(readout);
        } else if (textKinds.indexOf(w.type) >= 0) {
            const input = element('input');
            input.type = w.is_password ? 'password' : 'text';
            input.size = 20;
            input.setAttribute('aria-label', labelOf(id));
            cell.appendChild(input);
        }
        return { parts: parts, role: role };
    }

    /// Marks `holder` as the control of `id` and listens to its input.
    function bind(holder, id, role) {
        holder.dataset.id = String(id);
        if (role === 'readout' || role === 'status-text') {
            holder.dataset.readout = '1';
        }
        if (role === 'status-text') {
            holder.dataset.status = '1';
        }
        if (role === 'button') {
            holder.dataset.button = '1';
        } else if (role === 'display' || role === 'reading' || role === 'link' || role === 'header') {
            // Displays come with the update records; only a meter's reading is read by value.
            holder.dataset.display = '1';
        }
        if (role === 'reading') {
            holder.dataset.reading = '1';
        }
        listen(holder);
        return holder;
    }

    function widgetRow(id, withLabel) {
        const c = controlParts(id, 'td', withLabel !== false);
        const row = element('tr');
        c.parts.forEach(function (part) { row.appendChild(part); });
        return bind(row, id, c.role);
    }

    /// The widget ids of a group item, in order (a nested group's spelt out).
    function groupIds(item) {
        const ids = [];
        (item.widgets || []).forEach(function (w) {
            if (typeof w.widget === 'number' && w.widget >= 0) {
                ids.push(w.widget);
            } else if (typeof w.group === 'string') {
                groupIds(w).forEach(function (id) { ids.push(id); });
            }
        });
        return ids;
    }

    /// One line of controls that belong together; the check box of a
    /// "checkbox" line shows no label while the control beside it, which it
    /// switches, names it, and its own label while that one is hidden.
    function lineRow(item) {
        const row = element('tr', undefined, 'line');
        row.dataset.group = item.group;
        const cell = element('td');
        cell.colSpan = 3;
        const line = element('div', undefined, 'line');
        groupIds(item).forEach(function (id, index) {
            const compact = item.group === 'checkbox' && index === 0;
            const c = controlParts(id, 'span', true);
            const control = element('span', undefined, compact ? 'control compact' : 'control');
            c.parts.forEach(function (part) { control.appendChild(part); });
            line.appendChild(bind(control, id, c.role));
        });
        cell.appendChild(line);
        row.appendChild(cell);
        return row;
    }

    /// A button that opens a page of its own over the current page.
    function togglePageRow(item) {
        const row = element('tr', undefined, 'toggle-page');
        const cell = element('td');
        cell.colSpan = 3;
        const button = element('button', (labelOf(item.togglePage) || 'Open') + '\u2026');
        button.dataset.togglePage = String(item.togglePage);
        button.addEventListener('click', function () { openTogglePage(item); });
        cell.appendChild(button);
        row.appendChild(cell);
        return row;
    }

    function itemRows(item, table) {
        if (typeof item.widget === 'number') {
            table.appendChild(item.widget >= 0 ? widgetRow(item.widget) : element('tr', undefined, 'filler'));
        } else if (typeof item.group === 'string') {
            if (item.group === 'scaled') {
                const meter = (item.widgets || [])[0];
                const scale = (item.widgets || [])[1];
                if (meter && typeof meter.widget === 'number') {
                    table.appendChild(widgetRow(meter.widget));
                    // The scale's labels under the meter, as the window draws them.
                    if (scale && typeof scale.widget === 'number' && scale.widget >= 0) {
                        const row = widgetRow(scale.widget, false);
                        row.classList.add('scale');
                        row.dataset.scaleOf = String(meter.widget);
                        table.appendChild(row);
                    }
                }
            } else {
                table.appendChild(lineRow(item));
            }
        } else if (typeof item.togglePage === 'number') {
            table.appendChild(togglePageRow(item));
        }
    }

    /// A menu: its title (a link when the menu names a page) and its controls.
    function menuBox(menu, pageId) {
        const box = element('section', undefined, 'menu');
        box.dataset.menu = String(menu.menu);
        if (menu.menu !== pageId && labelOf(menu.menu)) {
            const title = element('h3');
            const target = typeof menu.url === 'string' ? pageByUrl[menu.url] : undefined;
            title.appendChild(target !== undefined ? pageLink(target, labelOf(menu.menu)) :
                document.createTextNode(labelOf(menu.menu)));
            box.appendChild(title);
        }
        const table = element('table', undefined, 'controls');
        const columns = Array.isArray(menu.menuWidgets) ? [menu] : (menu.menuColumns || []);
        columns.forEach(function (column) {
            (column.menuWidgets || []).forEach(function (item) { itemRows(item, table); });
        });
        box.appendChild(table);
        return box;
    }

    /// A list group: a row per item of its list, each row's controls under
    /// the column headers, a delete button in front of each row and "Add
    /// item" below. The list's count (its value) decides which delete
    /// buttons show; the rows follow their controls' own "active" flags.
    function listGroupBox(group) {
        const id = group.listGroup;
        const box = element('section', undefined, 'menu list-group');
        box.dataset.listGroup = String(id);
        if (labelOf(id)) {
            box.appendChild(element('h3', labelOf(id)));
        }
        const table = element('table', undefined, 'list');
        const head = element('tr');
        head.appendChild(element('th'));
        (group.listGroupHeaders || []).forEach(function (h) {
            head.appendChild(element('th', typeof h.widget === 'number' && h.widget >= 0 ? labelOf(h.widget) : ''));
        });
        table.appendChild(head);
        (group.listGroupWidgets || []).forEach(function (item, index) {
            const row = element('tr', undefined, 'item');
            row.dataset.item = String(index);
            const first = element('td');
            const remove = element('button', 'Delete', 'delete');
            remove.dataset.item = String(index);
            remove.setAttribute('aria-label', 'Delete item ' + (index + 1));
            remove.addEventListener('click', function () { listMessage(id, 1, index); });
            first.appendChild(remove);
            row.appendChild(first);
            (item.widgets || []).forEach(function (cell) {
                const td = element('td');
                if (typeof cell.widget === 'number' && cell.widget >= 0) {
                    const c = controlParts(cell.widget, 'span', false);
                    const control = element('span', undefined, 'control');
                    c.parts.forEach(function (part) { control.appendChild(part); });
                    td.appendChild(bind(control, cell.widget, c.role));
                }
                row.appendChild(td);
            });
            table.appendChild(row);
        });
        box.appendChild(table);
        // The list's count: read with the controls, never drawn itself.
        const marker = element('span', undefined, 'list-count');
        marker.dataset.id = String(id);
        marker.dataset.list = '1';
        const add = element('button', 'Add item', 'add');
        add.addEventListener('click', function () {
            listMessage(id, 2, Number(marker.dataset.count || 0));
        });
        box.appendChild(add);
        box.appendChild(marker);
        return box;
    }

    /// The menus of a section (a control group's menus in turn).
    function sectionParts(section, pageId, parts) {
        if (typeof section.section === 'number' && section.section >= 0 && labelOf(section.section)) {
            parts.push(element('h3', labelOf(section.section), 'section-title'));
        }
        (section.sectionContents || []).forEach(function (content) {
            if (typeof content.menu === 'number') {
                parts.push(menuBox(content, pageId));
            } else if (typeof content.listGroup === 'number') {
                parts.push(listGroupBox(content));
            } else if (Array.isArray(content.controlGroupContents)) {
                content.controlGroupContents.forEach(function (menu) { parts.push(menuBox(menu, pageId)); });
            }
        });
    }

    /// A page's sections, then the links to its sub-pages.
    function contentParts(contents, pageId, parts) {
        const below = element('ul', undefined, 'sub-pages');
        (contents || []).forEach(function (content) {
            if (typeof content.section === 'number') {
                sectionParts(content, pageId, parts);
            } else if (typeof content.page === 'number') {
                const li = element('li');
                li.appendChild(pageLink(content.page));
                below.appendChild(li);
            }
        });
        if (below.children.length > 0) {
            parts.push(below);
        }
    }

    /// A meter bar's group as its header lays it out: it reserves the
    /// header's width and shares what is left of its row with the other
    /// groups by their column counts, as the classic settings frame does.
    function layOutGroup(box, entry) {
        if (!entry || typeof entry !== 'object' || entry.columns === undefined) {
            return;
        }
        const columns = Math.max(1, Number(entry.columns) || 1);
        const reserved = Math.max(0, Number(entry.layoutWidth) || 0);
        box.dataset.columns = String(columns);
        box.style.flex = columns + ' 1 ' + reserved + 'px';
    }

    /// The overview: each meter bar a row of its menus, laid out by their headers.
    function meterParts(item, parts) {
        (item.meterBars || []).forEach(function (bar) {
            const row = element('div', undefined, 'meter-bar');
            if (typeof bar.title === 'number' && labelOf(bar.title)) {
                parts.push(element('h3', labelOf(bar.title), 'section-title'));
            }
            (bar.meterBarWidgets || []).forEach(function (menu) {
                const box = menuBox(menu, item.page);
                box.dataset.header = String(menu.menu);
                row.appendChild(box);
            });
            parts.push(row);
        });
    }

    /// A toggle page over the current page; Escape or its close button closes it.
    function openTogglePage(item) {
        closeTogglePage();
        const panel = element('div', undefined, 'toggle-panel');
        panel.id = 'toggle-page';
        panel.setAttribute('role', 'dialog');
        const title = labelOf((item.togglePageTitle && item.togglePageTitle.title) || item.togglePage);
        const close = element('button', 'Close', 'close');
        close.addEventListener('click', closeTogglePage);
        const parts = [element('h2', title || ('Page ' + item.togglePage), 'page-title'), close];
        contentParts(item.togglePageContents, item.togglePage, parts);
        parts.forEach(function (part) { panel.appendChild(part); });
        pageArea.appendChild(panel);
        readAll();
    }

    function closeTogglePage() {
        const open = document.getElementById('toggle-page');
        if (open) {
            open.remove();
        }
    }

    document.addEventListener('keydown', function (event) {
        if (event.key === 'Escape') {
            closeTogglePage();
            closePresets();
        }
    });

    // On a narrow screen the tree folds behind its button; choosing a page folds it again.
    const treeToggle = document.getElementById('tree-toggle');
    function showTree(open) {
        document.body.classList.toggle('tree-open', open);
        if (treeToggle) {
            treeToggle.setAttribute('aria-expanded', open ? 'true' : 'false');
        }
    }
    if (treeToggle) {
        treeToggle.addEventListener('click', function () {
            showTree(!document.body.classList.contains('tree-open'));
        });
    }
    if (navigator) {
        navigator.addEventListener('click', function (event) {
            if (event.target.closest('a')) {
                showTree(false);
            }
        });
    }

    /// What the operator typed and was told on the page shown, by control: a
    /// field's text (whether it is being typed into, and where the caret
    /// is) and the message beside the control.
    function operatorState() {
        const kept = {};
        pageArea.querySelectorAll('[data-id]').forEach(function (holder) {
            const input = holder.querySelector('input:not([type="checkbox"])');
            const message = holder.querySelector('.message');
            if (kept[holder.dataset.id] || (!input && !message)) {
                return;
            }
            kept[holder.dataset.id] = {
                field: input ? { value: input.value, typing: input.dataset.typing === '1',
                    focused: document.activeElement === input, start: input.selectionStart,
                    end: input.selectionEnd } : null,
                message: message ? message.textContent : null,
            };
        });
        return kept;
    }

    /// Gives the controls of a page drawn again what `operatorState` kept of
    /// the same controls before.
    function restoreOperatorState(kept) {
        pageArea.querySelectorAll('[data-id]').forEach(function (holder) {
            const id = holder.dataset.id;
            const k = kept[id];
            if (!k) {
                return;
            }
            delete kept[id];
            const input = holder.querySelector('input:not([type="checkbox"])');
            if (input && k.field) {
                input.value = k.field.value;
                if (k.field.typing) {
                    input.dataset.typing = '1';
                }
                if (typedEntries[id]) {
                    typedEntries[id].input = input;
                }
                if (k.field.focused) {
                    input.focus();
                    if (k.field.start !== null) {
                        input.setSelectionRange(k.field.start, k.field.end);
                    }
                }
            }
            const anchor = holder.querySelector('.slider-box') || holder.querySelector('button, input');
            if (k.message !== null && anchor) {
                messageBeside(anchor).textContent = k.message;
            }
        });
    }

    /// Draws page `id`. Drawn again (its layout changed), its controls keep
    /// what the operator typed and was told there.
    function showPage(id) {
        const entry = pages[id];
        if (!entry) {
            return false;
        }
        const kept = id === shownPage && !resultShown ? operatorState() : {};
        const item = entry.item;
        pageDisplays = [];
        resultShown = false;
        recordControls = {};
        askedControls = {};
        shownPage = id;
        const parts = [element('h2', labelOf(id) || ('Page ' + id), 'page-title')];
        if (layout.meterPage === item) {
            meterParts(item, parts);
        } else {
            contentParts(item.pageContents, id, parts);
        }
        pageArea.replaceChildren.apply(pageArea, parts);
        restoreOperatorState(kept);
        noteServerOrigin();
        markCurrent(id);
        readAll();
        return true;
    }

    function markCurrent(id) {
        document.querySelectorAll('#navigator a').forEach(function (a) {
            a.classList.toggle('current', a.dataset.page === String(id));
        });
    }

    /// What page `id` draws from the layout: its part of the layout, with
    /// the pages its menu titles lead to (those pages' addresses may move).
    function drawnForm(id) {
        const entry = pages[id];
        return entry ? JSON.stringify(entry.item, function (key, value) {
            return value && typeof value.menu === 'number' && typeof value.url === 'string' ?
                Object.assign({ target: pageByUrl[value.url] }, value) : value;
        }) : null;
    }

    /// Above the web interface's own switch: what runs this interface when
    /// the options the processor was started with, not the settings, decide it.
    function noteServerOrigin() {
        const origin = typeof SERVER_ORIGIN !== 'undefined' ? SERVER_ORIGIN : {};
        const control = pageArea.querySelector('[data-id="' + kWebSwitch + '"]');
        if (!control || (!origin.commandLinePort && !origin.commandLineWhitelist)) {
            return;
        }
        const said = [];
        if (origin.commandLinePort) {
            said.push('This web interface runs on port ' + origin.commandLinePort +
                ' because the processor was started with -p/--port ' + origin.commandLinePort +
                ': it stays on whatever the switch below says, and the port below applies only when ' +
                'the processor starts without that option.');
        }
        if (origin.commandLineWhitelist) {
            said.push('The addresses it admits are those given with -w/--whitelist, not the whitelist below.');
        }
        const note = element('p', said.join(' '), 'server-origin');
        note.setAttribute('role', 'note');
        const title = pageArea.querySelector('h2.page-title');
        title.after(note);
    }

    /// Hides the lines and the menus whose every control is hidden; a page
    /// left with nothing shown says so.
    function tidyMenus() {
        document.querySelectorAll('#page tr.line, #page tr.item, #page section.menu').forEach(function (holder) {
            const controls = Array.from(holder.querySelectorAll('[data-id]')).filter(function (c) {
                return c.dataset.list !== '1';
            });
            const allHidden = controls.every(function (c) { return c.hidden; });
            // A menu with nothing to show (no control, no page it opens) is left out.
            const empty = holder.matches('section.menu') && !holder.querySelector('tr.toggle-page, button.add');
            // A menu whose header the processor hides, with every text and
            // value of it hidden as well, goes with its buttons (a "Potential
            // issues" message while its cause is absent; a header shown in
            // the window alone keeps its menu here). A menu whose title opens
            // a page stays: it is the way to that page.
            const read = controls.filter(function (c) { return c.dataset.button !== '1'; });
            const off = holder.dataset.off === '1' && !holder.querySelector('h3 a') && read.length > 0 &&
                read.every(function (c) { return c.hidden; });
            holder.hidden = off || ((controls.length > 0 || empty) && allHidden);
        });
        if (!pageArea) {
            return;
        }
        const shown = Array.from(pageArea.querySelectorAll('[data-id], ul.sub-pages a, tr.toggle-page button'))
            .some(function (e) { return e.dataset.list !== '1' && !e.closest('[hidden]'); });
        let note = pageArea.querySelector('p.nothing-shown');
        if (!shown && !note && pageArea.querySelector('section.menu')) {
            note = element('p', 'Nothing on this page applies with the current settings: its controls show ' +
                'when the settings they belong to are in use.', 'nothing-shown');
            note.setAttribute('role', 'note');
            pageArea.appendChild(note);
        } else if (shown && note) {
            note.remove();
        }
    }

    /// The page the address names, else the first page with controls of its own.
    function openFromAddress() {
        const match = /^#\/page\/(\d+)$/.exec(location.hash);
        if (match && showPage(Number(match[1]))) {
            return;
        }
        const first = (layout.pages || []).find(function (p) {
            return (p.pageContents || []).length > 0;
        });
        if (first) {
            showPage(first.page);
        }
    }

    /// Takes a layout (its tag names the listing it holds): the navigator
    /// and the page are drawn again when it differs from the last one.
    function takeLayout(text, tag) {
        if (layout !== null && tag !== null && tag === layoutTag) {
            return;
        }
        let next;
        try {
            next = JSON.parse(text);
        } catch (e) {
            next = null;
        }
        if (!next || !Array.isArray(next.pages)) {
            if (layout === null) {
                say('The processor sent no interface layout.');
            }
            return;
        }
        const first = layout === null;
        const drawn = shownPage !== null ? drawnForm(shownPage) : null;
        layout = next;
        layoutTag = tag;
        pages = {};
        pageByUrl = {};
        collectPages(topPages(), null, '');
        buildNavigator();
        if (first) {
            openFromAddress();
            window.addEventListener('hashchange', openFromAddress);
        } else if (resultShown) {
            // The upload's result stays until the operator leaves it.
        } else if (drawn !== null && drawnForm(shownPage) === drawn) {
            // A change elsewhere in the listing: the page shown stays as it is.
            markCurrent(shownPage);
        } else if (!(shownPage !== null && showPage(shownPage))) {
            openFromAddress();
        }
    }

    function fetchLayout() {
        return fetch('/layout.json', { cache: 'no-cache' }).then(function (r) {
            return r.ok ? r.text().then(function (text) { return { text: text, tag: r.headers.get('ETag') }; }) : null;
        });
    }

    function followLayout() {
        if (gone || layout === null) {
            return;
        }
        fetchLayout().then(function (got) {
            if (got) {
                takeLayout(got.text, got.tag);
            }
        }).catch(function () {});
    }

    // --- The preset bar and the presets browser -----------------------------
    //
    // The layout's button bar as the window has it: the Reset, Load and Save
    // actions, which name the preset on air while no option is chosen, and
    // the presses that need no file dialog on the processor's machine (the
    // web page has its own download and upload for files). "Presets…" opens
    // the browser: every listed preset from the preset list's record, each
    // loaded into the processing settings or as a whole, and the current
    // settings saved as a new preset. A message names its preset by its
    // place in the list and its path, so a list changed meanwhile refuses it.

    const kPresets = 11060;
    const kWebBarButtons = [14481, 14484]; // "Save current settings", "Clear recent presets"
    const kLoadTargets = [[2, 'Load processing settings'], [5, 'Load all settings']];
    const presetBar = document.getElementById('preset-bar');
    let presetEntries = [];
    let presetSaidAfter = null; // what the next result record is about

    function buildPresetBar(bar) {
        if (!presetBar || !bar || presetBar.childElementCount > 0) {
            return;
        }
        (bar.menuWidgets || []).forEach(function (item) {
            const id = item.widget;
            const w = widgets[id] || {};
            if (id === kPresets) {
                const open = element('button', (labelOf(id) || 'Presets') + '\u2026');
                open.id = 'presets-open';
                open.addEventListener('click', openPresets);
                presetBar.appendChild(open);
                homeControls[id] = { id: id, kind: 'presets' };
                return;
            }
            if (choiceKinds.indexOf(w.type) < 0 && !(w.type === kind.BUTTON && kWebBarButtons.indexOf(id) >= 0)) {
                return;
            }
            const c = controlParts(id, 'span', true);
            const control = element('span', undefined, 'control');
            c.parts.forEach(function (part) { control.appendChild(part); });
            presetBar.appendChild(bind(control, id, c.role));
            if (recordControls[id]) {
                homeControls[id] = recordControls[id];
                delete recordControls[id];
            }
        });
    }

    /// The preset list's record: its count, the last message's results, the
    /// current preset's name, then every listed preset in the list's order.
    function takePresetRecord(d) {
        const done = d[1] || 0;
        const failed = d[2] || 0;
        let at = unpackText(d, 3).next;
        const entries = [];
        while (at + 9 <= d.length) {
            const e = { index: entries.length, builtIn: d[at + 2] === 1, mask: d[at + 3] };
            let date = 0;
            for (let k = 3; k >= 0; k -= 1) {
                date = date * 65536 + (d[at + 5 + k] || 0);
            }
            e.date = date;
            at += 9;
            ['path', 'author', 'name', 'description', 'format'].forEach(function (field) {
                const t = unpackText(d, at);
                e[field] = t.text;
                at = t.next;
            });
            entries.push(e);
        }
        presetEntries = entries;
        if (presetSaidAfter !== null && (done | failed) !== 0) {
            const ok = (done & presetSaidAfter.bit) !== 0;
            presetSaid(ok ? presetSaidAfter.done : presetSaidAfter.failed);
            presetSaidAfter = null;
        }
        drawPresets();
    }

    function presetSaid(text) {
        const said = document.getElementById('presets-result');
        if (said) {
            said.textContent = text;
        }
    }

    /// Sends a message of the preset list; its result comes back in the record.
    function presetMessage(words, bit, done, failed) {
        edits += 1;
        presetSaidAfter = { bit: bit, done: done, failed: failed };
        sendUpdate(kPresets | kForce, words);
        readAll();
    }

    /// What a preset holds, from its contents mask.
    function presetContents(mask) {
        const names = ['clean-up', 'processing', 'FM', 'configuration'];
        return names.filter(function (n, bit) { return (mask & (1 << bit)) !== 0; }).join(', ');
    }

    function drawPresets() {
        const table = document.getElementById('presets-list');
        if (!table) {
            return;
        }
        const rowsNow = [element('tr')];
        ['Name', 'Author', 'Saved', 'Holds', ''].forEach(function (h) { rowsNow[0].appendChild(element('th', h)); });
        presetEntries.forEach(function (e) {
            const row = element('tr');
            row.dataset.preset = e.name;
            row.appendChild(element('td', e.name, 'name'));
            row.appendChild(element('td', e.author));
            row.appendChild(element('td', e.date > 0 ? new Date(e.date * 1000).toISOString().substring(0, 16)
                .replace('T', ' ') : ''));
            row.appendChild(element('td', presetContents(e.mask)));
            const actions = element('td');
            kLoadTargets.forEach(function (t) {
                const button = element('button', t[1]);
                button.dataset.target = String(t[0]);
                button.addEventListener('click', function () {
                    presetMessage([1, e.index, t[0]].concat(typedWords(e.path)), 1, 'Loaded "' + e.name + '".',
                        '"' + e.name + '" was not loaded.');
                });
                actions.appendChild(button);
            });
            row.appendChild(actions);
            rowsNow.push(row);
        });
        table.replaceChildren.apply(table, rowsNow);
    }

    function openPresets() {
        closePresets();
        const panel = element('div', undefined, 'toggle-panel');
        panel.id = 'presets-panel';
        panel.setAttribute('role', 'dialog');
        panel.setAttribute('aria-label', 'Presets');
        const close = element('button', 'Close', 'close');
        close.addEventListener('click', closePresets);
        const form = element('form', undefined, 'preset-save');
        const name = element('input');
        name.id = 'preset-name';
        const author = element('input');
        author.id = 'preset-author';
        const labelled = function (text, input) {
            const l = element('label', text + ' ');
            l.appendChild(input);
            return l;
        };
        form.appendChild(labelled('Name', name));
        form.appendChild(labelled('Author', author));
        const save = element('button', 'Save as a new preset');
        save.type = 'submit';
        form.appendChild(save);
        form.addEventListener('submit', function (event) {
            event.preventDefault();
            const title = name.value.trim();
            if (title === '') {
                presetSaid('A new preset needs a name.');
                return;
            }
            presetMessage([3].concat(typedWords(title), typedWords(author.value.trim()), typedWords('')), 2,
                'Saved "' + title + '".', '"' + title + '" was not saved.');
        });
        const said = element('p', '', 'presets-result');
        said.id = 'presets-result';
        said.setAttribute('role', 'status');
        const table = element('table', undefined, 'list');
        table.id = 'presets-list';
        [element('h2', 'Presets', 'page-title'), close, form, said, table].forEach(function (part) {
            panel.appendChild(part);
        });
        document.body.appendChild(panel);
        drawPresets();
        // The whole list again, whatever this view was sent before.
        sendUpdate(kPresets | kForce);
    }

    function closePresets() {
        const open = document.getElementById('presets-panel');
        if (open) {
            open.remove();
        }
    }

    // --- The displays ---------------------------------------------------------

    const kInputWave = 2612;
    const kVolume = 509;
    const kWebSwitch = 524;     // "Enable web interface"
    const waveCanvas = document.getElementById('input-wave');
    const inputWave = waveCanvas && displays ? displays.create(kInputWave, kind.WAVE, kind, waveCanvas) : null;
    let displayRequest = false;

    /// One update request for the input waveform, every display of the page
    /// and its sliders, drop-downs and switches (these with the label and
    /// force bits the first time, so that their whole record comes, and then
    /// only when they changed); a request still out delays the next one. It
    /// goes over the WebSocket while it is open; plain requests only when the
    /// page has none.
    let askedControls = {};
    let updateOut = false;
    let updateSentAt = 0;
    function pollDisplays() {
        if (gone || !displays) {
            return;
        }
        if (updateOut && Date.now() - updateSentAt < 2000) {
            return;
        }
        if (socket !== null && !socketOpen && !socketFailed) {
            return; // the socket is still opening
        }
        if (!socketOpen && operatorRequests > 0) {
            return;
        }
        const shown = (inputWave ? [inputWave] : []).concat(pageDisplays);
        const messages = shown.map(displays.message);
        Object.keys(Object.assign({}, homeControls, recordControls)).forEach(function (key) {
            const id = Number(key);
            const first = askedControls[id] ? id : (id | kForce | kInitial);
            askedControls[id] = true;
            messages.push(updateMessage(first));
        });
        if (messages.length === 0) {
            return;
        }
        updateOut = true;
        updateSentAt = Date.now();
        shownDisplays = shown;
        const path = '/update' + session + '/' + messages.join('');
        if (socketOpen) {
            socket.send(path);
            return;
        }
        fetch(path, { cache: 'no-store' })
            .then(function (reply) {
                if (reply.status === 409) {
                    sessionGone();
                    return null;
                }
                return reply.ok ? reply.arrayBuffer() : null;
            }).then(function (buffer) {
                if (buffer) {
                    takeUpdate(buffer);
                }
            }).catch(function () {}).finally(function () { updateOut = false; });
    }

    /// The displays the last poll asked for.
    let shownDisplays = [];

    /// An update reply: the displays' records and the controls' records.
    function takeUpdate(buffer) {
        displays.apply(shownDisplays, buffer);
        applyRecords(displays.parseRecords(buffer));
        // A display the processor does not show in this view is hidden, as the window hides it.
        let changed = false;
        shownDisplays.forEach(function (d) {
            const holder = d.canvas.closest('#page [data-id]');
            const hide = d.canvas.dataset.active === '0';
            if (holder && holder.hidden !== hide) {
                holder.hidden = hide;
                changed = true;
            }
        });
        // A meter's scale goes with its meter.
        document.querySelectorAll('#page tr.scale[data-scale-of]').forEach(function (row) {
            const meter = row.previousElementSibling;
            const hide = meter !== null && meter.hidden;
            if (row.hidden !== hide) {
                row.hidden = hide;
                changed = true;
            }
        });
        if (changed) {
            tidyMenus();
        }
    }

    // --- The settings upload --------------------------------------------------
    //
    // The form is sent from the page, so the operator stays in the client:
    // the page area then says what was loaded (or why not) and links back to
    // the page shown before.

    const uploadForm = document.getElementById('upload');
    function showUploadResult(loaded, name, why) {
        const back = shownPage;
        const parts = [element('h2', loaded ? 'Settings loaded' : 'Settings not loaded', 'page-title')];
        const text = loaded ? 'The processor now runs on the settings of "' + name + '".' :
            'The processor did not load "' + name + '": ' + why;
        const said = element('p', text, 'upload-result');
        said.setAttribute('role', 'status');
        parts.push(said);
        const link = element('a', back !== null && pages[back] ? 'Back to ' + (labelOf(back) || 'the page') :
            'Back to the pages');
        link.id = 'upload-back';
        link.href = back !== null ? '#/page/' + back : '#';
        link.addEventListener('click', function (event) {
            event.preventDefault();
            if (back === null || !showPage(back)) {
                openFromAddress();
            }
        });
        const line = element('p');
        line.appendChild(link);
        parts.push(line);
        pageArea.replaceChildren.apply(pageArea, parts);
        pageArea.scrollIntoView();
        resultShown = true;
    }
    if (uploadForm && pageArea && window.fetch && window.FormData) {
        uploadForm.addEventListener('submit', function (event) {
            const file = document.getElementById('file');
            const name = file && file.files.length > 0 ? file.files[0].name : '';
            if (!name) {
                return; // nothing chosen: the browser says so itself
            }
            event.preventDefault();
            fetch(uploadForm.action, { method: 'POST', body: new FormData(uploadForm), cache: 'no-store' })
                .then(function (reply) {
                    if (reply.ok) {
                        showUploadResult(true, name, '');
                        readAll();
                    } else {
                        return reply.text().then(function (text) {
                            showUploadResult(false, name, (reply.status + ' ' + reply.statusText + ' ' +
                                text.replace(/<[^>]*>/g, ' ')).replace(/\s+/g, ' ').trim());
                        });
                    }
                }).catch(function () { showUploadResult(false, name, 'the processor does not answer.'); });
        });
    }

    function loadInterface() {
        if (!navigator || !pageArea) {
            return;
        }
        Promise.all([
            fetch('/old_objects.js?' + session, { cache: 'no-store' }).then(function (r) {
                if (r.status === 409) {
                    sessionGone();
                }
                return r.ok ? r.text() : '';
            }),
            fetchLayout(),
        ]).then(function (got) {
            // The classic script defines its constructors and fills WIDGET:
            // run it in a function of its own so that its names stay there.
            try {
                widgets = got[0] ? new Function(got[0] + '\nreturn WIDGET;')() : {};
            } catch (e) {
                widgets = {};
            }
            // The home page's volume: a slider like the pages' own.
            const values = document.getElementById('values');
            if (values) {
                const row = widgetRow(kVolume);
                values.replaceChildren(row);
                const field = row.querySelector('input');
                if (field) {
                    field.id = 'volume';
                }
                if (recordControls[kVolume]) {
                    homeControls[kVolume] = recordControls[kVolume];
                    delete recordControls[kVolume];
                }
            }
            if (!got[1]) {
                say('The processor sent no interface layout.');
                return;
            }
            takeLayout(got[1].text, got[1].tag);
            buildPresetBar(layout && layout.buttonBar);
            setInterval(followLayout, 3000);
        }).catch(function () { say('The processor does not answer.'); });
    }

    function poll() {
        if (!gone && operatorRequests === 0) {
            readAll(true);
        }
    }

    // The widget script says whether the server has a WebSocket place free.
    if ('WebSocket' in window && (typeof WEBSOCKETS_SUPPORTED === 'undefined' || WEBSOCKETS_SUPPORTED)) {
        socket = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/');
        socket.binaryType = 'arraybuffer';
        socket.onopen = function () { socketOpen = true; readAll(); };
        socket.onclose = function () {
            socketOpen = false;
            socketFailed = true;
            socketReads = 0;
            staleReplies = 0;
            updateOut = false;
        };
        socket.onmessage = function (event) {
            if (typeof event.data === 'string') {
                // The socket answers in the order it was asked.
                socketReads = Math.max(socketReads - 1, 0);
                const stale = staleReplies > 0;
                staleReplies = Math.max(staleReplies - 1, 0);
                onJson(event.data, stale);
                return;
            }
            // A binary message: its code, then the update words (code 0) or a status text.
            const bytes = new Uint8Array(event.data);
            if (bytes.length >= 2 && bytes[0] === 0x01 && bytes[1] === 0x99) {
                sessionGone();
            } else if (bytes.length >= 2 && bytes[0] === 0 && bytes[1] === 0) {
                updateOut = false;
                takeUpdate(event.data.slice(2));
            }
        };
    } else {
        readAll();
    }
    setInterval(poll, 500);
    setInterval(pollDisplays, 100);
    loadInterface();
}());
