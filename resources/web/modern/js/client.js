// The modern client's value panel: every element with a data-id attribute
// shows the parameter of that id and sets it when edited. Values travel as
// the server's value requests, over one WebSocket when the server has one
// free (else over plain requests): "/json<session>/<object>" reads and sets
// by value, "/update<session>/<records>" sends what the operator typed.
// Texts from the server are inserted as text, never as HTML.
'use strict';

(function () {
    const session = typeof GUI_INDEX !== 'undefined' ? String(GUI_INDEX) : '-1';
    const kinds = typeof T !== 'undefined' ? T : {};
    const kind = typeof WIDGETTYPE !== 'undefined' ? WIDGETTYPE : {};
    const rows = Array.from(document.querySelectorAll('[data-id]'));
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

    function readAll() {
        const object = {};
        rows.forEach(function (row) { object[row.dataset.id] = {}; });
        json(object);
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
        rows.forEach(function (row) {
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

    rows.forEach(function (row) {
        const input = row.querySelector('input');
        if (input) {
            input.addEventListener('input', function () { input.dataset.typing = '1'; });
            input.addEventListener('change', function () {
                delete input.dataset.typing;
                edited(row, input);
            });
        }
    });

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
}());
