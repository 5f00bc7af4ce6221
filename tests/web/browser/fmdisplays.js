// Drives Debian's Chromium through playwright-core against a processor in
// FM mode with its BS412 limiter and the noise gate on. While a programme
// plays, the overview's noise gate meters and MPX power meter must be drawn
// and move (every display there that is on is watched). Then, on a steady
// tone, the BS412 page's three graphs and the time-interval page's level
// meters are read back from their pixels and compared with the values the
// processor answers for them at the same time, and the loudness meters'
// readings with the texts it states for them.
//
// Usage: node fmdisplays.js BASE_URL ARTIFACT_DIR
// Prints "STEP overview-all <on> <moved> <still ids>" for the overview's
// displays, "STEP overview <shown> <moved> <still ids>" for the gate and MPX
// meters (the test switches to a steady tone when it reads it), "STEP graph
// <id> <kind> <drawn> <picture> <processor> <dB apart>" per graph, "STEP
// meter <id> <drawn> <picture> <processor>" per meter, "STEP
// interval-loudness <texts>", "STEP loudness <id> <shown LUFS> <stated
// LUFS> <caption>" per loudness meter, and "DONE"; "FAIL <why>" when a page
// does not come.
'use strict';

const path = require('path');
const { step, fail, sleep, run } = require('./steps');

const [base, artifacts] = process.argv.slice(2);
const kOverview = 14499;
const kBs412Page = 10249;
const kIntervalsPage = 13292;
const kGateMeters = [10333, 10334, 10335, 10336, 10337, 10338, 10339];
const kMpxPower = 10631;
const kGraphs = [10255, 10256, 10257];
const kLoudnessPage = 10707;
const kLoudnessMeters = [11753, 14441, 14442, 14443, 14444, 14445];

const canvasOf = (id) => '#page [data-id="' + id + '"] canvas';

/// Waits until `test()` run in the page is true.
async function until(page, test, arg, limit, what) {
    try {
        await page.waitForFunction(test, arg, { timeout: limit, polling: 100 });
    } catch (e) {
        fail(what);
    }
}

/// The processor's answer for `ids`, read twice from a session of the
/// script's own (a display's first read starts the view's span).
async function processorValues(page, ids) {
    return page.evaluate(async (list) => {
        const object = {};
        list.forEach((id) => { object[id] = {}; });
        const ask = async () => (await fetch('/json-1/' + encodeURIComponent(JSON.stringify(object)),
            { cache: 'no-store' })).json();
        await ask();
        await new Promise((r) => setTimeout(r, 200));
        return ask();
    }, ids);
}

/// The dB between two levels (0 for two empty ones).
const db = (a, b) => (a > 0 && b > 0 ? 20 * Math.log10(a / b) : (a === b ? 0 : 99));

run(async (browser) => {
    const page = await (await browser.newContext({ viewport: { width: 1280, height: 900 } })).newPage();
    page.on('pageerror', (e) => fail('page error: ' + e.message));

    // The overview while the programme plays: each meter is on and moves.
    await page.goto(base + '/#/page/' + kOverview);
    const watched = kGateMeters.concat([kMpxPower]);
    await until(page, (ids) => ids.every((id) => {
        const c = document.querySelector('#page [data-id="' + id + '"] canvas');
        return c && c.dataset.enabled === '1' && c.dataset.active === '1' && !c.closest('[hidden]');
    }), watched, 15000, 'the noise gate and MPX power meters are not shown');
    // Every display of the overview that is on: what it drew (values and pixels).
    const states = () => page.evaluate(() => {
        const out = {};
        document.querySelectorAll('#page canvas[data-display]').forEach((c) => {
            const holder = c.closest('[data-id]');
            if (!holder || c.dataset.display === 'dbs' || c.dataset.enabled !== '1' || c.dataset.active !== '1' ||
                c.closest('[hidden]')) {
                return;
            }
            const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            let hash = 0;
            for (let i = 0; i < px.length; i += 4) {
                hash = (hash * 31 + px[i] + 7 * px[i + 1] + 13 * px[i + 2]) | 0;
            }
            out[holder.dataset.id] = (c.dataset.levels || '') + ' ' + (c.dataset.rows || '') + ' ' + hash;
        });
        return out;
    });
    const first = await states();
    const moved = new Set();
    for (let t = 0; t < 30; t += 1) {
        await sleep(100);
        const now = await states();
        Object.keys(now).forEach((id) => { if (first[id] !== undefined && now[id] !== first[id]) moved.add(id); });
    }
    await page.screenshot({ path: path.join(artifacts, 'fm-overview.png'), fullPage: true });
    const on = Object.keys(first);
    step('overview-all', on.length + ' ' + moved.size + ' ' + (on.filter((id) => !moved.has(id)).join(',') || '-'));
    step('overview', watched.length + ' ' + watched.filter((id) => moved.has(String(id))).length + ' ' +
        (watched.filter((id) => !moved.has(String(id))).join(',') || '-'));
    // The test plays a steady tone from here; the newest entries settle.
    await sleep(8000);

    // The BS412 graphs: the newest column's picture against its values.
    await page.goto(base + '/#/page/' + kBs412Page);
    await until(page, (ids) => ids.every((id) => {
        const c = document.querySelector('#page [data-id="' + id + '"] canvas');
        return c && c.dataset.newest && Number(c.dataset.columns) > 0;
    }), kGraphs, 15000, 'the BS412 graphs draw nothing');
    const graphs = await page.evaluate((ids) => ids.map((id) => {
        const c = document.querySelector('#page [data-id="' + id + '"] canvas');
        const newest = c.dataset.newest.split(' ').map(Number);
        const h = c.height;
        const x = c.width - 1;
        const px = c.getContext('2d').getImageData(x, 0, 1, h).data;
        const colourAt = (y) => '#' + [0, 1, 2].map((k) => px[4 * y + k].toString(16).padStart(2, '0')).join('');
        if (newest.length === 1) {
            // The level graph: 1/8 of the height a step below level 1 at h/16, filled down.
            const eighth = Math.floor(h / 8);
            const row = Math.min(Math.max(Math.round((1 - newest[0]) * 8 * eighth) + Math.floor(h / 16), 0), h - 1);
            const fill = colourAt(row);
            const ok = fill === '#2080c0' && colourAt(h - 1) === fill && (row < 3 || colourAt(row - 3) !== fill);
            return { id: id, kind: 'level', value: newest[0], ok: ok };
        }
        // The history graph: the output line (ring 2) at its dB below the 0 dB
        // row, h / range rows a dB.
        const pxPerDb = Math.max(1, Math.round(h / 9));
        const row = Math.min(Math.max(Math.floor(pxPerDb / 2) - Math.round(20 * Math.log10(newest[2]) * pxPerDb),
            0), h - 1);
        const ok = [row - 1, row, row + 1].some((y) => y >= 0 && y < h && colourAt(y) === '#ff6040');
        return { id: id, kind: 'history', value: newest[2], ok: ok };
    }), kGraphs);
    const answered = await processorValues(page, kGraphs);
    graphs.forEach((g) => {
        const columns = (answered[g.id] || {}).columns || [];
        const newest = columns.filter((c) => c).pop() || [];
        const value = g.kind === 'level' ? newest[0] : newest[2];
        step('graph', g.id + ' ' + g.kind + ' ' + g.value + ' ' + (g.ok ? 'right' : 'wrong') + ' ' + value + ' ' +
            db(g.value, value).toFixed(2));
    });
    await page.screenshot({ path: path.join(artifacts, 'fm-bs412.png'), fullPage: true });

    // The time-interval page: every level meter's bar against its value.
    await page.goto(base + '/#/page/' + kIntervalsPage);
    await until(page, () => {
        const all = Array.from(document.querySelectorAll('#page canvas[data-display="one"]'));
        return all.length > 0 && all.every((c) => c.dataset.levels !== undefined);
    }, null, 15000, 'the interval meters draw nothing');
    const meters = await page.evaluate(() => Array.from(document.querySelectorAll('#page canvas[data-display="one"]'))
        .filter((c) => !c.closest('[hidden]')).map((c) => {
            const level = Number(c.dataset.level);
            const end = Math.round(level * c.width);
            const px = c.getContext('2d').getImageData(0, 4, c.width, 1).data;
            const colourAt = (x) => px.slice(4 * x, 4 * x + 3).join(',');
            // The bar is filled up to its level and no further.
            const ok = end < 4 || end > c.width - 4 || (colourAt(end - 3) === colourAt(1) &&
                colourAt(end + 2) !== colourAt(1));
            return { id: c.closest('[data-id]').dataset.id, level: level, ok: ok };
        }));
    const values = await processorValues(page, meters.map((m) => m.id));
    meters.forEach((m) => {
        const main = Number((values[m.id] || {}).main);
        step('meter', m.id + ' ' + m.level.toFixed(3) + ' ' + (m.ok ? 'right' : 'wrong') + ' ' + main.toFixed(3));
    });
    // No interval meter says a loudness: the window writes none beside them.
    const said = await page.evaluate(() => Array.from(document.querySelectorAll('#page [data-id] .text'))
        .map((t) => t.textContent).filter((t) => t.includes('LUFS')).length);
    step('interval-loudness', String(said));
    await page.screenshot({ path: path.join(artifacts, 'fm-intervals.png'), fullPage: true });

    // The loudness meters: each named as the window names it, with the
    // reading the processor states for it.
    await page.goto(base + '/#/page/' + kLoudnessPage);
    await until(page, (ids) => ids.every((id) => {
        const t = document.querySelector('#page [data-id="' + id + '"] .text');
        return t && t.textContent.includes('LUFS');
    }), kLoudnessMeters, 15000, 'the loudness meters show no reading');
    const readings = await page.evaluate((ids) => ids.map((id) => {
        const row = document.querySelector('#page [data-id="' + id + '"]');
        return { id: id, caption: row.querySelector('.label').textContent,
            text: row.querySelector('.text').textContent };
    }), kLoudnessMeters);
    const stated = await processorValues(page, kLoudnessMeters);
    readings.forEach((r) => {
        const lufs = (t) => Number(String(t).replace('\u2212', '-').replace(' LUFS', ''));
        step('loudness', r.id + ' ' + lufs(r.text).toFixed(1) + ' ' + lufs((stated[r.id] || {}).reading).toFixed(1) +
            ' ' + r.caption.replace(/ /g, '_'));
    });
});
