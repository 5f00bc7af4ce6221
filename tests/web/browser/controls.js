// Drives Debian's Chromium through playwright-core against a processor that
// plays a tone, as an operator uses the pages: on Quick Adjust and on the
// Normal Output page a slider is dragged (clicked) in one browser and read in a
// second one; values typed with their unit are taken or refused with the
// reason; each slider key moves the knob its own way; the main input is switched through its drop-down; a wrong
// value typed into a slider's field is answered with a message beside it;
// the page stays open for 10 s while every request is watched, its
// displays fed over its WebSocket, and a browser without WebSocket (or
// beyond the server's WebSocket places) polls instead; an unknown address
// is not found; and a 390 px wide phone screen
// reaches every Quick Adjust control without scrolling sideways.
//
// Usage: node controls.js BASE_URL ARTIFACT_DIR WORK_DIR [yes]
// (yes: the processor runs in a network of its own, so the main input may
// be switched to a network input)
// Prints one "STEP <name> <detail>" line per step and "DONE" at the end
// (the test reads the processor's output level at the "volume-*" steps);
// exits non-zero with "FAIL <why>" on the first step that does not hold.
'use strict';

const path = require('path');
const { step, fail, sleep, run } = require('./steps');

const [base, artifacts, , networkInputs] = process.argv.slice(2);
const kQuickAdjust = 13044;
const kNormalOutput = 10190;
const kInput = 10188;
const kLoudness = 4597;
const kVolume = 509;
const kMainInput = 9051;

/// Waits until `read()` gives a value `accept` takes; that value.
async function until(read, accept, limit, what) {
    const end = Date.now() + limit;
    let value;
    while (Date.now() < end) {
        value = await read();
        if (accept(value)) {
            return value;
        }
        await sleep(50);
    }
    fail(what + ': ' + JSON.stringify(value));
}

/// Waits until `read()` gives a value other than `from` that stays for 600 ms; that value.
async function settled(read, from, limit, what) {
    const end = Date.now() + limit;
    let value = await read();
    let since = Date.now();
    while (Date.now() < end) {
        await sleep(50);
        const now = await read();
        if (now !== value) {
            value = now;
            since = Date.now();
        } else if (value !== from && Date.now() - since >= 600) {
            return value;
        }
    }
    fail(what + ': ' + JSON.stringify(value));
}

/// A page that records its failed requests, console errors and update requests.
async function watchedPage(browser, viewport) {
    const page = await (await browser.newContext(viewport ? { viewport: viewport } : {})).newPage();
    page.problems = [];
    page.updates = 0;
    page.on('console', (m) => { if (m.type() === 'error') page.problems.push('console: ' + m.text()); });
    page.on('requestfailed', (r) => page.problems.push('failed: ' + r.url()));
    page.on('response', (r) => { if (r.status() >= 400) page.problems.push(r.status() + ': ' + r.url()); });
    page.on('request', (r) => { if (new URL(r.url()).pathname.startsWith('/update')) page.updates += 1; });
    // Update replies over the WebSocket: binary messages coded 0.
    page.socketUpdates = 0;
    page.on('websocket', (ws) => ws.on('framereceived', (f) => {
        if (typeof f.payload !== 'string' && f.payload.length >= 2 && f.payload[0] === 0 && f.payload[1] === 0) {
            page.socketUpdates += 1;
        }
    }));
    return page;
}

async function openPage(page, id) {
    await page.goto(base + '/#/page/' + id);
    await page.waitForSelector('#page h2', { timeout: 10000 });
}

const field = (id) => '#page [data-id="' + id + '"] input.value';
const track = (id) => '#page [data-id="' + id + '"] .slider';
const messageOf = (id) => '#page [data-id="' + id + '"] .message';

/// Types `text` into the value field of `id` and presses Enter.
async function typeInto(page, id, text) {
    await page.fill(field(id), text);
    await page.press(field(id), 'Enter');
}

/// Clicks the track of `id` at `share` of its width.
async function clickAt(page, id, share) {
    const box = await page.locator(track(id)).boundingBox();
    await page.mouse.click(box.x + box.width * share, box.y + box.height / 2);
}

/// Drags the slider of `id` on `page` to `share` of its width (or, when it
/// stands there already, to the other side).
async function drag(page, id, share) {
    const at = Number(await page.getAttribute(track(id), 'data-position'));
    if (Math.abs(at - share) < 0.1) {
        share = 1 - share;
    }
    const box = await page.locator(track(id)).boundingBox();
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + box.width * 0.5, y);
    await page.mouse.down();
    for (let i = 1; i <= 5; i += 1) {
        await page.mouse.move(box.x + box.width * (0.5 + (share - 0.5) * i / 5), y);
        await sleep(30);
    }
    await page.mouse.up();
}

run(async (browser) => {
    const one = await watchedPage(browser);
    const two = await watchedPage(browser);

    // Quick Adjust: the loudness slider dragged in one browser, read in the other.
    await openPage(one, kQuickAdjust);
    await openPage(two, kQuickAdjust);
    const before = await until(() => two.inputValue(field(kLoudness)), (t) => t.includes('dB'), 10000, 'loudness');
    await until(() => one.getAttribute(track(kLoudness), 'data-disabled'), (d) => d === '0', 10000,
        'loudness usable');
    // Typed with its unit and a typographic minus: taken; outside the
    // slider's range (-3 .. +3 dB): refused, with the reason beside it.
    await typeInto(one, kLoudness, '\u22122 dB');
    step('typed', await until(() => one.inputValue(field(kLoudness)), (t) => t.startsWith('-2.00'), 5000,
        'typed loudness'));
    await typeInto(one, kLoudness, '\u22126 dB');
    step('typed-refused', await until(() => one.textContent(messageOf(kLoudness)), (t) => typeof t === 'string' &&
        t.includes('outside'), 5000, 'loudness refusal') + ' | ' + (await one.inputValue(field(kLoudness))));
    // Far outside, either side: each refused with its own message.
    for (const [name, text] of [['typed-above', '10'], ['typed-below', '\u221299']]) {
        await typeInto(one, kLoudness, text);
        step(name, await until(() => one.textContent(messageOf(kLoudness)), (t) => typeof t === 'string' &&
            t.startsWith(text.replace('\u2212', '-') + ' '), 5000, 'loudness refusal of ' + text) + ' | ' +
            (await one.inputValue(field(kLoudness))));
    }
    await typeInto(one, kLoudness, before);
    await until(() => one.inputValue(field(kLoudness)), (t) => t === before, 5000, 'loudness back');
    await sleep(1000);
    step('quick-before', before);
    await sleep(1500);
    await drag(one, kLoudness, 0.85);
    const dragged = await settled(() => one.inputValue(field(kLoudness)), before, 5000, 'loudness moved');
    const started = Date.now();
    await until(() => two.inputValue(field(kLoudness)), (t) => t === dragged, 5000, 'loudness in the second browser');
    step('quick', before.replace(/ /g, '') + ' ' + dragged.replace(/ /g, '') + ' ' + (Date.now() - started));
    await sleep(3000);
    step('quick-measured');
    await one.screenshot({ path: path.join(artifacts, 'controls-quick.png'), fullPage: true });

    // Normal Output: the volume dragged down, read in the other browser.
    await openPage(one, kNormalOutput);
    await openPage(two, kNormalOutput);
    await until(() => one.inputValue(field(kVolume)), (t) => t.includes('dB'), 10000, 'volume');
    const full = await one.inputValue(field(kVolume));
    step('volume-full', full);
    // The output is still rising to the level the Quick Adjust drag set (by
    // about a decibel a second near its end): the fall is measured from the
    // level it settled at.
    await sleep(4000);
    // A click at 30 % of the track: the value 30 % of its decibel scale means.
    await clickAt(one, kVolume, 0.3);
    const down = await settled(() => one.inputValue(field(kVolume)), full, 5000, 'volume moved');
    const seen = Date.now();
    await until(() => two.inputValue(field(kVolume)), (t) => t === down, 5000, 'volume in the second browser');
    step('volume-down', down + ' | ' + (Date.now() - seen) + ' | ' + (await one.getAttribute(track(kVolume),
        'data-position')));
    // The output follows after the processing's delay.
    await sleep(3000);
    step('volume-measured');

    // A wrong value: a message beside the control, the value stays.
    await one.fill(field(kVolume), 'loud');
    await one.press(field(kVolume), 'Enter');
    const message = await until(() => one.textContent('#page [data-id="' + kVolume + '"] .message'),
        (t) => typeof t === 'string' && t.length > 0, 5000, 'refusal message');
    step('refused', message);
    await one.screenshot({ path: path.join(artifacts, 'controls-refused.png'), fullPage: true });
    // Each key moves the knob its way: "key:position" after each press, from 30 %.
    const moves = [];
    for (const key of ['ArrowUp', 'ArrowDown', 'ArrowRight', 'ArrowLeft', 'PageUp', 'PageDown', 'Home', 'End']) {
        const from = await one.getAttribute(track(kVolume), 'data-position');
        await one.focus(track(kVolume));
        await one.keyboard.press(key);
        moves.push(key + ':' + await until(() => one.getAttribute(track(kVolume), 'data-position'),
            (p) => p !== from, 5000, 'volume by ' + key));
    }
    step('keys', moves.join(' '));
    step('keys-end', await until(() => one.inputValue(field(kVolume)), (t) => t.startsWith('0.00'), 5000,
        'volume by End'));

    // The main input through its drop-down of the processor's devices (a
    // network input only inside a network of the test's own).
    await openPage(one, kInput);
    const choice = '#page [data-id="' + kMainInput + '"] select';
    await until(() => one.$$eval(choice + ' option', (all) => all.length), (n) => n >= 2, 10000, 'input devices');
    const options = await one.$$eval(choice + ' option', (all) => all.filter((o) => !o.disabled).map((o) => o.textContent));
    const current = await one.$eval(choice, (s) => s.options[s.selectedIndex].textContent);
    const other = options.find((o) => o !== current && (networkInputs === 'yes' || !o.includes('AES67')));
    if (other === undefined) {
        step('input', 'none');
    } else {
        await one.selectOption(choice, { label: other });
        await openPage(two, kInput);
        await until(() => two.$eval(choice, (s) => s.selectedIndex >= 0 ? s.options[s.selectedIndex].textContent : ''),
            (t) => t === other, 5000, 'input in the second browser');
        step('input', current + ' -> ' + other + ' of ' + options.join('|'));
        await sleep(3000);
        await one.selectOption(choice, { label: current });
        await until(() => one.$eval(choice, (s) => s.options[s.selectedIndex].textContent), (t) => t === current,
            5000, 'input back');
        step('input-back', current);
        await sleep(3000);
        step('input-measured');
    }

    // Ten seconds open: no plain update request while the WebSocket is open,
    // nothing failed, the displays' records over the socket (Quick Adjust
    // shows the input waveform of the top of the page as well).
    const open = await watchedPage(browser);
    await openPage(open, kQuickAdjust);
    await sleep(1000);
    const updatesBefore = open.updates;
    const socketBefore = open.socketUpdates;
    await sleep(10000);
    const columns = Number(await open.getAttribute('#input-wave', 'data-columns')) || 0;
    step('open', (open.updates - updatesBefore) + ' ' + open.updates + ' ' + open.problems.length + ' ' +
        (open.socketUpdates - socketBefore) + ' ' + columns);
    if (open.problems.length > 0 || one.problems.length > 0) {
        fail('problems: ' + open.problems.concat(one.problems).join(' / '));
    }
    // The page's icon is where its link says.
    step('icon', await open.evaluate(async () => {
        const reply = await fetch(document.querySelector('link[rel~="icon"]').href);
        return reply.status + ' ' + reply.headers.get('content-type') + ' ' + (await reply.arrayBuffer()).byteLength;
    }));
    // A browser without WebSocket polls instead, and its displays draw the same.
    const plain = await watchedPage(browser);
    await plain.addInitScript(() => { delete window.WebSocket; });
    await openPage(plain, kQuickAdjust);
    await sleep(1000);
    const polledBefore = plain.updates;
    await sleep(3000);
    step('polled', (plain.updates - polledBefore) + ' ' + plain.socketUpdates + ' ' +
        (Number(await plain.getAttribute('#input-wave', 'data-columns')) || 0) + ' ' + plain.problems.length);
    await plain.context().close();
    // More browsers than the server has WebSocket places for: those beyond
    // them are told so, poll from the start, and nothing fails.
    const crowd = [];
    for (let i = 0; i < 6; i += 1) {
        crowd.push(await watchedPage(browser));
        await openPage(crowd[i], kNormalOutput);
    }
    await sleep(3000);
    const fed = crowd.filter((p) => p.socketUpdates > 0).length;
    const polling = crowd.filter((p) => p.updates > 0 && p.socketUpdates === 0).length;
    const crowdProblems = [].concat(...crowd.map((p) => p.problems));
    step('crowd', fed + ' ' + polling + ' ' + crowdProblems.length + ' ' + crowdProblems.join(' / '));
    for (const p of crowd) {
        await p.context().close();
    }
    // An address the interface does not have.
    const lost = await (await browser.newContext()).newPage();
    const missing = await lost.goto(base + '/nonexistent');
    step('missing', missing.status() + ' ' + (await lost.textContent('body')).trim());
    await lost.context().close();

    // A phone: every Quick Adjust control within the screen's width.
    const phone = await watchedPage(browser, { width: 390, height: 844 });
    await openPage(phone, kQuickAdjust);
    await until(() => phone.inputValue(field(kLoudness)), (t) => t.includes('dB'), 10000, 'phone loudness');
    const layout = await phone.evaluate(() => {
        const width = document.documentElement.clientWidth;
        const wide = document.documentElement.scrollWidth;
        const controls = Array.from(document.querySelectorAll('#page [data-id]')).filter((c) => !c.hidden);
        const outside = controls.filter((c) => {
            const r = c.getBoundingClientRect();
            return r.width === 0 || r.left < 0 || r.right > width + 0.5;
        }).map((c) => c.dataset.id);
        // Scrolled to, each control is the one drawn at its place (nothing covers it).
        const covered = controls.filter((c) => {
            c.scrollIntoView({ block: 'center' });
            const r = c.getBoundingClientRect();
            const hit = document.elementFromPoint(r.left + r.width / 2, r.top + Math.min(r.height / 2, 8));
            return hit === null || !c.contains(hit);
        }).map((c) => c.dataset.id);
        window.scrollTo(0, 0);
        const tree = getComputedStyle(document.getElementById('navigator')).display;
        return { width: width, wide: wide, controls: controls.length, outside: outside, covered: covered, tree: tree };
    });
    step('phone', layout.width + ' ' + layout.wide + ' ' + layout.controls + ' ' + layout.outside.length + ' ' +
        layout.tree + ' ' + layout.covered.length + ' ' + layout.covered.join(','));
    await phone.screenshot({ path: path.join(artifacts, 'controls-phone.png'), fullPage: true });
    await phone.click('#tree-toggle');
    step('tree', await phone.$eval('#navigator', (n) => getComputedStyle(n).display));
    await phone.click('#navigator a:text-is("Normal Output")');
    await phone.waitForSelector('#page h2:text-is("Normal Output")', { timeout: 5000 });
    step('folded', await phone.$eval('#navigator', (n) => getComputedStyle(n).display));
    await phone.screenshot({ path: path.join(artifacts, 'controls-phone-output.png'), fullPage: true });
});
