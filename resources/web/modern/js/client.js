// The modern client: a tree navigator over the pages of the interface layout
// ("/layout.json"), the page chosen in it (its address is kept in the
// location, so a reload reopens it) with a row per control, and the value
// panel. Every element with a data-id attribute shows the parameter of that
// id and sets it when edited. Labels and widget kinds come from the classic
// widget script ("/old_objects.js"), run in a scope of its own. Values travel as
// the server's value requests, over one WebSocket when the server has one
// free (else over plain requests): "/json<session>/<object>" reads and sets
// by value, "/update<session>/<records>" sends what the operator typed.
// The page's signal displays (meters, waveforms, spectra, curves) and the
// input waveform at the top are drawn by displays.js from one "/update"
// request for all of them, ten times a second.
// Texts from the server are inserted as text, never as HTML.
'use strict';

(function () {
    const session = typeof GUI_INDEX !== 'undefined' ? String(GUI_INDEX) : '-1';
    const kinds = typeof T !== 'undefined' ? T : {};
    const kind = typeof WIDGETTYPE !== 'undefined' ? WIDGETTYPE : {};
    const status = document.getElementById('status');
    let socket = null;
    let socketOpen = false;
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

    function send(path) {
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
        fetch(path, { cache: 'no-store' }).then(function (reply) {
            if (reply.status === 409) {
                sessionGone();
            } else if (read) {
                reply.text().then(function (text) { onJson(text, sentAfter !== edits); });
            }
        }).catch(function () { say('The processor does not answer.'); });
    }

    function json(object) {
        send('/json' + session + '/' + encodeURIComponent(JSON.stringify(object)));
    }

    /// The rows on the page now; buttons only on a press (a read presses them).
    function rows() {
        return Array.from(document.querySelectorAll('[data-id]')).filter(function (row) {
            return row.dataset.button !== '1' && row.dataset.display !== '1';
        });
    }

    function readAll() {
        const object = {};
        rows().forEach(function (row) { object[row.dataset.id] = {}; });
        if (Object.keys(object).length > 0) {
            json(object);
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
        rows().forEach(function (row) {
            const entry = reply[row.dataset.id];
            if (!entry || typeof entry !== 'object') {
                return;
            }
            const shown = row.querySelector('.text');
            if (shown && typeof entry.text === 'string') {
                shown.textContent = valueOf(entry.text).trim();
            }
            const input = row.querySelector('input');
            // A field the operator is typing into keeps what was typed.
            if (input && input.dataset.typing !== '1' && !stale) {
                if (input.type === 'checkbox') {
                    input.checked = entry.value === '1';
                } else if (typeof entry.text === 'string') {
                    input.value = valueOf(entry.text).trim();
                }
            }
            if (input) {
                input.disabled = entry.enabled !== '1';
            }
        });
    }

    /// A typed text as update words: ISO 8859-1 codes, anything else as '?'.
    function typedWords(text) {
        const codes = Array.from(text).map(function (c) {
            const code = c.codePointAt(0);
            return code < 256 ? code : 63;
        });
        return [codes.length].concat(codes);
    }

    function edited(row, input) {
        edits += 1;
        staleReplies = socketReads;
        const id = Number(row.dataset.id);
        const k = kinds[id];
        if (input.type === 'checkbox') {
            const object = {};
            object[id] = { new_value: input.checked ? '1' : '0' };
            json(object);
            return;
        }
        let words;
        if (k === kind.SLIDER || k === kind.HEX || k === kind.DEC) {
            words = [3].concat(typedWords(input.value));
        } else if (k === kind.STRING) {
            words = typedWords(input.value);
        } else {
            const object = {};
            object[id] = { new_value: input.value };
            json(object);
            return;
        }
        send('/update' + session + '/' + id.toString(16).toUpperCase() + ',' + words.join(',') + '/');
        readAll();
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

    let widgets = {};
    let layout = null;
    const displays = window.LumivoxDisplays;
    /// The displays of the page shown now.
    let pageDisplays = [];
    const navigator = document.getElementById('navigator');
    const pageArea = document.getElementById('page');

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

    /// Every page of the layout by its id, with its parent.
    const pages = {};
    function collectPages(list, parent) {
        (list || []).forEach(function (item) {
            if (item && typeof item.page === 'number') {
                pages[item.page] = { item: item, parent: parent };
                collectPages(item.pageContents, item.page);
            }
        });
    }

    function pageLink(id) {
        const a = element('a', labelOf(id) || ('Page ' + id));
        a.href = '#/page/' + id;
        a.dataset.page = String(id);
        return a;
    }

    function buildNavigator() {
        function branch(list) {
            const ul = element('ul');
            (list || []).forEach(function (item) {
                if (item && typeof item.page === 'number') {
                    const li = element('li');
                    li.appendChild(pageLink(item.page));
                    const below = (item.pageContents || []).filter(function (c) { return typeof c.page === 'number'; });
                    if (below.length > 0) {
                        li.appendChild(branch(below));
                    }
                    ul.appendChild(li);
                }
            });
            return ul;
        }
        navigator.replaceChildren(branch(layout.pages));
    }

    const editableKinds = [kind.SLIDER, kind.HEX, kind.DEC, kind.STRING, kind.ENUM, kind.ENUMACTION2,
        kind.LISTMANAGER];
    const checkKinds = [kind.BOOL_CHECK, kind.BOOL_SWITCH];

    function widgetRow(id) {
        const w = widgets[id] || {};
        const row = element('tr');
        row.dataset.id = String(id);
        row.appendChild(element('td', labelOf(id), 'label'));
        const cell = element('td');
        const display = displays ? displays.create(id, w.type, kind) : null;
        if (w.type === kind.BUTTON) {
            row.dataset.button = '1';
            const button = element('button', labelOf(id) || 'Press');
            button.addEventListener('click', function () {
                const object = {};
                object[id] = {};
                json(object);
                readAll();
            });
            cell.appendChild(button);
        } else if (display !== null) {
            // A signal display: drawn from the update records, never read by value.
            row.dataset.display = '1';
            display.canvas.setAttribute('aria-label', labelOf(id) || 'Display');
            pageDisplays.push(display);
            cell.appendChild(display.canvas);
        } else if (checkKinds.indexOf(w.type) >= 0 || editableKinds.indexOf(w.type) >= 0) {
            const input = element('input');
            if (checkKinds.indexOf(w.type) >= 0) {
                input.type = 'checkbox';
            } else {
                input.type = w.is_password ? 'password' : 'text';
                input.size = 20;
            }
            input.setAttribute('aria-label', labelOf(id));
            cell.appendChild(input);
        }
        row.appendChild(cell);
        row.appendChild(element('td', '', 'text'));
        listen(row);
        return row;
    }

    function showPage(id) {
        const entry = pages[id];
        if (!entry) {
            return false;
        }
        const item = entry.item;
        pageDisplays = [];
        const parts = [element('h2', labelOf(id) || ('Page ' + id), 'page-title')];
        const below = element('ul', undefined, 'sub-pages');
        (item.pageContents || []).forEach(function (content) {
            if (typeof content.page === 'number') {
                const li = element('li');
                li.appendChild(pageLink(content.page));
                below.appendChild(li);
            } else if (Array.isArray(content.sectionContents)) {
                content.sectionContents.forEach(function (menu) {
                    if (menu.menu !== id && labelOf(menu.menu)) {
                        parts.push(element('h3', labelOf(menu.menu)));
                    }
                    const table = element('table', undefined, 'controls');
                    (menu.menuWidgets || []).forEach(function (w) {
                        if (typeof w.widget === 'number') {
                            table.appendChild(widgetRow(w.widget));
                        }
                    });
                    parts.push(table);
                });
            }
        });
        if (below.children.length > 0) {
            parts.push(below);
        }
        pageArea.replaceChildren.apply(pageArea, parts);
        document.querySelectorAll('#navigator a').forEach(function (a) {
            a.classList.toggle('current', a.dataset.page === String(id));
        });
        readAll();
        return true;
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

    // --- The displays ---------------------------------------------------------

    const kInputWave = 2612;
    const waveCanvas = document.getElementById('input-wave');
    const inputWave = waveCanvas && displays ? displays.create(kInputWave, kind.WAVE, kind, waveCanvas) : null;
    let displayRequest = false;

    /// One update request for the input waveform and every display of the
    /// page; a request still out delays the next one.
    function pollDisplays() {
        if (gone || displayRequest || !displays) {
            return;
        }
        const shown = (inputWave ? [inputWave] : []).concat(pageDisplays);
        if (shown.length === 0) {
            return;
        }
        displayRequest = true;
        fetch('/update' + session + '/' + shown.map(displays.message).join(''), { cache: 'no-store' })
            .then(function (reply) {
                if (reply.status === 409) {
                    sessionGone();
                    return null;
                }
                return reply.ok ? reply.arrayBuffer() : null;
            }).then(function (buffer) {
                if (buffer) {
                    displays.apply(shown, buffer);
                }
            }).catch(function () {}).finally(function () { displayRequest = false; });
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
            fetch('/layout.json', { cache: 'no-store' }).then(function (r) { return r.ok ? r.json() : null; }),
        ]).then(function (got) {
            // The classic script defines its constructors and fills WIDGET:
            // run it in a function of its own so that its names stay there.
            try {
                widgets = got[0] ? new Function(got[0] + '\nreturn WIDGET;')() : {};
            } catch (e) {
                widgets = {};
            }
            layout = got[1];
            if (!layout || !Array.isArray(layout.pages)) {
                say('The processor sent no interface layout.');
                return;
            }
            collectPages(layout.pages, null);
            buildNavigator();
            openFromAddress();
            window.addEventListener('hashchange', openFromAddress);
        }).catch(function () { say('The processor does not answer.'); });
    }

    function poll() {
        if (!gone) {
            readAll();
        }
    }

    if ('WebSocket' in window) {
        socket = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/');
        socket.binaryType = 'arraybuffer';
        socket.onopen = function () { socketOpen = true; readAll(); };
        socket.onclose = function () { socketOpen = false; socketReads = 0; staleReplies = 0; };
        socket.onmessage = function (event) {
            if (typeof event.data === 'string') {
                // The socket answers in the order it was asked.
                socketReads = Math.max(socketReads - 1, 0);
                const stale = staleReplies > 0;
                staleReplies = Math.max(staleReplies - 1, 0);
                onJson(event.data, stale);
                return;
            }
            const bytes = new Uint8Array(event.data);
            if (bytes.length >= 2 && bytes[0] === 0x01 && bytes[1] === 0x99) {
                sessionGone();
            }
        };
    } else {
        readAll();
    }
    setInterval(poll, 500);
    setInterval(pollDisplays, 100);
    loadInterface();
}());
