// Drives Debian's Chromium through playwright-core against a processor that
// plays a tone: the page of the meters (by its address), read while the
// tone is quiet, then again after the test has made it louder. The meters'
// levels and the waveform's height are read back from what the canvases drew.
//
// Usage: node displays.js BASE_URL ARTIFACT_DIR PAGE_ID
// Prints "STEP quiet <levels> <rows>" and waits for the test to raise the
// tone, then "STEP loud <levels> <rows>" and "DONE"; "FAIL <why>" otherwise.
'use strict';

const path = require('path');
const { step, fail, sleep, run } = require('./steps');

const [base, artifacts, pageId] = process.argv.slice(2);
const meter = '#page canvas[data-display="two"]';

/// The first meter's levels and the input waveform's rows once `accept` takes the level.
async function reading(page, accept, limit) {
    const until = Date.now() + limit;
    let levels = '';
    while (Date.now() < until) {
        levels = (await page.getAttribute(meter, 'data-levels')) || '';
        const first = Number(levels.split(' ')[0]);
        const rows = Number(await page.getAttribute('#input-wave', 'data-rows')) || 0;
        if (levels !== '' && accept(first) && rows > 0) {
            return levels + ' ' + rows;
        }
        await sleep(100);
    }
    fail('meter levels "' + levels + '"');
}

run(async (browser) => {
    const page = await (await browser.newContext()).newPage();
    await page.goto(base + '/#/page/' + pageId);
    await page.waitForSelector(meter, { timeout: 10000 });
    // The quiet tone is steady by now; a few readings let the meter settle.
    await reading(page, (v) => v > 0.1, 15000);
    await sleep(1000);
    step('quiet', await reading(page, (v) => v > 0.1, 5000));
    await page.screenshot({ path: path.join(artifacts, 'meters-quiet.png'), fullPage: true });
    // The test raises the tone when it reads the line above.
    await reading(page, (v) => v > 0.6, 15000);
    await sleep(1000);
    step('loud', await reading(page, (v) => v > 0.6, 5000));
    await page.screenshot({ path: path.join(artifacts, 'meters-loud.png'), fullPage: true });
});
