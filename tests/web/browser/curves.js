// Drives Debian's Chromium through playwright-core against a web server
// whose page shows a spectrum waterfall and a multiplex spectrum of a tone:
// the page (by its address) is read once, the test moves the tone, and the
// page is read again. Each reading is the loudest column the two canvases
// drew. Then the status text the page shows beside them.
//
// Usage: node curves.js BASE_URL ARTIFACT_DIR PAGE_ID
// Prints "STEP low <spectrum> <multiplex>", waits for the test to move the
// tone, then "STEP high <spectrum> <multiplex>", "STEP status <text>" and
// "DONE"; "FAIL <why>" otherwise.
'use strict';

const path = require('path');
const { step, fail, sleep, run } = require('./steps');

const [base, artifacts, pageId] = process.argv.slice(2);
const spectrum = '#page canvas[data-display="spectrum"]';
const multiplex = '#page canvas[data-display="mpx"]';

/// Both peaks once `accept` takes them.
async function peaks(page, accept, limit) {
    const until = Date.now() + limit;
    let s = -1;
    let m = -1;
    while (Date.now() < until) {
        s = Number(await page.getAttribute(spectrum, 'data-peak'));
        m = Number(await page.getAttribute(multiplex, 'data-peak'));
        if (s >= 0 && m >= 0 && accept(s, m)) {
            return [s, m];
        }
        await sleep(100);
    }
    fail('peaks ' + s + ' ' + m);
}

run(async (browser) => {
    const page = await (await browser.newContext()).newPage();
    page.on('pageerror', (e) => fail('page error: ' + e.message));
    await page.goto(base + '/#/page/' + pageId);
    await page.waitForSelector(spectrum, { timeout: 10000 });
    // Until the first pictures with data come.
    const low = await peaks(page, (s, m) => s > 0 && m > 0, 10000);
    step('low', low.join(' '));
    await page.screenshot({ path: path.join(artifacts, 'curves-low.png'), fullPage: true });
    // The test moves the tone when it reads the line above.
    const high = await peaks(page, (s, m) => s > low[0] + 10 && m > low[1] + 10, 10000);
    step('high', high.join(' '));
    await page.screenshot({ path: path.join(artifacts, 'curves-high.png'), fullPage: true });
    // The status text beside them, as the page shows it.
    await page.waitForFunction(() => (document.querySelector('#page .readout') || {}).textContent, null,
        { timeout: 10000 });
    step('status', await page.textContent('#page .readout'));
});
