// The "Potential issues" page as an operator meets it: with nothing wrong
// it names no issue; the dehummer's continuous learning switched on (with the
// dehummer) brings its message, whole, and the message's button takes it away.
//
// Usage: node issues.js BASE_URL ARTIFACT_DIR WORK_DIR
// Prints one "STEP <name> <detail>" line per step and "DONE" at the end.
'use strict';

const path = require('path');
const { step, fail, sleep, run } = require('./steps');

const [base, artifacts] = process.argv.slice(2);

/// The titles and texts of the messages shown, as JSON.
async function shownMessages(page) {
    return page.evaluate(() => JSON.stringify(Array.from(document.querySelectorAll('#page section.menu'))
        .filter((s) => s.offsetParent !== null)
        .map((s) => [s.querySelector('h3') ? s.querySelector('h3').textContent : '',
            Array.from(s.querySelectorAll('span.caption')).map((c) => c.textContent).join(' ')])));
}

/// Waits until the messages shown satisfy `accept`; their JSON.
async function messagesUntil(page, accept, what) {
    const until = Date.now() + 8000;
    let said = '';
    while (Date.now() < until) {
        said = await shownMessages(page);
        if (accept(JSON.parse(said))) {
            return said;
        }
        await sleep(100);
    }
    fail(what + ': ' + said);
}

/// Sets settings by id over the value protocol, as another session would.
async function set(page, values) {
    const object = {};
    Object.keys(values).forEach((id) => { object[id] = { new_value: values[id] }; });
    await page.evaluate((o) => fetch('/json-1/' + encodeURIComponent(JSON.stringify(o))), object);
}

run(async (browser) => {
    const page = await (await browser.newContext({ viewport: { width: 1280, height: 900 } })).newPage();
    await page.goto(base + '/');
    await page.click('#navigator a:text-is("Potential issues")', { timeout: 10000 });
    await page.waitForSelector('#page h2:text-is("Potential issues")', { timeout: 5000 });
    // The noise gate and both dehummers off, no input: nothing to report.
    await set(page, { 2868: '0', 4579: '0' });
    step('quiet', await messagesUntil(page, (m) => m.length === 0, 'messages with nothing wrong'));

    await set(page, { 2868: '1', 4579: '1' });
    step('raised', await messagesUntil(page, (m) => m.length === 1, 'the dehummer message'));
    await page.screenshot({ path: path.join(artifacts, 'issues.png'), fullPage: true });
    await page.click('#page button:text-is("Turn Continuous Learning off")');
    step('cleared', await messagesUntil(page, (m) => m.length === 0, 'after its button'));
});
