// Walks every page of the navigator in Debian's Chromium through
// playwright-core, at 1280 and at 390 px, while the processor plays a
// programme. On each page it looks for what an engineer should never meet:
// a page with nothing on it, a group without a title, "[no text]", a text
// box for something nobody types (a text the processor writes, a status
// display), a row with neither a control nor a text, a display box that
// draws nothing, and a name of the layout's structure shown as a label. At
// 1280 px it then watches every meter and scope whose block is on and shown
// (as the update records say) for 1.5 s: each must change, in its drawn
// pixels or in the values it drew.
//
// Usage: node pagewalk.js BASE_URL ARTIFACT_DIR
// Prints "STEP <width> <pages walked> <pages with a fault>" per width,
// "STEP displays <watched> <changed>", "STEP watched <id>+|- ...",
// "STEP off <id> ...", one "FAULT <width> <page> <what>"
// line per fault and "DONE"; "FAIL <why>" when the walk itself fails.
'use strict';

const path = require('path');
const { step, sleep, run } = require('./steps');

const [base, artifacts] = process.argv.slice(2);

/// What a page shows, read in the page: the faults found and its displays.
function inspect() {
    const faults = [];
    const page = document.getElementById('page');
    const shown = (e) => !e.closest('[hidden]') && e.getClientRects().length > 0;
    const pageId = (/^#\/page\/(\d+)$/.exec(location.hash) || [])[1];
    const widget = (id) => (window.lumivoxWidgets || {})[id] || {};
    const text = page.innerText;
    if (text.includes('[no text]')) {
        faults.push('"[no text]" on the page');
    }
    const content = Array.from(page.querySelectorAll('[data-id], ul.sub-pages a, tr.toggle-page button'))
        .filter((e) => e.dataset.list !== '1' && shown(e));
    if (content.length === 0 && !page.querySelector('p.nothing-shown')) {
        faults.push('nothing on the page');
    }
    page.querySelectorAll('section.menu').forEach((menu) => {
        if (shown(menu) && !menu.querySelector('h3') && menu.dataset.menu !== pageId) {
            faults.push('group ' + menu.dataset.menu + ' has no title');
        }
    });
    page.querySelectorAll('[data-id]').forEach((row) => {
        if (!shown(row) || row.dataset.list === '1') {
            return;
        }
        const id = row.dataset.id;
        const w = widget(id);
        const input = row.querySelector('input[type=text]');
        if (input && (w.editable === false || w.label_only)) {
            faults.push('text box for ' + id + ' "' + (row.innerText || '').trim() + '", which nobody types');
        }
        const drawn = row.querySelector('input, select, button, canvas, span.slider, span.lamp, a, span.header, ' +
            'span.caption, span.readout');
        const said = (row.querySelector('.text') || {}).textContent || '';
        if (!drawn && said.trim() === '') {
            faults.push('row ' + id + ' "' + (row.innerText || '').trim() + '" shows nothing');
        }
        const readout = row.querySelector('span.readout');
        if (readout && readout.textContent.trim() === '') {
            faults.push('status ' + id + ' shows an empty text');
        }
    });
    // A display the processor shows gets a record with every poll; one
    // left without any draws an empty box.
    page.querySelectorAll('canvas[data-display]').forEach((c) => {
        const holder = c.closest('[data-id]');
        if (shown(c) && c.dataset.enabled === undefined) {
            faults.push(c.dataset.display + ' display ' + (holder ? holder.dataset.id : '?') + ' draws nothing');
        }
    });
    // A layout's structure name: an identifier, or a word of five or more
    // capitals with no small letter in the label.
    const structure = /^(ID|PARAM|OUTPUT|LOCK)_|^(?=[^a-z]*$)(?=.*[A-Z]{5})/;
    page.querySelectorAll('h2, h3, .label, .caption').forEach((e) => {
        const t = (e.textContent || '').trim();
        if (shown(e) && structure.test(t)) {
            faults.push('structure name "' + t + '" as a label');
        }
    });
    return faults;
}

/// What every display of the page shows now: a hash of its pixels and its drawn values.
function displayStates() {
    return Array.from(document.querySelectorAll('#page canvas[data-display]')).map((c) => {
        const holder = c.closest('[data-id]');
        let hash = 0;
        if (c.width > 0 && c.height > 0) {
            const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            for (let i = 0; i < px.length; i += 4) {
                hash = (hash * 31 + px[i] + 7 * px[i + 1] + 13 * px[i + 2]) | 0;
            }
        }
        return {
            id: holder ? holder.dataset.id : '?', type: c.dataset.display,
            on: c.dataset.enabled === '1' && c.dataset.active === '1' && !c.closest('[hidden]'),
            state: hash + ' ' + (c.dataset.levels || '') + ' ' + (c.dataset.rows || ''),
        };
    });
}

// Scales draw no level, and an equaliser's or the phase rotator's curve
// follows its settings, not the sound.
const kStill = ['dbs', 'peq', 'phase'];

/// Counts, in the page, the display updates it has drawn
/// (window.lumivoxReplies): each reply to a display poll, by the socket or
/// by fetch, once the page's own handler has taken it.
function countUpdateReplies() {
    window.lumivoxReplies = 0;
    const counted = () => setTimeout(() => { window.lumivoxReplies += 1; }, 0);
    const NativeSocket = window.WebSocket;
    if (NativeSocket) {
        const Counting = function (url, protocols) {
            const socket = protocols === undefined ? new NativeSocket(url) : new NativeSocket(url, protocols);
            socket.addEventListener('message', (e) => {
                const bytes = e.data instanceof ArrayBuffer && e.data.byteLength >= 2 ? new Uint8Array(e.data, 0, 2) : null;
                if (bytes && bytes[0] === 0 && bytes[1] === 0) {
                    counted();
                }
            });
            return socket;
        };
        Counting.prototype = NativeSocket.prototype;
        ['CONNECTING', 'OPEN', 'CLOSING', 'CLOSED'].forEach((k) => { Counting[k] = NativeSocket[k]; });
        window.WebSocket = Counting;
    }
    const nativeFetch = window.fetch;
    window.fetch = function (input, init) {
        const reply = nativeFetch.call(this, input, init);
        if (String(input).indexOf('/update') !== 0) {
            return reply;
        }
        return reply.then((r) => {
            const read = r.arrayBuffer.bind(r);
            r.arrayBuffer = () => read().then((buffer) => { counted(); return buffer; });
            return r;
        });
    };
}

/// Watches the page's displays for `walk`: each shown whose block is on must
/// change, in its pixels or in the values it drew, within 15 reads (1.5 s)
/// of the first read that showed it on. On a loaded machine a page's
/// displays come late: the first updates after the page is drawn are slow,
/// and a page still being laid out adds displays and moves them. So the page
/// is read every 100 ms, each display known by its id and its place among
/// the displays of that id, until every display seen on has changed or had
/// its 15 reads and, where a display is off, the displays shown and which of
/// them are on held for 0.3 s and two more updates were drawn; for at most
/// 10 s. A display seen on that went off again without a change, or came on
/// too late for its 15 reads, is not counted. Adds to `result` and `faults`.
async function watchDisplays(page, result, faults) {
    const start = Date.now();
    const replies = () => page.evaluate(() => window.lumivoxReplies);
    const firstReply = await replies();
    const watched = new Map();
    const everOn = new Set();
    let shape = null;
    let heldSince = start;
    let last = [];
    for (;;) {
        const answered = (await replies()) >= firstReply + 2;
        const now = Date.now();
        const count = {};
        last = (await page.evaluate(displayStates)).filter((d) => kStill.indexOf(d.type) < 0).map((d) => {
            count[d.id] = (count[d.id] || 0) + 1;
            return Object.assign({ key: d.id + '#' + count[d.id] }, d);
        });
        last.forEach((d) => {
            const w = watched.get(d.key);
            if (w) {
                w.reads += 1;
                w.moved = w.moved || (w.reads <= 15 && d.on && d.state !== w.state);
            } else if (d.on) {
                watched.set(d.key, { id: d.id, type: d.type, state: d.state, reads: 0, moved: false });
            }
            if (d.on) {
                everOn.add(d.key);
            }
        });
        const shapeNow = last.map((d) => d.key + (d.on ? '+' : '-')).join(' ');
        if (shapeNow !== shape) {
            shape = shapeNow;
            heldSince = now;
        }
        const decided = Array.from(watched.values()).every((w) => w.moved || w.reads >= 15);
        const settled = last.every((d) => d.on) || (answered && now - heldSince >= 300);
        if ((decided && settled) || now - start >= 10000) {
            break;
        }
        await sleep(100);
    }
    last.forEach((d) => {
        if (!everOn.has(d.key)) {
            result.off.add(d.id);
        }
    });
    const onNow = new Set(last.filter((d) => d.on).map((d) => d.key));
    watched.forEach((w, key) => {
        if (!w.moved && (!onNow.has(key) || w.reads < 15)) {
            return; // its block went off meanwhile, or it came on too late to tell
        }
        result.watched += 1;
        result.seen.push(w.id + (w.moved ? '+' : '-'));
        if (w.moved) {
            result.changed += 1;
        } else {
            faults.push(w.type + ' display ' + w.id + ' stays still while its block is on');
        }
    });
}

/// Walks every page at `width`; returns the pages, those with a fault and the displays watched and changed.
async function walk(browser, width) {
    const result = { pages: 0, faulty: 0, watched: 0, changed: 0, seen: [], off: new Set() };
    const context = await browser.newContext({ viewport: { width: width, height: 900 } });
    await context.addInitScript(countUpdateReplies);
    const page = await context.newPage();
    await page.goto(base + '/');
    await page.waitForSelector('#navigator a', { state: 'attached', timeout: 20000 });
    const ids = await page.$$eval('#navigator a', (all) => all.map((a) => a.dataset.page));
    // The widgets' settings as the classic script states them (editable, caption).
    await page.evaluate(async () => {
        const reply = await fetch('/old_objects.js?' + GUI_INDEX, { cache: 'no-store' });
        window.lumivoxWidgets = new Function(await reply.text() + '\nreturn WIDGET;')();
    });
    for (const id of ids) {
        await page.evaluate((p) => { location.hash = '#/page/' + p; }, id);
        await page.waitForFunction((p) => location.hash === '#/page/' + p &&
            document.querySelector('#page h2.page-title') !== null, id, { timeout: 10000 });
        // The first reads and update records arrive within a few polls.
        await sleep(500);
        await page.waitForFunction(() => Array.from(document.querySelectorAll('#page canvas[data-display]'))
            .every((c) => c.dataset.enabled !== undefined), null, { timeout: 10000 }).catch(() => {});
        const faults = await page.evaluate(inspect);
        if (width === 1280) {
            await watchDisplays(page, result, faults);
        }
        result.pages += 1;
        if (faults.length > 0) {
            result.faulty += 1;
            const title = (await page.textContent('#page h2.page-title')).trim();
            faults.forEach((f) => process.stdout.write('FAULT ' + width + ' ' + id + ' ' + title + ': ' + f + '\n'));
            await page.screenshot({ path: path.join(artifacts, 'walk-' + width + '-' + id + '.png'), fullPage: true });
        }
    }
    await context.close();
    return result;
}

run(async (browser) => {
    // Both widths at once: each has a session of its own.
    const [wide, narrow] = await Promise.all([walk(browser, 1280), walk(browser, 390)]);
    step('1280', wide.pages + ' ' + wide.faulty);
    step('390', narrow.pages + ' ' + narrow.faulty);
    step('displays', wide.watched + ' ' + wide.changed);
    // Each display watched, + where it changed and - where it stayed still,
    // and the displays drawn while their block is off.
    step('watched', wide.seen.join(' '));
    step('off', Array.from(wide.off).join(' '));
});

// The display watch, for the walk's own check of it (pagewalkwatch.js).
module.exports = { watchDisplays };
