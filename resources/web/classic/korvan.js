// The classic settings frame's link to the processor: changes go out as
// value requests of the frame's session, and the values on the page are read
// back twice a second (texts inserted as text, never as HTML).
'use strict';

function request(path) {
    return fetch(path, { cache: 'no-store' }).then(function (reply) {
        if (reply.status === 409) {
            document.body.textContent = 'This page\'s session has ended. Reload the page to continue.';
            throw new Error('session gone');
        }
        return reply;
    });
}

/// A typed text as update words: ISO 8859-1 codes, anything else as '?'.
function typed_words(text) {
    var codes = Array.from(String(text)).map(function (c) {
        var code = c.codePointAt(0);
        return code < 256 ? code : 63;
    });
    return [codes.length].concat(codes);
}

function send_update(id, words) {
    return request('/update' + gui_index + '/' + Number(id).toString(16).toUpperCase() + ',' + words.join(',') + '/');
}

function send_json(object) {
    return request('/json' + gui_index + '/' + encodeURIComponent(JSON.stringify(object)));
}

function send_value(id, value, kind) {
    var sent;
    if (kind === 'position') {
        // Slider position as the raw bits of a 32-bit float, mode 0.
        var bits = new DataView(new ArrayBuffer(4));
        bits.setFloat32(0, Number(value));
        sent = send_update(id, [1, bits.getInt32(0), 0]);
    } else if (kind === 'enum') {
        var n = Number(value) | 0;
        sent = send_update(id, [n & 0xFFFF, (n >>> 16) & 0xFFFF]);
    } else if (kind === 'string') {
        sent = send_update(id, typed_words(value));
    } else if (kind === 'text') {
        sent = send_update(id, [3].concat(typed_words(value)));
    } else {
        var object = {};
        object[id] = kind === 'button' ? {} : { new_value: String(value) };
        sent = send_json(object);
    }
    sent.then(read_values).catch(function () {});
}

function value_after_bar(text) {
    var bar = text.indexOf('|');
    return (bar < 0 ? text : text.substring(bar + 1)).trim();
}

/// The page's values, read back: buttons are left out (a read presses them).
function read_values() {
    var object = {};
    Object.keys(v).forEach(function (id) {
        var face = document.getElementById('button_' + id + '_M');
        if (!face || (face.getAttribute('onclick') || '').indexOf('button_click') < 0) {
            object[id] = {};
        }
    });
    document.querySelectorAll('[id^="string_"],select[id^="slider_"],input[id^="slider_"]').forEach(function (e) {
        object[e.id.replace(/^[a-z]+_/, '')] = {};
    });
    if (Object.keys(object).length === 0) {
        return;
    }
    send_json(object).then(function (reply) { return reply.json(); }).then(function (values) {
        Object.keys(values).forEach(function (id) {
            var entry = values[id];
            if (!entry || typeof entry !== 'object') {
                return;
            }
            var text = typeof entry.text === 'string' ? value_after_bar(entry.text) : undefined;
            if (document.getElementById('button_' + id + '_M') && entry.value !== undefined) {
                update_old_checkbox(id, entry.value === '1' ? 1 : 0);
            } else if (document.getElementById('string_' + id)) {
                update_old_string(id, entry.value !== undefined ? entry.value : text);
            } else if (document.getElementById('sliderbar_' + id)) {
                var shown = document.getElementById('text_value_' + id);
                if (shown && text !== undefined) { shown.textContent = text; }
            } else if (document.getElementById('slider_' + id)) {
                var e = document.getElementById('slider_' + id);
                if (e.tagName === 'SELECT') {
                    var match = Array.from(e.options).find(function (o) { return o.textContent === text; });
                    if (match && e !== document.activeElement) { e.value = match.value; }
                } else if (e !== document.activeElement && text !== undefined) {
                    e.value = text;
                }
            }
        });
    }).catch(function () {});
}

window.addEventListener('load', function () {
    read_values();
    setInterval(read_values, 500);
});
