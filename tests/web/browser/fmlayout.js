// The page's layout in a browser, as the FM (--hvd) mode serves it: the
// navigator in a column of its own beside the page, its entries without
// bullets, and the switches drawn as switches.
//
// Usage: node fmlayout.js BASE_URL ARTIFACT_DIR WORK_DIR
// Prints one "STEP <name> <detail>" line per step and "DONE" at the end.
'use strict';

const path = require('path');
const { step, fail, sleep, run } = require('./steps');

const [base, artifacts] = process.argv.slice(2);

run(async (browser) => {
    const page = await (await browser.newContext({ viewport: { width: 1280, height: 900 } })).newPage();
    await page.goto(base + '/');
    await page.waitForSelector('#navigator a', { timeout: 10000 });
    const layout = await page.evaluate(() => {
        const nav = document.querySelector('#navigator').getBoundingClientRect();
        const body = document.querySelector('#page').getBoundingClientRect();
        return {
            beside: nav.right <= body.left && nav.top < body.bottom && body.top < nav.bottom,
            navigatorHeight: Math.round(nav.height),
            bullets: getComputedStyle(document.querySelector('#navigator ul')).listStyleType,
            background: getComputedStyle(document.body).backgroundColor,
        };
    });
    step('layout', JSON.stringify(layout));
    await page.click('#navigator a:text-is("Noise gate")', { timeout: 10000 });
    const switchSelector = '#page input[type="checkbox"]';
    await page.waitForSelector(switchSelector, { timeout: 5000 });
    await sleep(300);
    const drawn = await page.evaluate((s) => {
        const box = document.querySelector(s);
        const style = getComputedStyle(box);
        return { appearance: style.appearance, width: Math.round(box.getBoundingClientRect().width),
            height: Math.round(box.getBoundingClientRect().height) };
    }, switchSelector);
    step('switch', JSON.stringify(drawn));
    await page.screenshot({ path: path.join(artifacts, 'fmlayout.png'), fullPage: false });
});
