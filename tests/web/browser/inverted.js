// Drives Debian's Chromium through playwright-core against a running
// processor: a switch whose label names the opposite of its setting ("Hide
// CPU heavy monitoring" over the setting that shows the heavy displays) is
// drawn off while the setting is on, its text says so, a click turns the
// setting off, and another session then draws the switch on.
//
// Usage: node inverted.js BASE_URL ARTIFACT_DIR WORK_DIR
// Prints one "STEP <name> <detail>" line per step and "DONE" at the end;
// exits non-zero with "FAIL <why>" on the first step that does not hold.
'use strict';

const { step, fail, sleep, run } = require('./steps');

const [base] = process.argv.slice(2);
const kCpuPage = 10181;
const kHideHeavy = 2168;

/// The switch's checked state and its row's text, once the page shows it.
async function readSwitch(page) {
    const box = page.locator('#page tr[data-id="' + kHideHeavy + '"] input[type="checkbox"]');
    await box.waitFor({ timeout: 10000 });
    return { box, checked: await box.isChecked(), text: (await page.textContent('#page tr[data-id="' + kHideHeavy + '"]')).trim() };
}

run(async (browser) => {
    const page = await (await browser.newContext()).newPage();
    await page.goto(base + '/#/page/' + kCpuPage);
    const before = await readSwitch(page);
    step('before', (before.checked ? 'checked' : 'unchecked') + ' ' + JSON.stringify(before.text));
    // Record updates come in on their own: the switch keeps what it shows.
    await sleep(1500);
    step('settled', (await before.box.isChecked()) ? 'checked' : 'unchecked');

    await before.box.click();
    await sleep(1000);
    const other = await (await browser.newContext()).newPage();
    await other.goto(base + '/#/page/' + kCpuPage);
    const end = Date.now() + 5000;
    let after = await readSwitch(other);
    while (!after.checked && Date.now() < end) {
        await sleep(200);
        after = await readSwitch(other);
    }
    step('other', (after.checked ? 'checked' : 'unchecked') + ' ' + JSON.stringify(after.text));
    if (!after.checked) {
        fail('the other session does not draw the switch on');
    }
});
