// The equaliser's graph as an operator meets it at 1280 and 390 px: its
// frequency decades named along the bottom right of their lines, its level
// lines (the middle and every 6 dB) named above them along the left edge,
// nothing written over the middle of the curve.
//
// Usage: node eqgraph.js BASE_URL ARTIFACT_DIR WORK_DIR
// Prints one "STEP <name> <detail>" line per step and "DONE" at the end.
'use strict';

const path = require('path');
const { step, sleep, run } = require('./steps');

const [base, artifacts] = process.argv.slice(2);

run(async (browser) => {
    for (const width of [1280, 390]) {
        const page = await (await browser.newContext({ viewport: { width: width, height: 900 } })).newPage();
        await page.goto(base + '/');
        // The equaliser on (its graph is drawn while it runs).
        await page.evaluate(() => fetch('/json-1/' + encodeURIComponent(JSON.stringify({ 1003: { new_value: '1' } }))));
        await page.goto(base + '/#/page/10480');
        await page.waitForSelector('#page canvas[data-display="peq"][data-points]', { timeout: 10000 });
        await sleep(500);
        const seen = await page.$eval('#page canvas[data-display="peq"]', (c) => {
            const g = c.getContext('2d');
            // The pixels of an area brighter than the grid: written text.
            const written = (x, y, w, h) => {
                const d = g.getImageData(x, y, w, h).data;
                let n = 0;
                for (let i = 0; i < d.length; i += 4) {
                    n += d[i] + d[i + 1] + d[i + 2] > 3 * 0x70 ? 1 : 0;
                }
                return n;
            };
            const xAt = (f) => Math.round(Math.log(f / 20) / Math.log(22050 / 20) * (c.width - 1));
            const h = c.height;
            return {
                decades: [100, 1000, 10000].map((f) => written(xAt(f) + 1, h - 12, 34, 12)),
                levels: [h / 4, h / 2, h * 3 / 4].map((y) => written(0, Math.round(y) - 11, 34, 10)),
                middle: written(120, 10, 200, Math.round(h / 2) - 14),
            };
        });
        step('labels-' + width, JSON.stringify(seen));
        await page.screenshot({ path: path.join(artifacts, 'eq-' + width + '.png'), fullPage: true });
    }
});
