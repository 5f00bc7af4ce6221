// Drives Debian's Chromium through playwright-core against a processor
// whose web interface the -p option runs while its settings have it off:
// the Web interface page says so above its switch, which still shows the
// settings' value.
//
// Usage: node origin.js BASE_URL ARTIFACT_DIR WORK_DIR
// Prints "STEP note <text>", "STEP switch <its value text>" and "DONE";
// exits non-zero with "FAIL <why>" on the first step that does not hold.
'use strict';

const path = require('path');
const { step, sleep, run } = require('./steps');

const [base, artifacts] = process.argv.slice(2);
const kWebPage = 10184;
const kWebSwitch = 524;

run(async (browser) => {
    const page = await (await browser.newContext()).newPage();
    await page.goto(base + '/#/page/' + kWebPage);
    await page.waitForSelector('#page [data-id="' + kWebSwitch + '"]', { timeout: 10000 });
    const note = await page.waitForSelector('#page p.server-origin', { timeout: 5000 }).then(
        (n) => n.textContent(), () => 'none');
    step('note', note);
    // The switch shows what the settings hold, once its value has come.
    let shown = '';
    for (const end = Date.now() + 5000; Date.now() < end && shown === ''; await sleep(100)) {
        shown = (await page.textContent('#page [data-id="' + kWebSwitch + '"] .text')) || '';
    }
    step('switch', shown.trim());
    await page.screenshot({ path: path.join(artifacts, 'origin.png'), fullPage: true });
});
