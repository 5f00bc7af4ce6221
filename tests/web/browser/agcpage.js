// The AGC page as an operator meets it at 1280 and 390 px: the "Stereo
// processing" group's check box says what it switches while the setting
// beside it, which names it otherwise, is hidden; the "Current levels"
// meters each stand over a scale, and a hidden meter leaves no scale behind.
//
// Usage: node agcpage.js BASE_URL ARTIFACT_DIR WORK_DIR
// Prints one "STEP <name> <detail>" line per step and "DONE" at the end.
'use strict';

const path = require('path');
const { step, sleep, run } = require('./steps');

const [base, artifacts] = process.argv.slice(2);

run(async (browser) => {
    for (const width of [1280, 390]) {
        const page = await (await browser.newContext({ viewport: { width: width, height: 900 } })).newPage();
        await page.goto(base + '/#/page/10212');
        await page.waitForSelector('#page h2:text-is("AGC")', { timeout: 10000 });
        await sleep(1500);
        const seen = await page.evaluate(() => {
            const menu = (title) => Array.from(document.querySelectorAll('#page section.menu'))
                .find((m) => m.querySelector('h3') && m.querySelector('h3').textContent === title);
            const shown = (e) => e.offsetParent !== null && e.getBoundingClientRect().width > 0;
            const stereo = menu('Stereo processing');
            // Every control of the group shown, with the label it shows.
            const controls = Array.from(stereo.querySelectorAll('span.control, tr[data-id]')).filter(shown)
                .map((c) => {
                    const label = c.querySelector('.label');
                    return label !== null && shown(label) ? label.textContent : '';
                });
            const levels = menu('Current levels');
            const meters = Array.from(levels.querySelectorAll('tr[data-id]:not(.scale)')).filter(shown).length;
            const scales = Array.from(levels.querySelectorAll('tr.scale')).filter(shown).length;
            return { controls: controls, meters: meters, scales: scales };
        });
        step('stereo-' + width, JSON.stringify(seen.controls));
        step('levels-' + width, seen.meters + ' meters ' + seen.scales + ' scales');
        await page.screenshot({ path: path.join(artifacts, 'agc-' + width + '.png'), fullPage: true });
    }
});
